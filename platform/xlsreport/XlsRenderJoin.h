#pragma once
// Joins pages of the PDF documents Qt writes into one, for the reports painted by several threads.
#include <QString>
#include <vector>

class QIODevice;

namespace bokla::xls {

struct PageRun {
    int doc = 0;    // index into the documents
    int first = 0;  // first page, 0-based
    int count = 0;
};

// Writes the runs' pages, in the runs' order, as one document to `out`. The document
// information of the first document is kept.
bool joinPdfPages(const std::vector<QString>& docs, const std::vector<PageRun>& runs, QIODevice& out, QString* error);

}  // namespace bokla::xls
