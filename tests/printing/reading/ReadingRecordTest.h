#pragma once
// Pupils with returned loans in a period of their own (2019, clear of the other tests' loans),
// as the reading-record tests need them; the work rows of a workstation removed at the end.
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QString>
#include <QVariant>

#include "foundation/SettingsFile.h"
#include "platform/xlsreport/XlsModel.h"
#include "printing/reading/ReadingRecord.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestRows.h"

namespace bokla::test {

inline const QDate kPeriodFrom(2019, 4, 1);
inline const QDate kPeriodTo(2019, 7, 20);

// A pupil of grade 5, class 2 (unless changed) with n returned loans inside the period, one a
// day, each of a title of its own named "本<k>"; returns the pupil's number.
inline QString addReader(TestRows& rows, int loans, UserRow u = {}, const QString& titlePrefix = QStringLiteral("本")) {
    if (u.grade == QStringLiteral("006")) u.grade = QStringLiteral("010");
    if (u.classId == QStringLiteral("1")) u.classId = QStringLiteral("2");
    const QString id = rows.addUser(u);
    for (int k = 1; k <= loans; ++k) {
        CopyRow c;
        c.bookId = rows.addBook(titlePrefix + QString::number(k));
        LoanRow l;
        l.accn = rows.addCopy(c);
        l.userId = id;
        l.open = false;
        l.rentalDate = kPeriodFrom.addDays(k - 1);
        rows.addLoan(l);
    }
    return id;
}

inline void removeReadingRowsAtEnd(TestRows& rows, const QString& clientKey) {
    rows.onCleanup(
        [clientKey] { exec(QStringLiteral("delete from tmp_reading_user where client_key = '%1'").arg(clientKey)); });
}

// The extraction's conditions for the test period and no count bound.
inline TReadingCond periodCond() {
    TReadingCond c;
    c.dateFrom = kPeriodFrom.toString(QStringLiteral("yyyy/MM/dd"));
    c.dateTo = kPeriodTo.toString(QStringLiteral("yyyy/MM/dd"));
    c.countFrom = -1;
    return c;
}

// The repository's template in the program folder of the run.
inline void installReadingTemplate() {
    QDir().mkpath(cfGetXlsPath());
    const QString name = QString::fromUtf8(kReadingTemplate);
    QFile::remove(cfGetXlsPath() + name);
    QFile::copy(sourceDir() + QStringLiteral("templates/") + name, cfGetXlsPath() + name);
}

// The frame pictures the build drew beside the programs, placed in the run's image set;
// returns the names with the ending (set 1: the headers).
inline QStringList installReadingFrames(int set = 1, const QString& ending = QStringLiteral("_h.gif")) {
    const QDir drawn(QCoreApplication::applicationDirPath() + QStringLiteral("/Data/Image00%1").arg(set));
    QDir().mkpath(cfGetImagePath(set));
    QStringList names;
    for (const QString& f : drawn.entryList({QStringLiteral("*.gif")}, QDir::Files, QDir::Name)) {
        QFile::remove(cfGetImagePath(set) + f);
        QFile::copy(drawn.filePath(f), cfGetImagePath(set) + f);
        if (f.endsWith(ending)) names << f;
    }
    return names;
}

// The texts written on a sheet, row by row.
inline QStringList textsOf(const xls::Sheet& sh) {
    QStringList out;
    for (const xls::Row& r : sh.rows)
        for (const xls::Cell& c : r.cells)
            if (!c.value.isNull() && !c.value.toString().isEmpty()) out << c.value.toString();
    return out;
}

}  // namespace bokla::test
