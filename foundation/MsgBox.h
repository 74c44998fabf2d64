#pragma once
// Coded messages from message_mst and the message boxes that show them.
#include <QString>
#include <functional>
#include <stdexcept>

class QWidget;

namespace bokla {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn : unsigned {
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6,
};
using TMsgDlgButtons = unsigned;
constexpr TMsgDlgButtons mbYesNo = mbYes | mbNo;
constexpr TMsgDlgButtons mbYesNoCancel = mbYes | mbNo | mbCancel;
constexpr TMsgDlgButtons mbOKCancel = mbOK | mbCancel;

constexpr int mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7;

QString cfGetMsg(const QString& kind, const QString& code, const QString& p1 = QString(), const QString& p2 = QString(),
                 const QString& p3 = QString());

int cfMsgBox(QWidget* parent, const QString& kind, const QString& code, TMsgDlgType type, TMsgDlgButtons buttons,
             const QString& defaultButton, const QString& p1 = QString(), const QString& p2 = QString(),
             const QString& p3 = QString());
// Without a parent: a stay-on-top window.
int cfMsgBox(const QString& kind, const QString& code, TMsgDlgType type, TMsgDlgButtons buttons,
             const QString& defaultButton, const QString& p1 = QString(), const QString& p2 = QString(),
             const QString& p3 = QString());
int cfMsgBox2(QWidget* parent, const QString& text, const QString& kind, const QString& code, TMsgDlgType type,
              TMsgDlgButtons buttons, const QString& defaultButton);
int cfMsgBox2(const QString& text, const QString& kind, const QString& code, TMsgDlgType type, TMsgDlgButtons buttons,
              const QString& defaultButton);

// A failure the user is told of by a message of the table; what() is the reason for the
// error log, in English.
class TUserError : public std::runtime_error {
public:
    TUserError(const QString& kind, const QString& code, const std::string& reason, const QString& p1 = QString())
        : std::runtime_error(reason), kind(kind), code(code), p1(p1) {}
    QString kind, code, p1;
};

// What a box says of an error: a TUserError's message; for a database error the table's
// message of its kind (lost connection, duplicate key, any other); the program's own
// reason when it is Japanese; else the table's general one. Never a driver's or system's
// English text, a path or an SQL state.
QString cfErrorMessage(const std::exception& error);
// A text written for the error log rather than for a librarian: a driver's or system's
// English sentence, an SQL state, a file path.
bool cfIsDeveloperText(const QString& text);
// The error written to the error log and shown as E/"00001" with cfErrorMessage.
void cpErrorBox(QWidget* parent, const std::exception& error);

// The one seam for tests: when set, boxes are not shown; the hook answers.
struct MsgBoxCall {
    QString text;
    QString kind;
    QString code;
    TMsgDlgType type = mtInformation;
    TMsgDlgButtons buttons = mbOK;
    QString defaultButton;
    QWidget* owner = nullptr;  // the window the box stays above
    bool stayOnTop = false;
};
using MsgBoxHook = std::function<int(const MsgBoxCall&)>;
void setMsgBoxHook(MsgBoxHook hook);

}  // namespace bokla
