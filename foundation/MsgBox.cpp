/*
 * Turns a message code or an exception into text for the user and brings back the answer as an mr
 * value. A coded call screens its reason, looks the text up in message_mst and goes on to
 * cfMsgBox2, which picks the owner window and hands a MsgBoxCall to showBox. There the answer
 * comes from the hook, from a fixed choice when there is no display, or from a QMessageBox, in
 * that order. An exception is logged first and then takes the same path through cpErrorBox. The
 * module's own state is gHook; pconMain and fWaitMes are shared with the rest of the program.
 */
#include "foundation/MsgBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

#include "foundation/Logs.h"
#include "foundation/NoDisplay.h"
#include "foundation/Queries.h"
#include "foundation/db/DbError.h"
#include "foundation/WaitMes.h"

namespace bokla {

namespace {
// Empty means real boxes. It is asked before the display check, so a hook also answers in a
// program without a window.
MsgBoxHook gHook;

// One row ties a button flag to its caption and its mr result. The name is what defaultButton is
// compared with, ignoring case, and it becomes the button's object name.
struct ButtonDef {
    TMsgDlgBtn flag;
    const char* name;
    const char* caption;
    int result;
    QMessageBox::ButtonRole role;
};
// In the platform dialog's order.
const ButtonDef kButtons[] = {
    {mbYes, "Yes", "はい(&Y)", mrYes, QMessageBox::YesRole},
    {mbNo, "No", "いいえ(&N)", mrNo, QMessageBox::NoRole},
    {mbOK, "OK", "OK", mrOk, QMessageBox::AcceptRole},
    {mbCancel, "Cancel", "キャンセル", mrCancel, QMessageBox::RejectRole},
    {mbAbort, "Abort", "中止(&A)", mrAbort, QMessageBox::DestructiveRole},
    {mbRetry, "Retry", "再試行(&R)", mrRetry, QMessageBox::ActionRole},
    {mbIgnore, "Ignore", "無視(&I)", mrIgnore, QMessageBox::ActionRole},
};

QString captionFor(TMsgDlgType t) {
    switch (t) {
    case mtWarning:
        return QStringLiteral("警告");
    case mtError:
        return QStringLiteral("エラー");
    case mtInformation:
        return QStringLiteral("情報");
    case mtConfirmation:
        return QStringLiteral("確認");
    // mtCustom has no caption of its own and takes the application's name.
    default:
        return QCoreApplication::applicationName();
    }
}

QMessageBox::Icon iconFor(TMsgDlgType t) {
    switch (t) {
    case mtWarning:
        return QMessageBox::Warning;
    case mtError:
        return QMessageBox::Critical;
    case mtInformation:
        return QMessageBox::Information;
    case mtConfirmation:
        return QMessageBox::Question;
    default:
        return QMessageBox::NoIcon;
    }
}

int showBox(const MsgBoxCall& call) {
    if (gHook) return gHook(call);
    // No display: the text goes to the error log, and the box is answered with its named
    // default button, else as Escape would (Cancel, No), else OK.
    if (cfNoDisplay()) {
        cpSetSysErrLog2(nullptr, QStringLiteral("no display for the message: ") + call.text);
        // With no named default, mbYesNoCancel gives mrCancel, mbYesNo gives mrNo and mbOK gives
        // mrOk.
        int escape = mrNone, first = mrNone;
        for (const ButtonDef& d : kButtons) {
            if (!(call.buttons & d.flag)) continue;
            if (!call.defaultButton.isEmpty() &&
                call.defaultButton.compare(QLatin1String(d.name), Qt::CaseInsensitive) == 0)
                return d.result;
            if (first == mrNone) first = d.result;
            if (d.flag == mbCancel || (!(call.buttons & mbCancel) && d.flag == mbNo)) escape = d.result;
        }
        // Without Cancel or No the first requested button in table order answers, so Abort with
        // Retry gives mrAbort. An empty button set gives mrNone.
        return escape != mrNone ? escape : first;
    }
    QMessageBox box(call.owner);
    box.setIcon(iconFor(call.type));
    box.setWindowTitle(captionFor(call.type));
    box.setText(call.text);
    if (call.stayOnTop) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    QAbstractButton* platformDefault = nullptr;
    QAbstractButton* named = nullptr;
    for (const ButtonDef& d : kButtons) {
        if (!(call.buttons & d.flag)) continue;
        QPushButton* b = box.addButton(QString::fromUtf8(d.caption), d.role);
        b->setObjectName(QString::fromLatin1(d.name));
        // exec() returns no usable code for buttons added by caption, so each button carries its
        // mr value, which is read back from the clicked one.
        b->setProperty("modalResult", d.result);
        // OK wins over Yes whatever the table order, because it overwrites an earlier choice. With
        // neither, no default is set here.
        if (d.flag == mbOK || (!platformDefault && d.flag == mbYes)) platformDefault = b;
        if (!call.defaultButton.isEmpty() &&
            call.defaultButton.compare(QLatin1String(d.name), Qt::CaseInsensitive) == 0)
            named = b;
        // No serves as the escape button only when Cancel was not requested, the same rule as
        // without a display.
        if (d.flag == mbCancel || (!(call.buttons & mbCancel) && d.flag == mbNo)) box.setEscapeButton(b);
    }
    if (platformDefault) box.setDefaultButton(static_cast<QPushButton*>(platformDefault));
    // Runs after the platform default so that the caller's named button replaces it. A name that
    // matches no requested button leaves the platform default in force.
    if (named) {
        box.setDefaultButton(static_cast<QPushButton*>(named));
        named->setFocus();
    }
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    // The box was closed without a button being recorded.
    if (!clicked) return call.buttons & mbCancel ? mrCancel : mrNone;
    return clicked->property("modalResult").toInt();
}
}  // namespace

void setMsgBoxHook(MsgBoxHook hook) { gHook = std::move(hook); }

// An unknown code gives an empty text, not an error. Parameters left out are empty, so their
// placeholders vanish from the text. Except for E/"00000", a missing main connection throws
// DbError.
QString cfGetMsg(const QString& kind, const QString& code, const QString& p1, const QString& p2, const QString& p3) {
    // Must be shown when the database cannot be reached.
    if (kind == QLatin1String("E") && code == QLatin1String("00000"))
        return QStringLiteral("サーバーへ接続できません。");
    if (!pconMain) throw db::DbError(QStringLiteral("08003"), QStringLiteral("no main connection"));
    db::Query q(*pconMain);
    q.setSql(QStringLiteral("select msg_text from message_mst where msg_syu = :msg_syu and msg_cd = :msg_cd ;"));
    q.bind(QStringLiteral("msg_syu"), kind);
    q.bind(QStringLiteral("msg_cd"), code);
    q.open();
    if (q.eof()) return QString();
    QString text = q.str(QStringLiteral("msg_text"));
    text.replace(QLatin1String("%1"), p1);
    text.replace(QLatin1String("%2"), p2);
    text.replace(QLatin1String("%3"), p3);
    return text;
}

bool cfIsDeveloperText(const QString& text) {
    // Two English words in a row ("ERROR: relation", "without a"), a C++ name, an SQL state
    // label or an absolute path: none of them is written for a librarian.
    static const QRegularExpression developer(QStringLiteral(
        "[A-Za-z]{2,}[ ,:;()\\[\\]'\"]+[a-z]{2,}|[A-Za-z_]::[A-Za-z_]|SQLSTATE|(^|[\\s:=(「『'\"])(/[^\\s/]+){2,}|[A-Za-z]:\\\\"));
    // The second word must start in lower case, so "Windows Update" passes as a product name
    // would. A path needs two parts after a blank or an opening mark, so the slashes of 2024/05/01
    // do not count as one.
    return developer.match(text).hasMatch();
}

// Each branch may leave the text empty, when the table is out of reach or lacks the code. The
// general message E/"00091" is then tried, and after it the fixed sentence, so the result is not
// empty for these cases.
QString cfErrorMessage(const std::exception& error) {
    auto table = [](const QString& kind, const QString& code, const QString& p1 = QString()) {
        try {
            return cfGetMsg(kind, code, p1);
        } catch (const std::exception&) {
            return QString();  // the table out of reach: the fixed text below
        }
    };
    QString text;
    if (const auto* user = dynamic_cast<const TUserError*>(&error)) {
        text = table(user->kind, user->code, user->p1);
    } else if (const auto* db = dynamic_cast<const db::DbError*>(&error)) {
        // Answered first and without the table, since the lookup would need the lost connection.
        if (db->isConnectionError()) return cfGetMsg(QStringLiteral("E"), QStringLiteral("00000"));
        text = db->isDuplicateKey() ? table(QStringLiteral("I"), QStringLiteral("00179"))
                                    : table(QStringLiteral("E"), QStringLiteral("00090"));
    } else {
        // The program's own reasons are Japanese; anything with a Latin letter came from a
        // library or the system.
        text = QString::fromUtf8(error.what());
        // One ASCII letter is enough to drop the whole text: "unknown era" becomes the general
        // message.
        for (const QChar c : text)
            if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) {
                text.clear();
                break;
            }
    }
    if (text.isEmpty()) text = table(QStringLiteral("E"), QStringLiteral("00091"));
    return text.isEmpty() ? QStringLiteral("アプリケーションエラーが発生しました。詳しい内容はエラー記録に残しました。")
                          : text;
}

void cpErrorBox(QWidget* parent, const std::exception& error) {
    // Logged before the box opens, because the box shows only the reduced text and the original
    // reason would be lost.
    cpSetSysErrLog(parent, error);
    cfMsgBox(parent, QStringLiteral("E"), QStringLiteral("00001"), mtError, mbOK, QString(), cfErrorMessage(error));
}

namespace {
// E/"00001" shows its text as given: a reason meant for the log that a caller put there is
// logged and replaced by the table's general message.
QString shownReason(const QString& kind, const QString& code, const QString& p1) {
    // Other codes, and reasons fit for a librarian, pass through unchanged.
    if (kind != QLatin1String("E") || code != QLatin1String("00001") || !cfIsDeveloperText(p1)) return p1;
    cpSetSysErrLog2(nullptr, p1);
    // Wrapped as a plain runtime_error, the reason reaches the last branch of cfErrorMessage,
    // where its Latin letters make it give way to the general message.
    return cfErrorMessage(std::runtime_error(p1.toStdString()));
}
}  // namespace

int cfMsgBox(QWidget* parent, const QString& kind, const QString& code, TMsgDlgType type, TMsgDlgButtons buttons,
             const QString& defaultButton, const QString& p1, const QString& p2, const QString& p3) {
    return cfMsgBox2(parent, cfGetMsg(kind, code, shownReason(kind, code, p1), p2, p3), kind, code, type, buttons,
                     defaultButton);
}

int cfMsgBox(const QString& kind, const QString& code, TMsgDlgType type, TMsgDlgButtons buttons,
             const QString& defaultButton, const QString& p1, const QString& p2, const QString& p3) {
    return cfMsgBox2(cfGetMsg(kind, code, shownReason(kind, code, p1), p2, p3), kind, code, type, buttons,
                     defaultButton);
}

int cfMsgBox2(QWidget* parent, const QString& text, const QString& kind, const QString& code, TMsgDlgType type,
              TMsgDlgButtons buttons, const QString& defaultButton) {
    // Filled by position, so the order must follow the fields of MsgBoxCall.
    MsgBoxCall call{text, kind, code, type, buttons, defaultButton, nullptr, false};
    // A visible wait window comes before the parent, so the box stays above it. A hidden parent is
    // not used, and the box then has no owner.
    if (fWaitMes && fWaitMes->isVisible())
        call.owner = fWaitMes;
    else if (parent && parent->isVisible())
        call.owner = parent;
    return showBox(call);
}

int cfMsgBox2(const QString& text, const QString& kind, const QString& code, TMsgDlgType type, TMsgDlgButtons buttons,
              const QString& defaultButton) {
    // With no owner to stay above, the box is kept on top by its window flag.
    MsgBoxCall call{text, kind, code, type, buttons, defaultButton, nullptr, true};
    return showBox(call);
}

}  // namespace bokla
