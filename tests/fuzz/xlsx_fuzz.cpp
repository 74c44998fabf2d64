// The ".xlsx" reader on any bytes: rosters and workbooks are files users choose.
// Input starting "PK" is the archive itself; any other input is a sheet's XML (and, after
// a NUL byte, the shared texts), packed with a workbook around it, so that mutations reach
// the sheet reader instead of dying in the archive's checksums.
#include <zip.h>

#include <QByteArray>

#include "platform/xlsreport/XlsxReader.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {

QByteArray packed(const QByteArray& sheet, const QByteArray& strings) {
    static const QByteArray workbook =
        "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
        "<sheet name=\"名簿\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    static const QByteArray rels =
        "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>";
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &ze);
    QByteArray out;
    if (!src) return out;
    zip_source_keep(src);
    if (zip_t* z = zip_open_from_source(src, ZIP_TRUNCATE, &ze)) {
        const std::pair<const char*, const QByteArray*> entries[] = {{"xl/workbook.xml", &workbook},
                                                                     {"xl/_rels/workbook.xml.rels", &rels},
                                                                     {"xl/sharedStrings.xml", &strings},
                                                                     {"xl/worksheets/sheet1.xml", &sheet}};
        for (const auto& [name, data] : entries) {
            zip_source_t* s = zip_source_buffer(z, data->constData(), zip_uint64_t(data->size()), 0);
            const zip_int64_t i = s ? zip_file_add(z, name, s, ZIP_FL_OVERWRITE) : -1;
            if (i < 0)
                zip_source_free(s);
            else
                zip_set_file_compression(z, zip_uint64_t(i), ZIP_CM_STORE, 0);
        }
        if (zip_close(z) != 0) zip_discard(z);
    }
    zip_stat_t st;
    if (zip_source_stat(src, &st) == 0 && (st.valid & ZIP_STAT_SIZE) && zip_source_open(src) == 0) {
        out.resize(qsizetype(st.size));
        if (zip_source_read(src, out.data(), st.size) != zip_int64_t(st.size)) out.clear();
        zip_source_close(src);
    }
    zip_source_free(src);
    zip_error_fini(&ze);
    return out;
}

}  // namespace

BOKLA_FUZZ_TARGET(xlsx) {
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!bytes.startsWith("PK")) {
        const qsizetype nul = bytes.indexOf('\0');
        bytes = nul < 0 ? packed(bytes, QByteArray()) : packed(bytes.left(nul), bytes.mid(nul + 1));
    }
    bokla::XlsxReader rd;
    if (!rd.openData(bytes)) return 0;
    for (int s = 0; s < rd.sheetCount(); ++s) {
        // what a roster import does: every cell of the used area, by index and by name
        const int rows = std::min(rd.rowCount(s), 200), cols = std::min(rd.columnCount(s), 50);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                rd.value(s, r, c);
                rd.isNumber(s, r, c);
            }
        rd.value(s, QStringLiteral("B2"));
        rd.sheetIndex(rd.sheetNames().value(s));
    }
    return 0;
}
