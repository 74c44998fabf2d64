/*
 * Reads the version text embedded in the main program, turns version texts into integers that can
 * be compared, and looks for update cabinets with a higher number. The caption function drives
 * this chain: it asks for a newer cabinet, and that check rates the program and each cabinet name
 * on the same scale. The dialog at the end is separate and shares no state with the version code.
 */
#include "shell/VersionUpWarning.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <stdexcept>

#include "foundation/SettingsFile.h"
#include "shell/Main.h"
#include "shell/StartUpFunc.h"

namespace bokla {

namespace {
// The position is the index callers pass, and cfGetVersionText relies on 3 being FileVersion, so
// keep the order.
const char* const kEntryNames[12] = {"Comments",     "CompanyName",    "FileDescription", "FileVersion",
                                     "InternalName", "LegalCopyright", "LegalTrademarks", "OriginalFilename",
                                     "ProductName",  "ProductVersion", "PrivateBuild",    "SpecialBuild"};
// Two literals, because the B would otherwise be read as another hex digit of the \x7f escape.
const QByteArray kMarker = QByteArrayLiteral("\x7f"
                                             "BoklaVersionInfo\x1e");
}  // namespace

// The name is joined directly, so GetPath() has to end with a separator.
QString cfMainProgramFile() { return GetPath() + QStringLiteral("BoklaDesk"); }

QString cfVersionUpExecFile() { return GetPath() + QStringLiteral("versionupexec.txt"); }

void cfGetVerInfoItem(int index, const QString& file, QString& text) {
    if (index < 0 || index > 11) return;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return;
    const QByteArray data = f.readAll();
    const qsizetype start = data.indexOf(kMarker);
    if (start < 0) return;
    const qsizetype end = data.indexOf('\x1d', start);
    if (end < 0) return;
    const QList<QByteArray> items = data.mid(start + kMarker.size(), end - start - kMarker.size()).split('\x1e');
    // The first item is the translation: language and code page, four hex digits each.
    static const QRegularExpression translation(QStringLiteral("^[0-9A-Fa-f]{8}$"));
    if (items.isEmpty() || !translation.match(QString::fromLatin1(items.first())).hasMatch())
        throw std::runtime_error("情報の取得に失敗しました");
    // The equals sign makes the whole entry name match, not just a beginning of it.
    const QByteArray name = QByteArray(kEntryNames[index]) + '=';
    for (const QByteArray& item : items)
        if (item.startsWith(name)) {
            text = QString::fromUtf8(item.mid(name.size()));
            return;
        }
    // A valid block without this entry empties the text, whereas a missing block leaves it
    // untouched.
    text.clear();
}

void cfGetVersionText(const QString& file, int count, QString& text) {
    text.clear();
    try {
        QString full;
        cfGetVerInfoItem(3, file, full);
        const QStringList parts = full.split(QLatin1Char('.'));
        for (int i = 0; i < parts.size() && i <= count; ++i)
            text += (i > 0 ? QStringLiteral(".") : QString()) + parts.at(i);
    } catch (const std::exception&) {
        // What was built so far stands.
    }
    text = text.trimmed();
}

QStringList cfSplitText(const QString& text, QChar separator) {
    QStringList list;
    if (!text.contains(separator)) return list;
    return text.split(separator);
}

// Works from the last part with weights 1, 100, 10000: "7.1.3" gives 3 + 100 + 70000 = 70103.
// Results compare properly only between versions with equally many parts, each below 100.
int cfVersionToInt(const QString& version) {
    const QStringList parts = cfSplitText(version, QLatin1Char('.'));
    qint64 value = 0;
    qint64 weight = 1;
    for (int i = int(parts.size()) - 1; i >= 0; --i) {
        bool ok = false;
        const int n = parts.at(i).trimmed().toInt(&ok);
        if (!ok) return 0;
        // The weight reaches 100000000 at a fifth part, so longer versions give 0; up to four
        // parts the sum fits in 64 bits.
        if (n < 0 || weight > 1000000) return 0;
        value += n * weight;
        weight *= 100;
    }
    return value > 0x7fffffff ? 0 : int(value);
}

int cfCheckNewCab(const QString& folder, const QString& prefix, QString& path) {
    if (!QDir(folder).exists()) return 0;
    QString programVersion;
    cfGetVersionText(cfMainProgramFile(), 2, programVersion);
    const int program = cfVersionToInt(programVersion);
    QStringList files;
    if (!cfGetFileList(nullptr, files, folder, QStringLiteral("*.cab")) || files.isEmpty()) return 0;
    int newest = 0;
    for (const QString& name : files) {
        // The whole prefix: the version text starts right after it.
        if (!name.startsWith(prefix) || name.size() < prefix.size() + 4) continue;
        // "BoklaV7.1.4.cab" with prefix "BoklaV" leaves "7.1.4", so 70104. The size test above
        // keeps chopped(4) within the text.
        const int v = cfVersionToInt(name.mid(prefix.size()).chopped(4));
        // Names without a usable version give 0 and never set path; of equal versions the first
        // listed stays.
        if (v > newest) {
            newest = v;
            path = QDir(folder).filePath(name);
        }
    }
    // path may be set even when the result is 0. An unreadable program version counts as 0, so a
    // cabinet with any positive number is newer.
    return newest > program ? 1 : 0;
}

void cfGetSystemCaption(QString& caption) {
    caption = P_SYS_NAME;
    QString path;
    // Only a mark: nothing found here is opened or run.
    if (cfMutexFree(QStringLiteral("BoklaVersion")) &&
        cfCheckNewCab(GetPath() + QStringLiteral("BoklaV71"), QStringLiteral("BoklaV"), path) == 1 &&
        cfMutexFree(QStringLiteral("BoklaVersion")))
        caption += QStringLiteral(" ※");
}

TfVersionUpWarning::TfVersionUpWarning(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fVersionUpWarning"));
    setWindowFlag(Qt::FramelessWindowHint, true);
    // The children are placed by hand for this size: 12 + 386 + 12 = 410 across, and the button
    // ends at 196 of 204.
    setFixedSize(410, 204);
    setStyleSheet(QStringLiteral("QDialog { background: white; }"));
    auto* title = new QLabel(QStringLiteral("BoklaVer5及びVer6ユーザー様で、ログインパス\n"
                                            "ワードの値に10,11,12を使われているお客様"),
                             this);
    title->setObjectName(QStringLiteral("lblTitle"));
    title->setGeometry(12, 8, 386, 40);
    title->setStyleSheet(QStringLiteral("font-weight: bold;"));
    auto* message = new QLabel(QStringLiteral("新バージョンでのログインではキーボード完全対応の改善のた\n"
                                              "め10,11,12の使用を取りやめ、0から9の入力に限定いたしまし\n"
                                              "た。\n"
                                              "今までパスワードに10,11,12を使用の場合はそれぞれ0、1、2\n"
                                              "に値を置き換えさせて頂きま したので読み替えて運用なさって\n"
                                              "下さい。"),
                               this);
    message->setObjectName(QStringLiteral("lblMessage"));
    message->setGeometry(12, 52, 386, 110);
    for (QLabel* l : {title, message}) l->setTextInteractionFlags(Qt::NoTextInteraction);
    auto* ok = new QPushButton(QStringLiteral("確認"), this);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setGeometry(165, 168, 80, 28);
    // Without a frame there is no close box, so this button is the visible way out; Escape still
    // rejects, as in any QDialog.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace bokla
