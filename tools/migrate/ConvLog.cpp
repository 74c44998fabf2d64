/*
 * Writes each log entry as a new text file of its own. The two public writers build a list of
 * lines from headings and values, mask passwords on the way, and hand the list to writeNewLog,
 * which picks an unused name, joins the lines with CRLF and stores them as UTF-8. A file that
 * cannot be created ends in an exception, so callers must expect one.
 */
#include "tools/migrate/ConvLog.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <stdexcept>

#include "foundation/SettingsFile.h"
#include "shell/DateWarning.h"

namespace bokla::migrate {

QString cfConvLogDir() {
    const QString dir = GetPath() + QStringLiteral("conv_log/");
    QDir().mkpath(dir);
    return dir;
}

// A match anywhere in the name counts, in either case: "USER_PWD" and "passwd" are masked, and so
// is a name like "bypass".
bool cfIsPasswordParam(const QString& name) {
    const QString n = name.toLower();
    return n.contains(QLatin1String("pass")) || n.contains(QLatin1String("pwd"));
}

QString cfMaskPasswords(const QString& sql) {
    // A doubled quote counts as part of the literal, so 'a''b' is masked whole. The optional quote
    // before it lets the quoted word 'password' precede the value too.
    static const QRegularExpression option(QStringLiteral("(password\\s*'?\\s*)('(?:[^']|'')*')"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression assign(QStringLiteral("((?:passwd|password|pass)\\s*=\\s*)('(?:[^']|'')*')"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString s = sql;
    s.replace(option, QStringLiteral("\\1'********'"));
    s.replace(assign, QStringLiteral("\\1'********'"));
    return s;
}

namespace {
// A new file: the server's second, and a counter when that second has a log already.
QString writeNewLog(const QStringList& lines) {
    const QString dir = cfConvLogDir();
    const QString stamp = cfGetSysDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    for (int n = 0; n < 10000; ++n) {
        const QString name = dir + QStringLiteral("conv_log_") + stamp +
                             (n == 0 ? QString() : QStringLiteral("_%1").arg(n)) + QStringLiteral(".txt");
        QFile f(name);
        // NewOnly makes the existence test and the creation one step, so another writer in the
        // same second cannot be overwritten.
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // Only a taken name moves on to "_1", "_2" and so on; another failure, such as a
            // missing write permission, would repeat for each number and is thrown at once.
            if (f.exists()) continue;
            throw std::runtime_error(("cannot write " + name).toStdString());
        }
        f.write((lines.join(QLatin1String("\r\n")) + QStringLiteral("\r\n")).toUtf8());
        return name;
    }
    throw std::runtime_error("no free log name");
}
}  // namespace

QString fWriteConvLog(const QString& sql, const TLogParams& params, const QString& source) {
    QStringList lines{QStringLiteral("[SQL文]")};
    // Masked before splitting, so a literal running over several lines is still matched. "\r\n"
    // stands first in the pattern, or each pair would give an extra empty line.
    lines << cfMaskPasswords(sql).split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    if (!params.isEmpty()) {
        lines << QStringLiteral("[パラメータ]");
        for (const auto& p : params)
            lines << p.first + QStringLiteral(":") +
                         (cfIsPasswordParam(p.first) ? QStringLiteral("********") : p.second);
    }
    if (!source.isEmpty()) lines << QString() << QStringLiteral("[変換元データ]") << source;
    return writeNewLog(lines);
}

QString cpWriteAdjustLog(const QString& table, const QString& key, const QString& content) {
    QStringList lines{QStringLiteral("[更新テーブル]"), table};
    if (!key.isEmpty()) lines << QStringLiteral("[キー情報]") << key;
    if (!content.isEmpty()) lines << QStringLiteral("[内容]") << cfMaskPasswords(content);
    return writeNewLog(lines);
}

}  // namespace bokla::migrate
