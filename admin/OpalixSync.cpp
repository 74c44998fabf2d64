/*
 * Shows how far one library's loans and holdings have been synchronised, and holds the switch for
 * this workstation and the button that queues everything again. Nothing is sent from here: the
 * figures come from sync_flg in the database, the switch and last sync time from the settings, and
 * the upload size from marker files. FormCreate reads the library's sync3_flag before it sets up
 * the switch, paints once and starts the timer. Later refreshes, from the timer or a button, pass
 * through Timer1Timer to pDispSyncStatus, which reads everything afresh. Ticking the box changes
 * nothing until the apply button writes the setting.
 */
#include "admin/OpalixSync.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "foundation/FuncPCTK.h"
#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/ScreenKit.h"
#include "foundation/Session.h"
#include "foundation/SettingsFile.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "shell/VersionUp.h"

namespace bokla {

namespace {
const QString kLuncher = QStringLiteral("Luncher");

// Valid rows of a table and those of them already sent, for one library. Holdings and loans
// of copies borrowed from another school (ill_flg 2) are not the library's to send.
std::pair<int, int> countRows(db::Connection& con, const QString& sql, const QString& lib) {
    // The statement has to select the total first and the sent count second. Both come from
    // aggregates without GROUP BY, so there is a row even for a library with no data, and no eof
    // check is needed.
    db::Query q(con);
    q.setSql(sql);
    q.bind(QStringLiteral("lib"), lib);
    q.open();
    return {q.value(0).toInt(), q.value(1).toInt()};
}
}  // namespace

TSyncCounts cfSyncCounts(db::Connection& con, const QString& lib) {
    TSyncCounts c;
    db::Query probe(con);
    // A database may lack ill_flg, and naming a missing column would make the counts fail. The
    // statements below therefore mention it only when the probe finds it; without it no copy is
    // treated as borrowed.
    const bool ill = cfCheckColumnExists(probe, QStringLiteral("book_local"), QStringLiteral("ill_flg"));
    {
        db::Query q(con);
        // Takes in invalid loans too, unlike the counts below, so this is the highest number in
        // the table and not a row count. A library without loans gives 0.
        q.setSql(QStringLiteral("select coalesce(max(id), 0) from rental where lib_id = :lib"));
        q.bind(QStringLiteral("lib"), lib);
        q.open();
        c.loanMax = q.value(0).toInt();
    }
    // The left join keeps loans whose copy has no book_local row: ill_flg is then NULL, coalesces
    // to 0 and the loan counts. An inner join would drop them. A second book_local row with the
    // same lib_id and accn would count its loans twice.
    const QString loans =
        ill ? QStringLiteral("select count(*), count(*) filter (where coalesce(r.sync_flg, 0) = 0)"
                             "  from rental r left join book_local b on b.lib_id = r.lib_id and b.accn = r.accn"
                             " where r.lib_id = :lib and coalesce(r.valid_flg, 0) = 1 and coalesce(b.ill_flg, 0) <> 2")
            : QStringLiteral("select count(*), count(*) filter (where coalesce(sync_flg, 0) = 0)"
                             "  from rental where lib_id = :lib and coalesce(valid_flg, 0) = 1");
    std::tie(c.loansAll, c.loansSent) = countRows(con, loans, lib);
    const QString books = QStringLiteral("select count(*), count(*) filter (where coalesce(sync_flg, 0) = 0)"
                                         "  from book_local where lib_id = :lib and coalesce(valid_flg, 0) = 1") +
                          (ill ? QStringLiteral(" and coalesce(ill_flg, 0) <> 2") : QString());
    std::tie(c.booksAll, c.booksSent) = countRows(con, books, lib);
    return c;
}

QString cfSyncSizeText(const QString& folder) {
    struct Marker {
        int n;
        const char16_t* text;
    };
    // The order decides when several files exist: the first match wins, so 99 beats any size and a
    // smaller size beats a larger one. From 9 to 0 the size is 512 shifted right by n, in KB: n =
    // 3 gives 64, n = 9 gives 1. With no file at all the answer is 1 MB.
    static const Marker markers[] = {{99, u"通信不可状態"}, {9, u"１ＫＢ"},     {8, u"２ＫＢ"},    {7, u"４ＫＢ"},
                                     {6, u"８ＫＢ"},        {5, u"１６ＫＢ"},   {4, u"３２ＫＢ"},  {3, u"６４ＫＢ"},
                                     {2, u"１２８ＫＢ"},    {1, u"２５６ＫＢ"}, {0, u"５１２ＫＢ"}};
    for (const Marker& m : markers)
        if (QFileInfo::exists(folder + QStringLiteral("DbSyncSize_%1.txt").arg(m.n))) return QString::fromUtf16(m.text);
    return QStringLiteral("１ＭＢ");
}

QString cfSyncStatusText(bool syncOn, const TSyncCounts& c) {
    // The switch outranks the counts, so an idle workstation never reads as complete or waiting.
    // Both kinds must be finished: 10 of 10 loans and 4 of 5 books sent still means waiting. A
    // library with no rows counts as complete.
    if (!syncOn) return QStringLiteral("自機同期なし");
    if (c.loansAll - c.loansSent == 0 && c.booksAll - c.booksSent == 0) return QStringLiteral("同期完了");
    return QStringLiteral("同期待（自機）");
}

void cpMarkAllForSync(db::Connection& con, const QString& lib) {
    db::Transaction t(con);
    for (const char* table : {"rental", "book_local", "m_possess"}) {
        db::Query q(con);
        // A table name cannot be a bound value, so it is put in from the fixed list above. Rows
        // with a NULL or other valid_flg keep their mark. m_possess is queued as well but has no
        // figure on the screen.
        q.setSql(QStringLiteral("update %1 set sync_flg = 1, updtime = current_timestamp"
                                " where lib_id = :lib and valid_flg = 1")
                     .arg(QLatin1String(table)));
        q.bind(QStringLiteral("lib"), lib);
        q.exec();
    }
    t.commit();
}

TfOpalixSync::TfOpalixSync(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fOpalixSync"));
    setWindowTitle(QStringLiteral("Opalix同期"));
    setWindowFlag(Qt::FramelessWindowHint, true);
    resize(1024, 768);
    cfAddScreenHeading(this, windowTitle());
    buildControls();
}

void TfOpalixSync::buildControls() {
    cfWrappedLabel(this, nullptr, QStringLiteral("Opalixサーバとのデータの通信状況を確認します。"),
                   QRect(16, 60, 990, 24));
    chk_Sync_local =
        cfPlaced<QCheckBox>(this, "chk_Sync_local", QStringLiteral("自機で同期する"), QRect(16, 100, 200, 28));
    btnSync_local_set =
        cfPlaced<QPushButton>(this, "btnSync_local_set", QStringLiteral("設定変更を反映する"), QRect(230, 98, 200, 32));
    // Stays hidden until the user clicks the checkbox, and goes away again once the change is
    // written.
    btnSync_local_set->hide();
    btLocalAll = cfPlaced<QPushButton>(this, "btLocalAll", QStringLiteral("再同期"), QRect(860, 98, 140, 32));
    for (QPushButton* b : {btnSync_local_set, btLocalAll}) b->setAutoDefault(false);
    pnl_NotSyncMode = cfPlacedLabel(this, "pnl_NotSyncMode", QStringLiteral("データの同期が設定されていません。"),
                                    QRect(450, 98, 390, 32));
    pnl_NotSyncMode->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    pnl_NotSyncMode->hide();
    cfWrappedLabel(
        this, nullptr,
        QStringLiteral(
            "同期処理は一度始まると途中で止めることが出来ないため設定変更を行ってもすぐに止まらない場合があります。"),
        QRect(16, 136, 990, 24));
    cfWrappedLabel(
        this, nullptr,
        QStringLiteral(
            "すぐに同期が停止しない場合でも異常ではありません。（通信状態により１０分以上かかる場合もあります）"),
        QRect(16, 160, 990, 24));

    // Places a caption and, 116 pixels to its right, a named sunken field, and returns the field.
    // Positions are relative to the parent, which is why those in the group boxes start again at x
    // = 10.
    auto value = [&](QWidget* parent, const char* name, const QString& caption, int x, int y) {
        cfWrappedLabel(parent, nullptr, caption, QRect(x, y, 110, 24));
        auto* l = cfWrappedLabel(parent, name, QString(), QRect(x + 116, y, 220, 24));
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Sunken);
        return l;
    };
    lbl_status = value(this, "lbl_status", QStringLiteral("同期ステータス"), 16, 200);
    lbl_SyncSize = value(this, "lbl_SyncSize", QStringLiteral("同期サイズ"), 16, 232);
    lbl_LastSync = value(this, "lbl_LastSync", QStringLiteral("同期時刻"), 16, 264);
    lbl_d01_code_max = value(this, "lbl_d01_code_max", QStringLiteral("貸出番号"), 16, 296);
    QGroupBox* loans =
        cfPlaced<QGroupBox>(this, nullptr, QStringLiteral("近１年の貸出同期状況"), QRect(16, 340, 480, 130));
    lbl_d01_all = value(loans, "lbl_d01_all", QStringLiteral("総件数"), 10, 26);
    lbl_d01_SyncWait = value(loans, "lbl_d01_SyncWait", QStringLiteral("未同期件数"), 10, 58);
    lbl_d01_SyncFin = value(loans, "lbl_d01_SyncFin", QStringLiteral("同期済件数"), 10, 90);
    QGroupBox* books = cfPlaced<QGroupBox>(this, nullptr, QStringLiteral("蔵書同期状況"), QRect(520, 340, 480, 130));
    lbl_m30_all = value(books, "lbl_m30_all", QStringLiteral("総件数"), 10, 26);
    lbl_m30_SyncWait = value(books, "lbl_m30_SyncWait", QStringLiteral("未同期件数"), 10, 58);
    lbl_m30_SyncFin = value(books, "lbl_m30_SyncFin", QStringLiteral("同期済件数"), 10, 90);
    cfWrappedLabel(
        this, nullptr,
        QStringLiteral("同期状況の表示はリアルタイム表示ではなく一定時間毎の更新です。表示に直ぐに反映されません。"),
        QRect(16, 490, 990, 24));
    cfWrappedLabel(
        this, nullptr,
        QStringLiteral("同期サイズは同期時に送るデータサイズの目安で成功したサイズではありません。また、１MB以外の"),
        QRect(16, 514, 990, 24));
    cfWrappedLabel(this, nullptr, QStringLiteral("場合はネットワークに何らかの制限がある可能性があります。"),
                   QRect(16, 538, 990, 24));
    cfWrappedLabel(this, nullptr,
                   QStringLiteral("Opalixの契約がある学校様は「自機で同期する」にチェックを入れてください。"),
                   QRect(16, 690, 990, 24));
    cfWrappedLabel(this, nullptr, QStringLiteral("複数台で使用している場合は、親機のみでチェックを入れてください。"),
                   QRect(16, 714, 990, 24));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(2500);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    // clicked and not toggled: setChecked in FormCreate must not look like a change made by the
    // user.
    connect(chk_Sync_local, &QCheckBox::clicked, this, [this] { chk_Sync_localClick(); });
    connect(btnSync_local_set, &QPushButton::clicked, this, [this] { btnSync_local_setClick(); });
    connect(btLocalAll, &QPushButton::clicked, this, [this] { btLocalAllClick(); });
}

void TfOpalixSync::FormCreate() {
    TfBaseForm::FormCreate();
    m57_sync3_flag = fGetSync3Flag();
    SyncMeOff = fGetSyncMeOff();
    // Any value but 0 locks the switch, including the -1 for a missing row, a NULL or a failed
    // read. Only the box is cleared; the stored Sync_m30 keeps its value.
    if (m57_sync3_flag != 0) {
        chk_Sync_local->setChecked(false);
        chk_Sync_local->setEnabled(false);
        pnl_NotSyncMode->show();
    } else {
        chk_Sync_local->setChecked(!SyncMeOff);
        chk_Sync_local->setEnabled(true);
        pnl_NotSyncMode->hide();
    }
    btLocalAll->setVisible(m57_sync3_flag == 0);
    // Called directly, so a failure here leaves FormCreate before the timer starts and is not
    // reported by Timer1Timer.
    pDispSyncStatus();
    Timer1->start();
    InitFin = true;
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("Opalix同期"));
}

void TfOpalixSync::FormClose() {
    // A form that is closed but not yet destroyed would otherwise go on querying every 2.5
    // seconds.
    Timer1->stop();
    TfBaseForm::FormClose();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, QStringLiteral("システム管理メニュー"));
}

int TfOpalixSync::fGetSync3Flag() {
    try {
        auto q = cfMkQuery();
        q->setSql(QStringLiteral("select sync3_flag from m_network where lib_id = :lib"));
        q->bind(QStringLiteral("lib"), pstrLibCode);
        q->open();
        if (q->eof() || q->value(0).isNull()) return -1;
        return q->value(0).toInt();
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
        return -1;
    }
}

bool TfOpalixSync::fGetSyncMeOff() const {
    // Only the exact text "On" switches sync on; a missing entry or any other spelling counts as
    // off.
    return cfIni_WR(kLuncher, QStringLiteral("Sync_m30"), QString(), 1) != QLatin1String("On");
}

void TfOpalixSync::pSetSyncM30(const QString& value) {
    cfIni_WR(kLuncher, QStringLiteral("Sync_m30"), value == QLatin1String("On") ? value : QStringLiteral("Off"), 2);
}

// Exceptions must not escape into Qt's event loop, so they end here. After a failure the buttons
// still refresh once per click, but nothing starts the timer again until FormCreate runs.
void TfOpalixSync::Timer1Timer() {
    try {
        pDispSyncStatus();
    } catch (const std::exception& e) {
        // One report, not one every refresh: the display stays as it was last read.
        Timer1->stop();
        cpScreenError(this, e);
    }
}

void TfOpalixSync::chk_Sync_localClick() {
    if (InitFin) btnSync_local_set->show();
}

void TfOpalixSync::btnSync_local_setClick() {
    // Written before the refresh, because the status line reads the stored setting and neither the
    // box nor SyncMeOff.
    pSetSyncM30(chk_Sync_local->isChecked() ? QStringLiteral("On") : QStringLiteral("Off"));
    SyncMeOff = !chk_Sync_local->isChecked();
    btnSync_local_set->hide();
    Timer1Timer();
}

void TfOpalixSync::btLocalAllClick() {
    try {
        cpMarkAllForSync(cfMainConnection(), pstrLibCode);
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
    }
    // Runs after a failure too, so the figures show what the database really holds.
    Timer1Timer();
}

QString TfOpalixSync::fGetLastSyncTime() const {
    const QString t = cfIni_WR(kLuncher, QStringLiteral("LastSyncTime"), QString(), 1);
    return t.isEmpty() ? QStringLiteral("----------") : t;
}

QString TfOpalixSync::fGetSyncSize() const { return cfSyncSizeText(GetPath()); }

void TfOpalixSync::pDispSyncStatus() {
    // Read before the first label is touched: if a query throws, the old figures stay together
    // instead of mixing with new ones.
    const TSyncCounts c = cfSyncCounts(cfMainConnection(), pstrLibCode);
    lbl_d01_code_max->setText(QString::number(c.loanMax));
    lbl_d01_all->setText(QString::number(c.loansAll));
    // Waiting is derived, not queried: 120 loans with 115 sent show 5.
    lbl_d01_SyncWait->setText(QString::number(c.loansAll - c.loansSent));
    lbl_d01_SyncFin->setText(QString::number(c.loansSent));
    lbl_m30_all->setText(QString::number(c.booksAll));
    lbl_m30_SyncWait->setText(QString::number(c.booksAll - c.booksSent));
    lbl_m30_SyncFin->setText(QString::number(c.booksSent));
    lbl_status->setText(cfSyncStatusText(!fGetSyncMeOff(), c));
    lbl_SyncSize->setText(fGetSyncSize());
    lbl_LastSync->setText(fGetLastSyncTime());
}

}  // namespace bokla
