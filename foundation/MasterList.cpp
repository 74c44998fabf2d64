/*
 * Fills combos and check lists from the master tables and reads the chosen codes back out of the
 * item texts. An item's text is a name padded to a fixed width, a two-character separator and the
 * code; a delegate shows just the name, while the getters cut the text by position. The fillers
 * build a statement, prepare the widget, add the leading special items and let addRows() bind the
 * library code and append the rows. A second group of functions goes the other way and finds a
 * grade or class from typed text, by name or by number, through lookup().
 */
#include "foundation/MasterList.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QListWidget>
#include <QRegularExpression>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QStyle>
#include <algorithm>
#include <functional>
#include <stdexcept>

#include "foundation/Barcode.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/TextConv.h"
#include "foundation/db/Query.h"

namespace bokla {

namespace {

// The word itself is the code of an "unset" item, which keeps it apart from the empty code of a
// leading caption.
const QString kNull = QStringLiteral("NULL");

// Cuts as well as fills: a longer caption would push the code away from the position where
// codeOf() looks for it.
QString pad(const QString& caption) {
    return caption.left(kMasterNameWidth).leftJustified(kMasterNameWidth, QLatin1Char(' '));
}

// Table and column names cannot be bound as parameters and are joined into the SQL text, so they
// must pass here first. An empty name or one with a dot, blank or quote throws.
const QString& checkIdent(const QString& name) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!re.match(name).hasMatch()) throw std::invalid_argument("not a table or column name");
    return name;
}

// One item of a list: the text of the fixed format and, as data, the code it carries.
struct Item {
    QString text;
    QString code;
};
// The separator's two characters are the 2 that codeOf() adds to the name width; both must change
// together.
Item masterRow(const QString& name, const QString& id) { return {pad(name) + QStringLiteral(" :") + id, id}; }
Item emptyItem(const QString& caption) { return {pad(caption) + QStringLiteral(" :") + kNull, kNull}; }
// Has no separator or code, so codeOf() reads past the end of the text and gives an empty string.
Item firstItem(const QString& caption) { return {pad(caption), QString()}; }

// A list shows an item as its name: the filling blanks and the code stay in the item's text,
// where the readers find them.
class TMasterNameDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant& value, const QLocale&) const override {
        return cfMasterItemName(value.toString());
    }
};

// The drop-down list as wide as its widest name (and never narrower than its combo): Qt would
// size it by the whole item texts, blanks and codes, to the screen's width.
class TMasterDropWidth : public QObject {
public:
    // The combo is the parent, so the filter is deleted with it and mCombo needs no check.
    explicit TMasterDropWidth(QComboBox* combo) : QObject(combo), mCombo(combo) {}
    bool eventFilter(QObject* watched, QEvent* e) override {
        // Measured at each showing, because the items and the font may have changed since the last
        // one. The result is false on each path, so the popup still handles the event itself.
        if (e->type() != QEvent::Show) return false;
        auto* popup = static_cast<QWidget*>(watched);
        const QFontMetrics fm(mCombo->view()->font());
        int names = 0;
        // Takes the names as the delegate draws them, not the padded item texts.
        for (int i = 0; i < mCombo->count(); ++i)
            names = std::max(names, fm.horizontalAdvance(cfMasterItemName(mCombo->itemText(i))));
        const int scroll = mCombo->count() > mCombo->maxVisibleItems()
                               ? mCombo->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, mCombo)
                               : 0;
        // the list's frame and the item's margins
        const int want = std::max({mCombo->width(), mCombo->view()->minimumWidth(), names + scroll + 16});
        // The popup is narrowed here, never widened. With a combo of 120, a widest name of 200 and
        // a scroll bar of 17, want is 233: a popup of 900 shrinks to 233, one of 200 stays.
        if (popup->width() <= want) return false;
        QRect g = popup->geometry();
        g.setWidth(want);
        // under the combo again when the wide list had been pushed left
        const int left = mCombo->mapToGlobal(QPoint(0, 0)).x();
        // right() is the last pixel inside the screen area, hence the + 1. When the list would not
        // fit from the combo's left edge, it keeps the position Qt gave it.
        if (QScreen* sc = mCombo->screen(); sc && left + want <= sc->availableGeometry().right() + 1) g.moveLeft(left);
        popup->setGeometry(g);
        return false;
    }

private:
    QComboBox* mCombo;
};

void showNames(QComboBox* combo) {
    // The mark on the widget lets a combo be refilled many times without stacking up further
    // delegates and event filters.
    if (combo->property("boklaMasterNames").toBool()) return;
    combo->setProperty("boklaMasterNames", true);
    combo->view()->setItemDelegate(new TMasterNameDelegate(combo->view()));
    // The filter goes on the popup window around the view, since that is the widget whose width is
    // to change.
    combo->view()->window()->installEventFilter(new TMasterDropWidth(combo));
}

void prepare(QComboBox* combo) {
    combo->clear();
    // The filled names must not widen the combo, nor be elided in its list.
    if (combo->sizeAdjustPolicy() != QComboBox::AdjustToMinimumContentsLengthWithIcon)
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->view()->setTextElideMode(Qt::ElideNone);
    showNames(combo);
}

// Unlike the combo version this does not empty the widget; the caller clears the list itself.
void prepare(QListWidget* list) {
    if (list->property("boklaMasterNames").toBool()) return;
    list->setProperty("boklaMasterNames", true);
    list->setItemDelegate(new TMasterNameDelegate(list));
}

void add(QComboBox* combo, const Item& item) { combo->addItem(item.text, item.code); }

void add(QListWidget* list, const Item& item) {
    // Constructing the item with the list as parent appends it and makes the list its owner.
    auto* it = new QListWidgetItem(item.text, list);
    it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
    // Setting a state is what makes the check box appear; the flag alone shows none.
    it->setCheckState(Qt::Unchecked);
    it->setData(Qt::UserRole, item.code);
}

// Runs the statement and adds one master row per result row (id and the last column).
template <class Target>
void addRows(Target* target, db::Query& q, int rowMode = 0) {
    // Bound here for all the fillers, so a statement passed in must contain :lib.
    q.bind(QStringLiteral("lib"), pstrLibCode);
    q.open();
    const int count = q.recordCount();
    // The name is taken by position and the id by column name, so a statement may select further
    // columns as long as the name comes last.
    const int nameColumn = int(q.fieldNames().size()) - 1;
    for (int row = 1; !q.eof(); q.next(), ++row) {
        // Mode 1 leaves out the first row, mode 2 the last, other values none. Of five rows mode 2
        // drops row 5; a single row is dropped by both modes.
        if ((rowMode == 1 && row == 1) || (rowMode == 2 && row == count)) continue;
        add(target, masterRow(q.value(nameColumn).toString(), q.str(QStringLiteral("id"))));
    }
}

// Needs a statement that already has its where clause and not yet its order by. Without both a
// value and a column there is no restriction.
void addCondition(db::Query& q, const QString& condValue, const QString& condColumn) {
    if (condValue.isEmpty() || condColumn.isEmpty()) return;
    q.addLine(QStringLiteral(" and ") + checkIdent(condColumn) + QStringLiteral(" = :cond"));
    q.bind(QStringLiteral("cond"), condValue);
}

// The statement is returned unopened, with :lib still unbound; addRows() does both.
QueryPtr kindQuery(const QString& table, const QString& condValue, const QString& condColumn) {
    QueryPtr q = cfMkQuery();
    q->addLine(QStringLiteral("select id,kind_name from ") + checkIdent(table));
    q->addLine(QStringLiteral(" where lib_id = :lib"));
    q->addLine(QStringLiteral("   and valid_flg = 1"));
    addCondition(*q, condValue, condColumn);
    q->addLine(QStringLiteral(" order by id "));
    return q;
}

QueryPtr masterQuery(const QString& table, const QString& nameColumn, const QString& condValue = QString(),
                     const QString& condColumn = QString()) {
    QueryPtr q = cfMkQuery();
    q->addLine(QStringLiteral("select id, ") + checkIdent(nameColumn) + QStringLiteral(" from ") + checkIdent(table));
    q->addLine(QStringLiteral(" where lib_id = :lib"));
    q->addLine(QStringLiteral("   and valid_flg = 1"));
    addCondition(*q, condValue, condColumn);
    q->addLine(QStringLiteral(" order by id"));
    return q;
}

// The code of an item text: characters 303 to the end.
QString codeOf(const QString& text) { return text.mid(kMasterNameWidth + 2); }

// The first answer of a lookup by name (sort key 2) or by number (1 typed in half-width
// digits, 3 in full-width digits); a null value when nothing matches.
QVariant lookup(const QString& table, const QString& column, const QString& nameColumn, const QString& numberColumn,
                const QString& text, const std::function<QVariant(const QString&)>& numberValue) {
    // Empty text is answered without asking the database.
    if (text.isEmpty()) return QVariant();
    QueryPtr q = cfMkQuery();
    // Adds one select of the union. Table and column names are joined in unchecked, so they must
    // stay fixed names of the code, as gradeLookup() and classLookup() pass them.
    auto block = [&](int sortKey, const QString& condition) {
        q->addLine(QStringLiteral("SELECT %1 AS sortkey").arg(sortKey));
        q->addLine(QStringLiteral("     , ") + column);
        q->addLine(QStringLiteral("  FROM ") + table);
        q->addLine(QStringLiteral(" WHERE lib_id     = :lib"));
        q->addLine(condition);
        q->addLine(QStringLiteral("   AND valid_flg  = 1"));
    };
    // The name is compared with the text as typed, not with its half-width form.
    block(2, QStringLiteral("   AND ") + nameColumn + QStringLiteral(" = :name"));
    const QString half = cfZenToHank(text);
    QString number;
    int sortKey = 0;
    // The sort key decides which match wins when a name and a number both fit: a number as typed
    // (1) goes before the name (2), while one recognised after conversion (3) goes behind it.
    if (cfInt_Chk(text)) {
        number = text;
        sortKey = 1;
    } else if (cfInt_Chk(half)) {
        number = half;
        sortKey = 3;
    }
    if (sortKey) {
        q->addLine(QStringLiteral("UNION ALL"));
        block(sortKey, QStringLiteral("   AND ") + numberColumn + QStringLiteral(" = :num"));
    }
    q->addLine(QStringLiteral(" ORDER BY sortkey"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("name"), text);
    // :num occurs in the statement just when the second select was added.
    if (sortKey) q->bind(QStringLiteral("num"), numberValue(number));
    q->open();
    // The rows are sorted by key, so the first one is the answer and the rest are ignored.
    if (q->eof()) return QVariant();
    return q->value(column);
}

// Grade numbers are compared with imp_id as integers, so "03" finds the grade with imp_id 3.
QVariant gradeLookup(const QString& column, const QString& text) {
    return lookup(QStringLiteral("m_grade"), column, QStringLiteral("grade_name"), QStringLiteral("imp_id"), text,
                  [](const QString& n) { return QVariant(n.toInt()); });
}

QVariant classLookup(const QString& column, const QString& text, int codeLength) {
    return lookup(QStringLiteral("m_class"), column, QStringLiteral("class_name"), QStringLiteral("id"), text,
                  [codeLength](const QString& n) {
                      // Class ids are compared as text, so the number is filled with zeros to the
                      // code length: with length 3, "5" becomes "0005" and its last three
                      // characters are "005". A longer number keeps its last digits, "1234" giving
                      // "234".
                      return QVariant((QString(std::max(codeLength, 0), QLatin1Char('0')) + n).right(codeLength));
                  });
}

}  // namespace

// Undoes pad(). Half-width blanks at the end are removed, even those that belonged to the name;
// full-width ones stay.
QString cfMasterItemName(const QString& text) {
    QString name = text.left(kMasterNameWidth);
    while (name.endsWith(QLatin1Char(' '))) name.chop(1);
    return name;
}

void cpSetComboKind(QComboBox* combo, const QString& table, bool addEmpty, const QString& condValue,
                    const QString& condColumn, const QString& emptyCaption) {
    // Built before the combo is emptied, so that a refused table or column name throws with the
    // old items still in place.
    QueryPtr q = kindQuery(table, condValue, condColumn);
    prepare(combo);
    if (addEmpty) add(combo, emptyItem(emptyCaption));
    addRows(combo, *q);
}

void cpSetCheckListKind(QListWidget* list, const QString& table, bool addBlank, const QString& condValue,
                        const QString& condColumn) {
    QueryPtr q = kindQuery(table, condValue, condColumn);
    list->clear();
    prepare(list);
    if (addBlank) add(list, emptyItem(QStringLiteral("空 白")));
    addRows(list, *q);
}

void cpSetComboMaster(QComboBox* combo, const QString& table, const QString& nameColumn, bool addEmpty,
                      const QString& emptyCaption, int rowMode) {
    QueryPtr q = masterQuery(table, nameColumn);
    prepare(combo);
    if (addEmpty) add(combo, emptyItem(emptyCaption));
    addRows(combo, *q, rowMode);
}

// The two leading items stay distinguishable when read back: the first has an empty code, the
// second the code "NULL".
void cpSetComboMasterCond(QComboBox* combo, const QString& table, const QString& nameColumn,
                          const QString& firstCaption, const QString& emptyCaption, const QString& condValue,
                          const QString& condColumn) {
    QueryPtr q = masterQuery(table, nameColumn, condValue, condColumn);
    prepare(combo);
    add(combo, firstItem(firstCaption));
    add(combo, emptyItem(emptyCaption));
    addRows(combo, *q);
}

void cpSetComboMasterNoBlank(QComboBox* combo, const QString& table, const QString& nameColumn,
                             const QString& firstCaption) {
    QueryPtr q = masterQuery(table, nameColumn);
    prepare(combo);
    add(combo, firstItem(firstCaption));
    addRows(combo, *q);
}

void cpSetComboGrade(QComboBox* combo, bool addEmpty, const QString& emptyCaption, int rowMode) {
    QueryPtr q = cfMkQuery();
    q->addLine(QStringLiteral("select id, grade_name from m_grade"));
    q->addLine(QStringLiteral(" where lib_id = :lib"));
    q->addLine(QStringLiteral("   and valid_flg = 1"));
    // The id is text and is compared as a number: "000098" is listed, "000099" is not.
    q->addLine(QStringLiteral("   and to_number(id, '000000') < 99"));
    q->addLine(QStringLiteral(" order by id"));
    prepare(combo);
    if (addEmpty) add(combo, emptyItem(emptyCaption));
    addRows(combo, *q, rowMode);
}

// Lists the classes that have at least one valid user in the given grade. The join yields a row
// per user, and the grouping brings these down to one row per class.
void cpSetComboClass(QComboBox* combo, const QString& gradeId, const QString& firstCaption,
                     const QString& emptyCaption) {
    QueryPtr q = cfMkQuery();
    for (const char* line :
         {"select m_class.id", "     , m_class.class_name", "  from m_class", "       inner join m_user",
          "               on (m_class.lib_id   = m_user.lib_id",
          "               and m_class.id       = m_user.class_id", "               and m_user.grade_id  = :grade",
          "               AND m_user.valid_flg = 1)", " where m_class.lib_id = :lib", "   and m_class.valid_flg = 1",
          " group by m_class.id", "        , m_class.class_name", " order by id"})
        q->addLine(QString::fromLatin1(line));
    // :lib is left to addRows(), which binds it for the statement.
    q->bind(QStringLiteral("grade"), gradeId);
    prepare(combo);
    add(combo, firstItem(firstCaption));
    add(combo, emptyItem(emptyCaption));
    addRows(combo, *q);
}

// Puts two tables into one combo and returns the index of the second table's heading. The caller
// needs it to tell which table a chosen code belongs to, as the item text does not say.
int cfSetComboRecept(QComboBox* combo, const QString& firstCaption, const QString& unsetCaption) {
    prepare(combo);
    add(combo, firstItem(firstCaption));
    // Each block is one statement of three parts, held in order by odr: the heading with an empty
    // code, the unset item with the code "NULL", then the valid rows by id. The headings are thus
    // ordinary items that can be selected.
    auto block = [&](const QString& heading, const QString& table) {
        QueryPtr q = cfMkQuery();
        q->addLine(QStringLiteral("SELECT 0              AS odr"));
        q->addLine(QStringLiteral("     , ''           AS id"));
        q->addLine(QStringLiteral("     , '") + heading + QStringLiteral("' AS kind_name"));
        q->addLine(QStringLiteral("UNION ALL"));
        q->addLine(QStringLiteral("SELECT 1              AS odr"));
        q->addLine(QStringLiteral("     , 'NULL'       AS id"));
        q->addLine(QStringLiteral("     , cast(:caption as varchar) AS kind_name"));
        q->addLine(QStringLiteral("UNION ALL"));
        q->addLine(QStringLiteral("SELECT 2              AS odr"));
        q->addLine(QStringLiteral("     , id             AS id"));
        q->addLine(QStringLiteral("     , kind_name      AS kind_name"));
        q->addLine(QStringLiteral("  FROM ") + table);
        q->addLine(QStringLiteral(" WHERE lib_id    = :lib"));
        q->addLine(QStringLiteral("   AND valid_flg = 1"));
        q->addLine(QStringLiteral(" ORDER BY odr, id"));
        q->bind(QStringLiteral("caption"), unsetCaption);
        addRows(combo, *q);
    };
    block(QStringLiteral("--受入先--"), QStringLiteral("m_recept"));
    // With four valid rows in m_recept this is 1 + 2 + 4 = 7, the index the next heading is about
    // to get.
    const int donors = combo->count();
    block(QStringLiteral("--寄贈先--"), QStringLiteral("m_present"));
    return donors;
}

// Read from the text, not from the item data. Without a selection the text is empty and so is the
// code.
QString cfGetMasterComboId(const QComboBox* combo) { return codeOf(combo->currentText()); }

// The filling blanks are still on the name; cfMasterItemName() gives it without them.
QString cfGetMasterComboName(const QComboBox* combo) { return combo->currentText().left(kMasterNameWidth); }

// The index must be an existing row: item() returns null for others and is used unchecked, here
// and in cfGetCheckListName().
QString cfGetCheckListId(const QListWidget* list, int index) { return codeOf(list->item(index)->text()); }

QString cfGetCheckListName(const QListWidget* list, int index) {
    return list->item(index)->text().left(kMasterNameWidth);
}

// Selects the first item with this code. An unknown code leaves the selection as it was, and an
// empty one finds a leading caption item.
void cpSetMasterComboId(QComboBox* combo, const QString& code) {
    for (int i = 0; i < combo->count(); ++i) {
        if (codeOf(combo->itemText(i)).compare(code, Qt::CaseInsensitive) == 0) {
            combo->setCurrentIndex(i);
            return;
        }
    }
}

QString cfRepeatStr(const QString& text, int n) { return n < 1 ? QString() : text.repeated(n); }

// The ids are text, so smallest and largest follow text order. Grades from 99 up count here,
// although cpSetComboGrade() leaves them out.
void cpGetGradeRange(QString& firstId, QString& lastId) {
    QueryPtr q = cfMkQuery();
    q->addLine(QStringLiteral("select min(id) start_id, max(id) end_id"));
    q->addLine(QStringLiteral("  from m_grade "));
    q->addLine(QStringLiteral(" where lib_id = :lib"));
    q->addLine(QStringLiteral("   and valid_flg = 1"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    firstId = q->eof() ? QString() : q->str(QStringLiteral("start_id"));
    lastId = q->eof() ? QString() : q->str(QStringLiteral("end_id"));
}

void cpSetComboDropWidth(QComboBox* combo, bool cap) {
    // Shows up to ten items before scrolling: with a limit of 5, a list of 8 gets 8 and a list of
    // 30 gets 10.
    if (combo->maxVisibleItems() < combo->count()) combo->setMaxVisibleItems(std::min(combo->count(), 10));
    const QFontMetrics fm(combo->font());
    // The 4 taken off here is added again below, so a combo of 120 whose names all fit, with no
    // scroll bar, comes out at 120 and is left alone.
    int width = combo->width() - 4;
    const int capWidth = fm.horizontalAdvance(QStringLiteral("ああああああああああああ"));
    for (int i = 0; i < combo->count(); ++i) {
        // Measured is what the list shows of an item: the name without its filling blanks.
        const int w = fm.horizontalAdvance(cfMasterItemName(combo->itemText(i)));
        // One name over the limit settles the width, so the remaining items need no measuring.
        if (cap && w > capWidth) {
            width = capWidth;
            break;
        }
        width = std::max(width, w);
    }
    const int scroll = combo->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, combo);
    width += (combo->count() > combo->maxVisibleItems() ? scroll : 0) + 4;
    // TMasterDropWidth takes this minimum into account when the list opens, so the width set here
    // is not narrowed away.
    if (width > combo->width()) combo->view()->setMinimumWidth(width);
}

// -1 stands for empty text, no match or a grade without an imp_id.
int cfGetGradeImpId(const QString& text) {
    const QVariant v = gradeLookup(QStringLiteral("imp_id"), text);
    return v.isNull() ? -1 : v.toInt();
}

// Like the three functions below, this overwrites the result with an empty string when nothing
// matches.
void cpGetGradeId(const QString& text, QString& gradeId) {
    gradeId = gradeLookup(QStringLiteral("id"), text).toString();
}

// Turns a typed number into the grade's name; a text that already is a name comes back as stored.
void cpGetGradeName(const QString& text, QString& gradeName) {
    gradeName = gradeLookup(QStringLiteral("grade_name"), text).toString();
}

// codeLength is the length of the stored class ids, to which a typed number is filled up.
void cpGetClassId(const QString& text, int codeLength, QString& classId) {
    classId = classLookup(QStringLiteral("id"), text, codeLength).toString();
}

void cpGetClassName(const QString& text, int codeLength, QString& className) {
    className = classLookup(QStringLiteral("class_name"), text, codeLength).toString();
}

}  // namespace bokla
