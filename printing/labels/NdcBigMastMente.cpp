/*
 * Lists the library's book classes with their spine label colour and copy count, and lets the user
 * rename a class or give it another colour. The colours are read first, because each class row
 * looks up its colour in that list and keeps the position as an index. The grid, the colour box
 * and the detail fields share the two lists, so grid row, list position and box position have to
 * stay in step. Saving writes one class, reads the classes again and repaints the grid from the
 * fresh list.
 */
#include "printing/labels/NdcBigMastMente.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidget>

#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/ScreenKit.h"
#include "foundation/db/Query.h"

namespace bokla {

namespace {

// Goes through the text form, so a null, blank or non-numeric column gives the fallback instead of
// a half-read number.
int intOr(const QVariant& v, int fallback) {
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    return ok ? n : fallback;
}

// Pasted into the statements below as an SQL expression, so each statement that uses it must also
// bind :lib. Of several library rows the one with the lowest kind decides, and without a row the
// edition is 0.
const char* const kEdition = "coalesce((select ndc_select from m_library where id = :lib order by kind limit 1), 0)";

}  // namespace

QList<TNdcColorRec> cfGetNdcColors() {
    QList<TNdcColorRec> out;
    QueryPtr q = cfMkQuery();
    q->setSql(QStringLiteral("select id, kind_name, rvalue, gvalue, bvalue from m_color"
                             " where lib_id = :lib and colorflg1 = 1 order by id"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    for (; !q->eof(); q->next()) {
        TNdcColorRec c;
        c.intId = q->i32(QStringLiteral("id"));
        c.strKindName = q->str(QStringLiteral("kind_name"));
        c.intRvalue = intOr(q->value(QStringLiteral("rvalue")), 0);
        c.intGvalue = intOr(q->value(QStringLiteral("gvalue")), 0);
        c.intBvalue = intOr(q->value(QStringLiteral("bvalue")), 0);
        // The stored numbers are kept as they are, while the colour takes their low byte, because
        // QColor accepts channels from 0 to 255.
        c.clrColor = QColor(c.intRvalue & 255, c.intGvalue & 255, c.intBvalue & 255);
        // The text colour is chosen channel by channel to contrast with the background: up to 192
        // gives 255, above that 0. A background of 200, 100, 50 therefore gets text of 0, 255,
        // 255.
        c.clrFontColor =
            QColor(c.intRvalue <= 192 ? 255 : 0, c.intGvalue <= 192 ? 255 : 0, c.intBvalue <= 192 ? 255 : 0);
        out << c;
    }
    return out;
}

// The count runs per class over valid copies that have a book, are not marked lost and whose class
// mark starts with the class letter in either case. The byte order of the "C" collation puts
// digits before capitals, and both before the two brace rows.
QList<TNdcBigRec> cfGetNdcBig(const QList<TNdcColorRec>& colors) {
    QList<TNdcBigRec> out;
    QueryPtr q = cfMkQuery();
    q->setSql(
        QStringLiteral(
            "select b.id, b.kind_name, b.color_id,"
            " (select count(*) from book_local l where l.lib_id = b.lib_id and upper(left(l.class_mark, 1)) = b.id"
            "   and l.book_id > 0 and coalesce(l.loss_id, '') = '' and l.valid_flg = 1) as cnt"
            " from m_ndc_big b where b.lib_id = :lib and b.ndc = %1 order by b.id collate \"C\"")
            .arg(QString::fromLatin1(kEdition)));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    for (; !q->eof(); q->next()) {
        TNdcBigRec r;
        r.strId = q->str(QStringLiteral("id"));
        r.intAccnCnt = q->i32(QStringLiteral("cnt"));
        // The brace rows carry fixed captions in place of their code and stored name, and keep the
        // defaults of no colour and index 0.
        if (r.strId == QLatin1String("{") || r.strId == QLatin1String("}")) {
            r.strId2 = r.strKindName =
                r.strId == QLatin1String("{") ? QStringLiteral("不明") : QStringLiteral("書誌なし");
        } else if (r.strId >= QLatin1String("0") && r.strId <= QLatin1String("Z")) {
            r.strId2 = r.strId;
            r.strKindName = q->str(QStringLiteral("kind_name"));
            r.intColorId = q->isNull(QStringLiteral("color_id")) ? -1 : intOr(q->value(QStringLiteral("color_id")), -1);
            // The index is the position plus one, so the third offered colour gives 3 and 0 is
            // left for no colour. A colour id that is not on offer also leaves the index at 0.
            for (int i = 0; i < colors.size(); ++i)
                if (colors[i].intId == r.intColorId) {
                    r.intColorIndex = i + 1;
                    r.clrColor = colors[i].clrColor;
                    r.clrFontColor = colors[i].clrFontColor;
                }
        } else {
            continue;
        }
        out << r;
    }
    return out;
}

// The update runs first and its row count decides whether the insert is needed. Both statements
// use the same four parameters, so one lambda binds them for either; a negative colour id is
// stored as null.
void cfSaveNdcBig(const QString& id, const QString& name, int colorId) {
    QueryPtr q = cfMkQuery();
    auto bindAll = [&] {
        q->bind(QStringLiteral("lib"), pstrLibCode);
        q->bind(QStringLiteral("id"), id);
        q->bind(QStringLiteral("name"), name);
        if (colorId < 0)
            q->bindNull(QStringLiteral("color"), QMetaType::Int);
        else
            q->bind(QStringLiteral("color"), colorId);
    };
    q->setSql(QStringLiteral("update m_ndc_big set kind_name = :name, color_id = :color, updtime = now()"
                             " where lib_id = :lib and ndc = %1 and id = :id")
                  .arg(QString::fromLatin1(kEdition)));
    bindAll();
    if (q->exec() > 0) return;
    q->setSql(QStringLiteral("insert into m_ndc_big (lib_id, ndc, id, kind_name, color_id, instime, updtime)"
                             " values (:lib, %1, :id, :name, :color, now(), now())")
                  .arg(QString::fromLatin1(kEdition)));
    bindAll();
    q->exec();
}

TfNdcBigMastMente::TfNdcBigMastMente(QWidget* owner) : TfBaseForm(owner) {
    setObjectName(QStringLiteral("fNdcBigMastMente"));
    setWindowTitle(QStringLiteral("NDC大分類設定"));
    resize(760, 520);
    cfPlacedLabel(this, nullptr, QStringLiteral("NDC分類色変更"), QRect(16, 8, 300, 30));
    sgData = cfStripedGrid(this, "sgData",
                           {QStringLiteral("コード"), QStringLiteral("NDC分類名称"), QStringLiteral("背ラベル色"),
                            QStringLiteral("蔵書数")});
    cfPlacedLabel(this, "lblListCaption", QStringLiteral("NDC設定一覧"), QRect(16, 44, 400, 22));
    sgData->setGeometry(16, 68, 400, 400);
    const int widths[4] = {62, 172, 87, 62};
    for (int i = 0; i < 4; ++i) sgData->setColumnWidth(i, widths[i]);
    // The row number indexes the class list directly, which holds because the grid is filled from
    // that list in the same order.
    connect(sgData, &QTableWidget::cellClicked, this, [this](int row, int) {
        if (row >= 0 && row < maryNdcBig.size()) pSetNdcBig(maryNdcBig[row].strId);
    });
    cfPlacedLabel(this, nullptr, QStringLiteral("分類番号先頭文字"), QRect(430, 60, 140, 26));
    edtId = cfPlaced<QLineEdit>(this, "edtId", QRect(580, 60, 60, 26));
    edtId->setReadOnly(true);
    cfPlacedLabel(this, nullptr, QStringLiteral("分類名称"), QRect(430, 96, 140, 26));
    edtKindName = cfPlaced<QLineEdit>(this, "edtKindName", QRect(580, 96, 160, 26));
    edtKindName->setMaxLength(20);
    // The save button appears once the user changes something. Filling the fields from code is
    // kept out by mLoading, and an empty code field means no class is chosen yet.
    connect(edtKindName, &QLineEdit::textEdited, this, [this] {
        if (!mLoading && !edtId->text().isEmpty()) btnUpdate->show();
    });
    cfPlacedLabel(this, nullptr, QStringLiteral("背ラベル色"), QRect(430, 132, 140, 26));
    cmbColorId = cfPlaced<QComboBox>(this, "cmbColorId", QRect(580, 132, 160, 26));
    connect(cmbColorId, &QComboBox::activated, this, [this] {
        if (!mLoading && !edtId->text().isEmpty()) btnUpdate->show();
    });
    btnUpdate = cfPlacedButton(this, "btnUpdate", QStringLiteral("保存"), QRect(580, 180, 120, 36));
    connect(btnUpdate, &QPushButton::clicked, this, [this] { btnUpdateClick(); });
    auto* g = cfPlacedLabel(
        this, nullptr,
        QStringLiteral(
            "NDC分類の色を変更するには左の一覧から変更したいNDCの行をクリックし、右の詳細で背ラベル色を選択し[保存]を押してください。"),
        QRect(430, 240, 310, 80));
    g->setWordWrap(true);
    // at the top right, clear of the heading
    cfHelpButton(this, this)->setGeometry(580, 0, 80, 44);
    cfBackButton(this, this, "imgClose")->setGeometry(664, 0, 80, 44);
}

void TfNdcBigMastMente::FormCreate() {
    TfBaseForm::FormCreate();
    pblnModFlg = false;
    maryColor = cfGetNdcColors();
    maryNdcBig = cfGetNdcBig(maryColor);
    mLoading = true;
    edtId->clear();
    edtKindName->clear();
    cmbColorId->clear();
    // The blank first entry moves the colours to positions 1 and up, so a class's colour index can
    // be used as the box position unchanged.
    cmbColorId->addItem(QString());
    for (const TNdcColorRec& c : maryColor) {
        QPixmap swatch(16, 16);
        swatch.fill(c.clrColor);
        cmbColorId->addItem(QIcon(swatch), c.strKindName);
    }
    cmbColorId->setCurrentIndex(0);
    mLoading = false;
    pStringGridDataDisplay(QString());
    btnUpdate->hide();
}

void TfNdcBigMastMente::FormShow() {
    if (!maryNdcBig.isEmpty()) pSetNdcBig(maryNdcBig.first().strId);
}

// Rebuilds every row from the class list and selects the row whose shown code equals select; an
// empty select leaves the selection alone. The grid owns the new items and deletes the ones they
// replace.
void TfNdcBigMastMente::pStringGridDataDisplay(const QString& select) {
    sgData->setRowCount(int(maryNdcBig.size()));
    for (int i = 0; i < maryNdcBig.size(); ++i) {
        const TNdcBigRec& r = maryNdcBig[i];
        const QString colour = r.intColorIndex > 0 ? maryColor[r.intColorIndex - 1].strKindName : QString();
        const QString texts[4] = {r.strId2, r.strKindName, colour, QString::number(r.intAccnCnt)};
        for (int c = 0; c < 4; ++c) {
            auto* it = new QTableWidgetItem(texts[c]);
            it->setTextAlignment(c == 1   ? Qt::AlignLeft | Qt::AlignVCenter
                                 : c == 3 ? Qt::AlignRight | Qt::AlignVCenter
                                          : Qt::AlignCenter);
            if (c == 2 && r.intColorIndex > 0) {
                it->setBackground(r.clrColor);
                it->setForeground(r.clrFontColor);
            }
            sgData->setItem(i, c, it);
        }
        if (!select.isEmpty() && r.strId2 == select) sgData->selectRow(i);
    }
}

// Copies the class with this code into the detail fields and hides the save button, as nothing is
// changed yet. The two brace classes are shown but locked. An unknown code leaves the fields as
// they were.
void TfNdcBigMastMente::pSetNdcBig(const QString& id) {
    mLoading = true;
    for (const TNdcBigRec& r : maryNdcBig) {
        if (r.strId != id) continue;
        const bool fixed = r.strId == QLatin1String("{") || r.strId == QLatin1String("}");
        edtId->setText(r.strId2);
        edtKindName->setText(r.strKindName);
        cmbColorId->setCurrentIndex(r.intColorIndex);
        edtKindName->setEnabled(!fixed);
        cmbColorId->setEnabled(!fixed);
        if (!fixed) cmbColorId->setFocus();
    }
    mLoading = false;
    btnUpdate->hide();
}

void TfNdcBigMastMente::btnUpdateClick() {
    // The code field holds the shown code, which equals the stored code for ordinary classes. For
    // the brace classes it holds their caption, so the search finds nothing and they cannot be
    // saved.
    const TNdcBigRec* entry = nullptr;
    for (const TNdcBigRec& r : maryNdcBig)
        if (r.strId == edtId->text()) entry = &r;
    if (!entry || entry->strId == QLatin1String("{") || entry->strId == QLatin1String("}")) return;
    // The code is copied because entry points into the list that is replaced after the save.
    const QString id = entry->strId;
    const int pos = cmbColorId->currentIndex();
    // Undoes the shift of the blank first entry: position 3 means the colour at index 2. Position
    // 0 gives -1, which is saved as no colour.
    const int colorId = pos > 0 && pos <= maryColor.size() ? maryColor[pos - 1].intId : -1;
    cfSaveNdcBig(id, edtKindName->text(), colorId);
    // Reading the list again also refreshes the copy counts, and the grid and the detail fields
    // are then filled from what the database holds.
    maryNdcBig = cfGetNdcBig(maryColor);
    pStringGridDataDisplay(id);
    pSetNdcBig(id);
    pblnModFlg = true;
    cmbColorId->setFocus();
}

}  // namespace bokla
