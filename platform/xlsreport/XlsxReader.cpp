#include "platform/xlsreport/XlsxReader.h"

#include <zip.h>

#include <QFile>
#include <QXmlStreamReader>
#include <memory>

#include "platform/xlsreport/XlsModel.h"

namespace bokla {
namespace {

using Zip = std::unique_ptr<zip_t, decltype(&zip_discard)>;

bool readEntry(zip_t* z, const QString& name, QByteArray* out)
{
    const QByteArray n = name.toUtf8();
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(z, n.constData(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return false;
    zip_file_t* f = zip_fopen(z, n.constData(), 0);
    if (!f) return false;
    out->resize(qsizetype(st.size));
    const zip_int64_t got = st.size ? zip_fread(f, out->data(), st.size) : 0;
    zip_fclose(f);
    return got == zip_int64_t(st.size);
}

// Text of an <si> or <is> element, leaving out phonetic guides (<rPh>).
QString richText(QXmlStreamReader& x)
{
    QString s;
    const QString end = x.name().toString();
    int skip = 0;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement()) {
            if (x.name() == QLatin1String("rPh") || x.name() == QLatin1String("phoneticPr")) ++skip;
            else if (x.name() == QLatin1String("t") && !skip) s += x.readElementText();
        } else if (x.isEndElement()) {
            if (x.name() == QLatin1String("rPh") || x.name() == QLatin1String("phoneticPr")) --skip;
            else if (x.name() == end) break;
        }
    }
    return s;
}

QString resolveTarget(const QString& target)
{
    if (target.startsWith('/')) return target.mid(1);
    QString t = target;
    while (t.startsWith(QLatin1String("./"))) t = t.mid(2);
    return QStringLiteral("xl/") + t;
}

}  // namespace

bool XlsxReader::open(const QString& path)
{
    mSheets.clear();
    mError.clear();
    int err = 0;
    const QByteArray p = QFile::encodeName(path);
    Zip z(zip_open(p.constData(), ZIP_RDONLY, &err), &zip_discard);
    if (!z) {
        mError = QStringLiteral("cannot open %1 as a workbook").arg(path);
        return false;
    }
    QByteArray workbook, rels, shared;
    if (!readEntry(z.get(), QStringLiteral("xl/workbook.xml"), &workbook) ||
        !readEntry(z.get(), QStringLiteral("xl/_rels/workbook.xml.rels"), &rels)) {
        mError = QStringLiteral("%1 is not an .xlsx workbook").arg(path);
        return false;
    }
    readEntry(z.get(), QStringLiteral("xl/sharedStrings.xml"), &shared);

    QHash<QString, QString> targets;
    for (QXmlStreamReader x(rels); !x.atEnd();) {
        x.readNext();
        if (x.isStartElement() && x.name() == QLatin1String("Relationship"))
            targets.insert(x.attributes().value(QLatin1String("Id")).toString(),
                           resolveTarget(x.attributes().value(QLatin1String("Target")).toString()));
    }
    QStringList strings;
    for (QXmlStreamReader x(shared); !x.atEnd();) {
        x.readNext();
        if (x.isStartElement() && x.name() == QLatin1String("si")) strings << richText(x);
    }
    std::vector<QString> files;
    for (QXmlStreamReader x(workbook); !x.atEnd();) {
        x.readNext();
        if (x.isStartElement() && x.name() == QLatin1String("sheet")) {
            Sheet s;
            s.name = x.attributes().value(QLatin1String("name")).toString();
            QString rid;
            for (const QXmlStreamAttribute& a : x.attributes())
                if (a.name() == QLatin1String("id")) rid = a.value().toString();
            mSheets.push_back(s);
            files.push_back(targets.value(rid));
        }
    }
    for (size_t i = 0; i < mSheets.size(); ++i) {
        QByteArray xml;
        if (files[i].isEmpty() || !readEntry(z.get(), files[i], &xml)) {
            mError = QStringLiteral("%1: sheet \"%2\" is missing").arg(path, mSheets[i].name);
            mSheets.clear();
            return false;
        }
        Sheet& sh = mSheets[i];
        QXmlStreamReader x(xml);
        int rowNo = -1, colNo = -1;
        while (!x.atEnd()) {
            x.readNext();
            if (!x.isStartElement()) continue;
            if (x.name() == QLatin1String("row")) {
                const QStringView r = x.attributes().value(QLatin1String("r"));
                rowNo = r.isEmpty() ? rowNo + 1 : r.toInt() - 1;
                colNo = -1;
            } else if (x.name() == QLatin1String("c")) {
                const QString ref = x.attributes().value(QLatin1String("r")).toString();
                const QString type = x.attributes().value(QLatin1String("t")).toString();
                int r = rowNo, c = colNo + 1;
                if (!ref.isEmpty()) xls::parseA1(ref, &r, &c);
                colNo = c;
                Cell cell;
                bool has = false;
                while (!x.atEnd()) {
                    x.readNext();
                    if (x.isEndElement() && x.name() == QLatin1String("c")) break;
                    if (!x.isStartElement()) continue;
                    if (x.name() == QLatin1String("v")) {
                        const QString v = x.readElementText();
                        has = true;
                        if (type == QLatin1String("s")) cell.text = strings.value(v.toInt());
                        else {
                            cell.text = v;
                            cell.number = type.isEmpty() || type == QLatin1String("n");
                        }
                    } else if (x.name() == QLatin1String("is")) {
                        cell.text = richText(x);
                        has = true;
                    }
                }
                if (has && !cell.text.isEmpty() && r >= 0 && c >= 0) {
                    sh.cells.insert(qint64(r) << 20 | c, cell);
                    sh.rows = std::max(sh.rows, r + 1);
                    sh.cols = std::max(sh.cols, c + 1);
                }
            }
        }
        if (x.hasError()) {
            mError = QStringLiteral("%1: sheet \"%2\": %3").arg(path, sh.name, x.errorString());
            mSheets.clear();
            return false;
        }
    }
    return true;
}

QStringList XlsxReader::sheetNames() const
{
    QStringList n;
    for (const Sheet& s : mSheets) n << s.name;
    return n;
}

int XlsxReader::sheetIndex(const QString& name) const
{
    for (size_t i = 0; i < mSheets.size(); ++i)
        if (mSheets[i].name == name) return int(i);
    return -1;
}

int XlsxReader::rowCount(int sheet) const
{
    return sheet >= 0 && sheet < sheetCount() ? mSheets[size_t(sheet)].rows : 0;
}

int XlsxReader::columnCount(int sheet) const
{
    return sheet >= 0 && sheet < sheetCount() ? mSheets[size_t(sheet)].cols : 0;
}

const XlsxReader::Cell* XlsxReader::cell(int sheet, int row, int col) const
{
    if (sheet < 0 || sheet >= sheetCount() || row < 0 || col < 0) return nullptr;
    auto& cells = mSheets[size_t(sheet)].cells;
    auto it = cells.constFind(qint64(row) << 20 | col);
    return it == cells.constEnd() ? nullptr : &*it;
}

QString XlsxReader::value(int sheet, int row, int col) const
{
    const Cell* c = cell(sheet, row, col);
    return c ? c->text : QString();
}

QString XlsxReader::value(int sheet, const QString& a1) const
{
    int r, c;
    return xls::parseA1(a1, &r, &c) ? value(sheet, r, c) : QString();
}

bool XlsxReader::isNumber(int sheet, int row, int col) const
{
    const Cell* c = cell(sheet, row, col);
    return c && c->number;
}

}  // namespace bokla
