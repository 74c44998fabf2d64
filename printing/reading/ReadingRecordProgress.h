#pragma once
// The reading-progress sheet "読書のあゆみ": its templates of the library (readers_inter), the
// frames of image set 2, the counts per NDC class row of a period and the year before, and
// the filling of a page per pupil into "読書のあゆみ.xls".
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVector>
#include <array>
#include <functional>

#include "printing/reading/ReadingRecord.h"

namespace bokla {

// The twelve class rows: 0 to 9, "E" (picture books) and the rest.
constexpr int kAyumiRows = 12;

struct TReadersInterRec {
    QString strTemplateName, strWakuData, strTitle;
    int intCommentKind = 0;  // 0 none, 1 to 3 lines
    QString strComment1, strComment2, strComment3;
    std::array<QString, kAyumiRows> strClass;  // rows 0 to 9, E, other
};

// "総記" … "文学", "絵本", "その他".
std::array<QString, kAyumiRows> cfAyumiDefaultClassNames();
// The library's templates by name.
QVector<TReadersInterRec> cfGetReadersInter();
// Stores the template under its name (a new row or the existing one changed) in one statement,
// so two workstations saving the same name at once leave one row.
void cpSaveReadersInter(const TReadersInterRec& rec);
void cpSaveReadersInter(db::Connection& conn, const TReadersInterRec& rec);
void cpDeleteReadersInter(const QString& templateName);

// The frame pictures "syo_ayumi_*.gif" of the folder, by name; an extension in capitals is
// not listed.
QStringList cfAyumiFrameList(const QString& folder);
// A frame for higher grades: its name ends in an h before the ".gif" (any case).
bool cfAyumiHigher(const QString& frame);
// A frame name from a template or the list stays a bare name of the set's pattern.
bool cfAyumiFrameNameOk(const QString& frame);
// The sheet for the frame kind and the comment kind ("なし" takes the one-line sheet) and its
// page height in template rows.
QString cfAyumiSheet(bool higher, int commentKind);
int cfAyumiPageRows(int commentKind);
// The period is shorter than twelve months (to before from + 12 months).
bool cfAyumiPeriodOk(const QDate& from, const QDate& to);
// "期間：2024年 4月 1日　～　 7月 20日" or the hiragana form for lower grades.
QString cfAyumiPeriodLine(const QString& fromText, const QString& toText, bool lower);
// "6年 3組 14番　名前（よみ）" from the pupil's row, lower grades in hiragana; a leading
// "小学校" or "小学" dropped.
QString cfAyumiUserLine(const TReadingUserRow& u, bool lower);

struct TAyumiCounts {
    std::array<int, kAyumiRows> cur{}, prev{};
    int total() const;
    int prevTotal() const;
};
// The pupil's counted loans of the period and of the same dates a year earlier per class row
// (a copy without book_local row or with another first character counts as the rest).
TAyumiCounts cfAyumiCounts(const TReadingCond& cond, const QString& userId);

struct TAyumiPrintOpt {
    QImage frame;
    bool higher = false;
    QString title;
    int commentKind = 0;
    QString comment[3];
    std::array<QString, kAyumiRows> classNames;
    int perSheet = 10;
};

// Fills the report (its sheet begun) with a page per pupil; false when cancelled.
bool cpFillAyumi(int id, const TReadingUserRows& users, const TReadingCond& cond, const TAyumiPrintOpt& opt,
                 const std::function<bool(int)>& step = {},
                 const std::function<TAyumiCounts(const QString&)>& countsOf = {});

}  // namespace bokla
