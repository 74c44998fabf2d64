#pragma once
// The checks of holdings import rows, field by field, with the flags and counts they leave,
// and the resolution and creation of the master codes the rows name.
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "holdings/TextInRow.h"

namespace bokla {

// The options of the text tab used last.
struct TTextInCheckOptions {
    bool extended = false;      // the 拡張形式 tab
    bool digit = false;         // 蔵書番号の末尾をチェックデジットとする
    bool split = false;         // 「;」も著者の区切り文字とする
    bool possessErr = true;     // 未知の場所はエラーとする
    bool receptErr = true;      // 未知の受入先はエラーとする
    bool estimateErr = true;    // 未知の財源はエラーとする
    bool isbnStrict = false;    // ISBNを厳しくチェックする
    bool writerIgnore = false;  // 登録されていない著者区分を無視する
};

// One listed copy of a book-table archive as it stands in tmp_book_tablein: the fields its
// checks read and the flags they leave.
struct TTableInRow {
    int rowNo = 0;
    QString accn, writerlist, hon_possess_name, recept_name, present_name, estimate_name;
    int accn_flg = 0, writer_flg = 0, possess_flg = 0, recept_flg = 0, estimate_flg = 0, present_flg = 0;
    int error_count = 0;
};
// This workstation's listed copy; rowNo 0 when there is none.
TTableInRow cfLoadTableInRow(int rowNo);
// The flags and the error count saved.
void cpStoreTableInRow(const TTableInRow& row);

// Code masters the rows name.
enum class TTextInMaster { Possess, Recept, Estimate, Present };

// Resolver results.
constexpr int kMasterFound = 0, kMasterRefused = -1, kMasterUnknown = -2, kMasterFull = -3, kMasterPlaceUnknown = -4,
              kMasterPlaceFull = -5;

// The longest value of a field: the length of the column it is registered into (0: no limit).
int cfTextInFieldLength(const QString& column);
// The fields of the row longer than their column, each an error of the row.
QStringList cfTextInOverLength(const TTextInRow& row);

class TTextInChecker {
public:
    TTextInCheckOptions opt;
    int mintAccn_len = 0;
    int mintPossess_len = 0, mintRecept_len = 0, mintEstimate_len = 0, mintPutPlace_len = 0;

    // Accession length and code lengths of the current library, and the master lists.
    void pReadLibrary();
    void pRequeryMasters();

    int fCheckReceDate(const QString& text) const;
    int fCheckAccn(const TTextInRow& row) const;
    int fCheckClassMark(const QString&) const { return 0; }
    int fCheckIsbn(const QString& text) const;
    // archiveTab: the rules of the 書誌テーブル tab (";" always separates, unknown roles pass).
    int fCheckWriter(const QString& list, bool archiveTab = false) const;
    // A text written as a number is a code (padded, or cut to its last digits) and is looked up by code only.
    int fCheckPossess(const QString& text, QString& id) const;
    int fCheckRecept(const QString& text, QString& id) const;
    int fCheckEstimate(const QString& text, QString& id) const;
    // A donor, by name only (archive rows).
    int fCheckPresent(const QString& text, QString& id) const;
    int fCheckPutPlace(const QString& place, const QString& shelf, QString& id) const;
    int fCheckMarcNo(const TTextInRow& row) const;
    // 0 no record, 1 same title data, 2 different (mask: title, subtitle, series, "1" differs).
    int fCompareExisting(const TTextInRow& row, bool byAccn, QString& mask) const;
    bool fNotLentIn(const QString& accn) const;
    QString fAccnCut_ctl(const QString& accn) const;
    QString fGetWriterDiv(const QString& role) const;

    void pCheckAll(TTextInRow& row) const;
    // The copies, records and author roles the checks of these rows look up, read for all of
    // them at once; no rows: forgotten, and every check looks up on its own again.
    void pPrefetch(const QList<TTextInRow>& rows);
    static void pSetErrorCount(TTextInRow& row);
    // The archive row checks: the accession number must be new to the library and to the list.
    int fCheckAccn2(const TTableInRow& row) const;
    void pCheckAll2(TTableInRow& row) const;
    static void pSetErrorCount2(TTableInRow& row);
    // Re-checks and saves every listed archive row of this workstation.
    void pDBDataCheck2(const std::function<void(int, int)>& progress = {});
    // Re-checks and saves every row of this workstation; progress gets n of total.
    void pDBDataCheck(const std::function<void(int, int)>& progress = {});

    // A code written as a number, padded with zeros to the length; a longer number keeps its last
    // len digits (1234 with length 3 is 234). Empty when the text is no number.
    static QString cfPadCode(const QString& text, int len);

    // 0 found or made, -1 refused by the database, -2 unknown and not made, -3 no free code.
    int fGetMasterId(TTextInMaster m, const QString& value, QString& id, bool create, bool byNameOnly);
    // One resolver per master, as the checks name them.
    int fGetReceptId(const QString& v, QString& id, bool c, bool n) {
        return fGetMasterId(TTextInMaster::Recept, v, id, c, n);
    }
    int fGetEstimateId(const QString& v, QString& id, bool c, bool n) {
        return fGetMasterId(TTextInMaster::Estimate, v, id, c, n);
    }
    int fGetPresentId(const QString& v, QString& id, bool c, bool n) {
        return fGetMasterId(TTextInMaster::Present, v, id, c, n);
    }
    int fGetPossessId(const QString& v, QString& id, bool c, bool n) {
        return fGetMasterId(TTextInMaster::Possess, v, id, c, n);
    }
    // Also -4 / -5 when the place is unknown / has no free code.
    int fGetPutPlaceId(const QString& placeId, const QString& placeName, const QString& shelf, QString& id,
                       bool create);
    // Creates the masters that switched-off options let through; minus the number of masters
    // that found no free code. The row's flags are set and the row saved.
    int fMakeMasters(TTextInRow& row);
    // The four names of an archive row found or made by name; minus the number without a free
    // code, whose flags become -2. The row is saved.
    int fMakeMasters2(TTableInRow& row);

private:
    // What a check compares of an existing record.
    struct TTitles {
        QString title1, sub_title, serise, serise2, servol2;
    };
    struct TKnownCopy {
        bool lentIn = false;
        std::optional<TTitles> titles;  // a valid copy with its record
    };
    bool mPrefetched = false;
    QHash<QString, std::optional<TKnownCopy>> mCopies;  // by accession number, as looked up
    QHash<QString, std::optional<TTitles>> mRecords;    // by MARC number
    mutable QHash<QString, QString> mWriterDivs;        // role -> id, while prefetched
    mutable QHash<QString, int> mReceDates;             // date text -> its flag
    static int receDateFlag(const QString& text);
    int compareTitles(const TTextInRow& row, const TTitles& theirs, QString& mask) const;
    struct TItem {
        QString possess, id, name;
    };
    QList<TItem> mPossess, mRecept, mEstimate, mPutplace, mPresent;
    const QList<TItem>& list(TTextInMaster m) const;
    int codeLen(TTextInMaster m) const;
    static bool findItem(const QList<TItem>& items, const QString& text, int len, const QString* place, QString& id,
                         bool codeOnly = false);
    int checkMaster(TTextInMaster m, const QString& text, QString& id, bool unknownOk) const;
    int checkMasterByName(TTextInMaster m, const QString& text, QString& id) const;
};

}  // namespace bokla
