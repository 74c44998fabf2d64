#pragma once
// Shared pieces of the allocation tests: the library's MARC source and numbers for a scope,
// the records registered during a scope removed at its end, and the choice dialogs
// answered by the test.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <vector>

class QWidget;

#include "catalogue/DnBookLinks.h"
#include "tests/catalogue/CatalogueTest.h"

namespace bokla::test {

// Library 001 as the allocation reads it, for one scope: its MARC source, the web service's
// address and account, the accession-number length, future dates refused, inheritance flags.
class AllocationLibrary {
public:
    explicit AllocationLibrary(int marcSelect, const QString& serviceUrl = QString(), int accnSize = 8);
    ~AllocationLibrary();
    void set(const QString& table, const QString& assignments);

private:
    struct Saved {
        QString table, where, column;
        QVariant value;
    };
    void save(const QString& table, const QString& where, const QString& column);
    std::vector<Saved> mSaved;
};

// Records and copies that registration writes during the scope go at its end.
class RegisteredRows {
public:
    RegisteredRows();
    ~RegisteredRows();
    // The newest record of the scope with that MARC number (0: none).
    static int bookOf(const QString& jpno);

private:
    int mMark = 0;
};

// A check box ticked or cleared from the keyboard.
void toggle(QWidget* box);

// The choice dialogs answered and counted by the test.
struct LinkRecorder {
    TDnBookLinksScope scope;
    TDnBookLinks original;             // the dialogs themselves
    std::vector<QString> bookSelects;  // the MARC numbers TfBook_Select was shown for
    TBookSelectChoice bookSelectAnswer;
    int saiHikiates = 0;
    bool saiHikiateAnswer = true;
    QString flags = QStringLiteral("1111110");
    LinkRecorder();
};

}  // namespace bokla::test
