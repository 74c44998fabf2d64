#include "platform/xlsreport/XlsRenderJoin.h"

#include <QFile>
#include <QIODevice>
#include <memory>
// qpdf 11: its shared pointers are std::shared_ptr
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace bokla::xls {
namespace {

// qpdf's output into a Qt device.
class DevicePipeline : public Pipeline {
public:
    explicit DevicePipeline(QIODevice& device) : Pipeline("report", nullptr), mDevice(device) {}
    void write(unsigned char const* data, size_t len) override
    {
        if (mOk && mDevice.write(reinterpret_cast<const char*>(data), qint64(len)) != qint64(len)) mOk = false;
    }
    void finish() override {}
    bool ok() const { return mOk; }

private:
    QIODevice& mDevice;
    bool mOk = true;
};

}  // namespace

bool joinPdfPages(const std::vector<QString>& docs, const std::vector<PageRun>& runs, QIODevice& out, QString* error)
{
    try {
        // the sources stay open until the end: their streams are copied as the output is written
        std::vector<std::unique_ptr<QPDF>> sources;
        std::vector<std::vector<QPDFPageObjectHelper>> pages;
        for (const QString& d : docs) {
            auto q = std::make_unique<QPDF>();
            q->setSuppressWarnings(true);
            q->processFile(QFile::encodeName(d).constData());
            pages.push_back(QPDFPageDocumentHelper(*q).getAllPages());
            sources.push_back(std::move(q));
        }
        QPDF joined;
        joined.emptyPDF();
        QPDFPageDocumentHelper into(joined);
        for (const PageRun& r : runs) {
            if (r.doc < 0 || r.doc >= int(pages.size()) || r.first < 0 || r.first + r.count > int(pages[size_t(r.doc)].size())) {
                if (error) *error = QStringLiteral("page run %1+%2 of document %3 is not there").arg(r.first).arg(r.count).arg(r.doc);
                return false;
            }
            for (int i = r.first; i < r.first + r.count; ++i) into.addPage(pages[size_t(r.doc)][size_t(i)], false);
        }
        if (!sources.empty()) {
            QPDFObjectHandle info = sources.front()->getTrailer().getKey("/Info");
            if (info.isDictionary()) joined.getTrailer().replaceKey("/Info", joined.copyForeignObject(info));
        }
        DevicePipeline pipe(out);
        QPDFWriter w(joined);
        w.setOutputPipeline(&pipe);
        // the pages' streams as Qt compressed them
        w.setStreamDataMode(qpdf_s_preserve);
        w.write();
        if (!pipe.ok()) {
            if (error) *error = QStringLiteral("cannot write the joined pages: %1").arg(out.errorString());
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        if (error) *error = QStringLiteral("cannot join the pages: %1").arg(QString::fromLocal8Bit(e.what()));
        return false;
    }
}

}  // namespace bokla::xls
