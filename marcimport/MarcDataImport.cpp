/*
 * Lets a library choose where its MARC records come from and loads MARC text files into the shared
 * marc table. The screen reads the stored settings when it opens and writes them back when the
 * operator leaves; a changed source also switches menu rights and asks for a log-off. An import
 * checks the file, decodes it, stores its records one by one, each in a transaction of its own,
 * and then adds a row to the history that the grid and the TSV export show. Settings and rights
 * live in the main database, records and history in the MARC database.
 */
#include "marcimport/MarcDataImport.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QTableWidget>

#include "foundation/FuncPCTK.h"
#include "foundation/Logs.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/Scramble.h"
#include "foundation/ScreenKit.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/TextConv.h"
#include "foundation/TextFile.h"
#include "foundation/WaitMes.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "marcimport/ChoiceBox.h"
#include "platform/archive/Limits.h"
#include "shell/CenterServerFunc.h"
#include "shell/Main.h"
#include "shell/Navigation.h"

namespace bokla {

namespace {

const QString kBadData = QStringLiteral("データ形式が不正なデータが存在します。");
const QString kAdminName = QStringLiteral("管理者");
// Limits the refusals quoted in the history text; further ones are still counted and logged.
constexpr int kMaxListedRefusals = 50;

// cfMkQuery(true) works on the MARC database, cfMkQuery(false) on the main one with the library
// and operator tables.
db::Connection& marcDb() { return cfMkQuery(true)->connection(); }

// Only adds the quotes, so a name has to be checked before it comes here, as cfWriteMarcRecord
// does against the column list.
QString quoted(const QString& identifier) { return QLatin1Char('"') + identifier + QLatin1Char('"'); }

// The wording for a record that cannot be stored: the name in double
// quotes, what is wrong with it, and the line near which it ended.
QString refusalText(const QString& name, const QString& what, int line) {
    return kBadData + QLatin1Char('"') + name + QLatin1Char('"') + what + QStringLiteral("行：") +
           QString::number(line) + QStringLiteral("　付近");
}

// importRecords catches this type for each record and goes on with the next one, whereas other
// exceptions end the import. Use it only for faults of a single record.
TUserError refused(const QString& name, const QString& what, int line, const std::string& why) {
    return TUserError(QStringLiteral("E"), QStringLiteral("00001"), why, refusalText(name, what, line));
}

// The condition becomes part of the SQL text, so it must be fixed wording; its values go through
// params, which has to name the placeholders used in it.
void setMenuRight(db::Connection& c, const QString& condition, int valid, const QVariantMap& params) {
    db::Query q(c);
    q.setSql(QStringLiteral("update m_opemenu set valid_flg = :valid, updtime = now() where ") + condition);
    q.bind(QStringLiteral("valid"), valid);
    q.bind(params);
    q.exec();
}

// A tab or line break inside a value would start a new cell or row in the TSV, so each becomes a
// space.
QString oneLine(QString s) {
    s.replace(QLatin1Char('\t'), QLatin1Char(' '));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

// Serves both the grid and the export, newest import first. A result flag of 0 reads as success
// and anything else as failure.
const char* const kHistorySql =
    "select row_id, to_char(import_start_date, 'yyyy/mm/dd HH24:mi:ss') as import_start_date,"
    " to_char(import_end_date, 'yyyy/mm/dd HH24:mi:ss') as import_end_date, import_user_name, import_filename,"
    " import_naibu_filename, case when import_result_flg = 0 then '成功' else '失敗' end as result_str,"
    " import_imp_count, import_upd_count, import_text::text as import_text"
    " from marc_import_log where lib_id = :lib order by row_id desc";
// This order fixes the columns of both grid and TSV. The captions in buildImportPanel and the
// headings in cfMarcImportLogTsv have to follow it when a field is added or moved.
const char* const kHistoryFields[] = {"row_id",           "import_start_date", "import_end_date",
                                      "import_user_name", "import_filename",   "import_naibu_filename",
                                      "result_str",       "import_imp_count",  "import_upd_count",
                                      "import_text"};

}  // namespace

// Reads the settings from two tables and narrows the numbers to the ids of the radio buttons:
// sources other than 1 and 2 become 0, and the NDC choice and version become 0 or 1. Without a row
// in m_library the fields keep the defaults of TMarcSettings.
TMarcSettings cfLoadMarcSettings() {
    TMarcSettings s;
    auto q = cfMkQuery(false);
    q->setSql(QStringLiteral("select marc_select, marc_id, marc_pass, ndc_select from m_library where id = :lib"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    if (!q->eof()) {
        const int m = q->i32(QStringLiteral("marc_select"));
        s.marcSelect = (m == 1 || m == 2) ? m : 0;
        s.ndc = q->i32(QStringLiteral("ndc_select")) == 1 ? 1 : 0;
        s.user = cfDecodeString(q->str(QStringLiteral("marc_id")));
        s.pass = cfDecodeString(q->str(QStringLiteral("marc_pass")));
    }
    q->setSql(QStringLiteral("select smallint_6 from m_library_yobi where id = :lib"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    // The column holds the version number itself, so a stored 3 becomes choice 1; any other
    // number, or no row, becomes choice 0.
    s.tooliVer = (!q->eof() && q->i32(QStringLiteral("smallint_6")) == 3) ? 1 : 0;
    return s;
}

// Both tables are updated in one transaction, so source and version change together. These are
// plain updates: a library without a row in one of the tables gets none.
void cpSaveMarcSettings(const TMarcSettings& s) {
    db::Connection& c = cfMainConnection();
    db::Transaction tx(c);
    db::Query q(c);
    q.setSql(QStringLiteral("update m_library set marc_select = :marc, marc_id = :id, marc_pass = :pass,"
                            " ndc_select = :ndc, updtime = now() where id = :lib"));
    q.bind(QStringLiteral("marc"), s.marcSelect);
    // User and password belong to source 0 only; saving another source clears the stored pair,
    // even if the hidden fields still hold text.
    if (s.marcSelect == 0) {
        q.bind(QStringLiteral("id"), cfEncodeString(s.user));
        q.bind(QStringLiteral("pass"), cfEncodeString(s.pass));
    } else {
        q.bindNull(QStringLiteral("id"));
        q.bindNull(QStringLiteral("pass"));
    }
    q.bind(QStringLiteral("ndc"), s.ndc);
    q.bind(QStringLiteral("lib"), pstrLibCode);
    q.exec();
    q.setSql(QStringLiteral("update m_library_yobi set smallint_6 = :ver where id = :lib"));
    // The reverse of the mapping in cfLoadMarcSettings: choice 0 is stored as 2 and choice 1 as 3.
    q.bind(QStringLiteral("ver"), s.tooliVer + 2);
    q.bind(QStringLiteral("lib"), pstrLibCode);
    q.exec();
    tx.commit();
    // Both calls come after the commit, so whatever they read from the tables already has the new
    // values.
    cfGetM_Library(true);
    cfGetM_Library_Yobi(true);
}

// Finds the library's operator entry by its fixed name and takes the lowest id if several carry
// it. The result is 0 when there is none, which cpSwitchMarcMenuRights tests for.
int cfMarcAdministrator() {
    auto q = cfMkQuery(false);
    q->setSql(
        QStringLiteral("select id from m_authoperate where lib_id = :lib and auth_name = :name order by id limit 1"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("name"), kAdminName);
    q->open();
    return q->eof() ? 0 : q->i32(QStringLiteral("id"));
}

// Switches menu items of division 3 for the new source in one transaction. Source 0 turns items 6
// and 10 off for the whole library and gives item 11 to the administrator; the other sources turn
// item 11 off and leave 6 and 10 alone.
void cpSwitchMarcMenuRights(int source) {
    const int admin = cfMarcAdministrator();
    // Operator ids from m_authoperate belong to one library, so this clause keeps the updates away
    // from the rights of the others.
    const QString ofLibrary =
        QStringLiteral(" and authoperate_id in (select id from m_authoperate where lib_id = :lib)");
    db::Connection& c = cfMainConnection();
    db::Transaction tx(c);
    QVariantMap p{{QStringLiteral("lib"), pstrLibCode}};
    if (source == 0) {
        setMenuRight(c, QStringLiteral("menudiv_id = 3 and menu_id in (6, 10)") + ofLibrary, 0, p);
        if (admin > 0) {
            db::Query q(c);
            // The administrator may not have a row for item 11 yet, so it is inserted, or set
            // valid if it exists.
            q.setSql(QStringLiteral("insert into m_opemenu (authoperate_id, menudiv_id, "
                                    "menu_id, valid_flg) values (:id, 3, 11, 1)"
                                    " on conflict (authoperate_id, menudiv_id, menu_id) do update set valid_flg = 1,"
                                    " updtime = now()"));
            q.bind(QStringLiteral("id"), admin);
            q.exec();
        }
    } else if (admin == 0 || admin == precAuthoperate.id) {
        setMenuRight(c, QStringLiteral("menudiv_id = 3 and menu_id = 11") + ofLibrary, 0, p);
    } else {
        p.insert(QStringLiteral("admin"), admin);
        setMenuRight(c, QStringLiteral("menudiv_id = 3 and menu_id = 11 and authoperate_id <> :admin") + ofLibrary, 0,
                     p);
    }
    tx.commit();
}

// Tells whether cpEmptyMarcDb would have something to remove, so imgBackClick asks only then.
// Records and file dates count for the whole installation, history rows for this library only. The
// test on marc uses exists, which can stop at the first row instead of counting a large table.
bool cfMarcDbHoldsData() {
    auto q = cfMkQuery(true);
    q->setSql(
        QStringLiteral("select (exists (select 1 from marc)) as recs,"
                       " (select count(*) from marc_import_log where lib_id = :lib)"
                       " + (select count(*) from marc_last_update where last_marcfile_name_date is not null) as n"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    return q->value(QStringLiteral("recs")).toBool() || q->i64(QStringLiteral("n")) > 0;
}

void cpEmptyMarcDb() {
    // The records are shared by every library of the installation: they go only
    // when no other library still takes its records from them.
    auto main = cfMkQuery(false);
    // This library is left out of the count because its row still holds the old source:
    // imgBackClick empties the database before it saves the new setting.
    main->setSql(QStringLiteral("select count(*) as n from m_library where id <> :lib and marc_select = 2"));
    main->bind(QStringLiteral("lib"), pstrLibCode);
    main->open();
    const bool shared = main->i64(QStringLiteral("n")) > 0;
    db::Connection& c = marcDb();
    db::Transaction tx(c);
    db::Query q(c);
    q.setSql(QStringLiteral("delete from marc_import_log where lib_id = :lib"));
    q.bind(QStringLiteral("lib"), pstrLibCode);
    q.exec();
    if (!shared) {
        // PostgreSQL rolls a truncate back with its transaction, so history, records and date go
        // together or not at all. The date has to go with the records, or the screen would show a
        // last file whose data is no longer there.
        q.execSql(QStringLiteral("truncate marc"));
        q.execSql(QStringLiteral("update marc_last_update set last_marcfile_name_date = null"));
    }
    tx.commit();
}

// Reads the real columns of marc once per import; cfWriteMarcRecord compares the field names of
// each record with this set, letter case included.
QSet<QString> cfMarcColumns(db::Connection& marc) {
    db::Query q(marc);
    q.openSql(QStringLiteral("select column_name::text as name from information_schema.columns"
                             " where table_schema = current_schema() and table_name = 'marc'"));
    QSet<QString> names;
    for (; !q.eof(); q.next()) names.insert(q.str(QStringLiteral("name")));
    return names;
}

// Stores one record under its key tg001, by insert or update, and then derives the ISBN columns.
// The checks all come before the first statement, so a refused record changes nothing. Lookup,
// write and ISBN update share one transaction.
TMarcWritten cfWriteMarcRecord(db::Connection& marc, const QSet<QString>& columns, const TMarcTextRecord& r) {
    const QString key = QStringLiteral("tg001");
    const int keyAt = r.indexOf(key);
    if (keyAt < 0) throw refused(key, QStringLiteral("が見つかりません。"), r.line, "record without tg001");
    // For an error text of the form "a: b" the operator's message names b, while the log gets the
    // whole text.
    if (!r.error.isEmpty())
        throw refused(r.error.section(QLatin1String(": "), 1), QStringLiteral("は取り込めない項目です。"), r.line,
                      r.error.toStdString());
    // Field names from the file become part of the SQL text below, since column names cannot be
    // bound. Each one therefore has to be a real column and pass the name check first.
    for (const QString& n : r.names)
        if (!columns.contains(n) || !cfMarcColumnNameValid(n))
            throw refused(n, QStringLiteral("は取り込めない項目です。"), r.line, ("no marc column " + n).toStdString());
    const QString tg001 = r.values[keyAt];
    db::Transaction tx(marc);
    db::Query q(marc);
    // The lock on a row that is found keeps other writers off it until the commit. A missing row
    // cannot be locked, which is why the insert below still allows for a conflict.
    q.setSql(QStringLiteral("select 1 as x from marc where tg001 = :k for update"));
    q.bind(QStringLiteral("k"), tg001);
    q.open();
    bool present = !q.eof();
    // Binds the values in the order of the names to v0, v1 and so on. Insert and update both
    // number their placeholders this way, so the two can share it.
    auto bindValues = [&](db::Query& s) {
        for (int i = 0; i < r.names.size(); ++i) s.bind(QStringLiteral("v") + QString::number(i), r.values[i]);
    };
    // For the names tg001 and tg010a the statement reads insert into marc ("tg001","tg010a")
    // values (:v0,:v1).
    if (!present) {
        QStringList cols, params;
        for (int i = 0; i < r.names.size(); ++i) {
            cols << quoted(r.names[i]);
            params << QStringLiteral(":v") + QString::number(i);
        }
        q.setSql(QStringLiteral("insert into marc (") + cols.join(QLatin1Char(',')) + QStringLiteral(") values (") +
                 params.join(QLatin1Char(',')) + QStringLiteral(") on conflict (tg001) do nothing"));
        bindValues(q);
        // Another workstation may have stored the record since the look-up: then it
        // is updated.
        present = q.exec() == 0;
    }
    // Sets only the columns that the record brings; the others keep what is stored.
    if (present) {
        QStringList sets;
        for (int i = 0; i < r.names.size(); ++i)
            sets << quoted(r.names[i]) + QStringLiteral(" = :v") + QString::number(i);
        q.setSql(QStringLiteral("update marc set ") + sets.join(QLatin1Char(',')) +
                 QStringLiteral(" where tg001 = :k"));
        bindValues(q);
        q.bind(QStringLiteral("k"), tg001);
        q.exec();
    }
    // The ISBN is read back from the table and not from r, because an updated record may lack
    // tg010a while the row still has one from an earlier import.
    q.setSql(QStringLiteral("select tg010a from marc where tg001 = :k"));
    q.bind(QStringLiteral("k"), tg001);
    q.open();
    const TMarcIsbnSplit isbn = cfMarcIsbnSplit(q.str(QStringLiteral("tg010a")));
    q.setSql(QStringLiteral("update marc set isbnkuni = :kuni, isbnseek = :seek, isbncd = :cd where tg001 = :k"));
    q.bind(QStringLiteral("kuni"), isbn.kuni);
    q.bind(QStringLiteral("seek"), isbn.seek);
    q.bind(QStringLiteral("cd"), isbn.cd);
    q.bind(QStringLiteral("k"), tg001);
    q.exec();
    tx.commit();
    return present ? TMarcWritten::Updated : TMarcWritten::Inserted;
}

// The name is looked up within this library; if the logged-in operator is not found there, it
// stays empty.
QString cfImportUserName() {
    auto user = cfMkQuery(false);
    user->setSql(QStringLiteral("select auth_name from m_authoperate where id = :id and lib_id = :lib"));
    user->bind(QStringLiteral("id"), precAuthoperate.id);
    user->bind(QStringLiteral("lib"), pstrLibCode);
    user->open();
    return user->eof() ? QString() : user->str(QStringLiteral("auth_name"));
}

// Adds one history row and returns its number. A caller that passes marc has the row written over
// that connection and with an empty user name, since the operator is then not looked up.
int cfInsertImportLog(const QString& path, const QString& firstLine, bool failed, int inserted, int updated,
                      const QString& errorText, const QDateTime& start, db::Connection* marc) {
    const QString userName = marc ? QString() : cfImportUserName();
    db::Connection& c = marc ? *marc : marcDb();
    db::Transaction tx(c);
    db::Query q(c);
    // The library's next number, taken under a lock so two workstations never
    // share one.
    q.setSql(QStringLiteral("select pg_advisory_xact_lock(hashtext('marc_import_log'))::text as l"));
    q.open();
    // Numbers run per library: after rows 1 to 7 the next is 8, and a library without history
    // starts at 1.
    q.setSql(QStringLiteral("select coalesce(max(row_id), 0) + 1 as n from marc_import_log where lib_id = :lib"));
    q.bind(QStringLiteral("lib"), pstrLibCode);
    q.open();
    const int rowId = q.i32(QStringLiteral("n"));
    q.setSql(
        QStringLiteral("insert into marc_import_log (lib_id, row_id, import_start_date, "
                       "import_end_date, import_user_name, import_filename, import_naibu_filename, import_result_flg, "
                       "import_imp_count, import_upd_count, import_text)"
                       " values (:lib, :row, :start, now(), :user, :file, :naibu, :flg, :imp, :upd, :text)"));
    q.bind(QStringLiteral("lib"), pstrLibCode);
    q.bind(QStringLiteral("row"), rowId);
    // The start time comes from the workstation's clock, while the end time is now() of the
    // database server.
    q.bind(QStringLiteral("start"), start);
    q.bind(QStringLiteral("user"), userName);
    q.bind(QStringLiteral("file"), path);
    q.bind(QStringLiteral("naibu"), firstLine);
    q.bind(QStringLiteral("flg"), failed ? 1 : 0);
    q.bind(QStringLiteral("imp"), inserted);
    q.bind(QStringLiteral("upd"), updated);
    // Without an error the column becomes null instead of an empty text.
    if (errorText.isEmpty())
        q.bindNull(QStringLiteral("text"));
    else
        q.bind(QStringLiteral("text"), errorText);
    q.exec();
    tx.commit();
    return rowId;
}

// Takes the date out of the file's first line. False means that no date was found there; true is
// also returned when a newer or equal date is already stored and nothing changes.
bool cpUpdateLastImportFileName(const QString& firstLine) {
    const QDate d = cfMarcFileDate(firstLine);
    if (!d.isValid()) return false;
    db::Connection& c = marcDb();
    db::Transaction tx(c);
    db::Query q(c);
    // An older file loaded later leaves the newest date in place.
    q.setSql(QStringLiteral("update marc_last_update set last_marcfile_name_date = :d"
                            " where last_marcfile_name_date is null or last_marcfile_name_date < :d"));
    q.bind(QStringLiteral("d"), d);
    q.exec();
    tx.commit();
    return true;
}

namespace {
// The import of records handed over one at a time by next (false after the last).
TMarcImportResult importRecords(const QString& path, const QString& firstLine, int lineCount,
                                const std::function<bool(TMarcTextRecord&)>& next, const TMarcProgress& progress) {
    TMarcImportResult res;
    const QDateTime start = QDateTime::currentDateTime();
    QStringList refusals;
    try {
        db::Connection& c = marcDb();
        const QSet<QString> columns = cfMarcColumns(c);
        TMarcTextRecord r;
        while (next(r)) {
            try {
                if (cfWriteMarcRecord(c, columns, r) == TMarcWritten::Inserted)
                    ++res.inserted;
                else
                    ++res.updated;
            } catch (const TUserError& e) {
                ++res.refused;
                // p1 is the text meant for the operator; what() goes to the log for every refusal,
                // including those past the limit.
                if (refusals.size() < kMaxListedRefusals) refusals << e.p1;
                cpSetSysErrLog2(nullptr, QStringLiteral("MARC text record refused: ") + QString::fromUtf8(e.what()));
            }
            // Refused records move the progress on as well, measured in lines of the file and not
            // in records.
            if (progress) progress(r.line, lineCount);
        }
    } catch (const std::exception& e) {
        res.failed = true;
        res.errorText = cfErrorMessage(e);
        cpSetSysErrLog(nullptr, e);
    }
    if (res.refused > 0) {
        // With 53 refusals the text lists 50 and ends with a line for the other 3.
        if (res.refused > refusals.size())
            refusals << QStringLiteral("ほか") + QString::number(res.refused - int(refusals.size())) +
                            QStringLiteral("件");
        res.errorText =
            (res.errorText.isEmpty() ? QString() : res.errorText + QStringLiteral("\n")) + refusals.join('\n');
    }
    // One refused record is enough to mark the import as failed in the history, although
    // res.failed stays false and the screen reports completion. This call is outside the try, so
    // an error while writing the row reaches the caller.
    res.rowId = cfInsertImportLog(path, firstLine, res.failed || res.refused > 0, res.inserted, res.updated,
                                  res.errorText, start);
    // The date moves on only when the import ran to its end and stored something; a broken import
    // leaves the old date.
    if (!res.failed && res.inserted + res.updated > 0 && !cpUpdateLastImportFileName(firstLine))
        cpSetSysErrLog2(nullptr, QStringLiteral("MARC text file: no date in its first line"));
    return res;
}
}  // namespace

TMarcImportResult cfImportMarcText(const QString& path, const TMarcTextFile& file, const TMarcProgress& progress) {
    // at counts the records handed out so far. The lambda holds it by reference, which works
    // because importRecords calls it only before this function returns.
    qsizetype at = 0;
    return importRecords(
        path, file.firstLine, file.lineCount,
        [&](TMarcTextRecord& r) {
            if (at >= file.records.size()) return false;
            r = file.records.at(at++);
            return true;
        },
        progress);
}

// Takes records from the reader as the import asks for them, so they need not all be parsed up
// front as in the overload above.
TMarcImportResult cfImportMarcText(const QString& path, TMarcTextReader& reader, const TMarcProgress& progress) {
    return importRecords(
        path, reader.firstLine(), reader.lineCount(), [&](TMarcTextRecord& r) { return reader.next(r); }, progress);
}

QByteArray cfMarcImportLogTsv() {
    QString out;
    const char16_t* heads[] = {u"行番号",
                               u"取込開始日時",
                               u"取込終了日時",
                               u"取込ユーザ名",
                               u"取込ファイル名(フルパス)",
                               u"取込ファイル名(内部)",
                               u"取込結果",
                               u"新規取込件数",
                               u"更新件数",
                               u"エラー時ログ"};
    // Every heading is followed by a tab, the last one too, while the data rows have tabs only
    // between cells.
    for (const char16_t* h : heads) out += QString::fromUtf16(h) + QLatin1Char('\t');
    out += QStringLiteral("\r\n");
    auto q = cfMkQuery(true);
    q->setSql(QString::fromUtf8(kHistorySql));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    for (; !q->eof(); q->next()) {
        QStringList cells;
        // The error text holds one line per refusal, so it would break up the row without oneLine.
        for (const char* f : kHistoryFields) cells << oneLine(q->str(QLatin1String(f)));
        out += cells.join(QLatin1Char('\t')) + QStringLiteral("\r\n");
    }
    return cfToSysCodePage(out);
}

// ---- the screen ----

TfMarcDataImport::TfMarcDataImport(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fMarcDataImport"));
    setWindowTitle(QStringLiteral("蔵書引当・更新・接続先"));
    setWindowFlag(Qt::FramelessWindowHint, true);
    resize(1024, 768);
    THeadingStyle style;
    style.onBack = [this] { imgBackClick(); };
    cfAddScreenHeading(this, windowTitle(), style);
    const QStringList notes{
        QStringLiteral("オフライン環境で使用するための設定を行います。"),
        QStringLiteral("インターネット接続環境がある場合は、接続先を[インターネット]にして下さい。"),
        QStringLiteral("接続環境がない場合は[データベース]を選択してください。"),
        QStringLiteral(
            "インターネット上からダウンロードしたMARCファイルがある場合は、[参照]を押してファイルを選択し[取込]を押してください。")};
    for (int i = 0; i < notes.size(); ++i) {
        cfPlacedLabel(this, QStringLiteral("lblNote") + QString::number(i + 1), notes[i],
                      QRect(21, 56 + i * 24, 980, 22));
    }
    buildSourceGroup();
    buildTooliGroup();
    buildImportPanel();
    chooseOpenFile = [this] {
        return QFileDialog::getOpenFileName(this, QString(), editFilePath->text(),
                                            QStringLiteral("Marcテキストファイル(*.txt)"));
    };
    chooseSaveFile = [this] {
        return QFileDialog::getSaveFileName(this, QString(), QString(), QStringLiteral("TAB区切りTSV形式(*.tsv)"));
    };
}

void TfMarcDataImport::buildSourceGroup() {
    rgpMarcSelect =
        cfPlaced<QGroupBox>(this, "rgpMarcSelect", QStringLiteral("　MARC引当先選択　"), QRect(21, 156, 420, 110));
    marcChoice = new QButtonGroup(this);
    const QStringList items{QStringLiteral("Tooli-S  Tタイプ"), QStringLiteral("SorvikMARC　（インターネット）"),
                            QStringLiteral("SorvikMARC　（データベース）")};
    // The button id is the stored marc_select value, so the order of the items must not change.
    for (int i = 0; i < items.size(); ++i) {
        auto* b = cfPlacedRadio(rgpMarcSelect, QStringLiteral("rgpMarcSelect") + QString::number(i), items[i]);
        b->move(16, 22 + i * 28);
        b->adjustSize();  // a radio button answers clicks on its text only
        marcChoice->addButton(b, i);
    }
    // idClicked reports clicks by the user, not setChecked from code. fInitControl therefore calls
    // rgpMarcSelectClick itself after checking a button.
    connect(marcChoice, &QButtonGroup::idClicked, this, [this] { rgpMarcSelectClick(); });
}

void TfMarcDataImport::buildTooliGroup() {
    grpTooli = cfPlaced<QGroupBox>(this, "grpTooli", QRect(21, 280, 620, 200));
    // Both boxes use the same spacing and belong to grpTooli, so they show and hide with it. Their
    // groups belong to the form.
    auto radios = [this](QButtonGroup*& group, const char* name, const QString& title, const QStringList& items,
                         const QRect& r) { cfChoiceBox(grpTooli, this, group, name, title, items, r, 16, 110); };
    radios(tooliVerChoice, "rgpTooliVer", QStringLiteral("バージョン"), {QStringLiteral("2.0"), QStringLiteral("3.0")},
           QRect(12, 12, 280, 60));
    radios(ndcChoice, "rgpNDCSelect", QStringLiteral("使用するNDC"), {QStringLiteral("９版"), QStringLiteral("１０版")},
           QRect(310, 12, 280, 60));
    auto field = [this](QLineEdit*& edit, const char* name, const QString& caption, int y) {
        cfPlacedLabel(grpTooli, nullptr, caption, QRect(12, y, 120, 30));
        edit = cfPlaced<QLineEdit>(grpTooli, name, QRect(140, y, 300, 30));
        edit->setEchoMode(QLineEdit::Password);
        // The stored scrambled text keeps the length, and the columns hold 40
        // characters.
        edit->setMaxLength(40);
    };
    field(editTooliUser, "editTooliUser", QStringLiteral("ユーザーID"), 90);
    field(editTooliPass, "editTooliPass", QStringLiteral("パスワード"), 134);
}

void TfMarcDataImport::buildImportPanel() {
    // Covers nearly the same place as grpTooli. rgpMarcSelectClick shows one for source 0 and the
    // other for source 2, so the two do not appear together.
    pnlImport = cfPlaced<QWidget>(this, "pnlImport", QRect(21, 276, 980, 480));
    cfPlacedLabel(pnlImport, nullptr, QStringLiteral("ダウンロードしたTamselのデータをデータベースに取り込みます。"),
                  QRect(0, 0, 700, 24));
    cfPlacedLabel(pnlImport, nullptr, QStringLiteral("取込ファイル指定"), QRect(0, 32, 130, 30));
    editFilePath = cfPlaced<QLineEdit>(pnlImport, "editFilePath", QRect(136, 32, 600, 30));
    // Creates a button, stores it in the member passed by reference and connects its click to the
    // given method.
    auto button = [this](QPushButton*& b, const char* name, const QString& caption, const QRect& r,
                         void (TfMarcDataImport::*click)()) {
        b = cfPlacedButton(pnlImport, name, caption, r);
        connect(b, &QPushButton::clicked, this, click);
    };
    button(btnSansyo, "btnSansyo", QStringLiteral("参照"), QRect(744, 32, 90, 30), &TfMarcDataImport::btnSansyoClick);
    button(btnImport, "btnImport", QStringLiteral("取込"), QRect(842, 32, 90, 30), &TfMarcDataImport::btnImportClick);
    lblLastDate = cfPlaced<QLabel>(pnlImport, "lblLastDate", QRect(0, 72, 500, 24));
    cfPlacedLabel(pnlImport, nullptr, QStringLiteral("取込履歴"), QRect(0, 104, 200, 24));
    DBGrid1 = cfStripedGrid(pnlImport, "DBGrid1",
                            {QStringLiteral("No"), QStringLiteral("取込開始日時"), QStringLiteral("取込終了日時"),
                             QStringLiteral("取込ユーザ名"), QStringLiteral("取込ファイル名"),
                             QStringLiteral("取込ファイル名(内部)"), QStringLiteral("結果"), QStringLiteral("追加件数"),
                             QStringLiteral("更新件数"), QStringLiteral("エラー時ログ")},
                            QRect(0, 130, 980, 300));
    DBGrid1->setColumnWidth(5, 124);  // its caption whole
    button(btnLogExport, "btnLogExport", QStringLiteral("ログエクスポート"), QRect(820, 440, 160, 32),
           &TfMarcDataImport::btnLogExportClick);
}

// checkedId gives -1 while no button is checked; that counts as source 0.
int TfMarcDataImport::chosenSource() const { return std::max(0, marcChoice->checkedId()); }

void TfMarcDataImport::FormCreate() {
    TfBaseForm::FormCreate();
    if (fInitControl()) {
        cpVoiceCancel2();
        cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("蔵書引当　更新接続先"));
    }
}

// Fills the screen from the stored settings and loads the history. The return value tells
// FormCreate whether to speak its text; errors have been shown by then.
bool TfMarcDataImport::fInitControl() {
    editFilePath->clear();
    try {
        const TMarcSettings s = cfLoadMarcSettings();
        // Keeps the source as it was stored. imgBackClick compares the choice with it to see
        // whether menu rights and log-off are needed.
        pintMarcSelect = s.marcSelect;
        // button(id) gives null for an unknown id. cfLoadMarcSettings limits its values to the
        // existing ids, so these calls find a button.
        marcChoice->button(s.marcSelect)->setChecked(true);
        ndcChoice->button(s.ndc)->setChecked(true);
        tooliVerChoice->button(s.tooliVer)->setChecked(true);
        editTooliUser->setText(s.user);
        editTooliPass->setText(s.pass);
        rgpMarcSelectClick();
        return fMakeGetLogSQL();
    } catch (const std::exception& e) {
        // The panels still have to match the checked button; if loading failed before one was
        // checked, the fields of source 0 appear.
        rgpMarcSelectClick();
        cpErrorBox(this, e);
        return false;
    }
}

// Shows the part of the screen that fits the chosen source: the account fields for 0, the import
// panel for 2, neither for 1. On a center server the import panel also needs the kind "1".
void TfMarcDataImport::rgpMarcSelectClick() {
    const int source = chosenSource();
    grpTooli->setVisible(source == 0);
    bool importShown = source == 2;
    if (importShown && ProgramIsCenterServer()) {
        QString kind;
        cfGetServerClientKbn(kind);
        importShown = kind == QLatin1String("1");
    }
    pnlImport->setVisible(importShown);
}

void TfMarcDataImport::showLastDate() {
    auto q = cfMkQuery(true);
    // max gives one row even for an empty table, so there is no test for the end here.
    q->openSql(QStringLiteral("select to_char(max(last_marcfile_name_date), 'yyyy/mm/dd') as d from marc_last_update"));
    lblLastDate->setText(QStringLiteral("最終取込ファイル日付：") + q->str(QStringLiteral("d")));
}

// Refreshes the last file date and the history grid, both when the screen opens and after an
// import attempt. It shows its own errors and returns false.
bool TfMarcDataImport::fMakeGetLogSQL() {
    try {
        showLastDate();
        auto q = cfMkQuery(true);
        q->setSql(QString::fromUtf8(kHistorySql));
        q->bind(QStringLiteral("lib"), pstrLibCode);
        q->open();
        DBGrid1->setRowCount(q->recordCount());
        for (int row = 0; !q->eof(); q->next(), ++row)
            for (int col = 0; col < int(std::size(kHistoryFields)); ++col)
                DBGrid1->setItem(row, col, new QTableWidgetItem(q->str(QLatin1String(kHistoryFields[col]))));
        return true;
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
        return false;
    }
}

// Leaving the screen is what saves it. The order is: confirm and empty the MARC data if the
// library moves to source 0, save the settings, then announce and switch the rights. A cancel or
// an error keeps the screen open.
void TfMarcDataImport::imgBackClick() {
    // The message boxes and the wait window can let further clicks through, and a second call
    // would save twice. Reset clears the flag on every way out, exceptions included.
    if (mSaving) return;
    mSaving = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{mSaving};
    const int source = chosenSource();
    try {
        // Asks only when the stored source was not 0 and there is something to delete; otherwise
        // the settings are saved at once.
        if (source == 0 && pintMarcSelect != 0 && cfMarcDbHoldsData()) {
            const QString ask = QStringLiteral(
                "ローカルのデータベースで参照していたMARCデータを削除します。\n"
                "再度、SorvikMARCから引当をする場合は、MARCデータを最初から取り込んでください。\nよろしいですか？");
            if (cfMsgBox2(this, ask, QStringLiteral("E"), QStringLiteral("00001"), mtConfirmation, mbOKCancel,
                          QStringLiteral("mbCancel")) != mrOk)
                return;
            TfWaitMes wait(this);
            wait.pStart(this, QStringLiteral("MARCデータベース削除中"), false);
            cpEmptyMarcDb();
            wait.pEnd();
        }
        TMarcSettings s;
        s.marcSelect = source;
        s.user = editTooliUser->text();
        s.pass = editTooliPass->text();
        // As with the source, no checked button gives -1 and is saved as 0.
        s.ndc = std::max(0, ndcChoice->checkedId());
        s.tooliVer = std::max(0, tooliVerChoice->checkedId());
        cpSaveMarcSettings(s);
        // pintMarcSelect keeps the value loaded at the start. If switching the rights fails and
        // the operator tries again, the change is still seen and the switch is repeated.
        if (source != pintMarcSelect) {
            // Says which menu items the new source switches, then why the log-off follows.
            if (source == 0)
                cfMsgBox(this, QStringLiteral("I"), QStringLiteral("91905"), mtInformation, mbOK, QString(),
                         cfNavigationCaption(306), cfNavigationCaption(310), cfNavigationCaption(311));
            else
                cfMsgBox(this, QStringLiteral("I"), QStringLiteral("91904"), mtInformation, mbOK, QString(),
                         cfNavigationCaption(311));
            cpSwitchMarcMenuRights(source);
            // FormClose looks at this flag and then leaves out the menu announcement.
            if (fMain) fMain->pblnLogOff = true;
        }
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
        return;
    }
    close();
}

void TfMarcDataImport::FormClose() {
    TfBaseForm::FormClose();
    if (fMain && fMain->pblnLogOff) return;
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("装備処理メニュー"));
}

void TfMarcDataImport::btnSansyoClick() {
    const QString path = chooseOpenFile ? chooseOpenFile() : QString();
    // A cancelled dialog gives an empty path and leaves the field as it was.
    if (!path.isEmpty()) editFilePath->setText(path);
}

void TfMarcDataImport::btnImportClick() {
    {
        TBusyCursor busy;
        if (fCheckData()) fImportSabun();
    }
    fMakeGetLogSQL();
}

// Checks from cheap to costly: a path is given, the file exists, it ends in .txt, its size is
// allowed, it opens, its first line looks right. Each refusal shows its own message.
bool TfMarcDataImport::fCheckData() {
    const QString path = editFilePath->text();
    // Full-width spaces alone count as no path; the path itself is used unchanged.
    if (QString(path).remove(QChar(0x3000)).isEmpty()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00032"), mtInformation, mbOK, QString());
        return false;
    }
    if (!QFileInfo(path).isFile()) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00033"), mtInformation, mbOK, QString());
        return false;
    }
    // The comparison minds letter case, so a name ending in .TXT is refused here, while the first
    // line below may have either case.
    if (!path.endsWith(QLatin1String(".txt"), Qt::CaseSensitive)) {
        cfMsgBox2(this, QStringLiteral("ファイル形式がテキストファイル(*.txt)ではありません。"), QStringLiteral("E"),
                  QStringLiteral("00001"), mtInformation, mbOK, QString());
        return false;
    }
    // This has to come before readLine, which would read a file without line breaks as one line.
    if (fRefusedAsTooLarge(path)) return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(),
                 cfGetMsg(QStringLiteral("I"), QStringLiteral("00033")));
        cpSetSysErrLog2(this, QStringLiteral("MARC text file unreadable: ") + f.errorString());
        return false;
    }
    const QString first = cfFromSysCodePage(f.readLine());
    // A first line that names a .txt file passes without a question; for any other the operator
    // decides.
    if (first.toUpper().contains(QLatin1String(".TXT"))) return true;
    return cfMsgBox2(
               this,
               QStringLiteral(
                   "このファイルはMarcテキストファイル形式とは異なる可能性があります。\n取り込みを実行しますか？"),
               QStringLiteral("E"), QStringLiteral("00001"), mtConfirmation, mbYesNo, QStringLiteral("mbYes")) == mrYes;
}

// Logs and reports the refusal itself, so callers just stop on true. A file of exactly the limit
// is accepted.
bool TfMarcDataImport::fRefusedAsTooLarge(const QString& path) {
    const qint64 cap = archive::archiveLimits().maxTextFileBytes;
    const qint64 size = QFileInfo(path).size();
    if (size <= cap) return false;
    cpSetSysErrLog2(this,
                    QStringLiteral("MARC text file refused: %1: %2 bytes, more than the %3 bytes a text file may have")
                        .arg(path)
                        .arg(size)
                        .arg(cap));
    cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00613"), mtInformation, mbOK, QString(),
             QString::number(cap >> 20));
    return true;
}

bool TfMarcDataImport::fImportSabun() {
    const QString path = editFilePath->text();
    QString text;
    {
        QByteArray bytes;
        QString why;
        // Checked again just before the whole file is read into memory, as it may have grown while
        // the operator answered the question in fCheckData.
        if (fRefusedAsTooLarge(path)) return false;
        if (!archive::readWholeFile(path, bytes) || !cfDecodeTextStrict(bytes, false, text, why)) {
            cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(), kBadData);
            cpSetSysErrLog2(this, QStringLiteral("MARC text file not read: ") +
                                      (why.isEmpty() ? path + QStringLiteral(": cannot be read") : why));
            return false;
        }
    }
    TMarcTextReader file(text);
    TMarcImportResult r;
    {
        TfWaitMes wait(this);
        wait.pStart(this, QStringLiteral("取込中"), false);
        try {
            r = cfImportMarcText(
                path, file, [&wait](int line, int total) { wait.pSetCount(line, total, QStringLiteral("取込中")); });
        } catch (const std::exception& e) {
            wait.pEnd();
            cpErrorBox(this, e);
            return false;
        }
        wait.pEnd();
    }
    // Records stored before the failure remain in the table although only the error text is shown.
    if (r.failed) {
        cfMsgBox(this, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(), r.errorText);
        return false;
    }
    // Refused records count as data: a file with nothing but refusals gets the completion message
    // with their number.
    if (r.inserted + r.updated == 0 && r.refused == 0) {
        cfMsgBox2(this, QStringLiteral("取込処理は完了しましたが、対象データがありませんでした。"), QStringLiteral("E"),
                  QStringLiteral("00001"), mtInformation, mbOK, QString());
        return true;
    }
    QString done = QStringLiteral("Marcファイルの取り込みが完了しました。\n新規追加件数：") +
                   QString::number(r.inserted) + QStringLiteral("件\n更新件数：") + QString::number(r.updated) +
                   QStringLiteral("件");
    if (r.refused > 0)
        done += QStringLiteral("\n取り込めなかった件数：") + QString::number(r.refused) + QStringLiteral("件");
    cfMsgBox2(this, done, QStringLiteral("E"), QStringLiteral("00001"), mtInformation, mbOK, QString());
    return true;
}

void TfMarcDataImport::btnLogExportClick() {
    // The grid only answers whether there is a history; the export reads it from the database
    // again.
    if (DBGrid1->rowCount() == 0) {
        cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00026"), mtInformation, mbOK, QString(),
                 QStringLiteral("出力対象のログ"));
        return;
    }
    QString path = chooseSaveFile ? chooseSaveFile() : QString();
    if (path.isEmpty()) return;
    // The comparison is exact: log.txt becomes log.txt.tsv, and log.TSV becomes log.TSV.tsv.
    if (QFileInfo(path).suffix() != QLatin1String("tsv")) path += QStringLiteral(".tsv");
    fImportLogExport(path);
}

bool TfMarcDataImport::fImportLogExport(const QString& path) {
    try {
        // The content is built before the target file is touched, so a failing query leaves an
        // existing file alone.
        const QByteArray bytes = cfMarcImportLogTsv();
        QFile::remove(path);
        QSaveFile f(path);
        // QSaveFile puts the file under its name only at commit, so a commit that fails counts as
        // a failed write as well.
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
            throw std::runtime_error(("cannot write " + path + ": " + f.errorString()).toStdString());
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
        return false;
    }
    cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00019"), mtInformation, mbOK, QString(),
             QStringLiteral("取込ログのエクスポート"));
    return true;
}

}  // namespace bokla
