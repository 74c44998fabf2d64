/*
 * Looks up an ISBN in the own collection and at one MARC source, and leaves the record found in
 * the work record. cpLookupIsbn drives it: it resets the work record, searches the own collection
 * before or after the source as localFirst says, and picks the source by number. Its helpers
 * answer with a record number or book_id, where -1 means several records and none chosen, and the
 * lookup turns that into found, handled and caption. The work record and the caller's marcText are
 * shared by these paths, so both are cleared before anything is loaded.
 */
#include "catalogue/DnBookIsbn.h"

#include "catalogue/DnBookLinks.h"
#include "catalogue/DnBookMarcDb.h"
#include "catalogue/DnBookMarcXml.h"
#include "catalogue/FuncTOOLi.h"
#include "catalogue/LocalSettei.h"
#include "catalogue/SelectTooliIsbn.h"
#include "catalogue/SelectTooli_Detail.h"
#include "catalogue/SorvikFunc2010.h"
#include "catalogue/WorkRecord.h"
#include "foundation/Queries.h"
#include "foundation/MsgBox.h"
#include "foundation/NumDate.h"
#include "foundation/db/Query.h"
#include "marcsearch/SorvikCall.h"

namespace bokla {

namespace {

// The two forms of a 10- or 13-character value; false for any other length.
bool isbnForms(const QString& value, QString& isbn10, QString& isbn13) {
    // Length alone decides, so hyphens must be gone by now: a hyphenated ISBN-10 is 13 characters
    // long and would be taken for an ISBN-13.
    if (value.size() == 10) {
        isbn10 = value;
        isbn13 = cfISBN10To13(value);
        return true;
    }
    if (value.size() == 13) {
        isbn13 = value;
        isbn10 = cfISBN13To10(value);
        return true;
    }
    return false;
}

// An empty form (a 979 ISBN has no ISBN-10) matches nothing.
QVariant form(const QString& isbn) {
    // A null bound to the query makes its comparison unknown in SQL, so the other form alone
    // decides. An empty string would match records stored with an empty number.
    return isbn.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(isbn);
}

void ownSeveral(QWidget* owner) {
    cfMsgBox(owner, QStringLiteral("E"), QStringLiteral("00003"), mtError, mbOK, QStringLiteral("OK"),
             QStringLiteral("ローカル書誌データ"));
}

// The records under either form, at most two (two are several).
const QString kOwnByIsbn = QStringLiteral(" from book where isbn = :i10 or isbn13 = :i13 order by book_id limit 2");

// Several records: -1 when the choice is left for later, else the one chosen (-1 none).
int chooseOwnRecord(QWidget* owner, const QString& isbn10, const QString& isbn13) {
    // With this flag set no dialog opens, and the -1 makes ownRecordFound show the message and end
    // the lookup as handled. A dialog closed without a choice gives the same -1.
    if (cfSetteiFlag(dnBookLinks().localSetteiFlags(), 7)) return -1;
    return dnBookLinks().selectIsbn(owner, isbn10, isbn13);
}

// The lookup's result for a book_id of fGetLocalBookIdByIsbn: true when the lookup ends here.
bool ownRecordFound(QWidget* owner, int bookId, TIsbnLookup& r) {
    if (bookId == -1) {
        ownSeveral(owner);
        r.handled = true;
        return true;
    }
    // No own record: nothing in r is changed, so the caller goes on to the MARC source or returns
    // its result as it is.
    if (bookId == 0) return false;
    r.caption = cfLoadOwnRecord(bookId);
    r.found = true;
    return true;
}

// Own collection afterwards (the work record reset already): true when the lookup ends here.
bool ownCollection(QWidget* owner, const QString& value, TIsbnLookup& r) {
    return ownRecordFound(owner, fGetLocalBookIdByIsbn(owner, value), r);
}

// The MARC text belongs to the record just reset: kept, it would be stored with whatever
// record is registered next, an own-collection record among them.
void resetWork(QString& marcText) {
    pClearWorkRecord(false);
    marcText.clear();
}

// Own collection first: the work record's reset and the search by ISBN in one statement, and
// a single record loaded in one more.
bool resetThenOwnCollection(QWidget* owner, const QString& value, TIsbnLookup& r, QString& marcText) {
    QString isbn10, isbn13;
    // A value that is not 10 or 13 long cannot be searched, but the reset must still happen here,
    // because cpLookupIsbn leaves it to this function when localFirst is set.
    if (!isbnForms(value, isbn10, isbn13)) {
        resetWork(marcText);
        return false;
    }
    // The row also brings the kMarkSources columns along, because the open query itself is handed
    // to cpLoadBookIntoClearWork below.
    QueryPtr q = cfClearWorkRecordThen(QStringLiteral("select book_id, jpno, ") + kMarkSources + kOwnByIsbn,
                                       {{QStringLiteral("i10"), form(isbn10)}, {QStringLiteral("i13"), form(isbn13)}});
    marcText.clear();
    if (q->eof()) return false;
    // The query stops at two rows, so a count of 2 stands for any larger number. The choice dialog
    // gets both ISBN forms rather than these rows.
    if (q->recordCount() > 1) return ownRecordFound(owner, chooseOwnRecord(owner, isbn10, isbn13), r);
    // The work record must be empty for this call. It is, since the reset ran in the statement
    // above and nothing has been loaded since.
    cpLoadBookIntoClearWork(q->i32(QStringLiteral("book_id")), *q);
    r.caption = cfOwnRecordCaption(q->str(QStringLiteral("jpno")));
    r.found = true;
    return true;
}

// Read back after the mapping, so the caption shows the number as the work record holds it, not
// the one searched for.
QString workJpno() { return cfWorkBookValue(QStringLiteral("jpno")).toString(); }

void noReply(QWidget* owner) {
    cfMsgBox(owner, QStringLiteral("I"), QStringLiteral("00191"), mtInformation, mbOK, QStringLiteral("OK"));
}

// A TOOLi-S list search that did not complete says why: false then.
bool tooliListCompleted(QWidget* owner, const QString& status) {
    // Busy has a message of its own, so it is tested before the general case of a search that did
    // not complete.
    if (status == kTOOLiBusy) {
        noReply(owner);
        return false;
    }
    if (!cfTOOLiCompleted(status)) {
        cfMsgBox(owner, QStringLiteral("I"), QStringLiteral("00219"), mtInformation, mbOK, QStringLiteral("OK"));
        return false;
    }
    return true;
}

}  // namespace

QString cfOwnRecordCaption(const QString& jpno) { return QStringLiteral("蔵書書誌　") + jpno; }
QString cfMarcRecordCaption(const QString& jpno) { return QStringLiteral("ＭＡＲＣ　") + jpno; }

QString pGetJpnoByBookId(int bookId) {
    return cfGetSqlValue(QString(), QStringLiteral("select jpno from book where book_id = :id"),
                         {{QStringLiteral("id"), bookId}})
        .toString();
}

QString cfLoadOwnRecord(int bookId) {
    pSetTmpBookFromBook(bookId);
    return cfOwnRecordCaption(pGetJpnoByBookId(bookId));
}

// Reads without touching the work record, so it can run after a MARC search as well. A value of
// the wrong length gives 0, the same as no record.
int fGetLocalBookIdByIsbn(QWidget* owner, const QString& value) {
    QString isbn10, isbn13;
    if (!isbnForms(value, isbn10, isbn13)) return 0;
    QueryPtr q = cfMkQuery();
    q->setSql(QStringLiteral("select book_id") + kOwnByIsbn);
    q->bind(QStringLiteral("i10"), form(isbn10));
    q->bind(QStringLiteral("i13"), form(isbn13));
    q->open();
    if (q->eof()) return 0;
    if (q->recordCount() == 1) return q->i32(QStringLiteral("book_id"));
    return chooseOwnRecord(owner, isbn10, isbn13);
}

bool fSearchMarcService(QWidget* owner, const QString& isbn, const QString& svno, int& hits, QString& marcText,
                        TMarcReply& reply) {
    // Zeroed first, so that a reply which cannot be loaded reports 0 and cpLookupIsbn reads it as
    // nothing found.
    hits = 0;
    const QString path = cfSorvikSearchEx(isbn, svno);
    // The old text goes as soon as there is a path, before loading, so a reply that fails to load
    // does not leave the previous record's text behind.
    if (!path.isEmpty()) marcText.clear();
    QString text;
    if (!cfLoadMarcReply(owner, path, reply, text)) return false;
    hits = reply.hitCount;
    if (hits <= 0) return false;
    marcText = text;
    // Several records need a choice and a second search by SVNO. That call has an empty ISBN, so
    // it cannot enter this branch again and the recursion ends after one level. With 3 hits and no
    // choice, false is returned while hits is still 3, which is how cpLookupIsbn tells a declined
    // choice from no hit.
    if (!isbn.isEmpty() && hits > 1) {
        const QString chosen = dnBookLinks().selectIsbn2(owner, isbn, reply);
        if (chosen.isEmpty()) return false;
        return fSearchMarcService(owner, QString(), chosen, hits, marcText, reply);
    }
    return true;
}

QString pGetMarcDbJpnoByIsbn(QWidget* owner, const QString& value, QString& marcText) {
    QString number;
    QString isbn10, isbn13;
    if (isbnForms(value, isbn10, isbn13)) {
        QueryPtr q = cfMkQuery(true);
        // Both forms are compared with the one column tg010a, so a row is found whichever form it
        // holds. The order by tg001 gives the choice dialog a fixed sequence of rows.
        q->setSql(QStringLiteral("select * from marc where tg010a = :i10 or tg010a = :i13 order by tg001"));
        q->bind(QStringLiteral("i10"), form(isbn10));
        q->bind(QStringLiteral("i13"), form(isbn13));
        q->open();
        if (q->recordCount() == 1) {
            number = q->str(QStringLiteral("tg001"));
        } else if (q->recordCount() > 1) {
            number = dnBookLinks().selectIsbn3(owner, isbn10, *q);
            // Keeps a declined choice apart from no record, which stays empty: the caller ends the
            // lookup on "-1" but goes on after an empty number.
            if (number.isEmpty()) number = QStringLiteral("-1");
        }
    }
    marcText.clear();
    if (!number.isEmpty() && number != QLatin1String("-1")) marcText = fGetMarcDbText(number);
    return number;
}

// Asks TOOLi-S twice, first for the hit count and then for the items, and shows the detail of a
// single item or a list of several. It returns the number to download but downloads nothing
// itself; cpLookupIsbn does that next through tooliDownload.
QString pSearchTooliByIsbn(QWidget* owner, const QString& isbn, const TTOOLiSettings& settings, bool& handled) {
    const TTOOLiSettings s = cfTOOLiWithPkgVersion(settings);
    const TTOOLiRetIchiran list =
        cfTOOLiSearchIchiran(isbn, 0, QString(), QString(), QString(), QString(), QString(), 1, s);
    if (!tooliListCompleted(owner, list.strStatusCode)) return QString();
    // A count of 40000 or more is treated like no hit: 39999 goes on to the item list, 40000
    // returns empty with handled unchanged.
    if (list.intHitsCnt == 0 || list.intHitsCnt >= 40000) return QString();
    const TTOOLiRetIchiran2 items =
        cfTOOLiSearchIchiran2(isbn, 0, QString(), QString(), QString(), QString(), QString(), 1, s);
    if (!tooliListCompleted(owner, items.strStatusCode)) return QString();
    if (items.intResultCnt == 0) return QString();
    if (items.intResultCnt == 1) {
        // A single item with status "0" counts as nothing found, and is dropped before handled is
        // set.
        if (items.sltBibStatList.value(0) == QLatin1String("0")) return QString();
        // Set before the detail is fetched, so a busy reply or a dialog closed without a download
        // still counts as answered.
        handled = true;
        const QString marcNo = items.sltMarcList.value(0);
        const TTOOLiRetSyosai detail = cfTOOLiSearchSyosai(marcNo, s);
        if (detail.strStatusCode == kTOOLiBusy) {
            noReply(owner);
            return QString();
        }
        TfSelectTooli_Detail d(owner);
        cpSetTooliDetail(d, detail, true);
        d.exec();
        return d.DownLoadExec() ? marcNo : QString();
    }
    handled = true;
    TfSelectTooliIsbn d(owner);
    d.SetIsbn(isbn);
    d.In_Settings(s);
    d.exec();
    return d.DownLoadExec() ? d.GetMarcNo() : QString();
}

TIsbnLookup cpLookupIsbn(QWidget* owner, const QString& lookup, int source, bool localFirst,
                         const TTOOLiSettings& settings, QString& marcText) {
    TIsbnLookup r;
    // Each branch resets the work record and marcText exactly once; resetThenOwnCollection does it
    // as part of its search.
    if (localFirst) {
        if (resetThenOwnCollection(owner, lookup, r, marcText)) return r;
    } else {
        resetWork(marcText);
    }

    // A copy, because the sources below change it while the closing own-collection search needs
    // the value as it was given.
    QString value = lookup;
    if (source == kMarcService) {
        // Returning here skips the own collection too, which loses nothing: isbnForms accepts only
        // 10 or 13 characters.
        if (value.size() < 10) return r;
        if (value.size() == 13) value = cfISBN13To10(value);
        int hits = 0;
        TMarcReply reply;
        if (fSearchMarcService(owner, value, QString(), hits, marcText, reply)) {
            pSetTmpBookFromMarcXml(reply);
            r.caption = cfMarcRecordCaption(workJpno());
            r.found = true;
            return r;
        }
        // False with hits above 0 means that several records were offered and none was chosen, so
        // no further search follows.
        if (hits > 0) {
            r.handled = true;
            return r;
        }
    } else if (source == kMarcDb) {
        const QString number = pGetMarcDbJpnoByIsbn(owner, value, marcText);
        if (number == QLatin1String("-1")) {
            r.handled = true;
            return r;
        }
        if (!number.isEmpty()) {
            pSetTmpBookFromMarcDb(number, marcText);
            r.caption = cfMarcRecordCaption(workJpno());
            r.found = true;
            return r;
        }
    } else {
        // Once "*" is removed, 9 and 12 are accepted as well, the lengths of an ISBN without its
        // check digit. "978400000000*" has 13 characters, becomes 12 and passes.
        value.remove(QLatin1Char('*'));
        if (value.size() != 9 && value.size() != 10 && value.size() != 12 && value.size() != 13) return r;
        const QString number = dnBookLinks().tooliSearchByIsbn(owner, value, settings, r.handled);
        // The download runs only with a number in hand. If it fails, found stays false, while
        // handled keeps what the search set.
        if (!number.isEmpty() && dnBookLinks().tooliDownload(owner, number, settings)) {
            r.caption = cfMarcRecordCaption(workJpno());
            r.found = true;
        }
        // With TOOLi-S the own collection is not searched by ISBN.
        return r;
    }
    // Reached only when the web service or the MARC database had nothing. With localFirst the own
    // collection was already searched at the start.
    if (!localFirst) ownCollection(owner, lookup, r);
    return r;
}

}  // namespace bokla
