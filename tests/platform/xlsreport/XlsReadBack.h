#pragma once
// Reads an ".xls" file back with the readers a school's partners use: Python's xlrd (values,
// merged ranges, widths and heights) and LibreOffice (the first sheet converted to CSV).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace bokla::test {

// Debian's interpreter: python3-xlrd is installed for it, not for one a PATH may put first.
inline QString systemPython() {
    const QString debian = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    return debian.isEmpty() ? QStringLiteral("python3") : debian;
}

// The workbook as xlrd sees it: {"sheets": [{"name", "rows": [[text or number]], "types",
// "merged": [[r1, r2, c1, c2]] (exclusive ends), "widths": {col: 1/256 characters},
// "heights": {row: twips}}]}; an "error" member when xlrd refused the file.
inline QJsonObject xlrdRead(const QString& path) {
    static const char* script = R"PY(
import json, sys, xlrd
try:
    book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
except Exception as e:
    print(json.dumps({"error": str(e)}))
    sys.exit(0)
out = {"sheets": []}
for sh in book.sheets():
    rows, types = [], []
    for r in range(sh.nrows):
        rows.append([sh.cell_value(r, c) for c in range(sh.ncols)])
        types.append([sh.cell_type(r, c) for c in range(sh.ncols)])
    out["sheets"].append({"name": sh.name, "rows": rows, "types": types,
        "merged": [list(m) for m in sh.merged_cells],
        "widths": {str(c): i.width for c, i in sh.colinfo_map.items()},
        "heights": {str(r): i.height for r, i in sh.rowinfo_map.items()}})
print(json.dumps(out, ensure_ascii=False))
)PY";
    QProcess p;
    p.start(systemPython(), {QStringLiteral("-c"), QString::fromUtf8(script), path});
    p.waitForFinished(120000);
    const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput());
    if (!doc.isObject()) return QJsonObject{{QStringLiteral("error"), QString::fromUtf8(p.readAllStandardError())}};
    return doc.object();
}

// One cell and the size of a sheet as xlrd sees them: "rows", "cols", "value", and the
// cell's format: "format" (number format text), "halign" (0 general, 1 left, 2 centre,
// 3 right), "wrap", "bottom" (line style, 7 hair), "fill" ([r, g, b] or null), "font",
// "points", "bold".
inline QJsonObject xlrdCell(const QString& path, int sheet, int row, int col) {
    static const char* script = R"PY(
import json, sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True, on_demand=True)
sh = book.sheet_by_index(int(sys.argv[2]))
r, c = int(sys.argv[3]), int(sys.argv[4])
xf = book.xf_list[sh.cell_xf_index(r, c)]
font = book.font_list[xf.font_index]
fill = book.colour_map.get(xf.background.pattern_colour_index) if xf.background.fill_pattern else None
print(json.dumps({"rows": sh.nrows, "cols": sh.ncols, "value": sh.cell_value(r, c),
    "format": book.format_map[xf.format_key].format_str, "halign": xf.alignment.hor_align,
    "wrap": xf.alignment.text_wrapped, "bottom": xf.border.bottom_line_style,
    "fill": list(fill) if fill else None, "font": font.name, "points": font.height / 20, "bold": font.bold},
    ensure_ascii=False))
)PY";
    QProcess p;
    p.start(systemPython(), {QStringLiteral("-c"), QString::fromUtf8(script), path, QString::number(sheet),
                             QString::number(row), QString::number(col)});
    p.waitForFinished(120000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// Converts the files with one LibreOffice run; returns each file's first sheet as CSV text
// (UTF-8), in the order given; an empty text for a file LibreOffice could not read.
inline QStringList libreOfficeCsv(const QStringList& paths, const QString& workDir, QString* why = nullptr) {
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) {
        if (why) *why = QStringLiteral("soffice not installed (scripts/install-deps)");
        return {};
    }
    const QString outDir = workDir + QStringLiteral("/csv");
    QDir().mkpath(outDir);
    QStringList args{QStringLiteral("-env:UserInstallation=file://") + workDir + QStringLiteral("/profile"),
                     QStringLiteral("--headless"),
                     QStringLiteral("--norestore"),
                     QStringLiteral("--convert-to"),
                     QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76"),
                     QStringLiteral("--outdir"),
                     outDir};
    args << paths;
    QProcess p;
    p.start(soffice, args);
    p.waitForFinished(600000);
    if (why) *why = QString::fromUtf8(p.readAllStandardError());
    QStringList csv;
    for (const QString& path : paths) {
        QFile f(outDir + QLatin1Char('/') + QFileInfo(path).completeBaseName() + QStringLiteral(".csv"));
        csv << (f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString());
    }
    return csv;
}

}  // namespace bokla::test
