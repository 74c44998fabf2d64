/*
 * Finds the program's folders, reads and changes one ini file, and appends lines to text files.
 * The folder functions build on GetPath, which works out the root anew at each call, so nothing is
 * cached. cfIni_WR likewise loads the ini file on each call with a valid mode, so a change has to
 * be saved before a later call can see it.
 */
#include "foundation/SettingsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <stdexcept>

#include "foundation/IniFile.h"
#include "foundation/MsgBox.h"

namespace bokla {

QString cfIni_WR(const QString& section, const QString& key, const QString& value, int mode) {
    if (mode < 1 || mode > 4) return QString();
    IniFile ini(GetPath() + QStringLiteral("BOKLALogin.ini"));
    const bool exists = ini.load();
    switch (mode) {
    case 1:
        return ini.value(section, key, value);
    case 2:
        if (!ini.setValue(section, key, value))
            throw TUserError(
                QStringLiteral("I"), QStringLiteral("91307"),
                ("settings file: a key or value with a line break refused: [" + section + "] " + key).toStdString());
        ini.save();
        return value;
    case 3:
        // Saves only when load() and removeKey() both returned true; otherwise nothing is written.
        if (exists && ini.removeKey(section, key)) ini.save();
        return value;
    default:
        if (exists && ini.removeSection(section)) ini.save();
        return value;
    }
}

QString GetPath() {
    QString p = qEnvironmentVariable("BOKLA_HOME");
    // applicationDirPath() needs an application object, so a call made before one exists falls
    // back to the current directory.
    if (p.isEmpty()) p = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    p = QDir::fromNativeSeparators(p);
    if (!p.endsWith(QLatin1Char('/'))) p += QLatin1Char('/');
    return p;
}

QString cfGetXlsPath() { return GetPath() + QStringLiteral("Data/Xls/"); }
QString cfGetSoundPath() { return GetPath() + QStringLiteral("Sound/"); }

QString cfGetUserDataPath() {
    const QString p = GetPath() + QStringLiteral("UserData/");
    QDir().mkpath(p);
    return p;
}

// The number is not padded: set 3 gives Data/Image003/ and set 12 gives Data/Image0012/.
QString cfGetImagePath(int set) {
    return GetPath() + QStringLiteral("Data/Image00") + QString::number(set) + QLatin1Char('/');
}

void cpAppendTextFile(const QString& fileName, const QStringList& lines, bool systemCodePage) {
    QString text;
    QFile in(fileName);
    if (in.exists()) {
        if (!in.open(QIODevice::ReadOnly))
            throw std::runtime_error(("cannot read " + fileName + ": " + in.errorString()).toStdString());
        const QByteArray raw = in.readAll();
        in.close();
        // A byte-order mark outranks systemCodePage for reading, while the flag alone picks the
        // encoding written: a marked file appended to with the flag set is converted to the system
        // code page.
        if (raw.startsWith("\xEF\xBB\xBF")) {
            text = QString::fromUtf8(raw.mid(3));
        } else if (systemCodePage) {
            QStringDecoder dec("windows-31j");
            text = dec.isValid() ? QString(dec(raw)) : QString::fromLocal8Bit(raw);
        } else {
            text = QString::fromUtf8(raw);
        }
    }
    // Closes an unfinished last line so that the first new line does not join it; an empty or
    // missing file gets no blank line first.
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n'))) text += QStringLiteral("\r\n");
    for (const QString& l : lines) text += l + QStringLiteral("\r\n");
    QByteArray out;
    if (systemCodePage) {
        QStringEncoder enc("windows-31j");
        out = enc.isValid() ? QByteArray(enc(text)) : text.toLocal8Bit();
    } else {
        out = QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    }
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(out) != out.size())
        throw std::runtime_error(("cannot write " + fileName + ": " + f.errorString()).toStdString());
}

// Not a Windows system: no version the callers know.
QString cfGetOSVersion() { return QString(); }

}  // namespace bokla
