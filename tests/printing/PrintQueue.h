#pragma once
// The print tests' printer: the private CUPS server's cups-pdf queue (scripts/cups-local) and
// the PDF each job leaves in the printing user's ~/PDF, named after the job.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QThread>
#include <memory>
#include <pwd.h>
#include <unistd.h>

namespace bokla::test {

class PrintQueue {
public:
    // tag names the jobs of this queue, so parallel test binaries never take each other's files
    explicit PrintQueue(const QString& tag)
        : mTag(tag), mOut(QString::fromLocal8Bit(getpwuid(getuid())->pw_dir) + QStringLiteral("/PDF")) {
        const QString queue = qEnvironmentVariable("BOKLA_TEST_PRINTER");
        if (queue.isEmpty()) return;
        mPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
        mPrinter->setPrinterName(queue);
        if (!mPrinter->isValid()) ADD_FAILURE() << "the test printer " << queue.toStdString() << " is not usable";
    }
    ~PrintQueue() {
        for (const QString& f : mDone) QFile::remove(f);
    }
    // Null without a test printer (scripts/test starts one when run as root).
    QPrinter* printer() const { return mPrinter.get(); }
    // A printer for the next job, its name new in this run.
    QPrinter* nextJob() {
        if (!mPrinter) return nullptr;
        mDoc = QStringLiteral("bokla-%1-%2-%3")
                   .arg(mTag)
                   .arg(QCoreApplication::applicationPid())
                   .arg(++mJobs, 3, 10, QLatin1Char('0'));
        for (const QString& f : files()) QFile::remove(mOut.filePath(f));
        mPrinter->setDocName(mDoc);
        return mPrinter.get();
    }
    // The PDF of the last job once the queue has written it, "" when none came within a
    // generous limit. Nothing about the time is asserted.
    QString waitForPdf() {
        const QString file = waitForFinishedPdf(mOut, mDoc);
        if (!file.isEmpty()) mDone << file;
        return file;
    }
    // The first PDF of out named doc*.pdf once it is whole: its size settled and its end
    // line written (on a busy machine the writer can pause mid-file longer than a poll).
    static QString waitForFinishedPdf(const QDir& out, const QString& doc) {
        qint64 lastSize = -1;
        for (int i = 0; i < 900; ++i) {
            const QStringList found = out.entryList({doc + QStringLiteral("*.pdf")}, QDir::Files);
            if (!found.isEmpty()) {
                const QString file = out.filePath(found.first());
                const qint64 size = QFileInfo(file).size();
                if (size > 0 && size == lastSize && endsWithEof(file)) return file;
                lastSize = size;
            }
            QThread::msleep(200);
        }
        return QString();
    }
    QString folder() const { return mOut.path(); }

private:
    static bool endsWithEof(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return false;
        f.seek(qMax<qint64>(0, f.size() - 64));
        return f.readAll().contains("%%EOF");
    }
    QStringList files() const { return mOut.entryList({mDoc + QStringLiteral("*.pdf")}, QDir::Files); }
    QString mTag, mDoc;
    QDir mOut;
    int mJobs = 0;
    QStringList mDone;
    std::unique_ptr<QPrinter> mPrinter;
};

}  // namespace bokla::test
