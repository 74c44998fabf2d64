#pragma once
// Manual pages of the screens, marked words in instruction texts, and the keyboard flush.
#include <QColor>
#include <QString>
#include <functional>

class QTextEdit;
class QUrl;
class QWidget;

namespace bokla {

// The manual page of a form: its name without a leading "f" or "F".
QString cfHelpPageName(const QString& formName);
// The online manual address: the base address ([Help] "ManualBaseUrl" of the settings
// file) + "/v7/manual/" + page + ".pdf"; empty while no base address is set, so the local
// page opens without a network wait.
QString cfHelpOnlineAddress(const QString& page);
// The program folder's "Help/" + page + ".pdf".
QString cfHelpLocalFile(const QString& page);
// True when a GET of the address succeeds, through the proxy of the library's m_network row.
bool cfHelpOnlineReachable(const QString& address);

// Opens the form's manual online (in the desktop's browser), else shows the installed page in
// the program's help window; never raises.
void cpShowHelp(QWidget* form);
// Opens a manual page by its name ("index" for the list of pages), as cpShowHelp does; the
// help window belongs to the window of `from`, else to the window in front.
void cpShowHelpPage(const QString& page, QWidget* from = nullptr);

// The system's default handler for a manual (QDesktopServices by default); tests record the
// documents opened here instead. False when the handler failed.
using TOpenDocumentHook = std::function<bool(const QUrl& url)>;
void setOpenDocumentHook(TOpenDocumentHook hook);
// Opens a document or a web page with the desktop's handler (through the hook above), never
// through a shell; false when the handler failed.
bool cfOpenDocument(const QUrl& url);

void cpRichEditHighlight(QTextEdit* edit, const QString& phrase, const QColor& color, const QString& part = QString());
void cpRichEditBackColor(QTextEdit* edit, const QString& phrase, const QColor& textColor, const QColor& backColor,
                         const QString& part = QString());
// Throws away pending keystrokes (a scanner's), for at most 10 seconds.
void cpClearKeyBuffer();

}  // namespace bokla
