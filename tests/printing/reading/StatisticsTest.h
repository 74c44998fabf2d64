#pragma once
// The statistics tests' rows: a library of their own (so the demo library's copies do not
// count) with its NDC classes, copies with a class mark, dates and a price, the report
// templates in the program folder, and a hook on the next modal window.
#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QProcess>
#include <QTimer>
#include <QVariant>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "foundation/Session.h"
#include "foundation/SettingsFile.h"
#include "platform/xlsreport/XlsModel.h"
#include "platform/xlsreport/XlsPreview.h"
#include "shell/Navigation.h"
#include "tests/printing/ReportScreenTest.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestRows.h"

namespace bokla::test {

// A library of its own, current for the scope, with the given main classes of its edition.
class StatsLibrary {
public:
    StatsLibrary(TestRows& rows, const QStringList& classes) : mOld(pstrLibCode) {
        id = rows.addLibrary();
        pstrLibCode = id;
        const QString lib = id;
        for (const QString& c : classes)
            exec(QStringLiteral("insert into m_ndc_big (lib_id, ndc, id, kind_name)"
                                " select '%1', coalesce(ndc_select, 0), '%2', '類%2' from m_library where id = '%1'")
                     .arg(lib, c));
        rows.onCleanup([lib] { exec(QStringLiteral("delete from m_ndc_big where lib_id = '%1'").arg(lib)); });
    }
    ~StatsLibrary() { pstrLibCode = mOld; }
    QString id;

private:
    QString mOld;
};

inline QStringList digitClasses() {
    QStringList c;
    for (int i = 0; i <= 9; ++i) c << QString::number(i);
    return c;
}

struct NdcCopy {
    QVariant classMark = QStringLiteral("913");  // null: no class mark
    QDate received = QDate(2024, 4, 1);          // null: no acceptance date
    QDate withdrawn;                             // null: not withdrawn
    int price = 1000;
    std::vector<std::pair<QString, QString>> codes;  // further columns (estimate_id ...)
    QVariant illFlg;
    int valid = 1;
};

inline QString addNdcCopy(TestRows& rows, const NdcCopy& n) {
    CopyRow c;
    c.codes = n.codes;
    c.illFlg = n.illFlg;
    c.valid = n.valid;
    if (n.withdrawn.isValid()) c.lossId = QStringLiteral("01");
    const QString accn = rows.addCopy(c);
    auto lit = [](const QDate& d) {
        return d.isValid() ? QStringLiteral("date '%1'").arg(d.toString(Qt::ISODate)) : QStringLiteral("null");
    };
    exec(QStringLiteral("update book_local set class_mark = %1, rece_date = %2, loss_date = %3, price = %4"
                        " where lib_id = '%5' and accn = '%6'")
             .arg(n.classMark.isNull()
                      ? QStringLiteral("null")
                      : QStringLiteral("'") + n.classMark.toString().replace(QLatin1Char('\''), QStringLiteral("''")) +
                            QStringLiteral("'"),
                  lit(n.received), lit(n.withdrawn))
             .arg(n.price)
             .arg(pstrLibCode, accn));
    return accn;
}

// The named templates of the repository copied into the program folder of the run.
inline void copyTemplates(std::initializer_list<const char*> names) {
    QDir().mkpath(cfGetXlsPath());
    for (const char* n : names) {
        const QString name = QString::fromUtf8(n);
        QFile::remove(cfGetXlsPath() + name);
        if (!QFile::copy(sourceDir() + QStringLiteral("templates/") + name, cfGetXlsPath() + name))
            ADD_FAILURE() << "template not copied: " << n;
    }
}

// The demo library's user groups, grades and classes copied into the current library, and
// two special classes of its own ("S1" "ひまわり", "S2" "すみれ").
inline void copyPupilMasters(TestRows& rows) {
    const QString lib = pstrLibCode;
    for (const char* t : {"m_kind_user1", "m_grade", "m_class"}) {
        const QString table = QLatin1String(t);
        exec(QStringLiteral("create temporary table tmp_master_copy as select * from %1 where lib_id = '001'")
                 .arg(table));
        exec(QStringLiteral("update tmp_master_copy set lib_id = '%1'").arg(lib));
        exec(QStringLiteral("insert into %1 select * from tmp_master_copy").arg(table));
        exec(QStringLiteral("drop table tmp_master_copy"));
    }
    exec(QStringLiteral("insert into m_spclass (lib_id, id, spclass_name, valid_flg) values"
                        " ('%1', 'S1', 'ひまわり', 1), ('%1', 'S2', 'すみれ', 1)")
             .arg(lib));
    rows.onCleanup([lib] {
        for (const char* t : {"m_kind_user1", "m_grade", "m_class", "m_spclass"})
            exec(QStringLiteral("delete from %1 where lib_id = '%2'").arg(QLatin1String(t), lib));
    });
}

// A loan of the current library on the day, placed at loan time as the user is now unless
// grade and class are given; rentalFlg null for a loan without the column.
struct TrendLoan {
    QString userId, accn;
    QDate day = QDate(2025, 6, 10);
    QVariant rentalFlg = 1;
    QString uGrade, uClass, uSpClass;  // empty: the user's present placement
};

inline int addTrendLoan(TestRows& rows, const TrendLoan& t) {
    LoanRow l;
    l.accn = t.accn;
    l.userId = t.userId;
    l.open = false;
    l.rentalFlg = t.rentalFlg;
    l.rentalDate = t.day;
    const int id = rows.addLoan(l);
    exec(QStringLiteral("update rental set u_grade_id = coalesce(nullif('%1', ''), m_user.grade_id),"
                        " u_class_id = coalesce(nullif('%2', ''), m_user.class_id),"
                        " u_spclass_id = coalesce(nullif('%3', ''), m_user.spclass_id)"
                        " from m_user where m_user.lib_id = rental.lib_id and m_user.id = rental.user_id"
                        " and rental.lib_id = '%4' and rental.id = %5")
             .arg(t.uGrade, t.uClass, t.uSpClass, pstrLibCode)
             .arg(id));
    return id;
}

// A copy of the current library with the class mark.
inline QString markedCopy(TestRows& rows, const QString& mark) {
    NdcCopy n;
    n.classMark = mark;
    return addNdcCopy(rows, n);
}

// The text pdftotext reads from a PDF, and its page count from pdfinfo.
inline QString pdfText(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline int pdfPageCount(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {pdf});
    p.waitForFinished(120000);
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("Pages:"))) return line.mid(6).trimmed().toInt();
    return -1;
}

inline std::pair<QString, int> previewAfterClick(QPushButton* button) {
    std::pair<QString, int> seen{QString(), -1};
    QPointer<QTimer> watch = onModal<TfXlsPreview>([&](TfXlsPreview* p) {
        seen = {p->windowTitle(), p->pageCount()};
        p->accept();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    delete watch.data();
    return seen;
}

struct Where {
    int sheet = -1, row = -1, col = -1;
};

// Every cell of a filled workbook holding exactly the text, in sheet and row order.
inline QVector<Where> findAll(const xls::Workbook& wb, const QString& text) {
    QVector<Where> found;
    for (int s = 0; s < int(wb.sheets.size()); ++s) {
        const xls::Sheet& sh = wb.sheets[size_t(s)];
        for (int r = 0; r < sh.rowCount(); ++r)
            for (int c = 0; c < int(sh.rows[size_t(r)].cells.size()); ++c)
                if (sh.rows[size_t(r)].cells[size_t(c)].value.toString() == text) found.push_back({s, r, c});
    }
    return found;
}

// The screen of the menu code, made as the menu makes it, shown and active; null (and a
// failure) when the code gives no screen of type T.
template <class T>
std::unique_ptr<T> openStatisticsScreen(int code) {
    std::unique_ptr<T> form(qobject_cast<T*>(cfCreateScreen(code, nullptr, QString())));
    EXPECT_NE(form, nullptr) << code;
    if (!form) return form;
    form->show();
    QApplication::setActiveWindow(form.get());
    QCoreApplication::processEvents();
    return form;
}

// A named child of the screen; a failure when it is not there.
template <class T = QWidget>
T* childOf(const QWidget* form, const char* name) {
    T* w = form->findChild<T*>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// A library of pupils of its own, current for each test: the demo masters copied, two
// special classes; the test's rows go at its end.
class PupilLibraryTest : public ::testing::Test {
protected:
    TestRows rows;
    std::unique_ptr<StatsLibrary> lib;
    void SetUp() override {
        lib = std::make_unique<StatsLibrary>(rows, digitClasses());
        copyPupilMasters(rows);
    }
    void TearDown() override { lib.reset(); }
};

// A statistics operator of its own, logged in for the scope, with or without the right to
// see pupils' names.
class StatisticsOperator {
public:
    StatisticsOperator(TestRows& rows, int privChk) : mOld(precAuthoperate.id) {
        const int id = rows.addOperator(QStringLiteral("統計係"));
        exec(QStringLiteral("update m_authoperate set priv_chk = %1 where id = %2").arg(privChk).arg(id));
        precAuthoperate.id = id;
    }
    ~StatisticsOperator() { precAuthoperate.id = mOld; }

private:
    int mOld;
};

}  // namespace bokla::test
