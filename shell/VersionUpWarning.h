#pragma once
// Program versions, waiting update cabinets, the system caption's update mark and the
// notice shown once after a data conversion.
#include <QDialog>
#include <QString>
#include <QStringList>

namespace bokla {

// The version resource of a program file: on this platform a block that the program
// carries in its read-only data (BOKLA_VERSION_RESOURCE), found by its marker.
#define BOKLA_VERSION_RESOURCE(fileVersion)                                                                            \
    [[gnu::used]] static const char kBoklaVersionResource[] = "\x7f"                                                   \
                                                              "BoklaVersionInfo\x1e"                                   \
                                                              "041104B0\x1e"                                           \
                                                              "CompanyName=Bokla\x1e"                                  \
                                                              "FileDescription=Bokla\x1e"                              \
                                                              "FileVersion=" fileVersion "\x1e"                        \
                                                              "ProductName=Bokla\x1e"                                  \
                                                              "ProductVersion=" fileVersion "\x1d"

// The file whose version counts: the main program in the program folder.
QString cfMainProgramFile();
// Entry index (0 "Comments" .. 11, 3 "FileVersion") of the file's version resource; the
// text is left as it is when the file has none. A block without translation throws.
void cfGetVerInfoItem(int index, const QString& file, QString& text);
// The first count + 1 dot-separated parts of the file's FileVersion, trimmed.
void cfGetVersionText(const QString& file, int count, QString& text);
// Pieces between the separators; a text without the separator gives none.
QStringList cfSplitText(const QString& text, QChar separator);
// a.b.c as a x 10000 + b x 100 + c; 0 without a dot or with a part that is not a number.
int cfVersionToInt(const QString& version);
// 1 when the folder holds a cabinet prefix + version + ".cab" newer than the program;
// path names the newest cabinet found.
int cfCheckNewCab(const QString& folder, const QString& prefix, QString& path);
// P_SYS_NAME, with " ※" while a newer cabinet waits and the version-up tool is not running.
void cfGetSystemCaption(QString& caption);
// The marker file a data conversion leaves in the program folder.
QString cfVersionUpExecFile();

class TfVersionUpWarning : public QDialog {
    Q_OBJECT
public:
    explicit TfVersionUpWarning(QWidget* parent = nullptr);
};

}  // namespace bokla
