/*
 * Turns pack and unpack requests into one command-line string and runs it with the console
 * archiver. The pack and unpack methods build that string, quoting paths with AddQuotedStr;
 * Execute splits it again and sorts the tokens into command, switches, names and password. The
 * constructor decides once whether the program is there, and without it the requests fail with an
 * empty message. A true result means that the archiver started, so a caller reads the message to
 * learn whether the work succeeded.
 */
#include "shell/Func7ZIP.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include "platform/archive/SevenZip.h"

namespace bokla {

namespace {
// Keeps the trailing "/", which the prefix test in GetBasePath relies on: "/a/b" is a prefix of
// "/a/bc/", but "/a/b/" is not. A path without "/" gives an empty string.
QString folderOf(const QString& path) {
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    return slash >= 0 ? path.left(slash + 1) : QString();
}

QString withSlash(const QString& p) { return p.endsWith(QLatin1Char('/')) ? p : p + QLatin1Char('/'); }
}  // namespace

TplArchiever7ZIP::TplArchiever7ZIP(QWidget* owner) : FHandle(owner) {
    // A program given with a folder is tested as that very file; a bare name is looked up on the
    // search path. The answer is kept, so a program installed later is noticed by a new object,
    // not by this one.
    const QString prog = archive::sevenZipProgram();
    FDllHandle = prog.contains(QLatin1Char('/')) ? QFileInfo(prog).isExecutable()
                                                 : !QStandardPaths::findExecutable(prog).isEmpty();
}

TplArchiever7ZIP::~TplArchiever7ZIP() = default;

QString TplArchiever7ZIP::AddQuotedStr(const QString& text) {
    QString t = text;
    t.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

bool TplArchiever7ZIP::Execute(const QString& command, QString& message) {
    message.clear();
    if (!FDllHandle) return false;
    // Quoted tokens are names, whatever they hold: they go after "--" as they are.
    const QList<archive::CommandToken> tokens = archive::splitCommandTokens(command);
    QString cmd, password, base;
    QStringList switches, names;
    for (int i = 0; i < tokens.size(); ++i) {
        const archive::CommandToken& t = tokens.at(i);
        // Only an unquoted first token is taken as the command; a quoted one counts as a name.
        if (i == 0 && !t.quoted) {
            cmd = t.text;
            continue;
        }
        if (t.quoted || !t.text.startsWith(QLatin1Char('-'))) {
            names << t.text;
            continue;
        }
        // No progress window exists here.
        if (t.text.compare(QLatin1String("-hide"), Qt::CaseInsensitive) == 0) continue;
        // The password is answered on the archiver's prompt, never put on its command line.
        if (t.text.startsWith(QLatin1String("-p")) && !t.text.startsWith(QLatin1String("-p-"))) {
            // Drops the two characters of the switch itself: "-p1234" leaves "1234".
            password = t.text.mid(2);
            continue;
        }
        switches << t.text;
    }
    // The pack commands name the base folder after the archive: run there, files relative.
    if (cmd.compare(QLatin1String("a"), Qt::CaseInsensitive) == 0 && names.size() >= 2) base = names.takeAt(1);
    QStringList args{cmd};
    args << switches << QStringLiteral("--") << names;
    const archive::SevenZipResult r = archive::runSevenZip(args, password, base);
    message = r.message;
    return r.started;
}

bool TplArchiever7ZIP::UnPackFiles(const QString& source, const QString& destination, QString& message) {
    message.clear();
    if (!FDllHandle) return false;
    return Execute(QStringLiteral("x -r -hide -aoa -y ") + AddQuotedStr(source) + QStringLiteral(" ") +
                       QStringLiteral("-o") + AddQuotedStr(destination),
                   message);
}

bool TplArchiever7ZIP::UnPackFiles2(const QString& source, const QString& destination, const QString& password,
                                    QString& message) {
    message.clear();
    if (!FDllHandle) return false;
    return Execute(QStringLiteral("x -r -hide -aoa -y ") + AddQuotedStr(source) + QStringLiteral(" ") +
                       QStringLiteral("-o") + AddQuotedStr(destination) + QStringLiteral(" ") + QStringLiteral("-p") +
                       AddQuotedStr(password),
                   message);
}

// Starts with the first entry's folder and climbs one level at a time until the entry at hand lies
// below it. With "/a/b/x" and "/a/c/y" the base goes from "/a/b/" to "/a/", and the list becomes
// "b/x" and "c/y". Entries with nothing in common give an empty base and stay as they are.
QString TplArchiever7ZIP::GetBasePath(QStringList& list) {
    if (list.isEmpty()) return QString();
    QString base = folderOf(list.first());
    for (const QString& e : list) {
        const QString folder = folderOf(e);
        while (!base.isEmpty() && !folder.startsWith(base)) {
            QString up = base;
            up.chop(1);
            base = folderOf(up);
        }
    }
    for (QString& e : list)
        if (!base.isEmpty() && e.startsWith(base)) e = e.mid(base.size());
    return base;
}

bool TplArchiever7ZIP::PackFiles(const QStringList& sources, const QString& destination, QString& message) {
    message.clear();
    if (!FDllHandle || sources.isEmpty()) return false;
    QString base, files;
    if (sources.size() == 1) {
        const QFileInfo fi(sources.first());
        if (fi.isDir()) {
            // A single folder is packed from inside with "*", so the stored paths begin below it.
            base = withSlash(sources.first());
            files = QStringLiteral("*");
        } else {
            base = folderOf(fi.absoluteFilePath());
            files = AddQuotedStr(fi.fileName());
        }
    } else {
        QStringList list = sources;
        base = GetBasePath(list);
        // A folder entry may end in "/", which goes before quoting.
        for (QString e : list) {
            while (e.endsWith(QLatin1Char('/'))) e.chop(1);
            files += AddQuotedStr(e) + QLatin1Char(' ');
        }
        files = files.trimmed();
    }
    // Upper case makes the comparisons below ignore case: "x.Exe" gives "EXE".
    QString ext = QFileInfo(destination).suffix().trimmed().toUpper();
    if (ext.isEmpty()) ext = QStringLiteral("7Z");
    QString switches;
    if (ext == QLatin1String("7Z"))
        switches = QStringLiteral("a -r -hide -y -ms=off ");
    else if (ext == QLatin1String("EXE"))
        switches = QStringLiteral("a -r -hide -sfx -y ");
    else
        switches = QStringLiteral("a -r -hide -y ");
    // A destination without an extension is still a 7z archive.
    if (QFileInfo(destination).suffix().isEmpty()) switches += QStringLiteral("-t7z ");
    // The order matters: Execute takes the second name as the base folder, so the archive comes
    // first, then the base, then the files.
    return Execute(switches + AddQuotedStr(destination) + QStringLiteral(" ") + AddQuotedStr(base) +
                       QStringLiteral(" ") + files,
                   message);
}

bool TplArchiever7ZIP::PackFiles(const QString& source, const QString& destination, QString& message) {
    return PackFiles(QStringList{source}, destination, message);
}

QString TplArchiever7ZIP::GetVersion() {
    if (!FDllHandle) return QString();
    const archive::SevenZipResult r = archive::runSevenZip({QStringLiteral("i")}, QString());
    static const QRegularExpression re(QStringLiteral("7-Zip[^0-9]*([0-9]+)\\.([0-9]+)"));
    // The text up to the first digit after "7-Zip" is skipped: "7-Zip 23.01" gives "Ver. 23.01".
    const QRegularExpressionMatch m = re.match(r.message);
    if (!m.hasMatch()) return QString();
    return QStringLiteral("Ver. ") + m.captured(1) + QLatin1Char('.') + m.captured(2);
}

}  // namespace bokla
