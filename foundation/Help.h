#pragma once
// Manual pages of the screens, marked words in instruction texts, and the keyboard flush.
#include <QColor>
#include <QString>

class QTextEdit;
class QWidget;

namespace bokla {

// The manual page of a form: its name without a leading "f" or "F".
QString cfHelpPageName(const QString& formName);
// The online manual address: the base address ([Help] "ManualBaseUrl" of the settings
// file) + "/v7/manual/" + page + ".pdf".
QString cfHelpOnlineAddress(const QString& page);
// The program folder's "Help/" + page + ".pdf".
QString cfHelpLocalFile(const QString& page);
// True when a GET of the address succeeds, through the proxy of the library's m_network row.
bool cfHelpOnlineReachable(const QString& address);

// Opens the form's manual online, else the local file; never raises.
void cpShowHelp(QWidget* form);

void cpRichEditHighlight(QTextEdit* edit, const QString& phrase, const QColor& color, const QString& part = QString());
void cpRichEditBackColor(QTextEdit* edit, const QString& phrase, const QColor& textColor, const QColor& backColor,
                         const QString& part = QString());
// Throws away pending keystrokes (a scanner's), for at most 10 seconds.
void cpClearKeyBuffer();

}  // namespace bokla
