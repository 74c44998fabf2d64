/*
 * Shows the keypad login, checks passwords and loads the rights that decide which menus an
 * operator sees. A typed password goes from pPressDigit through pOk to cfCheckLogin, which fills
 * precAuthoperate and the library code; pOk then loads the menu lists and picks the first menu.
 * fAutoLogin takes the same cfCheckLogin by operator id, without a password. Operator id 0 stands
 * for nobody and kMaintenanceOperatorId for the maintenance login, which passes the rights test
 * without any rows. The menu lists, the current operator and pintNextMenu are shared globals, so
 * the login must come before anything that reads them.
 */
#include "shell/Login.h"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include "foundation/FuncPCTK.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "foundation/TextConv.h"
#include "foundation/MsgBox.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"
#include "shell/AdjustNdcData.h"
#include "shell/FuncSync.h"
#include "shell/Main.h"
#include "shell/VersionUp.h"
#include "shell/VersionUpWarning.h"

namespace bokla {

// Holds the rows for whole menu groups; the seven lists below hold the items inside one group
// each. pOk fills them for the groups the operator may use.
QList<TOpemenu> paryMenuButton;
QList<TOpemenu> paryMenu001Button;
QList<TOpemenu> paryMenu002Button;
QList<TOpemenu> paryMenu003Button;
QList<TOpemenu> paryMenu004Button;
QList<TOpemenu> paryMenu005Button;
QList<TOpemenu> paryMenu006Button;
QList<TOpemenu> paryMenu007Button;
// True from FormShow until the screen is closed or destroyed.
bool pblnLoginShowing = false;

// The result points at one of the global lists, so the caller must not delete it. Group numbers
// outside 1 to 7 give null, which callers have to test.
QList<TOpemenu>* cfMenuDivArray(int group) {
    switch (group) {
    case 1:
        return &paryMenu001Button;
    case 2:
        return &paryMenu002Button;
    case 3:
        return &paryMenu003Button;
    case 4:
        return &paryMenu004Button;
    case 5:
        return &paryMenu005Button;
    case 6:
        return &paryMenu006Button;
    case 7:
        return &paryMenu007Button;
    default:
        return nullptr;
    }
}

// The digit stored is one below the key's label, wrapping round: label 1 gives (1 + 9) % 10 = 0,
// label 9 gives 8, and label 0 gives 9. Typing 1 2 3 therefore yields "012", and that is the text
// that gets verified. Code that sets a password from a keypad must apply the same mapping, or the
// login will not match. The label must be from 0 to 9.
QChar cfKeypadDigit(int face) { return QChar(u'0' + (face + 9) % 10); }

// ---- passwords ----

namespace {
// Argon2id with a small memory cost: a keypad login verifies the typed digits against
// every operator, and that has to stay instant.
constexpr unsigned long long kOpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
// One MiB for each verification. libsodium writes both limits into the hash text, so changing them
// affects new hashes while the old ones still verify.
constexpr size_t kMemLimit = 1024 * 1024;
const QString kDefaultMaintenancePassword = QStringLiteral("71846290517");

void ensureSodium() {
    // sodium_init may be called repeatedly: it returns 1 when the library is already set up and a
    // negative number on failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

// crypto_pwhash_str begins its text with the algorithm name, such as "$argon2id$", which plain
// digits can never match.
bool isHash(const QString& stored) { return stored.startsWith(QLatin1String("$argon2")); }

// Both texts are first reduced to hashes of one fixed length, because sodium_memcmp needs buffers
// of equal size. The time taken then does not tell how many leading characters agreed.
bool sameText(const QString& a, const QString& b) {
    ensureSodium();
    const QByteArray x = a.toUtf8(), y = b.toUtf8();
    unsigned char hx[crypto_generichash_BYTES], hy[crypto_generichash_BYTES];
    crypto_generichash(hx, sizeof hx, reinterpret_cast<const unsigned char*>(x.constData()), size_t(x.size()), nullptr,
                       0);
    crypto_generichash(hy, sizeof hy, reinterpret_cast<const unsigned char*>(y.constData()), size_t(y.size()), nullptr,
                       0);
    return sodium_memcmp(hx, hy, sizeof hx) == 0;
}

// Writes the text as given; callers pass the result of cfHashPassword.
void storeHash(int operatorId, const QString& hash) {
    auto q = cfMkQuery(false);
    q->setSql(QStringLiteral("update m_authoperate set passwd = :p, updtime = now() where id = :id"));
    q->bind(QStringLiteral("p"), hash);
    q->bind(QStringLiteral("id"), operatorId);
    q->exec();
}

// Spaces around the number are accepted. Empty or non-numeric text gives def, so " 12 " is 12 and
// "x" is def.
int toInt(const QVariant& v, int def) {
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    return ok ? n : def;
}
}  // namespace

// A fresh random salt goes into the text, so hashing the same digits twice gives two different
// results. Stored hashes must be checked with cfVerifyPassword and never compared with each other.
// Throws when the hash cannot be computed, typically for want of memory.
QString cfHashPassword(const QString& digits) {
    ensureSodium();
    const QByteArray pw = digits.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, pw.constData(), size_t(pw.size()), kOpsLimit, kMemLimit) != 0)
        throw std::runtime_error("the password could not be hashed");
    return QString::fromLatin1(out);
}

bool cfVerifyPassword(const QString& stored, const QString& digits) {
    // An empty password matches nothing, so an operator without one cannot be reached by empty
    // input.
    if (stored.isEmpty() || digits.isEmpty()) return false;
    // A stored value without the hash prefix is compared as plain digits; cfFindOperatorByPassword
    // replaces such a value after a match.
    if (!isHash(stored)) return sameText(stored, digits);
    ensureSodium();
    const QByteArray h = stored.toLatin1(), pw = digits.toUtf8();
    return crypto_pwhash_str_verify(h.constData(), pw.constData(), size_t(pw.size())) == 0;
}

// A salted hash cannot be searched for in SQL, so the rows are read in id order and verified one
// by one until the first match. The time grows with the number of operators, and a wrong password
// costs the full round. The result 0 means that nobody matched.
int cfFindOperatorByPassword(const QString& digits) {
    if (digits.isEmpty()) return 0;
    auto q = cfMkQuery(false);
    q->setSql(
        QStringLiteral("select id, passwd from m_authoperate where login_id is null and passwd <> '' order by id"));
    q->open();
    for (; !q->eof(); q->next()) {
        const QString stored = q->str(QStringLiteral("passwd"));
        if (!cfVerifyPassword(stored, digits)) continue;
        const int id = q->i32(QStringLiteral("id"));
        // The digits are known at this moment, so a value still held as plain text is turned into
        // a hash here.
        if (!isHash(stored)) storeHash(id, cfHashPassword(digits));
        return id;
    }
    return 0;
}

TSetPasswordResult cfSetOperatorPassword(int operatorId, const QString& digits) {
    if (digits.isEmpty()) return TSetPasswordResult::Empty;
    // Hashing is slow on purpose and needs nothing from the database, so it is done before the
    // lock is taken.
    const QString hash = cfHashPassword(digits);
    // The stored forms are salted hashes, so no constraint can tell two operators with one
    // password: the check and the write go under the lock every save of a new password
    // takes (the operator master's too), held to the end of this transaction.
    db::Transaction tx(*pconMain);
    auto q = cfMkQuery(false);
    // Waits until another holder's transaction has ended. The lock has to come before the rows are
    // read: a password saved by that other transaction is then among them. The outer count gives
    // the call an ordinary result row.
    q->openSql(
        QStringLiteral("select count(*) from (select pg_advisory_xact_lock(hashtext('operator_password'))) locked"));
    // The second condition brings in the operator's own row even when it has no password yet. Its
    // absence then means that the id does not exist.
    q->setSql(QStringLiteral("select id, passwd from m_authoperate where passwd <> '' or id = :id"));
    q->bind(QStringLiteral("id"), operatorId);
    q->open();
    bool found = false;
    for (; !q->eof(); q->next()) {
        if (q->i32(QStringLiteral("id")) == operatorId) {
            found = true;
            // The operator's own old password is no duplicate, so setting the same digits again
            // succeeds.
            continue;
        }
        if (cfVerifyPassword(q->str(QStringLiteral("passwd")), digits)) return TSetPasswordResult::Duplicate;
    }
    if (!found) return TSetPasswordResult::NoOperator;
    storeHash(operatorId, hash);
    tx.commit();
    return TSetPasswordResult::Ok;
}

bool cfIsMaintenancePassword(const QString& digits) {
    if (digits.isEmpty()) return false;
    const QString hash =
        cfIni_WR(QStringLiteral("Maintenance"), QStringLiteral("PasswordHash"), QString(), 1).trimmed();
    // Once the setting holds any text, the built-in digits no longer apply. Text that is not a
    // hash matches nothing.
    if (!hash.isEmpty()) return isHash(hash) && cfVerifyPassword(hash, digits);
    return sameText(digits, kDefaultMaintenancePassword);
}

void cpSetMaintenancePassword(const QString& digits) {
    cfIni_WR(QStringLiteral("Maintenance"), QStringLiteral("PasswordHash"), cfHashPassword(digits), 2);
}

// ---- login and rights ----

void cpAfterLibrarySet(QWidget* mainForm) {
    cpDataBaseVersionUp();
    cpAdjustNdcData(mainForm);
}

// The mode is "passwd" for typed digits or "id" for a known operator; other modes fail. On failure
// precAuthoperate is left as it was, so a caller that wants nobody logged in must clear the id
// itself, as pOk does. On success the library code can still be empty, namely when the operator
// does not have exactly one library.
bool cfCheckLogin(const QString& mode, const QString& value) {
    const bool byPassword = mode == QLatin1String("passwd");
    if (byPassword && cfIsMaintenancePassword(value)) {
        precAuthoperate.id = kMaintenanceOperatorId;
        precAuthoperate.auth_name = QStringLiteral("スーパーユーザ");
        cpGetAcsLibrary(1);
    } else {
        int id = 0;
        if (byPassword) {
            id = cfFindOperatorByPassword(value);
        } else if (mode == QLatin1String("id")) {
            id = toInt(value, 0);
        } else {
            return false;
        }
        // Covers both a password nobody has and an id text that is not a number.
        if (id == 0) return false;
        auto q = cfMkQuery(false);
        // The condition on login_id is repeated because in "id" mode the number comes straight
        // from the caller and has not passed through the password search.
        q->setSql(QStringLiteral("select * from m_authoperate where login_id is null and id = :id"));
        q->bind(QStringLiteral("id"), id);
        q->open();
        if (q->eof()) return false;
        precAuthoperate.id = q->i32(QStringLiteral("id"));
        precAuthoperate.lib_id = q->str(QStringLiteral("lib_id"));
        precAuthoperate.kind = q->i32(QStringLiteral("kind"));
        precAuthoperate.auth_name = q->str(QStringLiteral("auth_name"));
        cpGetAcsLibrary(precAuthoperate.id);
    }
    // Cleared first, so that the library of an earlier login cannot stay in force. With two or
    // more libraries the code stays empty and the steps of cpAfterLibrarySet are not run here.
    pstrLibCode.clear();
    if (paryAcsLibrary.size() == 1) pstrLibCode = paryAcsLibrary.first().id;
    if (!pstrLibCode.isEmpty()) cpAfterLibrarySet(fMain);
    if (pobjVoicePause) {
        // The voice is released first and made again only if smallint_5 is 0, so the new
        // operator's setting replaces that of the previous one.
        cpVoiceFree();
        int speechOff = 0;
        db::Table& yobi = cfGetM_Authoperate_Yobi(true);
        // No spare row: the column reads as 0.
        if (!yobi.eof()) speechOff = yobi.i32(QStringLiteral("smallint_5"));
        if (speechOff == 0) cpVoiceCreate();
    }
    return true;
}

namespace {
// In m_opemenu a row with menu_id -1 stands for the group itself and other values for its items.
// With groups true the group argument is ignored. Rows with valid_flg 0 are returned too, so
// callers have to look at the flag.
QList<TOpemenu> readRights(int operatorId, bool groups, int group) {
    auto q = cfMkQuery(false);
    q->addLine(QStringLiteral("select menudiv_id, menu_id, valid_flg"));
    q->addLine(QStringLiteral("  from m_opemenu"));
    q->addLine(QStringLiteral("where authoperate_id = :op"));
    q->addLine(groups ? QStringLiteral("  and menu_id = -1") : QStringLiteral("  and menu_id <> -1"));
    if (!groups) q->addLine(QStringLiteral("  and menudiv_id = :g"));
    q->addLine(QStringLiteral(" order by menudiv_id, menu_id"));
    q->bind(QStringLiteral("op"), operatorId);
    // Bound under the same condition that puts :g into the statement above.
    if (!groups) q->bind(QStringLiteral("g"), group);
    q->open();
    QList<TOpemenu> rows;
    for (; !q->eof(); q->next())
        rows.append({q->i32(QStringLiteral("menudiv_id")), q->i32(QStringLiteral("menu_id")),
                     q->i32(QStringLiteral("valid_flg")) != 0});
    return rows;
}
}  // namespace

bool cfGetMenuButton(int operatorId) {
    paryMenuButton.clear();
    paryMenuButton = readRights(operatorId, true, 0);
    return !paryMenuButton.isEmpty();
}

// Gives false for an unknown group and for one without item rows; pOk then stops and keeps the
// login screen open.
bool cfGetMenuDivButton(int operatorId, int group) {
    QList<TOpemenu>* arr = cfMenuDivArray(group);
    if (!arr) return false;
    const QList<TOpemenu> rows = readRights(operatorId, false, group);
    if (rows.isEmpty()) return false;
    *arr = rows;
    return true;
}

bool cfGetOpeMenuValid(int operatorId, int group, int item) {
    auto q = cfMkQuery(false);
    q->addLine(QStringLiteral("SELECT valid_flg"));
    q->addLine(QStringLiteral("  FROM m_opemenu"));
    q->addLine(QStringLiteral(" WHERE authoperate_id = :op"));
    q->addLine(QStringLiteral("   AND menudiv_id     = :g"));
    q->addLine(QStringLiteral("   AND menu_id        = :m"));
    q->bind(QStringLiteral("op"), operatorId);
    q->bind(QStringLiteral("g"), group);
    q->bind(QStringLiteral("m"), item);
    q->open();
    // A missing row counts as no right.
    return !q->eof() && q->i32(QStringLiteral("valid_flg")) != 0;
}

// The hundreds give the group and the rest the item: 305 is group 3, item 5. Groups 1 and 2 are
// judged as a whole by item 1, so 207 asks for group 2, item 1. A code such as 300 is refused
// because its item is 0. Both the group row and the item row must be valid, so switching off a
// group closes its screens without touching the items.
bool cfMayOpenScreen(int code) {
    if (precAuthoperate.id == kMaintenanceOperatorId) return true;
    const int group = code / 100, item = group <= 2 ? 1 : code % 100;
    if (precAuthoperate.id <= 0 || group < 1 || group > kMenuGroups || item < 1) return false;
    return cfGetOpeMenuValid(precAuthoperate.id, group, -1) && cfGetOpeMenuValid(precAuthoperate.id, group, item);
}

bool cfSettingsFileOwnerOnly() {
    const QByteArray path = QFile::encodeName(GetPath() + QStringLiteral("BOKLALogin.ini"));
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) return false;
    // The file must belong to the user running the program and must not be writable by group or
    // others. Read permission is not part of the test, and a missing file has already given false.
    return st.st_uid == ::getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

namespace {
// -1 when the operator has no spare row.
int readStartGroup(int operatorId) {
    auto q = cfMkQuery(false);
    q->addLine(QStringLiteral("select smallint_7 "));
    q->addLine(QStringLiteral("  from m_authoperate_yobi "));
    q->addLine(QStringLiteral(" where id = :id"));
    q->bind(QStringLiteral("id"), operatorId);
    q->open();
    // The caller needs to tell no row (-1) from a row with no start group (0), because fAutoLogin
    // inserts a row in the first case and updates it in the second.
    if (q->eof()) return -1;
    return q->i32(QStringLiteral("smallint_7"));
}

// With groupRow false a single valid item of the group is enough. Unlike readRights, rows that are
// switched off do not count.
bool hasRightRow(int operatorId, int group, bool groupRow) {
    auto q = cfMkQuery(false);
    q->addLine(QStringLiteral("select menu_id "));
    q->addLine(QStringLiteral("  from m_opemenu "));
    q->addLine(QStringLiteral(" where authoperate_id = :op"));
    q->addLine(QStringLiteral("   and menudiv_id = :g"));
    q->addLine(groupRow ? QStringLiteral("   and menu_id = -1 ") : QStringLiteral("   and menu_id <> -1 "));
    q->addLine(QStringLiteral("   and valid_flg = 1 "));
    q->bind(QStringLiteral("op"), operatorId);
    q->bind(QStringLiteral("g"), group);
    q->open();
    return !q->eof();
}

// Accepts a number or the word: "1" and "-1" are true, "0" is false, "True" is true. Other text,
// including none, is false.
bool iniBool(const QString& text) {
    const QString t = text.trimmed();
    bool ok = false;
    const int n = t.toInt(&ok);
    if (ok) return n != 0;
    return t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}
}  // namespace

// Returns 0 when an operator was logged in and -1 when the normal screen is needed. The tests run
// before cfCheckLogin, so a refused request leaves the current operator unchanged.
int fAutoLogin() {
    if (!iniBool(cfIni_WR(QStringLiteral("Login"), QStringLiteral("isLogin"), QStringLiteral("0"), 1))) return -1;
    // A login without a password is only as safe as the file that asks for it, and never
    // opens the system administration group.
    if (!cfSettingsFileOwnerOnly()) return -1;
    // A missing or non-numeric "defaultUser" becomes 0 and is refused. An operator holding a valid
    // row for the administration group is refused as well.
    const int wanted = toInt(cfIni_WR(QStringLiteral("Login"), QStringLiteral("defaultUser"), QString(), 1), 0);
    if (wanted == 0 || hasRightRow(wanted, kAdminMenuGroup, true)) return -1;
    // By id only: the maintenance password never logs in here, and the operator's own
    // rights are loaded as at any login.
    if (!cfCheckLogin(QStringLiteral("id"),
                      cfIni_WR(QStringLiteral("Login"), QStringLiteral("defaultUser"), QString(), 1)))
        return -1;
    // A one-time request to preset the operator's start group. With "isMenuShow" 2 and smallint_7
    // still 0, the operator gets start group 2, provided that the group and at least one of its
    // items are allowed. A start group already chosen is not overwritten.
    const int group = toInt(cfIni_WR(QStringLiteral("Login"), QStringLiteral("isMenuShow"), QString(), 1), -1);
    if (group >= 1 && group <= 4) {
        const int id = precAuthoperate.id;
        int current = readStartGroup(id);
        if (current < 0) {
            // The update below needs an existing row, so one is made with no start group.
            auto ins = cfMkQuery(false);
            ins->setSql(QStringLiteral("insert into m_authoperate_yobi (id, smallint_7) values (:id, 0)"));
            ins->bind(QStringLiteral("id"), id);
            ins->exec();
            current = 0;
        }
        if (current == 0 && hasRightRow(id, group, true) && hasRightRow(id, group, false)) {
            auto up = cfMkQuery(false);
            up->addLine(QStringLiteral("update m_authoperate_yobi "));
            up->addLine(QStringLiteral("   set smallint_7 = :g"));
            up->addLine(QStringLiteral(" where id = :id"));
            up->bind(QStringLiteral("g"), group);
            up->bind(QStringLiteral("id"), id);
            up->exec();
        }
        // Written back whether or not the group was applied, so the request is not repeated at the
        // next start.
        cfIni_WR(QStringLiteral("Login"), QStringLiteral("isMenuShow"), QStringLiteral("-1"), 2);
    }
    return 0;
}

// ---- the login screen ----

TfLogin::TfLogin(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fLogin"));
    setWindowTitle(QStringLiteral("ログイン"));
    setWindowFlag(Qt::FramelessWindowHint, true);
    resize(1024, 768);

    // Created first, because Qt stacks later siblings on top; made after the others, the
    // background would cover them.
    mBack = new QLabel(this);
    mBack->setObjectName(QStringLiteral("imgBack"));
    mBack->setGeometry(0, 0, 1024, 768);
    mBack->setScaledContents(true);

    auto* pad = new QFrame(this);
    pad->setObjectName(QStringLiteral("pnlKeypad"));
    pad->setGeometry(352, 250, 320, 400);
    auto* grid = new QGridLayout(pad);
    const QString keyStyle =
        QStringLiteral("QPushButton { font-size: 28px; font-weight: bold; color: #203060; background: #f4f1e6;"
                       " border: 2px solid #8a7f5a; border-radius: 12px; }"
                       "QPushButton:hover { background: #ffe9a8; }");
    // Tag 10 is the key labelled 0, through tag % 10, and sits at index 9 of btnNum. Tags 1 to 9
    // fill three rows of three: tag 5 goes to row 4 / 3 = 1, column 4 % 3 = 1. The 0 key shares
    // the last row with OK and clear.
    for (int tag = 1; tag <= 10; ++tag) {
        auto* b = new QPushButton(QString::number(tag % 10), pad);
        b->setObjectName(QStringLiteral("btnNum%1").arg(tag % 10));
        b->setProperty("tag", tag);
        // Without focus a clicked key cannot catch the next Return or Space; the form's own key
        // handling gets it.
        b->setFocusPolicy(Qt::NoFocus);
        b->setMinimumSize(90, 70);
        b->setStyleSheet(keyStyle);
        btnNum[tag - 1] = b;
        connect(b, &QPushButton::clicked, this, [this, tag] { pPressDigit(tag % 10); });
        if (tag <= 9)
            grid->addWidget(b, (tag - 1) / 3, (tag - 1) % 3);
        else
            grid->addWidget(b, 3, 0);
    }
    btnOk = new QPushButton(QStringLiteral("OK"), pad);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setProperty("tag", 13);
    btnClear = new QPushButton(QStringLiteral("クリア"), pad);
    btnClear->setObjectName(QStringLiteral("btnClear"));
    btnClear->setProperty("tag", 14);
    btnEnd = new QPushButton(QStringLiteral("おわり"), this);
    btnEnd->setObjectName(QStringLiteral("btnEnd"));
    btnEnd->setProperty("tag", 15);
    btnEnd->setGeometry(862, 680, 130, 56);
    for (QPushButton* b : {btnOk, btnClear, btnEnd}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setMinimumSize(90, 56);
        b->setStyleSheet(keyStyle);
    }
    grid->addWidget(btnOk, 3, 1);
    grid->addWidget(btnClear, 3, 2);
    connect(btnOk, &QPushButton::clicked, this, [this] { pOk(true); });
    connect(btnClear, &QPushButton::clicked, this, &TfLogin::pClear);
    connect(btnEnd, &QPushButton::clicked, this, [this] {
        // Leaving without a completed login logs nobody in; the maintenance operator goes
        // on to the menu.
        if (precAuthoperate.id != kMaintenanceOperatorId) precAuthoperate.id = 0;
        done(QDialog::Rejected);
    });

    for (int i = 0; i < 8; ++i) {
        auto* l = new QLabel(this);
        l->setObjectName(QStringLiteral("imgInput%1").arg(i + 1));
        l->setGeometry(352 + i * 40, 200, 36, 36);
        l->setAlignment(Qt::AlignCenter);
        l->setStyleSheet(QStringLiteral("font-size: 26px; color: #203060;"));
        imgInput[i] = l;
    }

    lblSys = new QLabel(this);
    lblSys->setObjectName(QStringLiteral("lblSys"));
    lblSys->setGeometry(24, 740, 400, 20);

    pnlSyncWarning2 = new QFrame(this);
    pnlSyncWarning2->setObjectName(QStringLiteral("pnlSyncWarning2"));
    pnlSyncWarning2->setGeometry(40, 40, 300, 40);
    auto* w2 = new QLabel(QStringLiteral("同期未完了状態"), pnlSyncWarning2);
    w2->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    pnlSyncWarning1 = new QFrame(this);
    pnlSyncWarning1->setObjectName(QStringLiteral("pnlSyncWarning1"));
    pnlSyncWarning1->setGeometry(40, 84, 940, 100);
    auto* w1 = new QLabel(
        QStringLiteral("WEB検索システムOpalix未同期のデータがパソコンに残っています。\n"
                       "「おわり」ボタンで終了させることもできますが、同期が完了するまでWEB検索で正しい結果が\n"
                       "表示されません。可能ならばこのまま電源を切らないでください。\n"
                       "終わらせると次回再実行されます。"),
        pnlSyncWarning1);
    lblSyncLastCnt = new QLabel(pnlSyncWarning2);
    lblSyncLastCnt->setObjectName(QStringLiteral("lblSyncLastCnt"));
    lblSyncLastCnt->move(160, 0);
    (void)w1;

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    auto refreshCaption = [this] {
        QString caption;
        cfGetSystemCaption(caption);
        lblSys->setText(caption);
    };
    connect(Timer1, &QTimer::timeout, this, refreshCaption);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    // Fires once after FormActivate starts it, so the greeting is spoken from the event loop and
    // not while the screen is still being set up.
    Timer2->setSingleShot(true);
    Timer2->setInterval(100);
    connect(Timer2, &QTimer::timeout, this,
            [this] { pSpeak(QStringLiteral("ログイン画面です　パスワードを入力してください　"), false); });
    timSyncCheck = new QTimer(this);
    timSyncCheck->setObjectName(QStringLiteral("timSyncCheck"));
    // Not started here: pSyncCheck runs this timer while rows are waiting and stops it at zero.
    timSyncCheck->setInterval(5000);
    connect(timSyncCheck, &QTimer::timeout, this, [this] { pSyncCheck(false); });

    // Created: caption, timer, background, digits, sync backlog.
    mblnActivate = false;
    lblSys->setText(P_SYS_NAME);
    Timer1->setInterval(60000);
    Timer1->start();
    // The timer first fires after a minute, so the caption is filled once by hand.
    refreshCaption();
    // Anything but "B" selects the A picture. If the file cannot be loaded, the label simply stays
    // without a picture.
    const QString back = cfIni_WR(QStringLiteral("design"), QStringLiteral("Login"), QStringLiteral("A"), 1);
    QPixmap pm;
    if (pm.load(cfGetImagePath(8) +
                (back == QLatin1String("B") ? QStringLiteral("i8_topB_bg.png") : QStringLiteral("i8_topA_bg.png"))))
        mBack->setPixmap(pm);
    mblnAutoLogin = false;
    pClear();
    // The full check, including the reachability test, runs once at creation and can delay the
    // screen by the time of a page request. The timer's later calls leave that test out.
    pSyncCheck(true);
}

TfLogin::~TfLogin() {
    // An automatic login that did not complete is still showing: it ends here, unlogged.
    if (isVisible()) done(QDialog::Rejected);
    pblnLoginShowing = false;
}

// The login screen is not an operator's screen: nothing is logged for it.
void TfLogin::FormCreate() {}
void TfLogin::FormClose() { pblnLoginShowing = false; }

// Arms FormActivate, which does its set-up once for each showing and not each time the window
// regains focus.
void TfLogin::FormShow() {
    pblnLoginShowing = true;
    mblnActivate = true;
}

void TfLogin::FormActivate() {
    if (!mblnActivate) return;
    mblnActivate = false;
    // An automatic login needs no styling, greeting or notice.
    if (mblnAutoLogin) return;
    // Kept for a screen without a parent, where there is nothing to centre on after the styling.
    const QRect keep = geometry();
    cpInitializeFormStyle(this);
    // Centred on the main form rather than at the screens' place.
    if (QWidget* o = parentWidget())
        move(o->geometry().center() - QPoint(width() / 2, height() / 2));
    else
        setGeometry(keep);
    if (pobjVoicePause) Timer2->start();
    // Once after a data conversion: the marker goes, then the notice shows.
    if (QFile::exists(cfVersionUpExecFile())) {
        // Removed before the notice opens, because exec blocks until the user closes it; a program
        // ended in between will not find the marker again.
        QFile::remove(cfVersionUpExecFile());
        TfVersionUpWarning notice(this);
        notice.move(x() + 41, y() + 484);
        notice.exec();
    }
}

// all: every switch (at creation); otherwise the first two (the 5-second recount).
void TfLogin::pSyncCheck(bool all) {
    int count = 0;
    // Before a login no library is chosen (after a logout the last one's code is stale):
    // the question goes to every library of the database.
    if (cfLoginSyncDue(all)) count = cfGetUnsyncCount();
    // A count of 0 covers sync not due, nothing waiting and a failed query alike, and hides the
    // warning. The timer is started only when idle, since starting a running one would begin its
    // interval anew.
    if (count > 0) {
        lblSyncLastCnt->setText(QStringLiteral("あと") + cfHankToZen(QString::number(count)) +
                                QStringLiteral("件同期待ち"));
        lblSyncLastCnt->adjustSize();
        pnlSyncWarning1->show();
        pnlSyncWarning2->show();
        if (!timSyncCheck->isActive()) timSyncCheck->start();
    } else {
        pnlSyncWarning1->hide();
        pnlSyncWarning2->hide();
        timSyncCheck->stop();
    }
}

// Shows how many digits were typed, not which. From eight digits on, all marks are filled.
void TfLogin::pShowIndicators() {
    for (int i = 0; i < 8; ++i)
        imgInput[i]->setText(i < mstrPassword.size() ? QStringLiteral("●") : QStringLiteral("○"));
}

void TfLogin::pPressDigit(int face) {
    // Further digits are ignored without a message once the limit is reached.
    if (mstrPassword.size() >= kPasswordMaxDigits) return;
    mstrPassword += cfKeypadDigit(face);
    pShowIndicators();
}

void TfLogin::pClear() {
    mstrPassword.clear();
    pShowIndicators();
}

// Uses the existing voice if there is one. Otherwise, when pobjVoicePause is set, a voice is
// created for this one text and released again, which keeps the screen speaking before anyone is
// logged in. With neither, nothing is said. Earlier speech is cancelled first, so messages do not
// queue up.
void TfLogin::pSpeak(const QString& text, bool wait) {
    if (pobjVoice) {
        cpVoiceCancel();
        cpVoiceGo(text, 0, wait);
        return;
    }
    if (!pobjVoicePause) return;
    cpVoiceCreate();
    cpVoiceCancel();
    cpVoiceGo(text, 0, wait);
    cpVoiceFree();
}

// With withSender true the typed password is checked first. With false that part is skipped and
// the operator already in precAuthoperate is taken as logged in, as after cfCheckLogin by id. An
// early return leaves the screen open.
void TfLogin::pOk(bool withSender) {
    if (withSender) {
        if (mstrPassword.isEmpty()) {
            if (pobjVoicePause)
                pSpeak(QStringLiteral("パスワードが入力されていません　"), false);
            else
                cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00011"), mtInformation, mbOK, QString());
            return;
        }
        if (!cfCheckLogin(QStringLiteral("passwd"), mstrPassword)) {
            if (pobjVoicePause)
                pSpeak(QStringLiteral("パスワードが間違っています　"), false);
            else
                cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00012"), mtInformation, mbOK, QString());
            precAuthoperate.id = 0;  // nobody, also after an earlier maintenance password
            pClear();
            return;
        }
        // The maintenance login has no rights rows to load, so it stops here with menu 3 chosen
        // and the screen still open. The end button then leaves the operator id in place and leads
        // on.
        if (precAuthoperate.id == kMaintenanceOperatorId) {
            pintNextMenu = 3;
            pClear();
            return;
        }
        if (pobjVoicePause) pSpeak(QStringLiteral("ログインします　"), true);
    }
    const int id = precAuthoperate.id;
    // An operator without any group row has no menu to go to, so the screen stays.
    if (!cfGetMenuButton(id)) return;
    for (const TOpemenu& m : QList<TOpemenu>(paryMenuButton)) {
        if (!m.valid_flg) continue;
        const int g = m.menudiv_id;
        // Group 3 wins whenever it is allowed; otherwise the first valid group is taken if no menu
        // was chosen before. Rows come in ascending order: with groups 2, 3 and 5 the choice goes
        // from 2 to 3 and stays there, while 2 and 5 give 2.
        if (g == 3)
            pintNextMenu = 3;
        else if (pintNextMenu == 0)
            pintNextMenu = g;
        if (!cfGetMenuDivButton(id, g)) return;
    }
    // A stored start group overrides the choice above; 0 and -1 (no row) leave it alone.
    const int start = readStartGroup(id);
    if (start > 0) pintNextMenu = start;
    done(QDialog::Accepted);
}

void TfLogin::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        pOk(true);
    } else if (key == Qt::Key_Escape) {
        pClear();
    } else if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        const int face = key - Qt::Key_0;
        // Clicks the button with the same label, so keyboard and mouse share one path, including
        // the mapping in cfKeypadDigit: key 4 clicks index 3 and adds the digit 3. Key 0 has index
        // 9.
        btnNum[face == 0 ? 9 : face - 1]->click();
    } else if (key == Qt::Key_F12) {
        btnEnd->click();
    } else {
        TfBaseForm::FormKeyDown(key, shift);
        return;
    }
    // Zero marks the key as handled. Keys passed on to the base form return earlier and keep
    // whatever value it leaves.
    key = 0;
}

}  // namespace bokla
