/*
 * Creates the application object for the shell tests and writes a test operator, with rights and
 * password, straight into the database.
 */
#include "tests/shell/ShellTest.h"

#include "foundation/Queries.h"
#include "shell/AppError.h"
#include "shell/Login.h"

// The shell tests run under the program's own application class.
QApplication* boklaTestApplication(int& argc, char** argv) { return new bokla::TBoklaApplication(argc, argv); }

namespace bokla::test {

void makeOperator(int id, const QString& name, const QString& digits, const std::vector<Right>& rights, int speechOff,
                  int startGroup) {
    const QString sid = QString::number(id);
    // The rows of the same id go first, so a second call replaces the operator and no right from
    // an earlier call stays beside the new ones.
    exec(QStringLiteral("delete from m_opemenu where authoperate_id = ") + sid);
    exec(QStringLiteral("delete from m_authoperate_yobi where id = ") + sid);
    exec(QStringLiteral("delete from m_authoperate where id = ") + sid);
    auto q = cfMkQuery(false);
    // The name is bound, so a quote in it cannot break the statement; the other inserts only put
    // integers into their text.
    q->setSql(QStringLiteral("insert into m_authoperate (id, lib_id, auth_name, kind) values (:id, '001', :n, 1)"));
    q->bind(QStringLiteral("id"), id);
    q->bind(QStringLiteral("n"), name);
    q->exec();
    exec(QStringLiteral("insert into m_authoperate_yobi (id, smallint_5, smallint_7) values (%1, %2, %3)")
             .arg(id)
             .arg(speechOff)
             .arg(startGroup));
    for (const Right& r : rights)
        exec(QStringLiteral(
                 "insert into m_opemenu (authoperate_id, menudiv_id, menu_id, valid_flg) values (%1, %2, %3, %4)")
                 .arg(id)
                 .arg(r.group)
                 .arg(r.item)
                 .arg(r.valid));
    if (!digits.isEmpty()) {
        // A refused password throws, so a test does not go on with an operator it cannot log in.
        if (cfSetOperatorPassword(id, digits) != TSetPasswordResult::Ok)
            throw std::runtime_error("test operator's password refused");
    }
}

}  // namespace bokla::test
