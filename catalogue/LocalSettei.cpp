/*
 * Keeps the library's input settings: seven on/off flags stored as one text, and the
 * purchase-price figures. The flag getters answer from a cached copy of the text, which
 * cfGetLocalSettei loads and cpSaveLocalSettei replaces after a commit. Percentages travel as
 * whole hundredths of a percent, converted by the two text functions on the way in and out. The
 * dialog loads everything in FormCreate, shows its save button once something changes, and checks
 * and saves it all in btUpdClick.
 */
#include "catalogue/LocalSettei.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <cmath>

#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/TextConv.h"
#include "foundation/FuncMark.h"
#include "foundation/MsgBox.h"
#include "foundation/WorkUnit.h"
#include "foundation/db/Query.h"

namespace bokla {

namespace {
// Shared by the seven getters. It is empty until the first read and after cpClearLocalSetteiCache,
// and every flag then reads as off.
QString gSettei;  // the last flag text read

// With reread the database is asked first, which may also create the missing text; without it only
// the cache is looked at.
bool flagAt(int position, bool reread) {
    if (reread) cfGetLocalSettei();
    return cfSetteiFlag(gSettei, position);
}
}  // namespace

// Positions count from 1 while the text counts from 0: in "1111110" position 7 looks at index 6
// and is off, and position 8 lies past the end and is off too. Any character other than "1" means
// off.
bool cfSetteiFlag(const QString& flags, int position) {
    return position >= 1 && flags.size() >= position && flags.at(position - 1) == QLatin1Char('1');
}

QString cfGetLocalSettei() {
    auto read = [] {
        QueryPtr q = cfMkQuery(false);
        q->setSql(QStringLiteral("select varchar_1 from m_library_yobi where id = :lib"));
        q->bind(QStringLiteral("lib"), pstrLibCode);
        q->open();
        // A missing row and a null text both come back as a null value, so one test below covers
        // both cases.
        return q->eof() ? QVariant() : q->value(0);
    };
    QVariant flags = read();
    // Read on every registration: the row is written only when it or its text is missing.
    if (flags.isNull()) {
        TWorkUnit unit(*pconMain);
        QueryPtr fix = cfMkQuery(false);
        // One statement serves both cases: it inserts the missing row or fills in the null text.
        // The final condition leaves alone a text that another station stored since the read
        // above.
        fix->setSql(QStringLiteral("insert into m_library_yobi (id, varchar_1) values (:lib, :def)"
                                   " on conflict (id) do update set varchar_1 = excluded.varchar_1"
                                   " where m_library_yobi.varchar_1 is null"));
        fix->bind(QStringLiteral("lib"), pstrLibCode);
        fix->bind(QStringLiteral("def"), kLocalSetteiDefault);
        const bool created = fix->exec() > 0;
        unit.commit();
        // The cached copy of the row is fetched again only when this call really wrote something.
        if (created) cfGetM_Library_Yobi(true);
        // Read again instead of assuming the default, since another station's text may have won.
        flags = read();
    }
    gSettei = flags.toString();
    return gSettei;
}

bool cfGetSetteiPossess(bool reread) { return flagAt(1, reread); }
bool cfGetSetteiReceDate(bool reread) { return flagAt(2, reread); }
bool cfGetSetteiPresent(bool reread) { return flagAt(3, reread); }
bool cfGetSetteiPutplace(bool reread) { return flagAt(4, reread); }
bool cfGetSetteiEstimate(bool reread) { return flagAt(5, reread); }
bool cfGetSetteiRecept(bool reread) { return flagAt(6, reread); }
bool cfGetSetteiFukusuu(bool reread) { return flagAt(7, reread); }
void cpClearLocalSetteiCache() { gSettei.clear(); }

// Converts typed text to hundredths and writes the result only on success. "8.25" gives 825, "8.5"
// gives 850 and ".5" gives 50; forms such as "1e1" miss the plain pattern and go through the
// floating-point branch, giving 1000.
bool cfPercentHundredths(const QString& text, int& hundredths) {
    const QString t = cfZenToHank(text).trimmed();
    // A plain decimal is taken digit by digit, so that no binary rounding moves the cut.
    static const QRegularExpression plain(QStringLiteral("^([+-]?)(\\d*)(?:\\.(\\d*))?$"));
    const QRegularExpressionMatch m = plain.match(t);
    if (m.hasMatch() && (!m.captured(2).isEmpty() || !m.captured(3).isEmpty())) {
        const QString whole = m.captured(2).isEmpty() ? QStringLiteral("0") : m.captured(2);
        // Padding with two zeros before cutting to two digits gives "5" the value 50 and an empty
        // fraction 00. Going through a double, 0.29 * 100 falls just below 29 and would be cut to
        // 28.
        const QString frac = (m.captured(3) + QStringLiteral("00")).left(2);
        bool ok = false;
        const qint64 v = whole.toLongLong(&ok) * 100 + frac.toInt();
        // The result has to fit an int: "21474836.48" would be 2147483648, one more than the
        // largest value, and is refused.
        if (!ok || v > std::numeric_limits<int>::max()) return false;
        hundredths = int(m.captured(1) == QLatin1String("-") ? -v : v);
        return true;
    }
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (!ok || !std::isfinite(d) || std::fabs(d * 100) > std::numeric_limits<int>::max()) return false;
    hundredths = int(std::trunc(d * 100));
    return true;
}

// Works on the absolute value and puts the sign on last, because -50 / 100 is 0 in whole numbers
// and would lose it: -50 becomes "-0.5".
QString cfHundredthsText(int hundredths) {
    QString s = QString::number(std::abs(hundredths) / 100);
    const int frac = std::abs(hundredths) % 100;
    if (frac != 0) {
        // The fraction is padded to two digits first, so 5 reads "0.05" and not "0.5". Trailing
        // zeros are dropped only inside this branch, which keeps 10000 as "100".
        s += QLatin1Char('.') + QStringLiteral("%1").arg(frac, 2, 10, QLatin1Char('0'));
        while (s.endsWith(QLatin1Char('0'))) s.chop(1);
    }
    return hundredths < 0 ? QLatin1Char('-') + s : s;
}

void cpSaveLocalSettei(const TLocalSettei& s) {
    TWorkUnit unit(*pconMain);
    QueryPtr flags = cfMkQuery(false);
    // A plain update that relies on the row being there; the dialog makes sure of that by reading
    // the flags with reread when it opens.
    flags->setSql(QStringLiteral("update m_library_yobi set varchar_1 = :f, updtime = now() where id = :lib"));
    flags->bind(QStringLiteral("f"), s.flags);
    flags->bind(QStringLiteral("lib"), pstrLibCode);
    flags->exec();
    QueryPtr lib = cfMkQuery(false);
    lib->setSql(
        QStringLiteral("update m_library set rate = :rate, tax = :tax, cal_flg = :cal, tax2 = :tax2, updtime = now()"
                       " where id = :lib"));
    // Keeps "not set" apart from zero: toInt on a null value would store 0, so a null of type int
    // is bound instead.
    auto intOrNull = [](const QVariant& v) {
        return v.isNull() ? QVariant(QMetaType::fromType<int>()) : QVariant(v.toInt());
    };
    lib->bind(QStringLiteral("rate"), intOrNull(s.rate));
    lib->bind(QStringLiteral("tax"), intOrNull(s.tax));
    lib->bind(QStringLiteral("cal"), s.calFlg);
    lib->bind(QStringLiteral("tax2"), s.tax2);
    lib->bind(QStringLiteral("lib"), pstrLibCode);
    lib->exec();
    unit.commit();
    // The cache follows only after the commit, so a failed save leaves the getters on the old
    // flags. The two library settings are then fetched again for their other readers.
    gSettei = s.flags;
    cfGetM_Library(true);
    cfGetM_Library_Yobi(true);
}

TfLocalSettei::TfLocalSettei(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fLocalSettei"));
    setWindowTitle(QStringLiteral("入力設定"));
    setProperty("dialogStyle", true);
    resize(420, 420);
    new QVBoxLayout(this);
    buildFlags();
    buildPrice();
}

// Makes the seven boxes from a table of member pointers, so each new box lands in its own field.
// The starting ticks match kLocalSetteiDefault: all but the last are on.
void TfLocalSettei::buildFlags() {
    auto* lay = static_cast<QVBoxLayout*>(layout());
    const struct {
        QCheckBox* TfLocalSettei::*box;
        const char* name;
        const char16_t* caption;
    } boxes[] = {
        {&TfLocalSettei::cbPossess, "cbPossess", u"場所を受継ぐ"},
        {&TfLocalSettei::cbRece_date, "cbRece_date", u"受入日を受継ぐ"},
        {&TfLocalSettei::cbPresent, "cbPresent", u"寄贈者を受継ぐ"},
        {&TfLocalSettei::cbPutplace, "cbPutplace", u"排架場所を受継ぐ"},
        {&TfLocalSettei::cbEstimate, "cbEstimate", u"財源を受継ぐ"},
        {&TfLocalSettei::cbRecept, "cbRecept", u"受入先を受継ぐ"},
        {&TfLocalSettei::cbFukusuu, "cbFukusuu", u"候補が複数ある場合は後で処理する"},
    };
    for (const auto& b : boxes) {
        auto* c = new QCheckBox(QString::fromUtf16(b.caption), this);
        c->setObjectName(QString::fromLatin1(b.name));
        // Set before the signal is connected: changed() would otherwise run while btUpd does not
        // exist yet.
        c->setChecked(b.box != &TfLocalSettei::cbFukusuu);
        connect(c, &QCheckBox::toggled, this, [this] { changed(); });
        this->*(b.box) = c;
        lay->addWidget(c);
    }
}

void TfLocalSettei::buildPrice() {
    auto* lay = static_cast<QVBoxLayout*>(layout());
    auto* group = new QGroupBox(QStringLiteral("購入価格"), this);
    auto* g = new QGridLayout(group);
    edtTax = new QLineEdit(group);
    edtTax->setObjectName(QStringLiteral("edtTax"));
    edtRate = new QLineEdit(group);
    edtRate->setObjectName(QStringLiteral("edtRate"));
    g->addWidget(new QLabel(QStringLiteral("税率"), group), 0, 0);
    g->addWidget(edtTax, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("％"), group), 0, 2);
    g->addWidget(new QLabel(QStringLiteral("掛率"), group), 1, 0);
    g->addWidget(edtRate, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("％"), group), 1, 2);
    cbTax2 = new QCheckBox(QStringLiteral("税込"), group);
    cbTax2->setObjectName(QStringLiteral("cbTax2"));
    g->addWidget(cbTax2, 2, 1);
    cboCal_flg = new QComboBox(group);
    cboCal_flg->setObjectName(QStringLiteral("cboCal_flg"));
    // The position in this list is the stored calFlg value, so the order must stay truncate, round
    // half up, round up.
    cboCal_flg->addItems({QStringLiteral("切捨て"), QStringLiteral("四捨五入"), QStringLiteral("切上げ")});
    g->addWidget(cboCal_flg, 3, 1);
    lay->addWidget(group);
    auto* buttons = new QHBoxLayout;
    btUpd = new QPushButton(QStringLiteral("設定"), this);
    btUpd->setObjectName(QStringLiteral("btUpd"));
    btClose = new QPushButton(QStringLiteral("戻る"), this);
    btClose->setObjectName(QStringLiteral("btClose"));
    buttons->addStretch();
    for (QPushButton* b : {btUpd, btClose}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    lay->addLayout(buttons);
    // Connected last, when btUpd exists and the combo box has its items, since adding them already
    // changes its index.
    for (QLineEdit* e : {edtTax, edtRate}) connect(e, &QLineEdit::textChanged, this, [this] { changed(); });
    connect(cbTax2, &QCheckBox::toggled, this, [this] { changed(); });
    connect(cboCal_flg, &QComboBox::currentIndexChanged, this, [this] { changed(); });
    connect(btUpd, &QPushButton::clicked, this, [this] { btUpdClick(); });
    connect(btClose, &QPushButton::clicked, this, [this] { reject(); });
}

// Loads the stored values into the fields. mLoading is set meanwhile, because each assignment
// fires the same signals as typing and would bring up the save button.
void TfLocalSettei::FormCreate() {
    TfBaseForm::FormCreate();
    mLoading = true;
    int rate = 0, tax = 0, rounding = 0, taxIncluded = 0;
    cpGetPriceParam(rate, tax, rounding, taxIncluded);
    // 10000 hundredths are 100%, the meaning of no rate, so the field stays blank; saving a blank
    // field stores null again.
    edtRate->setText(rate == 10000 ? QString() : cfHundredthsText(rate));
    edtTax->setText(tax != 0 ? cfHundredthsText(tax) : QString());
    cbTax2->setChecked(taxIncluded == 1);
    // The stored value is forced into the list's range, so some entry is always selected.
    cboCal_flg->setCurrentIndex(std::clamp(rounding, 0, 2));
    // Only the first getter reads the database; the six after it use the text it has just cached.
    cbPossess->setChecked(cfGetSetteiPossess(true));
    cbRece_date->setChecked(cfGetSetteiReceDate(false));
    cbPresent->setChecked(cfGetSetteiPresent(false));
    cbPutplace->setChecked(cfGetSetteiPutplace(false));
    cbEstimate->setChecked(cfGetSetteiEstimate(false));
    cbRecept->setChecked(cfGetSetteiRecept(false));
    cbFukusuu->setChecked(cfGetSetteiFukusuu(false));
    btUpd->hide();
    mLoading = false;
}

void TfLocalSettei::changed() {
    if (!mLoading) btUpd->show();
}

// Collects the fields into one TLocalSettei and saves it. A wrong number or a failed save returns
// early, leaving the save button visible for another try.
void TfLocalSettei::btUpdClick() {
    TLocalSettei s;
    // The order of the boxes is the order of the flag positions read by cfSetteiFlag; swapping two
    // here would swap their meanings in the stored text.
    for (QCheckBox* c : {cbPossess, cbRece_date, cbPresent, cbPutplace, cbEstimate, cbRecept, cbFukusuu})
        s.flags += c->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
    // Both numbers are checked before anything is saved: a wrong one saves nothing.
    const struct {
        QLineEdit* edit;
        QVariant TLocalSettei::*value;
    } numbers[] = {{edtTax, &TLocalSettei::tax}, {edtRate, &TLocalSettei::rate}};
    for (const auto& n : numbers) {
        const QString text = n.edit->text().trimmed();
        n.edit->setText(text);
        // A blank field leaves its value null, which cpSaveLocalSettei stores as null.
        if (text.isEmpty()) continue;
        int hundredths = 0;
        if (!cfPercentHundredths(text, hundredths)) {
            cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00014"), mtInformation, mbOK, QStringLiteral("OK"));
            n.edit->setFocus();
            return;
        }
        s.*(n.value) = hundredths;
    }
    s.calFlg = cboCal_flg->currentIndex();
    s.tax2 = cbTax2->isChecked() ? 1 : 0;
    try {
        cpSaveLocalSettei(s);
    } catch (const std::exception& e) {
        cpErrorBox(this, e);
        return;
    }
    // Shows the numbers as they were stored, so "10.005" turns into "10" and "10.50" into "10.5";
    // the flag keeps this rewrite from counting as a new change.
    mLoading = true;
    if (!s.tax.isNull()) edtTax->setText(cfHundredthsText(s.tax.toInt()));
    if (!s.rate.isNull()) edtRate->setText(cfHundredthsText(s.rate.toInt()));
    mLoading = false;
    btUpd->hide();
}

}  // namespace bokla
