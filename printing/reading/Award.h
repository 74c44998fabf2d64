#pragma once
// Reading awards: the candidates of a loan period in this workstation's rows of
// tmp_award_user, the certificate templates of m_award, the certificate margins per paper,
// and the certificates drawn one a page through the label-sheet runner.
#include <QDate>
#include <QString>
#include <QVector>

#include "foundation/GroupFilter.h"

class QWidget;

namespace bokla {

namespace db {
class Connection;
}

struct TLabelTarget;
struct TLabelRunResult;

struct TAwardCond {
    QDate from, to;
    int ichiji = 0;          // 0 temporary loans left out, 1 counted too, 2 only them
    TGroupChoice group;      // in special-class mode the first item asks for some special class
    QString countS, countE;  // digits; empty: open (the list only, every user is kept)
    bool nenKumiSort = false;
    bool privChk = true;
};

struct TAwardUser {
    QString user_id, grade_id, grade_name, class_id, class_name, attend_no, spclass_id, spclass_name, user_name;
    int rental_cnt = 0;
};

// Replaces the workstation's rows with every valid user of a counted group in the group and
// their loans of the period, in one transaction; returns how many rows.
int cpFillAwardUsers(db::Connection& conn, const TAwardCond& cond, const QString& clientKey);
// The workstation's rows in the count range, in the list's order.
QVector<TAwardUser> cfReadAwardUsers(const TAwardCond& cond, const QString& clientKey);
void cpDeleteAwardUsers(db::Connection& conn, const QString& clientKey);

// A certificate template. grade: "" for "指定無し", "NULL" for "空 白", else the id.
struct TAwardRec {
    QString strTitle, strWord, strSentense, strWakuData, strGradeId;
    int intPrntM01 = 0, intPrntM02 = 0, intPrntM22 = 0, intPrntCnt = 0;
    int intCountS = 0, intCountE = 0;  // 0: none (stored as NULL)
    QString strFooter;
};
// The library's templates in title order.
QVector<TAwardRec> cfGetAwards();
// Stores the template under its title (a new one, or the one of that title replaced), as
// one statement, so two workstations storing one title leave one row.
void cpSaveAward(const TAwardRec& rec);
void cpDeleteAward(const QString& title);
// The frame file of a template as it may be loaded: its base name when it is a
// "syouzyou_*" picture, else empty.
QString cfAwardFrameFile(const QString& stored);

// A paper of the certificates: index 0 A5, 1 B5, 2 A4.
struct TAwardPaper {
    int marginId = 19;
    QString templateFile;
    int pageRows = 45;
    int baseLeft = 6, baseTop = 8;
    int w = 148, h = 194;          // the layout the texts are placed on, mm
    int picW = 159, picH = 227;    // the frame's size, mm
    int pageW = 148, pageH = 210;  // the paper, mm
};
TAwardPaper cfAwardPaper(int index);
// The library's margins of the paper (0 without a row), and storing them.
void cpGetAwardMargin(int index, int& left, int& top);
void cpSaveAwardMargin(int index, int left, int top);

// The size factors of the heading, the pupil line and the school line by their length.
double cfAwardHeadingFactor(const QString& text);
double cfAwardPupilFactor(const QString& text);
double cfAwardFooterFactor(const QString& text);
// The pupil line: grade, class and number as the ticked boxes ask, blanks left out.
QString cfAwardPupilLine(const TAwardUser& u, bool grade, bool cls, bool number);

// The texts of one run's certificates.
struct TAwardPrint {
    int paper = 0;
    int leftField = 0, topField = 0;            // the margin fields, added to the paper's base margins
    QString word, sentense, footer, framePath;  // framePath empty: no frame
    bool prntM01 = false, prntM02 = false, prntM22 = false, prntCnt = false;
};
// One certificate a page, ten pages a sheet with the same margins, into the target.
TLabelRunResult cfPrintAwards(QWidget* screen, const QVector<TAwardUser>& users, const TAwardPrint& print,
                              const TLabelTarget& target);

}  // namespace bokla
