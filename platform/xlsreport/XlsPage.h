#pragma once
// Report paging: a sheet of a report holds a fixed number of pages; these routines begin
// and end the sheets as the pages go by. Pages per sheet: 0 one sheet for all pages, 1 is
// read as 10, otherwise the number of pages per sheet.
#include <QString>

namespace bokla {

// Starts page `page` (from 1), beginning a new sheet from `sheet` first when the page is
// the first of a sheet other than the first. Footer kind 1: centred, margins and
// "&P / &N ページ"; 2: centred and margins; 0: nothing.
void cpXlsPageStart(int report, const QString& sheet, int area, int page, int perSheet, int footer);
// Ends the current page, and the sheet when it is full.
void cpXlsPageNext(int report, int pages, int perSheet);
// The step after the last page: ends that page unless it filled its sheet exactly, in
// which case it returns the number of full sheets.
int cfXlsPageNext(int report, int pages, int perSheet);

}  // namespace bokla
