/*
 * Turns up to sixteen choices of a mark and a count into one flat list of marks and prints a blank
 * spine label for each entry. The constructor builds the pairs of combo boxes, showing the form
 * resets them, and the print button reads them back and hands the list to fRunSpineLabels in a
 * copy of the opener's job. The opener has to fill mJob and mTarget before printing; the outcome
 * is left in mLastRun.
 */
#include "printing/labels/BkLabelOnlyPrint.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace bokla {

QStringList cfBlankLabelMarks(const QList<QPair<QString, int>>& pairs) {
    QStringList out;
    for (const auto& p : pairs) {
        // The mark is trimmed for this test only and goes out as given. The pairs (A, 2), (blank,
        // 5), (7, 1) give A, A, 7.
        if (p.first.trimmed().isEmpty()) continue;
        for (int i = 0; i < p.second; ++i) out << p.first;
    }
    return out;
}

TfBkLabelOnlyPrint::TfBkLabelOnlyPrint(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fBkLabelOnlyPrint"));
    setWindowTitle(QStringLiteral("背ラベルのみ印刷"));
    resize(720, 480);
    const QStringList texts{
        QStringLiteral(
            "空欄の背ラベルを印字します。マーク付が背ラベルパターンとして選択されている場合はマーク付で印刷されます。"),
        QStringLiteral("マーク付きでない場合はラベルの色で印刷します。必要枚数を選択して下さい。"),
        QStringLiteral("一度に印刷できる枚数は１～２５枚です。（同じNDCを指定することも可能です。）")};
    for (int i = 0; i < 3; ++i) {
        auto* l = new QLabel(texts[i], this);
        l->setGeometry(16, 8 + i * 22, 690, 22);
    }
    // Both lists open with an empty entry, so index 0 means nothing chosen, and the index of a
    // count equals the count itself.
    QStringList marks{QString()}, counts{QString()};
    for (char c = '0'; c <= '9'; ++c) marks << QString(QLatin1Char(c));
    for (char c = 'A'; c <= 'Z'; ++c) marks << QString(QLatin1Char(c));
    for (int n = 1; n <= 25; ++n) counts << QStringLiteral("%1").arg(n, 2);
    for (int i = 0; i < 16; ++i) {
        // Four pairs to a row: i = 6 is column 2, row 1, so x = 16 + 2 * 174 = 364 and y = 90 + 80
        // = 170.
        const int x = 16 + (i % 4) * 174, y = 90 + (i / 4) * 80;
        auto* h1 = new QLabel(QStringLiteral("マーク"), this);
        h1->setGeometry(x, y, 70, 20);
        auto* h2 = new QLabel(QStringLiteral("枚数"), this);
        h2->setGeometry(x + 78, y, 70, 20);
        cmbNdcMarc[i] = new QComboBox(this);
        // btnPrintClick finds the boxes by this same two-digit pattern, 00 to 15, so both places
        // must change together.
        cmbNdcMarc[i]->setObjectName(QStringLiteral("cmbNdcMarc%1").arg(i, 2, 10, QLatin1Char('0')));
        cmbNdcMarc[i]->addItems(marks);
        cmbNdcMarc[i]->setGeometry(x, y + 22, 70, 26);
        cmbPrCnt[i] = new QComboBox(this);
        cmbPrCnt[i]->setObjectName(QStringLiteral("cmbPrCnt%1").arg(i, 2, 10, QLatin1Char('0')));
        cmbPrCnt[i]->addItems(counts);
        cmbPrCnt[i]->setGeometry(x + 78, y + 22, 70, 26);
    }
    auto* print = new QPushButton(QStringLiteral("印刷"), this);
    print->setObjectName(QStringLiteral("btnPrint"));
    print->setAutoDefault(false);
    print->setGeometry(440, 420, 120, 40);
    connect(print, &QPushButton::clicked, this, [this] { btnPrintClick(); });
    auto* back = new QPushButton(QStringLiteral("戻る"), this);
    back->setObjectName(QStringLiteral("btnClose"));
    back->setAutoDefault(false);
    back->setGeometry(580, 420, 120, 40);
    connect(back, &QPushButton::clicked, this, [this] { close(); });
}

void TfBkLabelOnlyPrint::FormShow() {
    for (int i = 0; i < 16; ++i) {
        cmbNdcMarc[i]->setCurrentIndex(0);
        cmbPrCnt[i]->setCurrentIndex(0);
    }
}

void TfBkLabelOnlyPrint::btnPrintClick() {
    QList<QPair<QString, int>> pairs;
    for (int i = 0; i < 16; ++i) {
        // the pairs found by name, as the layout draws them
        auto* m = findChild<QComboBox*>(QStringLiteral("cmbNdcMarc%1").arg(i, 2, 10, QLatin1Char('0')));
        auto* c = findChild<QComboBox*>(QStringLiteral("cmbPrCnt%1").arg(i, 2, 10, QLatin1Char('0')));
        // The index serves as the count, which holds only while the entries run blank, 1, 2 and so
        // on. A box without a selection reports -1, which becomes 0.
        if (m && c) pairs << qMakePair(m->currentText(), std::max(0, c->currentIndex()));
    }
    TSpineLabelJob job = mJob;
    job.blank = true;
    job.accns.clear();
    job.marks = cfBlankLabelMarks(pairs);
    mLastRun = fRunSpineLabels(this, job, mTarget);
}

}  // namespace bokla
