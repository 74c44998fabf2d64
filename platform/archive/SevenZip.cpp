#include "platform/archive/SevenZip.h"

#include <QProcess>

#include "foundation/Func.h"
#include "platform/archive/Zip.h"

namespace bokla::archive {

namespace {
SevenZipResult runRaw(const QStringList& args, const QString& password, bool withPassword, const QString& workDir) {
    SevenZipResult r;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!workDir.isEmpty()) p.setWorkingDirectory(workDir);
    p.start(sevenZipProgram(), args);
    if (!p.waitForStarted(-1)) {
        r.message = QStringLiteral("7zz cannot be started");
        return r;
    }
    r.started = true;
    // Answers the password prompt, if any; an unencrypted archive never reads it.
    if (withPassword) p.write(password.toUtf8() + '\n');
    p.closeWriteChannel();
    p.waitForFinished(-1);
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.message = QString::fromLocal8Bit(p.readAll());
    if (r.message.contains(QLatin1String("Wrong password"), Qt::CaseInsensitive))
        r.message += QStringLiteral("\nPassword Error");
    return r;
}

// The archive-type switches ("-t7z"): the listing must open the archive as the extraction
// will, or a self-extracting program lists as its program sections.
QStringList typeSwitches(const QStringList& args) {
    QStringList out;
    for (int i = 1; i < args.size() && args.at(i) != QLatin1String("--"); ++i)
        if (args.at(i).startsWith(QLatin1String("-t"))) out << args.at(i);
    return out;
}

// The archive named after the command and its switches.
QString archiveArgument(const QStringList& args) {
    const int names = int(args.indexOf(QStringLiteral("--")));
    if (names > 0) return names + 1 < args.size() ? args.at(names + 1) : QString();
    for (int i = 1; i < args.size(); ++i)
        if (!args.at(i).startsWith(QLatin1Char('-'))) return args.at(i);
    return QString();
}
}  // namespace

QString sevenZipProgram() {
    return cfIni_WR(QStringLiteral("Archive"), QStringLiteral("SevenZip"), QStringLiteral("7zz"), 1);
}

SevenZipResult runSevenZip(const QStringList& argsIn, const QString& password, const QString& workDir) {
    QStringList args = argsIn;
    const QString cmd = args.isEmpty() ? QString() : args.first().toLower();
    const bool hasPassword = !password.isEmpty();
    if (cmd == QLatin1String("a") && hasPassword) args.insert(1, QStringLiteral("-p"));
    if (cmd == QLatin1String("x") || cmd == QLatin1String("e")) {
        const QString archive = archiveArgument(args);
        const QStringList listArgs = QStringList{QStringLiteral("l"), QStringLiteral("-ba"), QStringLiteral("-slt")} +
                                     typeSwitches(args) + QStringList{QStringLiteral("--"), archive};
        SevenZipResult list = runRaw(listArgs, password, hasPassword, workDir);
        if (!list.started || list.exitCode != 0) return list;
        const QStringList lines = list.message.split(QLatin1Char('\n'));
        for (const QString& l : lines) {
            if (!l.startsWith(QLatin1String("Path = "))) continue;
            const QString path = l.mid(7).trimmed();
            if (!isSafeEntryName(path)) {
                list.exitCode = 2;
                list.message = QStringLiteral("ERROR: Unsafe path in archive : ") + path;
                return list;
            }
        }
    }
    return runRaw(args, password, hasPassword, workDir);
}

QList<CommandToken> splitCommandTokens(const QString& line) {
    QList<CommandToken> out;
    CommandToken cur;
    bool inQuotes = false, have = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('"')) {
            if (inQuotes && i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
                cur.text += c;
                ++i;
            } else {
                inQuotes = !inQuotes;
            }
            if (!have) cur.quoted = true;
            have = true;
        } else if (c == QLatin1Char(' ') && !inQuotes) {
            if (have) out << cur;
            cur = CommandToken();
            have = false;
        } else {
            cur.text += c;
            have = true;
        }
    }
    if (have) out << cur;
    return out;
}

QStringList splitCommandLine(const QString& line) {
    QStringList out;
    for (const CommandToken& t : splitCommandTokens(line)) out << t.text;
    return out;
}

}  // namespace bokla::archive
