#pragma once
// A library of its own for the register tests, so that only the copies a test makes are
// listed, with a few masters and copies whose columns a test sets.
#include <QDir>
#include <QFile>
#include <QString>

#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestRows.h"

namespace bokla::test {

class OwnLibrary {
public:
    explicit OwnLibrary(TestRows& rows) : mOld(pstrLibCode) {
        id = rows.addLibrary();
        const QString lib = id;
        rows.onCleanup([lib] {
            for (const char* t : {"m_recept", "m_present", "m_estimate", "m_loss", "m_possess", "m_putplace"})
                exec(QStringLiteral("delete from %1 where lib_id = '%2'").arg(QLatin1String(t), lib));
        });
        pstrLibCode = id;
        exec(
            QStringLiteral("update m_library set libname = '台帳小学校', fumei_check_flg = 0 where id = '%1'").arg(id));
        cfGetM_Library(true);
        cfGetM_Library_Yobi(true);
    }
    ~OwnLibrary() {
        pstrLibCode = mOld;
        cfGetM_Library(true);
        cfGetM_Library_Yobi(true);
    }
    // A master row of the library.
    void master(const char* table, const QString& code, const QString& name) const {
        exec(QStringLiteral("insert into %1 (lib_id, id, kind_name) values ('%2', '%3', '%4')")
                 .arg(QLatin1String(table), id, code, name));
    }
    QString id;

private:
    QString mOld;
};

// The templates of the repository in the program folder of the run.
inline void installTemplates() {
    QDir().mkpath(cfGetXlsPath());
    QDir src(sourceDir() + QStringLiteral("templates/"));
    for (const QString& name : src.entryList(QDir::Files)) {
        QFile::remove(cfGetXlsPath() + name);
        QFile::copy(src.filePath(name), cfGetXlsPath() + name);
    }
}

// Sets columns of a copy of the current library: "price = 500, note = 'x'".
inline void setCopy(const QString& accn, const QString& assignments) {
    exec(QStringLiteral("update book_local set %1 where lib_id = '%2' and accn = '%3'")
             .arg(assignments, pstrLibCode, accn));
}

}  // namespace bokla::test
