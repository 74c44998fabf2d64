/*
 * Runs an edit screen over one table: a grid that loads the rows of the current library, lets one
 * row at a time be edited, added or deleted, and writes each change in its own transaction.
 * TMastTable holds the rows, a saved copy of the row being edited and the state (browse, edit or
 * insert); TfMasterForm owns the grid and buttons and supplies the columns, the policy and the
 * hooks the data set calls around its writes. Typed text goes from the cell editor through setData
 * and setField into the row, and reaches the database only in post(). Keys from the grid, its cell
 * editor and the form meet in pFormKey. buildScreen must run before FormCreate, which loads the
 * rows, and the first FormActivate then switches the screen into edit mode.
 */
#include "admin/MasterForm.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTableView>
#include <QTextEdit>

#include "foundation/ScreenKit.h"
#include "foundation/Func.h"
#include "foundation/Logs.h"
#include "foundation/NumDate.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/TextConv.h"
#include "foundation/FuncLoan.h"
#include "foundation/FuncPCTK.h"
#include "foundation/MsgBox.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "shell/AppError.h"

namespace bokla {

// The greatest existing code is counted up at its own length, whatever codeLen says. Only an empty
// table uses codeLen: with none set the first code is a plain 1, otherwise zeros are put before
// the 1 and cfRCut brings the text to codeLen.
QString cfMasterNewCode(const QString& greatest, int codeLen) {
    if (!greatest.isEmpty()) return cfIncNumStr(greatest, int(greatest.size()));
    if (codeLen <= 0) return QStringLiteral("1");
    return cfRCut(cfRepl(QStringLiteral("0"), codeLen) + QStringLiteral("1"), codeLen);
}

// Zeros go in front of the trimmed text and cfRCut brings it to codeLen. Without a fixed length
// the text is kept exactly as typed, outer spaces included.
QString cfMasterCodeText(const QString& typed, int codeLen) {
    if (codeLen <= 0) return typed;
    return cfRCut(cfRepl(QStringLiteral("0"), codeLen) + typed.trimmed(), codeLen);
}

// Returns false only for text that is no date, and then leaves d untouched. Blank text counts as a
// valid entry and yields a null date, which is how a user clears a date cell.
bool cfMasterParseDate(const QString& text, const QString& suffix, QDate& d) {
    QString t = text;
    if (!suffix.isEmpty()) t.remove(suffix);
    t.remove(QLatin1Char(' ')).remove(QLatin1Char('_'));
    // The test itself strips the slashes from t, so the parse below sees digits only: "2024/04/01"
    // becomes "20240401". A bare input mask such as "____/__/__" ends up empty here and means no
    // date.
    if (t.remove(QLatin1Char('/')).isEmpty()) {
        d = QDate();
        return true;
    }
    const QDate parsed = QDate::fromString(t, QStringLiteral("yyyyMMdd"));
    if (!parsed.isValid()) return false;
    d = parsed;
    return true;
}

QString cfMasterDateText(const QDate& d, const QString& suffix) {
    return d.isValid() ? cfDateStr(d) + suffix : QString();
}

namespace {

// Flag, Count and Delete cells never open a text editor. A flag is switched by
// DBGrid1EditButtonClick, a count is calculated, and a delete cell acts as a button.
bool isEditable(TMasterColKind k) {
    return k == TMasterColKind::Code || k == TMasterColKind::Name || k == TMasterColKind::Number ||
           k == TMasterColKind::Note || k == TMasterColKind::Date;
}

// A null value is bound with its own type (a date, a number); a text null otherwise takes the
// type the column was read with.
QVariant nullParam(const QVariant& value, const QVariant& saved) {
    // A valid value that is not text already carries the right type even when null, such as the
    // typed nulls setData makes for blank numbers and dates.
    if (value.isValid() && value.metaType().id() != QMetaType::QString) return value;
    if (saved.metaType().id() == QMetaType::QString || !saved.isValid())
        return QVariant(QMetaType::fromType<QString>());
    // The field was read as something other than text, so the null takes that type; a string null
    // could be rejected by a date or numeric column.
    return QVariant(saved.metaType());
}

// Cells striped by the shared grid delegate; invalid rows grey.
class TMasterDelegate : public TGridStripeDelegate {
public:
    // keys is the form's key handler, called for the keys that eventFilter takes away from the
    // cell editor.
    TMasterDelegate(TfMasterForm* form, std::function<void(QKeyEvent*)> keys, QObject* parent)
        : TGridStripeDelegate(parent, QColor(), QColor(201, 201, 201), true), mForm(form), mKeys(std::move(keys)) {}

    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
        const auto* view = qobject_cast<const QAbstractItemView*>(opt.widget);
        // A selected row in the focused grid keeps the normal look, so the cursor stays visible on
        // a grey row. Tables without a valid_flg field are drawn as if every row were valid.
        const bool focusedSelection = (opt.state & QStyle::State_Selected) && view && view->hasFocus();
        const TMasterRow& row = mForm->MastTable->row(index.row());
        if (focusedSelection || !row.contains(QStringLiteral("valid_flg")) ||
            row.value(QStringLiteral("valid_flg")).toInt() == 1) {
            TGridStripeDelegate::paint(p, opt, index);
            return;
        }
        QStyleOptionViewItem o(opt);
        initStyleOption(&o, index);
        p->save();
        p->fillRect(o.rect, QColor(128, 128, 128));
        p->setPen(Qt::black);
        p->setClipRect(o.rect);
        p->drawText(o.rect.adjusted(2, 2, -2, 0), int(o.displayAlignment) | Qt::AlignTop, o.text);
        p->restore();
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        auto* e = new QLineEdit(parent);
        const TMasterColumn& c = mForm->columns()[index.column()];
        // Japanese input in the name columns only.
        e->setAttribute(Qt::WA_InputMethodEnabled, c.kind == TMasterColKind::Name || c.kind == TMasterColKind::Note);
        // Limits typing to the code length, so padding in cfMasterCodeText starts from a text no
        // longer than the code.
        if (c.kind == TMasterColKind::Code && mForm->mintCode_len > 0) e->setMaxLength(mForm->mintCode_len);
        // With this policy the row enters edit at the first typed character instead of when the
        // cell is committed, so the save and cancel buttons react at once. textEdited is not sent
        // for setText, so filling the editor in setEditorData does not start an edit.
        if (mForm->policy().editOnKeystroke) {
            const int row = index.row();
            connect(e, &QLineEdit::textEdited, mForm->MastTable, [t = mForm->MastTable, row] { t->edit(row); });
        }
        return e;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* e = static_cast<QLineEdit*>(editor);
        e->setText(index.data(Qt::EditRole).toString());
        e->selectAll();  // the first keystroke replaces the cell
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        const QString text = static_cast<QLineEdit*>(editor)->text();
        // Unchanged text is not written back, so opening and leaving a cell does not put its row
        // into edit or cause an update.
        if (text != index.data(Qt::EditRole).toString()) model->setData(index, text, Qt::EditRole);
    }

protected:
    // The form's keys reach the form before the cell editor takes them; Enter moves on.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            switch (k->key()) {
            case Qt::Key_Escape:
            case Qt::Key_F6:
            case Qt::Key_F7:
            case Qt::Key_F8:
            case Qt::Key_F12:
                // Returning true keeps the key from the editor and the base delegate, so Escape,
                // for one, does not simply close the cell but goes through the form's own
                // handling.
                mKeys(k);
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                // Without this policy Enter falls through to the base delegate and does not move
                // the cursor.
                if (!mForm->policy().enterMovesOn) break;
                mKeys(k);
                return true;
            default:
                break;
            }
        }
        return TGridStripeDelegate::eventFilter(o, e);
    }

private:
    TfMasterForm* mForm;
    std::function<void(QKeyEvent*)> mKeys;
};

}  // namespace

// ---- the data set ----

TMastTable::TMastTable(TfMasterForm* form) : QAbstractTableModel(form), mForm(form) {}

// Reloads everything from the database and drops any edit in progress without asking. Callers that
// care about unsaved input must post or cancel first.
void TMastTable::open() {
    beginResetModel();
    mRows.clear();
    mCounts.clear();
    mEditRow = -1;
    mState = dsBrowse;
    auto q = cfMkQuery(false);
    // Table and key names are joined into the SQL text while the library code is bound. The policy
    // needs at least one key, or the order by list would end in a comma.
    q->setSql(QStringLiteral("select * from %1 where lib_id = :lib order by lib_id, %2")
                  .arg(mForm->tableName(), mForm->policy().keys.join(QStringLiteral(", "))));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    const QStringList fields = q->fieldNames();
    for (; !q->eof(); q->next()) {
        TMasterRow r;
        // Field names are stored in lower case, because the rest of the code looks them up that
        // way (lib_id, valid_flg, instime). Column and policy names must be lower case too.
        for (const QString& f : fields) r.insert(f.toLower(), q->value(f));
        mForm->MastTableCalcFields(r);
        mRows.push_back(r);
    }
    mCounts.resize(mRows.size());
    endResetModel();
    // This sends dataChanged, so it has to wait until the model reset has ended.
    refreshCounts();
    emit changed();
}

void TMastTable::close() {
    beginResetModel();
    mRows.clear();
    mCounts.clear();
    mEditRow = -1;
    mState = dsBrowse;
    endResetModel();
}

// Recalculates each Count column for all rows, passing the row's first policy key to CalcCount.
// mCounts runs parallel to mRows, so inserts and removals must change both lists. It runs after a
// load and after each successful post, not only for the row that changed.
void TMastTable::refreshCounts() {
    mCounts.resize(mRows.size());
    for (int r = 0; r < mRows.size(); ++r) {
        mCounts[r].clear();
        for (const TMasterColumn& c : mForm->columns())
            if (c.kind == TMasterColKind::Count)
                mCounts[r].insert(c.field,
                                  mForm->CalcCount(c.field, mRows[r].value(mForm->policy().keys.value(0)).toString()));
    }
    if (!mRows.isEmpty()) emit dataChanged(index(0, 0), index(int(mRows.size()) - 1, columnCount() - 1));
}

void TMastTable::beginEditOf(int r) {
    // The copy is taken before any field changes. dropEdit restores it, and post() uses it both to
    // find changed fields and to locate the row by its old key.
    mSaved = mRows[r];
    mEditRow = r;
    mState = dsEdit;
    mForm->MastTableBeforeEdit(mRows[r]);
    emit afterEdit();
}

void TMastTable::edit(int r) {
    // Does nothing while a row is already in edit, so repeated calls on each keystroke do not
    // overwrite the saved copy.
    if (mState == dsBrowse && r >= 0 && r < mRows.size()) beginEditOf(r);
}

// The single way a changed cell enters a row; it starts the edit if none is open. Returns false,
// with the value not stored, when the row is out of range or another row's pending edit could not
// be posted.
bool TMastTable::setField(int r, const QString& field, const QVariant& v) {
    if (r < 0 || r >= mRows.size()) return false;
    // Only one row can be in edit. Changing row 5 while row 3 is pending posts row 3 first, and if
    // that fails row 5 stays as it was.
    if (mState != dsBrowse && mEditRow != r) {
        if (!post()) return false;
    }
    if (mState == dsBrowse) beginEditOf(r);
    mRows[r].insert(field, v);
    emit dataChanged(index(r, 0), index(r, columnCount() - 1));
    return true;
}

bool TMastTable::append() {
    if (!mForm->policy().newRows) return false;
    // The pending row is posted before MastTableNewRecord runs, so the search for the greatest
    // code already sees a row that was just added.
    if (mState != dsBrowse && !post()) return false;
    TMasterRow r;
    if (!mForm->MastTableNewRecord(r)) return false;
    const int n = int(mRows.size());
    beginInsertRows({}, n, n);
    mRows.push_back(r);
    mCounts.push_back({});
    endInsertRows();
    // A new row has nothing to go back to; cancelling it removes the row instead of restoring a
    // copy.
    mSaved = TMasterRow();
    mEditRow = n;
    mState = dsInsert;
    emit afterEdit();
    emit changed();
    return true;
}

void TMastTable::dropEdit() {
    if (mState == dsBrowse) return;
    const int r = mEditRow;
    const bool inserted = mState == dsInsert;
    // State and edit row are reset before the model signals go out. Removing a row can move the
    // grid's cursor, and the row change handler would otherwise try to post the row being dropped.
    mState = dsBrowse;
    mEditRow = -1;
    if (inserted) {
        beginRemoveRows({}, r, r);
        mRows.remove(r);
        mCounts.remove(r);
        endRemoveRows();
    } else {
        mRows[r] = mSaved;
        emit dataChanged(index(r, 0), index(r, columnCount() - 1));
    }
    emit afterCancel();
    emit changed();
}

void TMastTable::cancel() { dropEdit(); }

// Writes the pending row and returns true if nothing is left in edit, which includes the case of
// no edit at all. After false the row may or may not still be in edit: a refusal by
// MastTableBeforePost drops it unless keepRefused is set, while a database error leaves it open.
bool TMastTable::post() {
    if (mState == dsBrowse) return true;
    const int r = mEditRow;
    const bool inserting = mState == dsInsert;
    TMasterRow& row = mRows[r];
    if (!mForm->MastTableBeforePost(row, inserting)) {
        if (!mForm->policy().keepRefused) dropEdit();
        return false;
    }
    try {
        db::Transaction tx(*pconMain);
        db::Query q(*pconMain);
        QStringList names, values, sets;
        int i = 0;
        // i counts every entry, skipped ones too, because the binding loop below walks the same
        // row and must arrive at the same numbers. If entry 1 is skipped, its neighbours are still
        // v0 and v2. The row must not gain or lose fields between the two loops.
        for (auto it = row.constBegin(); it != row.constEnd(); ++it, ++i) {
            const QString& f = it.key();
            if (f == QLatin1String("instime") || f == QLatin1String("updtime") ||
                mForm->policy().calculated.contains(f))
                continue;
            if (inserting) {
                // Null fields are left out of the insert, so the database applies its column
                // defaults.
                if (it.value().isNull()) continue;
                names << f;
                values << QStringLiteral(":v%1").arg(i);
            } else {
                // Nullness is compared as well as the value, because a null string and an empty
                // string are equal in Qt but are different values in the database.
                if (mSaved.value(f) == it.value() && mSaved.value(f).isNull() == it.value().isNull()) continue;
                sets << QStringLiteral("%1 = :v%2").arg(f).arg(i);
            }
        }
        QString sql;
        if (inserting) {
            sql = QStringLiteral("insert into %1 (%2) values (%3)")
                      .arg(mForm->tableName(), names.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")));
        } else {
            // With this policy the set list always has an entry, so the update runs and stamps the
            // time even when no field differs.
            if (mForm->policy().stampUpdtime) sets << QStringLiteral("updtime = now()");
            // The row is found by its key as it was before the edit, so the key itself may be
            // changed: turning code 0003 into 0005 sets the new value where the key is still 0003.
            QString where = QStringLiteral("lib_id = :old_lib");
            for (int k = 0; k < mForm->policy().keys.size(); ++k)
                where += QStringLiteral(" and %1 = :old_k%2").arg(mForm->policy().keys[k]).arg(k);
            if (!sets.isEmpty())
                sql = QStringLiteral("update %1 set %2 where %3")
                          .arg(mForm->tableName(), sets.join(QStringLiteral(", ")), where);
        }
        // An edit that changed nothing writes nothing.
        if (!sql.isEmpty()) {
            q.setSql(sql);
            i = 0;
            for (auto it = row.constBegin(); it != row.constEnd(); ++it, ++i) {
                const QString p = QStringLiteral("v%1").arg(i);
                // Skipped fields have no placeholder in the SQL, so they must not be bound.
                if (q.hasParameter(p))
                    q.bind(p, it.value().isNull() ? nullParam(it.value(), mSaved.value(it.key(), it.value()))
                                                  : it.value());
            }
            if (!inserting) {
                q.bind(QStringLiteral("old_lib"), mSaved.value(QStringLiteral("lib_id")).toString());
                for (int k = 0; k < mForm->policy().keys.size(); ++k)
                    q.bind(QStringLiteral("old_k%1").arg(k), mSaved.value(mForm->policy().keys[k]).toString());
            }
            q.exec();
        }
        // Runs inside the open transaction, also when no SQL was needed for the row itself. An
        // exception thrown here reaches the catch below before the commit, and the row stays in
        // edit.
        mForm->MastTableAfterPostWrite(row, inserting);
        tx.commit();
    } catch (const std::exception& e) {
        // The row stays in its edit for the user to mend (a duplicate code: I/00179).
        pAppException(mForm, e);
        return false;
    }
    // row refers into mRows, which slots of the signals below could change, so the last hook gets
    // a copy.
    const TMasterRow saved = row;
    mSaved = row;
    // Browse state is set before the signals, so their receivers find the edit finished and do not
    // post it again.
    mState = dsBrowse;
    mEditRow = -1;
    refreshCounts();
    emit afterPost();
    emit changed();
    // Called after the commit and outside the try block, so an exception here is not caught by
    // this method and no longer affects the saved row.
    mForm->MastTableAfterPost(saved, inserting);
    return true;
}

// Deletes from the database first and from the model only after the commit, so a failed delete
// leaves the grid as it was. It asks nothing; confirmation and DeleteCheck belong to
// btDeleteClick.
bool TMastTable::remove(int r) {
    if (r < 0 || r >= mRows.size()) return false;
    const TMasterRow row = mRows[r];
    try {
        db::Transaction tx(*pconMain);
        // Lets the form do its related writes before the row itself goes, within the same
        // transaction scope.
        mForm->DeleteWrite(row);
        const QStringList& keys = mForm->policy().keys;
        cpSetOpaLog(mForm,
                    mForm->windowTitle() + cfGetMsg(QStringLiteral("I"), QStringLiteral("00005"),
                                                    row.value(keys.value(0)).toString(), QStringLiteral("削除")));
        db::Query q(*pconMain);
        QString where = QStringLiteral("lib_id = :lib");
        for (int k = 0; k < keys.size(); ++k) where += QStringLiteral(" and %1 = :k%2").arg(keys[k]).arg(k);
        q.setSql(QStringLiteral("delete from %1 where %2").arg(mForm->tableName(), where));
        q.bind(QStringLiteral("lib"), row.value(QStringLiteral("lib_id")).toString());
        for (int k = 0; k < keys.size(); ++k) q.bind(QStringLiteral("k%1").arg(k), row.value(keys[k]).toString());
        q.exec();
        tx.commit();
    } catch (const std::exception& e) {
        pAppException(mForm, e);
        return false;
    }
    beginRemoveRows({}, r, r);
    mRows.remove(r);
    mCounts.remove(r);
    endRemoveRows();
    mForm->MastTableAfterDelete(row);
    emit changed();
    return true;
}

int TMastTable::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(mRows.size()); }
int TMastTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(mForm->columns().size());
}

// The texts of a column depend on its kind: onText and offText are the two captions of a flag,
// while for a date onText is the suffix shown after it. setData passes the same suffix to the
// parser so that it can be stripped again.
QVariant TMastTable::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= mRows.size()) return {};
    const TMasterColumn& c = mForm->columns()[index.column()];
    const TMasterRow& r = mRows[index.row()];
    if (role == Qt::TextAlignmentRole) return int(c.align | Qt::AlignTop);
    if (role == Qt::BackgroundRole) return c.background.isValid() ? QVariant(c.background) : QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    switch (c.kind) {
    case TMasterColKind::Flag:
        return r.value(c.field).toInt() == 1 ? c.onText : c.offText;
    case TMasterColKind::Count:
        return fCommaStr(QString::number(mCounts.value(index.row()).value(c.field)));
    case TMasterColKind::Delete:
        return QStringLiteral("削除");
    case TMasterColKind::Date:
        return cfMasterDateText(r.value(c.field).toDate(), c.onText);
    case TMasterColKind::Note: {
        const QString text = r.value(c.field).toString();
        // Only the display is cut to 255 characters. The editor gets the full text, otherwise
        // editing a long note would lose its end.
        return role == Qt::DisplayRole ? text.left(255) : text;
    }
    default:
        return r.value(c.field).isNull() ? QString() : r.value(c.field).toString();
    }
}

// Turns typed text into a value of the column's type and hands it to setField. Returning false
// leaves the row unchanged.
bool TMastTable::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole) return false;
    const TMasterColumn& c = mForm->columns()[index.column()];
    const QString text = value.toString();
    QVariant v;
    switch (c.kind) {
    case TMasterColKind::Code:
        v = cfMasterCodeText(text, mForm->mintCode_len);
        break;
    case TMasterColKind::Number: {
        bool ok = false;
        const int n = text.trimmed().toInt(&ok);
        // Accepts the signed 16-bit range only: 32767 passes, while 32768 or "12a" brings up the
        // message.
        if (!text.trimmed().isEmpty() && (!ok || n < -32768 || n > 32767)) {
            cfMsgBox(mForm, QStringLiteral("I"), QStringLiteral("00014"), mtInformation, mbOK, QString());
            return false;
        }
        // A blank entry becomes a null that still knows it is a number, so post() can bind it with
        // the right type.
        v = text.trimmed().isEmpty() ? QVariant(QMetaType::fromType<int>()) : QVariant(n);
        break;
    }
    case TMasterColKind::Name:
    case TMasterColKind::Note:
        v = text;
        break;
    case TMasterColKind::Date: {
        QDate d;
        if (!cfMasterParseDate(text.trimmed(), c.onText, d)) {
            cfMsgBox(mForm, QStringLiteral("I"), QStringLiteral("00013"), mtInformation, mbOK, QString());
            return false;
        }
        v = d.isValid() ? QVariant(d) : QVariant(QMetaType::fromType<QDate>());
        break;
    }
    default:
        return false;
    }
    return setField(index.row(), c.field, v);
}

Qt::ItemFlags TMastTable::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Edit mode is enforced here: the grid's edit triggers stay on all the time, and outside edit
    // mode no cell is editable.
    if (index.isValid() && mForm->mEditMode && isEditable(mForm->columns()[index.column()].kind))
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant TMastTable::headerData(int section, Qt::Orientation o, int role) const {
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < mForm->columns().size())
        return mForm->columns()[section].title;
    return QAbstractTableModel::headerData(section, o, role);
}

// ---- the screen ----

TfMasterForm::TfMasterForm(QWidget* owner, const QString& table, const QString& nameField)
    : TfBaseForm(owner), mTable(table), mNameField(nameField) {
    // The base form closes a framed screen on its first activation; frameless is the frame.
    setWindowFlag(Qt::FramelessWindowHint, true);
    resize(1024, 768);
    // The data set is made with the form, before the grid, and is owned by it as a QObject child.
    MastTable = new TMastTable(this);
}

TfMasterForm::~TfMasterForm() {
    // The grid asks the data set for headers while the dialog hides it, after these members are gone.
    delete DBGrid1;
    DBGrid1 = nullptr;
}

// Only stores the texts; buildScreen reads them once, so this has to be called before it.
void TfMasterForm::setInfo(const QString& heading, const QStringList& lines) {
    mHeading = heading;
    mInfo = lines;
}

// Creates the widgets and wires them to the data set. The columns must be set beforehand, since
// their widths are applied here once.
void TfMasterForm::buildScreen() {
    const THeading heading = cfAddScreenHeading(this, mHeading, mHeadingStyle);
    imgBack = heading.back;
    HelpImg = heading.help;

    auto* info = cfPlaced<QTextEdit>(this, "redInfo", QRect(16, 56, 992, 84));
    info->setReadOnly(true);
    info->setFocusPolicy(Qt::NoFocus);
    info->setPlainText(mInfo.join(QLatin1Char('\n')));

    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setGeometry(16, 150, 992, 520);
    // The model must be set before the selection model is connected below, because setModel gives
    // the view a new selection model.
    DBGrid1->setModel(MastTable);
    DBGrid1->setItemDelegate(new TMasterDelegate(
        this, [this](QKeyEvent* k) { pFormKey(k); }, DBGrid1));
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                             QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    DBGrid1->setTabKeyNavigation(true);
    DBGrid1->verticalHeader()->setDefaultSectionSize(20);
    for (int c = 0; c < mColumns.size(); ++c) DBGrid1->setColumnWidth(c, mColumns[c].width);
    DBGrid1->installEventFilter(this);
    connect(DBGrid1, &QTableView::clicked, this, [this](const QModelIndex& i) { DBGrid1CellClick(i); });
    connect(DBGrid1, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
        if (mColumns.value(i.column()).kind == TMasterColKind::Flag) DBGrid1EditButtonClick();
    });
    // Leaving the edited row saves it, as a data grid does.
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex& previous) {
                // Acts only when the cursor really leaves the row in edit; moving between its
                // cells posts nothing. mPosting keeps the handler from entering itself when post()
                // or setCurrentIndex moves the cursor again.
                if (mPosting || MastTable->state() == TMastTable::dsBrowse || previous.row() != MastTable->editRow() ||
                    current.row() == previous.row())
                    return;
                mPosting = true;
                // A refused row that stays in edit keeps the cursor.
                if (!MastTable->post() && mPolicy.keepRefused && MastTable->state() != TMastTable::dsBrowse)
                    DBGrid1->setCurrentIndex(previous);
                mPosting = false;
            });

    lblRecordCount =
        cfPlacedLabel(this, "lblRecordCount", QStringLiteral("(件数が表示されます)"), QRect(16, 676, 200, 24));
    // Connected before FormCreate opens the data set, so the first load already fills in the
    // count.
    connect(MastTable, &TMastTable::changed, this,
            [this] { lblRecordCount->setText(fCommaStr(QString::number(MastTable->count()))); });

    mButtons = cfPlaced<QWidget>(this, "pnlButtons", QRect(220, 676, 788, 40));
    btModeChange = cfPlacedButton(mButtons, "btModeChange", QStringLiteral("編 集"), QRect(0, 2, 124, 34));
    btModeChange->hide();
    btAppend = cfPlacedButton(mButtons, "btAppend", QStringLiteral("追 加[F6]"), QRect(388, 2, 124, 34));
    btPost = cfPlacedButton(mButtons, "btPost", QStringLiteral("保 存[F8]"), QRect(520, 2, 124, 34));
    btCancel = cfPlacedButton(mButtons, "btCancel", QStringLiteral("キャンセル"), QRect(652, 2, 124, 34));
    btDelete = cfPlacedButton(mButtons, "btDelete", QStringLiteral("削 除[F7]"), QRect(256, 2, 124, 34));
    btDelete->hide();
    connect(btModeChange, &QPushButton::clicked, this, [this] { btModeChangeClick(); });
    connect(btAppend, &QPushButton::clicked, this, [this] { btAppendClick(); });
    connect(btPost, &QPushButton::clicked, this, [this] { btPostClick(); });
    connect(btCancel, &QPushButton::clicked, this, [this] { btCancelClick(); });
    connect(btDelete, &QPushButton::clicked, this, [this] { btDeleteClick(); });
    // The data set's signals alone switch the buttons between editing and idle, whichever way the
    // edit began or ended.
    connect(MastTable, &TMastTable::afterEdit, this, [this] { cpSetEditButtons(this, true); });
    connect(MastTable, &TMastTable::afterPost, this, [this] { cpSetEditButtons(this, false); });
    connect(MastTable, &TMastTable::afterCancel, this, [this] { cpSetEditButtons(this, false); });
    btAppend->setEnabled(false);
    btPost->setEnabled(false);
    btCancel->setEnabled(false);
}

void TfMasterForm::FormCreate() {
    TfBaseForm::FormCreate();
    // Text that is no number gives 0, which means no fixed length: codes are then neither padded
    // nor limited in the editor.
    mintCode_len = cfGetCodeLen(mTable).toInt();
    MastTable->open();
    mEditMode = false;
    btAppend->setEnabled(false);
    btPost->setEnabled(false);
    btCancel->setEnabled(false);
    // Arms the one-time part of FormActivate.
    pblnInitialize = true;
}

// Does its work only on the first activation after FormCreate; later ones return at once, so
// coming back from a message box does not switch the mode or move the cursor.
void TfMasterForm::FormActivate() {
    if (!pblnInitialize) return;
    pblnInitialize = false;
    TfBaseForm::FormActivate();
    // The button still shows its initial caption, so this call turns edit mode on.
    btModeChangeClick();
    DBGrid1->setFocus();
    if (MastTable->count() > 0) DBGrid1->setCurrentIndex(MastTable->index(0, 0));
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, mSpoken);
}

void TfMasterForm::FormClose() {
    TfBaseForm::FormClose();
    MastTable->close();
    cpVoiceCancel2();
    cpVoiceGo2(QStringLiteral("00010"), 0, false, mMenu);
}

// Switches between viewing and editing. An unsaved row has to be settled first: yes posts it, no
// cancels it, and anything else, or a failed post, leaves the mode as it is.
void TfMasterForm::btModeChangeClick() {
    commitEditor();
    if (MastTable->state() != TMastTable::dsBrowse) {
        QApplication::beep();
        switch (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00001"), mtInformation, mbYesNoCancel, QString())) {
        case mrYes:
            if (!MastTable->post()) return;
            break;
        case mrNo:
            MastTable->cancel();
            break;
        default:
            DBGrid1->setFocus();
            return;
        }
    }
    // The caption itself records the current mode. Its text here, in buildScreen and in the else
    // branch must stay identical, or the switch stops working in one direction.
    if (btModeChange->text() == QStringLiteral("編 集")) {
        mEditMode = true;
        btAppend->setEnabled(true);
        btPost->setEnabled(false);
        btCancel->setEnabled(false);
        btModeChange->setText(QStringLiteral("編集解除"));
        btModeChange->setStyleSheet(QStringLiteral("color: green;"));
        // Single cells are selected while editing, whole rows while viewing.
        DBGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    } else {
        mEditMode = false;
        btAppend->setEnabled(false);
        btPost->setEnabled(false);
        btCancel->setEnabled(false);
        btModeChange->setText(QStringLiteral("編 集"));
        btModeChange->setStyleSheet(QString());
        DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    }
}

// Fills a new row with the next code, a valid flag of 1 and an empty name. Returning false would
// make append() add nothing.
bool TfMasterForm::MastTableNewRecord(TMasterRow& row) {
    auto q = cfMkQuery(false);
    q->setSql(QStringLiteral("select max(id) as id from %1 where lib_id = :lib").arg(mTable));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    const QString greatest = q->eof() ? QString() : q->str(QStringLiteral("id"));
    row.insert(QStringLiteral("lib_id"), pstrLibCode);
    row.insert(QStringLiteral("id"), cfMasterNewCode(greatest, mintCode_len));
    // The null name is left out of the insert if the user never fills it in.
    row.insert(mNameField, QVariant(QMetaType::fromType<QString>()));
    row.insert(QStringLiteral("valid_flg"), 1);
    mstrEditID = row.value(QStringLiteral("id")).toString();
    mintValidFlg = 1;
    return true;
}

// Called before the first change is stored, so mstrEditID and mintValidFlg hold the key and flag
// from before the edit.
void TfMasterForm::MastTableBeforeEdit(const TMasterRow& row) {
    mstrEditID = row.value(mPolicy.keys.value(0)).toString();
    mintValidFlg = row.value(QStringLiteral("valid_flg")).toInt();
}

// The default accepts every row. A false result makes post() refuse the row before anything is
// written.
bool TfMasterForm::MastTableBeforePost(TMasterRow&, bool) { return true; }

void TfMasterForm::MastTableAfterPost(const TMasterRow& row, bool) {
    cpSetOpaLog(this,
                windowTitle() + cfGetMsg(QStringLiteral("I"), QStringLiteral("00005"),
                                         row.value(QStringLiteral("id")).toString(), QStringLiteral("追加・修正")));
}

// The default allows every delete. A false result makes btDeleteClick cancel the pending edit and
// stop.
bool TfMasterForm::DeleteCheck(const TMasterRow&) { return true; }

void TfMasterForm::refuse(const QString& code, int count, const QString& action) {
    cfMsgBox(this, QStringLiteral("I"), code, mtInformation, mbOK, QString(), QString::number(count), action);
}

// Returns true when the action was refused, with the message already shown. The cfCntUserInvalid
// count is looked at only if cfCntUser finds nobody, so at most one message appears.
bool TfMasterForm::refuseWhileUsersCarry(const QString& column, const QString& code, const QString& action) {
    if (const int e = cfCntUser(pstrLibCode, column, code); e > 0) {
        refuse(QStringLiteral("00006"), e, action);
        return true;
    }
    if (const int o = cfCntUserInvalid(pstrLibCode, column, code); o > 0) {
        refuse(QStringLiteral("00007"), o, action);
        return true;
    }
    return false;
}

void TfMasterForm::btAppendClick() {
    commitEditor();
    if (!MastTable->append()) return;
    const int r = MastTable->count() - 1;
    DBGrid1->setFocus();
    // Keeps the row change handler out while the cursor is placed on the new row.
    mPosting = true;
    DBGrid1->setCurrentIndex(MastTable->index(r, 0));
    mPosting = false;
}

void TfMasterForm::btPostClick() {
    commitEditor();
    MastTable->post();
}

void TfMasterForm::btCancelClick() {
    // The open cell is committed first so that text typed but not yet stored counts as an edit;
    // otherwise the state could still be browse and the typed text would stay in the cell.
    commitEditor();
    if (MastTable->state() == TMastTable::dsBrowse) return;
    if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00003"), mtInformation, mbYesNo, QStringLiteral("mbNo")) !=
        mrYes)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    MastTable->cancel();
    QApplication::restoreOverrideCursor();
}

void TfMasterForm::btDeleteClick() {
    if (!canDelete()) return;
    const int r = DBGrid1->currentIndex().row();
    if (r < 0 || r >= MastTable->count()) return;
    // A copy, since cancelling or removing below changes the list the row lives in.
    const TMasterRow row = MastTable->row(r);
    if (!DeleteCheck(row)) {
        MastTable->cancel();
        return;
    }
    if (MastTable->count() < 1) return;
    if (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00002"), mtInformation, mbYesNo, QStringLiteral("mbNo")) !=
        mrYes)
        return;
    MastTable->remove(r);
}

void TfMasterForm::DBGrid1CellClick(const QModelIndex& index) {
    if (!mEditMode || !index.isValid() || MastTable->count() < 1) return;
    // Goes through the button instead of calling the slot, so a disabled button also blocks the
    // delete cell. It works although the button is hidden.
    if (mColumns.value(index.column()).kind == TMasterColKind::Delete) btDelete->click();
}

void TfMasterForm::DBGrid1EditButtonClick() {
    if (!mEditMode) return;
    const QModelIndex cur = DBGrid1->currentIndex();
    if (!cur.isValid()) return;
    const TMasterColumn& c = mColumns[cur.column()];
    if (c.kind != TMasterColKind::Flag) return;
    const int now = MastTable->row(cur.row()).value(c.field).toInt();
    // Any value other than 1 turns into 1. The change goes through setField, so it opens an edit
    // and is written only when the row is posted.
    MastTable->setField(cur.row(), c.field, now == 1 ? 0 : 1);
    DBGrid1->viewport()->update();
}

// An open cell editor holds the typed value until it is committed.
void TfMasterForm::commitEditor() {
    // There is no grid before buildScreen has run.
    if (!DBGrid1) return;
    const QModelIndex cur = DBGrid1->currentIndex();
    if (QWidget* editor = DBGrid1->indexWidget(cur)) {
        // Closing the editor does not store its text, so it is written first. If setData refuses
        // the text, the editor closes all the same and the cell keeps its old value.
        DBGrid1->itemDelegate()->setModelData(editor, MastTable, cur);
        DBGrid1->closePersistentEditor(cur);
        DBGrid1->setFocus();
    }
}

// Goes right, then to the first cell of the next row: with 5 columns, column 4 of row 2 leads to
// column 0 of row 3. On the very last cell the cursor stays. Changing rows this way also posts the
// row that was in edit.
void TfMasterForm::moveToNextColumn() {
    commitEditor();
    const QModelIndex cur = DBGrid1->currentIndex();
    if (!cur.isValid()) return;
    if (cur.column() + 1 < mColumns.size())
        DBGrid1->setCurrentIndex(MastTable->index(cur.row(), cur.column() + 1));
    else if (cur.row() + 1 < MastTable->count())
        DBGrid1->setCurrentIndex(MastTable->index(cur.row() + 1, 0));
    DBGrid1->setFocus();
}

// Returns true if the screen may close. Choosing to save counts as consent only if the post
// succeeds, so a refused or failed row keeps the screen open.
bool TfMasterForm::FormCloseQuery() {
    commitEditor();
    if (MastTable->state() == TMastTable::dsBrowse) return true;
    raise();
    activateWindow();
    QApplication::beep();
    switch (cfMsgBox(this, QStringLiteral("I"), QStringLiteral("00001"), mtInformation, mbYesNoCancel, QString())) {
    case mrYes:
        return MastTable->post();
    case mrNo:
        MastTable->cancel();
        return true;
    default:
        return false;
    }
}

// Accepting and rejecting a dialog both end here, so the check for unsaved input covers either way
// out.
void TfMasterForm::done(int r) {
    if (!FormCloseQuery()) return;
    TfBaseForm::done(r);
}

// The event's accepted flag is the result: accepted means the key is used up, ignored means the
// caller may pass it on.
void TfMasterForm::pFormKey(QKeyEvent* e) {
    const int key = e->key();
    // The keypad flag is masked out so that Enter on the numeric keypad counts as an unmodified
    // key.
    const auto mods = e->modifiers() & ~Qt::KeypadModifier;
    // The grid never inserts or deletes rows by its own keys.
    if (key == Qt::Key_Insert || (key == Qt::Key_Delete && mods == Qt::ControlModifier)) {
        e->accept();
        return;
    }
    // Inside the grid, and in its cell editor, Enter acts as Tab.
    QWidget* focus = QApplication::focusWidget();
    if (mPolicy.enterMovesOn && (key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier && focus &&
        (focus == DBGrid1 || DBGrid1->isAncestorOf(focus))) {
        moveToNextColumn();
        e->accept();
        return;
    }
    // cfFMKey returns the key that is left over: 0 means it was handled, Tab asks for a move to
    // the next cell, and anything else is passed on as ignored.
    const int rest = cfFMKey(this, nullptr, key, e->modifiers(), mPolicy.enterMovesOn);
    if (rest == 0)
        e->accept();
    else if (rest == Qt::Key_Tab) {
        moveToNextColumn();
        e->accept();
    } else {
        e->ignore();
    }
}

void TfMasterForm::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    QKeyEvent e(QEvent::KeyPress, key, shift);
    // A new event starts out accepted, so it is cleared first; otherwise each key would look used
    // up.
    e.ignore();
    pFormKey(&e);
    // A zero key tells the caller that nothing is left to handle.
    if (e.isAccepted()) key = 0;
}

bool TfMasterForm::eventFilter(QObject* o, QEvent* e) {
    // Sees only keys sent to the grid itself. While a cell editor is open, its keys go through the
    // delegate's event filter instead.
    if (o == DBGrid1 && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        const auto mods = k->modifiers() & ~Qt::KeypadModifier;
        if (k->key() == Qt::Key_Insert || (k->key() == Qt::Key_Delete && mods == Qt::ControlModifier)) return true;
        const QModelIndex cur = DBGrid1->currentIndex();
        // Space or Ctrl+Enter on a flag cell stands for its ellipsis button.
        if (cur.isValid() && mColumns.value(cur.column()).kind == TMasterColKind::Flag &&
            (k->key() == Qt::Key_Space ||
             (mods == Qt::ControlModifier && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)))) {
            DBGrid1EditButtonClick();
            return true;
        }
        // Moving down past the last row begins a new one, as a data grid does in edit mode.
        if (k->key() == Qt::Key_Down && mods == Qt::NoModifier && mEditMode && mPolicy.newRows && cur.isValid() &&
            cur.row() == MastTable->count() - 1 && MastTable->state() != TMastTable::dsInsert) {
            if (MastTable->append()) {
                mPosting = true;
                DBGrid1->setCurrentIndex(MastTable->index(MastTable->count() - 1, cur.column()));
                mPosting = false;
            }
            // The key is used up even if append() refused, so the cursor stays on the last row. A
            // row still being inserted does not reach this branch, so pressing Down repeatedly
            // does not pile up new rows.
            return true;
        }
    }
    return TfBaseForm::eventFilter(o, e);
}

}  // namespace bokla
