/*
 * Converts a backup into the live database by way of a work database. Older backups are first
 * parsed by readAll into records held in memory, and fTransferData then writes those to the work
 * database, adjusts them, copies them to the live one and runs a final pass there. runV6 restores
 * its archive straight into the work database and joins the same adjust, copy and final steps.
 * Both routes, and fResumeFinalPass, which picks up an interrupted final pass, first need the lock
 * from fTakeServerLock. A step that fails ends the run with false, so later steps can count on the
 * earlier ones having succeeded.
 */
#include "tools/migrate/MigrateRun.h"

#include <QDateTime>

#include "admin/RestoreRun.h"
#include "foundation/Func2.h"
#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/Scramble.h"
#include "foundation/SettingsFile.h"
#include "foundation/WaitMes.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "shell/StartUpFunc.h"
#include "shell/VersionUp.h"
#include "tools/migrate/AdjustPasses.h"
#include "tools/migrate/ConvLog.h"
#include "tools/migrate/MigrateUseLimit.h"
#include "tools/migrate/Transfers.h"
#include "tools/migrate/TransferWorkDb.h"

namespace bokla::migrate {

// The order is part of the logic, since readAll goes from top to bottom. m42_opemenu is skipped
// unless earlier readers have produced m_opemenu rows, and the default patterns are applied right
// after m38_label, by which time m39_askmarc has been read too.
const QList<TReaderDef>& cfReaderTable() {
    static const QList<TReaderDef> readers{
        {QStringLiteral("m14_authuser"), QStringLiteral("利用者区分マスタ変換中・・・"), readM14Authuser},
        {QStringLiteral("m13_library"), QStringLiteral("図書館マスタ変換中・・・"), readM13Library},
        {QStringLiteral("m18_authoperate"), QStringLiteral("操作権限マスタ変換中・・・"), readM18Authoperate},
        {QStringLiteral("m42_opemenu"), QStringLiteral("操作権限別メニューマスタ変換中・・・"), readM42Opemenu},
        {QStringLiteral("m25_writer"), QStringLiteral("著者名マスタ変換中・・・"), readM25Writer},
        {QStringLiteral("m03_resource"), QStringLiteral("費用マスタ変換中・・・"), readM03Resource},
        {QStringLiteral("m04_receive"), QStringLiteral("受入先マスタ変換中・・・"), readM04Receive},
        {QStringLiteral("m37_present"), QStringLiteral("寄贈者マスタ変換中・・・"), readM37Present},
        {QStringLiteral("m05_location"), QStringLiteral("所蔵館マスタ変換中・・・"), readM05Location},
        {QStringLiteral("m31_bookshelf"), QStringLiteral("排架場所マスタ変換中・・・"), readM31Bookshelf},
        {QStringLiteral("m36_writerdiv"), QStringLiteral("著者区分マスタ変換中・・・"), readM36Writerdiv},
        {QStringLiteral("m07_ndcbig"), QStringLiteral("ＮＤＣ大分類マスタ変換中・・・"), readM07Ndcbig},
        {QStringLiteral("m07b_ndcmid"), QStringLiteral("ＮＤＣ中分類マスタ変換中・・・"), readM07bNdcmid},
        {QStringLiteral("m08_ndc"), QStringLiteral("ＮＤＣ分類マスタ変換中・・・"), readM08Ndc},
        {QStringLiteral("m06_cause"), QStringLiteral("除籍理由マスタ変換中・・・"), readM06Cause},
        {QStringLiteral("m39_askmarc"), QStringLiteral("請求記号パターンマスタ変換中・・・"), readM39Askmarc},
        {QStringLiteral("m38_label"), QStringLiteral("ラベルパターンマスタ変換中・・・"), readM38Label},
        {QStringLiteral("m19_commend"), QStringLiteral("貸出表彰メッセージマスタ変換中・・・"), readM19Commend},
        {QStringLiteral("m10_calendar"), QStringLiteral("開館スケジュールマスタ変換中・・・"), readM10Calendar},
        {QStringLiteral("m01_grade"), QStringLiteral("学年マスタ変換中・・・"), readM01Grade},
        {QStringLiteral("m02_class"), QStringLiteral("クラスマスタ変換中・・・"), readM02Class},
        {QStringLiteral("m22_user"), QStringLiteral("利用者マスタ変換中・・・"), readM22User},
        {QStringLiteral("m54_award"), QStringLiteral("多読賞状マスタ変換中・・・"), readM54Award},
        {QStringLiteral("d01_lend"), QStringLiteral("貸出・返却変換中 [ 1 / 2 ]・・・"), readD01Lend},
        {QStringLiteral("d02_return"), QStringLiteral("貸出・返却変換中 [ 2 / 2 ]・・・"), readD02Return},
        {QStringLiteral("d03_reserve"), QStringLiteral("予約変換中・・・"), readD03Reserve},
        {QStringLiteral("j23_book1"), QStringLiteral("書誌変換中 [ 1 / 5 ]・・・"), readJ23Book1},
        {QStringLiteral("j23_book2"), QStringLiteral("書誌変換中 [ 2 / 5 ]・・・"), readJ23Book2},
        {QStringLiteral("j23_book3"), QStringLiteral("書誌変換中 [ 3 / 5 ]・・・"), readJ23Book3},
        {QStringLiteral("j23_book4"), QStringLiteral("書誌変換中 [ 4 / 5 ]・・・"), readJ23Book4},
        {QStringLiteral("j23_book6"), QStringLiteral("書誌変換中 [ 5 / 5 ]・・・"), readJ23Book6},
        {QStringLiteral("m20_keyword"), QStringLiteral("書誌キーワード変換中・・・"), readM20Keyword},
        {QStringLiteral("m24_bookwriter"), QStringLiteral("書誌著者情報変換中・・・"), readM24Bookwriter},
        {QStringLiteral("m27_item"), QStringLiteral("書誌細目変換中・・・"), readM27Item},
        {QStringLiteral("m30_collection"), QStringLiteral("所蔵変換中・・・"), readM30Collection},
    };
    return readers;
}

// Table names and captions in the order fTransferData reports them when given this list. Each name
// serves twice: it looks up the definition through cfWriterDef and later picks the in-memory
// records to write, so it must match the key the readers store under.
const QList<TWriterDef>& cfWriterTable() {
    static const QList<TWriterDef> writers = [] {
        const QList<QPair<const char*, const char*>> order{
            {"m_writerdiv", "著者区分マスタ更新中・・・"},
            {"m_library", "図書館マスタ更新中・・・"},
            {"rental", "貸出・返却更新中・・・"},
            {"reserve", "予約更新中・・・"},
            {"book", "書誌更新中・・・"},
            {"book_keyword", "書誌キーワード更新中・・・"},
            {"m_writername", "著者名マスタ更新中・・・"},
            {"book_writer", "書誌著者更新中・・・"},
            {"book_item", "書誌細目更新中・・・"},
            {"book_local", "所蔵更新中・・・"},
            {"m_estimate", "費用マスタ更新中・・・"},
            {"m_recept", "受入先マスタ更新中・・・"},
            {"m_present", "寄贈者マスタ更新中・・・"},
            {"m_possess", "所蔵館マスタ更新中・・・"},
            {"m_putplace", "排架場所マスタ更新中・・・"},
            {"m_ndc_big", "ＮＤＣ大分類マスタ更新中・・・"},
            {"m_ndc_mid", "ＮＤＣ中分類マスタ更新中・・・"},
            {"m_ndc_small", "ＮＤＣ分類マスタ更新中・・・"},
            {"m_loss", "除籍理由マスタ更新中・・・"},
            {"m_askmarc", "請求記号パターンマスタ更新中・・・"},
            {"m_bk_label", "ラベルパターンマスタ更新中・・・"},
            {"m_commend", "貸出表彰メッセージマスタ更新中・・・"},
            {"m_calen", "開館スケジュールマスタ更新中・・・"},
            {"m_grade", "学校マスタ更新中・・・"},
            {"m_class", "クラスマスタ更新中・・・"},
            {"m_kind_user1", "利用者区分マスタ更新中・・・"},
            {"m_award", "多読賞状マスタ更新中・・・"},
            {"m_lib_margin", "印刷余白設定マスタ更新中・・・"},
            {"m_lib_class", "分類記号桁数設定マスタ更新中・・・"},
            {"m_authoperate", "操作権限マスタ更新中・・・"},
            {"m_opemenu", "操作権限別メニューマスタ更新中・・・"},
            {"m_user", "利用者マスタ更新中・・・"},
            {"m_user_history", "学年履歴マスタ更新中・・・"},
        };
        QList<TWriterDef> out;
        // The definition supplies columns and hooks, while the table name and caption set here
        // override whatever it carried. Captions go through UTF-8 because they are Japanese; the
        // names are plain ASCII, so Latin-1 is enough.
        for (const auto& o : order) {
            TWriterDef s = cfWriterDef(QLatin1String(o.first));
            s.table = QLatin1String(o.first);
            s.caption = QString::fromUtf8(o.second);
            out << s;
        }
        return out;
    }();
    return writers;
}

TMigrateRun::TMigrateRun(db::Connection& live, db::Connection& work) : mLive(live), mWork(work) {}
TMigrateRun::~TMigrateRun() = default;

// Can be called again within a run: once the lock is stored in mServerLock, later calls return
// true at once. The member keeps the lock object alive after this method returns, so it covers the
// following steps as well. A lock that is not held is reported to the user, and an exception goes
// through fail; both give false.
bool TMigrateRun::fTakeServerLock() {
    if (mServerLock) return true;
    try {
        auto lock = std::make_unique<TWorkDataBaseLock>(mLive);
        if (!lock->held()) {
            cfMsgBox(QStringLiteral("I"), QStringLiteral("91710"), mtInformation, mbOK, QString());
            return false;
        }
        mServerLock = std::move(lock);
        return true;
    } catch (const std::exception& e) {
        fail(e);
        return false;
    }
}

// Left-pads a master code with zeros to the width that readAll stored in codeWidth. A master with
// no width, or a width of zero or less, leaves the code as it is. An empty code stays empty unless
// fillEmpty is set, in which case it becomes all zeros.
QString TMigrateRun::widen(const QString& master, const QString& code, bool fillEmpty) const {
    const int w = codeWidth.value(master, 0);
    if (w <= 0 || (code.isEmpty() && !fillEmpty)) return code;
    // A longer code would lose its leading characters and could merge with another one.
    if (code.size() > w)
        throw TUserError(
            QStringLiteral("E"), QStringLiteral("00001"),
            QStringLiteral("code %1 of %2 longer than its width %3").arg(code, master).arg(w).toStdString(),
            QStringLiteral("コード「%1」が%2桁を超えています。").arg(code).arg(w));
    // With w = 4 and code "12" the joined text is "000012", and its last four characters give
    // "0012".
    return (QString(w, u'0') + code).right(w);
}

// Pads an accession number on the left with accnFill; -1 in mintAccnPlus means padding is off.
// With a size of 8 and a fill of "0", "123" becomes "00000123". A number already that long or
// longer is returned whole, never cut.
QString TMigrateRun::fPadAccn(const QString& accn) const {
    if (mintAccnPlus == -1 || accn.size() >= mintAccnPlus) return accn;
    return (accnFill.repeated(mintAccnPlus) + accn).right(mintAccnPlus);
}

// Local clock time with every part zero-padded, so these texts sort in time order.
QString TMigrateRun::fNowText() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")); }

// True only the first time a non-empty code is seen in the named list. The fEnsure methods rely on
// this to add at most one placeholder row per code, so a true result must be followed by adding
// the row.
bool TMigrateRun::addCode(const QString& list, const QString& code) {
    if (code.isEmpty()) return false;
    QSet<QString>& s = mCodes[list];
    if (s.contains(code)) return false;
    s.insert(code);
    return true;
}

namespace {
// Builds the row for a code that is referred to but has no master row of its own. The caller's
// fields are set after lib_id and before the valid flag and the two timestamps.
TRecord placeholder(std::initializer_list<QPair<QString, QString>> fields) {
    TRecord r;
    r.set(QStringLiteral("lib_id"), QStringLiteral("001"));
    for (const auto& f : fields) r.set(f.first, f.second);
    r.set(QStringLiteral("valid_flg"), QStringLiteral("1"));
    r.set(QStringLiteral("instime"), TMigrateRun::fNowText());
    r.set(QStringLiteral("updtime"), TMigrateRun::fNowText());
    r.inData = QStringLiteral("名称未定");
    return r;
}

// A finished run leaves the flag file for the main program; failing to write it loses nothing
// converted.
bool markConverted() {
    try {
        cpWriteVersionUpMarker();
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);
    }
    // True even when the marker could not be written, so callers can return this as the result of
    // the whole run.
    return true;
}
}  // namespace

// Registers the code and adds a named placeholder if it is new; an empty or known code changes
// nothing. The code is appended to the name, so code "07" gives "名称未定:07" and several unnamed rows
// can be told apart.
void TMigrateRun::fEnsureKindUser1(const QString& code) {
    if (!addCode(QStringLiteral("m_kind_user1"), code)) return;
    rec(QStringLiteral("m_kind_user1")) << placeholder(
        {{QStringLiteral("id"), code},
         {QStringLiteral("kind_name"), QStringLiteral("名称未定:") + code},
         {QStringLiteral("kind_flg"), QStringLiteral("0")},
         {QStringLiteral("sum_flg"), QStringLiteral("1")},
         {QStringLiteral("update_flg"), QStringLiteral("1")}});
}

void TMigrateRun::fEnsureGrade(const QString& code) {
    if (!addCode(QStringLiteral("m_grade"), code)) return;
    rec(QStringLiteral("m_grade")) << placeholder({{QStringLiteral("id"), code},
                                                   {QStringLiteral("age_name"), QStringLiteral("未定")},
                                                   {QStringLiteral("grade_name"), QStringLiteral("名称未定:") + code},
                                                   {QStringLiteral("imp_id"), QStringLiteral("0")},
                                                   {QStringLiteral("note"), QString()}});
}

void TMigrateRun::fEnsureClass(const QString& code) {
    if (!addCode(QStringLiteral("m_class"), code)) return;
    rec(QStringLiteral("m_class")) << placeholder(
        {{QStringLiteral("id"), code}, {QStringLiteral("class_name"), QStringLiteral("名称未定:") + code}});
}

// Serves masters whose rows need just id and kind_name. The table name is also the name of the
// code list, so codes registered elsewhere under that name are not added twice.
void TMigrateRun::fEnsureSimple(const QString& table, const QString& code) {
    if (!addCode(table, code)) return;
    rec(table) << placeholder(
        {{QStringLiteral("id"), code}, {QStringLiteral("kind_name"), QStringLiteral("名称未定:") + code}});
}

// A place belongs to a holding library, so the library is ensured first, even when the place is
// empty.
void TMigrateRun::fEnsurePutplace(const QString& possess, const QString& place) {
    fEnsureSimple(QStringLiteral("m_possess"), possess);
    // The key joins both codes, so the same place code under two libraries gives two rows. The
    // space keeps pairs such as "1" with "23" and "12" with "3" from colliding.
    if (place.isEmpty() || !addCode(QStringLiteral("m_putplace"), possess + u' ' + place)) return;
    rec(QStringLiteral("m_putplace")) << placeholder(
        {{QStringLiteral("possess_id"), possess},
         {QStringLiteral("id"), place},
         {QStringLiteral("kind_name"), QStringLiteral("名称未定:") + place}});
}

// Tells the user and writes the log, but leaves stopping to the caller, which returns false after
// it.
void TMigrateRun::fail(const std::exception& e) {
    cfMsgBox(QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(), cfErrorMessage(e));
    cpSetSysErrLog(nullptr, e);
}

// Fills records from the dumps without writing to a database table here. It stops at the first
// dump that fails, so after a false result records may hold only some of the tables and should not
// be passed on to fTransferData.
bool TMigrateRun::readAll(const TV5Archive& archive) {
    // Codes and records are cleared together. Codes left from an earlier read would make addCode
    // refuse them, and their placeholder rows would then be missing from the new records.
    mCodes.clear();
    records.clear();
    try {
        // Widths are loaded before any reader runs because widen looks them up. A length that is
        // not a number turns into 0, which widen takes as no padding.
        for (const char* m : {"m_grade", "m_class", "m_kind_user1", "m_estimate", "m_loss", "m_possess", "m_putplace",
                              "m_recept", "m_spclass", "m_present"})
            codeWidth.insert(QLatin1String(m), cfGetCodeLen(QLatin1String(m)).toInt());
    } catch (const std::exception& e) {
        fail(e);
        return false;
    }
    for (const TReaderDef& r : cfReaderTable()) {
        if (progress.step) progress.step(r.caption);
        // The caption is reported before this test, so a skipped dump still counts as a step in
        // the progress display.
        if (r.dump == QLatin1String("m42_opemenu") && rec(QStringLiteral("m_opemenu")).isEmpty()) continue;
        try {
            if (!r.read)
                throw TUserError(QStringLiteral("E"), QStringLiteral("00001"),
                                 ("no reader for " + r.dump).toStdString(),
                                 QStringLiteral("%1はまだ変換できません。").arg(r.caption.chopped(6)));
            const QStringList lines = archive.read(r.dump);
            r.read(*this, lines);
            if (r.dump == QLatin1String("m38_label")) cpApplyDefaultPatterns(*this);
        } catch (const TDumpError& e) {
            // This handler must stand before the general one, which would otherwise take the same
            // exception and lose the dump name.
            if (progress.line) progress.line(0, 0);
            TDumpError named = e;  // the box names the dump its reader could not take
            if (named.p1.isEmpty()) named.p1 = r.dump;
            fail(named);
            return false;
        } catch (const std::exception& e) {
            if (progress.line) progress.line(0, 0);
            fail(e);
            return false;
        }
        if (progress.line) progress.line(0, 0);
    }
    return true;
}

// Writes the records from readAll to the work database, then carries them to the live one. The
// writers decide which tables are written and in what order; records of a table that is not among
// them stay in memory.
bool TMigrateRun::fTransferData(const QList<TWriterDef>& writers) {
    if (!fTakeServerLock()) return false;
    try {
        cpRebuildWorkDb(mWork, convZip.isEmpty() ? cfConvZipPath() : convZip);
    } catch (const std::exception& e) {
        fail(e);
        return false;
    }
    // Taken from the records while they are at hand; runV6 has no such records and queries the
    // work database instead.
    untypeablePasswords = cfUntypeablePasswords(rec(QStringLiteral("m_authoperate")));
    for (const TWriterDef& w : writers) {
        if (progress.step) progress.step(w.caption);
        // A definition without columns is accepted as long as its table has no records. If there
        // are some, the run stops rather than dropping them silently. The message cuts the last
        // six characters, so "書誌更新中・・・" is shown as "書誌".
        if (w.columns.isEmpty() && !rec(w.table).isEmpty()) {
            fail(TUserError(QStringLiteral("E"), QStringLiteral("00001"), ("no writer for " + w.table).toStdString(),
                            QStringLiteral("%1はまだ変換できません。").arg(w.caption.chopped(6))));
            return false;
        }
        // Works on a copy because the hooks below capture this run, while the definitions passed
        // in are const and may be shared with later runs.
        TWriterDef def = w;
        if (w.table == QLatin1String("book_local")) def.complete = [this](TRecord& r) { cpCompleteHolding(*this, r); };
        if (w.table == QLatin1String("rental") || w.table == QLatin1String("reserve")) {
            const bool loan = w.table == QLatin1String("rental");
            // The definition's own hook is kept by value and runs first, so cpCompleteLoanRecord
            // sees the row after it. The loan flag tells rental rows from reserve rows. For
            // book_local above, the new hook replaces the old one entirely.
            def.complete = [this, loan, base = w.complete](TRecord& r) {
                if (base) base(r);
                cpCompleteLoanRecord(*this, r, loan);
            };
        }
        if (!fWriteTable(mWork, def, rec(w.table), progress.line)) return false;
        if (progress.line) progress.line(0, 0);
    }
    // Has to follow the writers, since it updates an m_library row they put in. Only the row with
    // the smallest id receives the size and fill that fPadAccn used.
    if (mintAccnPlus != -1) {
        db::Query q(mWork);
        q.setSql(QStringLiteral("UPDATE m_library SET accnsize = :Paccnsize, accn_plus = :Paccn_plus"
                                " WHERE id = (SELECT min(id) FROM m_library)"));
        try {
            q.bind(QStringLiteral("Paccnsize"), mintAccnPlus);
            q.bind(QStringLiteral("Paccn_plus"), accnFill);
            q.exec();
        } catch (const std::exception& e) {
            fail(e);
            fWriteConvLog(q.sql(),
                          {{QStringLiteral("Paccnsize"), QString::number(mintAccnPlus)},
                           {QStringLiteral("Paccn_plus"), accnFill}},
                          QString());
            return false;
        }
    }
    // Reports a stage to both displays; either may be absent.
    auto stage = [&](const QString& text) {
        if (wait) wait->pSetCount(0, 0, text);
        if (progress.step) progress.step(text + QStringLiteral("・・・"));
    };
    QString error;
    stage(QStringLiteral("データ調整中"));
    if (cfFirstAdjustPass(mWork, wait, error) < 0) {
        cfMsgBox(QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(), error);
        return false;
    }
    stage(QStringLiteral("データ転送中"));
    cpPresetPubyearSort(mWork, mLive);
    // Only 1 counts as success. The final pass works on the live database, so it must not start
    // before this copy has completed. The 5 marks the older backup source, as 6 does in runV6.
    if (fTransferWorkDb(mWork, mLive, cfDbLink(), wait, 5) != 1) return false;
    stage(QStringLiteral("データ最終調整中"));
    if (cfFinalAdjustPass(mLive, wait, error, 5) < 0) {
        cfMsgBox(QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(), error);
        return false;
    }
    return markConverted();
}

// Restores a V6 archive into the work database and converts from there, without readers or
// writers.
bool TMigrateRun::runV6(const QString& archivePath) {
    const QString failed = QStringLiteral("V6データ変換処理が失敗しました。");
    if (!fTakeServerLock()) return false;
    // Empties the work database on every way out, success included. It is declared after the lock
    // check, so a run that did not get the lock leaves the tables alone.
    struct Cleanup {
        db::Connection& work;
        ~Cleanup() { cfDropAllTables(QString(), &work); }
    } cleanup{mWork};
    auto show = [&](const QString& text) {
        cfMsgBox(QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(), text);
    };
    cfWaitMesProgress(wait, QStringLiteral("V6データ変換中"));
    // Also emptied at the start, so the restore does not meet tables left by a run that ended
    // before its cleanup.
    cfDropAllTables(QString(), &mWork);
    QString why;
    const QString password = cfIni_WR(QStringLiteral("Migrate"), QStringLiteral("V6Password"), QString(), 1);
    // The archive is checked whole and loaded in one transaction: a failed unpacker or psql
    // leaves the work database empty, and an empty one never reaches the copy.
    if (cfRestoreArchive(archivePath, workDbName, password, why) != 1) {
        // The detailed reason goes to the log, while the user sees the general failure text.
        cpSetSysErrLog2(nullptr, QStringLiteral("V6 restore into %1 failed: %2").arg(workDbName, why));
        show(failed);
        return false;
    }
    // Preset so that the box has a text even if a pass fails without setting one.
    QString error = failed;
    if (wait) wait->pSetCount(0, 0, QStringLiteral("データ調整中"));
    if (cfFirstAdjustPass(mWork, wait, error) < 0) {
        show(error);
        return false;
    }
    try {
        // Must run before the method returns, because the cleanup drops the tables it reads.
        untypeablePasswords = cfUntypeableStoredPasswords(mWork);
    } catch (const std::exception& e) {
        cpSetSysErrLog(nullptr, e);  // the report only; the conversion goes on
    }
    if (wait) wait->pSetCount(0, 0, QStringLiteral("データ転送中"));
    cpPresetPubyearSort(mWork, mLive);
    if (fTransferWorkDb(mWork, mLive, cfDbLink(), wait, 6) != 1) {
        show(failed);
        return false;
    }
    if (wait) wait->pSetCount(0, 0, QStringLiteral("データ最終調整中"));
    try {
        if (cfFinalAdjustPass(mLive, wait, error, 6) < 0) {
            show(error);
            return false;
        }
        // Runs only after the final pass has succeeded, and only for V6 sources; fResumeFinalPass
        // keeps the same order.
        cpDataBaseVersionUp();
    } catch (const std::exception& e) {
        fail(e);
        return false;
    }
    return markConverted();
}

// Continues a final pass that stopped partway, using the live database alone, so neither the
// backup nor the work database is needed.
bool TMigrateRun::fResumeFinalPass() {
    if (!fTakeServerLock()) return false;
    QString error;
    try {
        int source = 5;
        const int next = cfPendingFinalPass(mLive, source);
        // Nothing is pending, which counts as success; no marker is written because no conversion
        // was finished here.
        if (next <= 0) return true;
        if (wait) wait->pSetCount(0, 0, QStringLiteral("データ最終調整中"));
        // Passing next makes the pass start at that step: a pending step of 3 resumes at 3 instead
        // of repeating the earlier ones.
        if (cfFinalAdjustPass(mLive, wait, error, source, next) < 0) {
            cfMsgBox(QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(), error);
            return false;
        }
        if (source == 6) cpDataBaseVersionUp();
    } catch (const std::exception& e) {
        fail(e);
        return false;
    }
    return markConverted();
}

// Uses one fixed name, so all callers compete for the same mutex. It is separate from the lock
// that fTakeServerLock takes through the live connection.
bool cfTakeMigrateLock() { return cfMutexTake(QStringLiteral("BoklaMigrate")); }

}  // namespace bokla::migrate
