/*
 * Gathers the helpers that several counter screens need: running prepared SQL steps, sorting out
 * mode barcodes, playing configured sounds, and building SQL texts and captions. Statements travel
 * as TSqlStep values, so cpMkFreePutSql can describe an insert and its removal without running
 * either, and the cpRun functions bind and execute them later. A sound key passes from the
 * settings file through the file-name check to a full path, and any doubt on the way ends in
 * silence rather than an error at the counter. The three globals carry what was scanned into a
 * pop-up, and whether one is open, between the message box and the screens.
 */
#include "circulation/RenCommon.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <optional>
#include <qplatformdefs.h>

#include "foundation/Barcode.h"
#include "foundation/Logs.h"
#include "foundation/PlayWave.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsFile.h"
#include "foundation/FuncLoan.h"
#include "foundation/FuncPCTK.h"
#include "foundation/FuncReserve.h"
#include "foundation/IniFile.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"

namespace bokla {

QString pstrMsgBoxBarCode;
bool pblnMsgBoxShow = false;
int pintMsgBoxNoCarry = 0;

// Position decides the name: params {library, copy} are bound as p1 and p2. No transaction is
// opened here, so steps that belong together need one around the call.
void cpRunSteps(const TSqlSteps& steps) {
    for (const TSqlStep& s : steps) {
        auto q = cfMkQuery(false);
        q->setSql(s.sql);
        for (int i = 0; i < s.params.size(); ++i) q->bind(QStringLiteral("p") + QString::number(i + 1), s.params[i]);
        q->exec();
    }
}

void cpRunStepsInTransaction(const TSqlSteps& steps) {
    db::Transaction tr(*pconMain);
    cpRunSteps(steps);
    // Reached after the last step has returned, so the steps are committed together.
    tr.commit();
}

// The locking query has to run inside the same transaction and before the steps, because a "for
// update" lock lasts until the transaction ends. Taken outside it, the lock would be gone before
// the first step ran.
void cpRunUndoSteps(int loanId, const TSqlSteps& steps) {
    db::Transaction tr(*pconMain);
    auto lock = cfMkQuery(false);
    lock->setSql(cfLockReserveIdsAfterSql(
        QStringLiteral(":lib"), QStringLiteral("select 1 from rental where lib_id = :lib and id = :id for update")));
    lock->bind(QStringLiteral("lib"), pstrLibCode);
    lock->bind(QStringLiteral("id"), loanId);
    lock->open();
    cpRunSteps(steps);
    tr.commit();
}

// Mode codes come back without their start and stop characters, so callers can compare plain
// digits; ordinary scans keep them. The codes 1100 and 1010, which answer a pop-up with yes and
// no, lead here to an announcement, and 1110 repeats the last one. These three leave result empty,
// so the caller has nothing to look up.
void cpChkModeBarcode(QWidget*, const QString& text, QString& result) {
    result = text;
    const QString bare = cfDelStartStop(text);
    if (bare == QLatin1String("0100") || bare == QLatin1String("0001") || bare == QLatin1String("0010") ||
        bare == QLatin1String("1000")) {
        result = bare;
    } else if (bare == QLatin1String("1100") || bare == QLatin1String("1010")) {
        cpVoiceGo(QStringLiteral("00023"), 0, false);
        result.clear();
    } else if (bare == QLatin1String("1110")) {
        cpVoiceRepeat();
        result.clear();
    }
}

// A colon is refused as well, which rules out drive prefixes: "chime.wav" passes, "../chime.wav"
// and "C:chime.wav" give an empty result. A name that passes is returned as it came, with any
// outer spaces.
QString cfDataFileName(const QString& name) {
    if (name.trimmed().isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QLatin1String("..")) || name.contains(QLatin1Char(':')))
        return QString();
    return name;
}

namespace {
// The settings file as last read for the sounds, kept until the file changes on disk (a
// sound plays at every scan; the file is read again only when it was written since).
struct RenCommonSoundIni {
    // Left empty after a read in an unknown file state, so that the next call finds no match and
    // reads again.
    QString path;
    bool exists = false;
    QT_STATBUF stat{};
    std::optional<IniFile> ini;
};

// Device and inode catch a file replaced by another of the same size, and the change time catches
// a rewrite whose modification time was set back.
bool renCommonSameFile(const QT_STATBUF& a, const QT_STATBUF& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Keeps the parsed file in a static between calls. A missing file is a known state too, so it is
// remembered like an existing one until the file appears.
QString renCommonSoundSetting(const QString& key) {
    static RenCommonSoundIni kept;
    const QString path = GetPath() + QStringLiteral("BOKLALogin.ini");
    QT_STATBUF now{};
    const bool exists = QT_STAT(QFile::encodeName(path).constData(), &now) == 0;
    // A file that is there but cannot be looked at is read every time, as it always was.
    const bool known = exists || errno == ENOENT;
    // Reads again on first use, in an unknown state, for another path, when the file has appeared
    // or vanished, or when its stat data differ.
    if (!kept.ini || !known || kept.path != path || kept.exists != exists ||
        (exists && !renCommonSameFile(kept.stat, now))) {
        kept.ini.emplace(path);
        kept.ini->load();
        kept.path = known ? path : QString();
        kept.exists = exists;
        kept.stat = now;
    }
    // A key that is not in the file reads as なし, which cfSoundFile takes as no sound.
    return kept.ini->value(QStringLiteral("Login"), key, QStringLiteral("なし"));
}
}  // namespace

// A blank value or なし is a normal choice and gives an empty result without a log entry; a value
// that is not a bare file name is logged and stays silent too.
QString cfSoundFile(const QString& key) {
    const QString value = renCommonSoundSetting(key);
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty() || trimmed == QStringLiteral("なし")) return QString();
    const QString name = cfDataFileName(value);
    if (name.isEmpty()) {
        cpSetSysErrLog2(nullptr, QStringLiteral("sound setting %1 is not a file name: %2").arg(key, value));
        return QString();
    }
    return cfGetSoundPath() + name;
}

void cpPlaySound(const QString& key) {
    const QString file = cfSoundFile(key);
    if (file.isEmpty()) return;
    // A sound deleted from the folder after it was chosen: the scan goes on without it.
    if (!QFileInfo::exists(file)) {
        cpSetSysErrLog2(nullptr, QStringLiteral("sound file of %1 is missing: %2").arg(key, file));
        return;
    }
    cpPlayWave(file);
}

// Target and source are parallel lists, so a column added to one needs its expression at the same
// place in the other. In both statements :p1 is the library and :p2 the copy.
void cpMkFreePutSql(const QString& accn, TSqlStep& insertSql, TSqlStep& deleteSql) {
    insertSql = {};
    deleteSql = {};
    QStringList target{QStringLiteral("lib_id"), QStringLiteral("id"), QStringLiteral("book_id"),
                       QStringLiteral("sort_no"), QStringLiteral("put_accn")};
    QStringList source{QStringLiteral(":p1"), cfNextReserveIdSql(QStringLiteral(":p1")), QStringLiteral("b.book_id"),
                       cfNextReserveSortNoSql(QStringLiteral(":p1"), QStringLiteral("b.book_id")),
                       QStringLiteral(":p2")};
    // A snapshot column x of book_local is copied into l_x of the reservation.
    for (const QString& c : cfReserveSnapshotColumns(*pconMain).copy) {
        target << db::quoteIdent(QStringLiteral("l_") + c);
        source << QStringLiteral("b.") + db::quoteIdent(c);
    }
    // The numbers are drawn when the step runs, under the lock, in the transaction that writes
    // the row: drawn now, another workstation could give them out before then. The user
    // copies and spare columns stay NULL.
    insertSql.sql = cfLockReserveIdsSql(QStringLiteral(":p1")) + QStringLiteral(";\r\ninsert into reserve (") +
                    target.join(QStringLiteral(", ")) + QStringLiteral(", valid_flg, instime, updtime) select ") +
                    source.join(QStringLiteral(", ")) +
                    QStringLiteral(", 1, NOW(), NOW() from book_local b where b.lib_id = :p1 and b.accn = :p2;");
    // The insert selects from book_local, so a copy that is not found there adds no row and raises
    // no error by itself.
    insertSql.params = {pstrLibCode, accn};
    // The copy's hold without a user: a copy is on the shelf for one reservation at a time.
    deleteSql.sql = QStringLiteral("delete from reserve where lib_id = :p1 and put_accn = :p2 and user_id is null"
                                   " and rental_date is null and valid_flg = 1;\r\n");
    deleteSql.params = {pstrLibCode, accn};
}

// Begins after the select list, which the caller supplies along with the two bound values. The
// left joins keep a loan in the result when its copy, book, user, grade or class row is missing;
// those columns are then null.
QString cfOpenLoanFrom() {
    return QStringLiteral("  from rental a"
                          "       left join book_local b on a.lib_id = b.lib_id and a.accn = b.accn"
                          "       left join book c on c.book_id = b.book_id"
                          "       left join m_user d on a.lib_id = d.lib_id and a.user_id = d.id"
                          "       left join m_grade e on e.lib_id = d.lib_id and e.id = d.grade_id"
                          "       left join m_class f on f.lib_id = d.lib_id and f.id = d.class_id"
                          " where a.lib_id = :lib and a.accn = :accn and a.return_date is null and a.valid_flg = 1");
}

// Moves the table to its first row and leaves it there. A null value reads as 0, like a missing
// field or an empty table.
int cfCounterSetting(db::Table& t, const char* field) {
    if (t.recordCount() == 0) return 0;
    t.first();
    const QString name = QLatin1String(field);
    return t.hasField(name) ? t.value(name).toInt() : 0;
}

// The return date takes part in the test for an active period but is not shown in the caption.
QString cfSpKikanText(const TUseLimitRec& l, const QString& today) {
    if (!cfSpecialPeriodActive(l.sp_start_date, l.sp_end_date, l.sp_term_date, today)) return QString();
    return QStringLiteral("【特別期間 ") + l.sp_start_date + QStringLiteral("～") + l.sp_end_date +
           QStringLiteral("】");
}

}  // namespace bokla
