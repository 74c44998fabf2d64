/*
 * Prints reading certificates, one page for each pupil, and keeps their stored designs and paper
 * margins. cpFillAwardUsers counts the loans of a period into tmp_award_user under a client key,
 * and cfReadAwardUsers then picks from those rows by count and sorts them, so new limits need no
 * new counting. cfPrintAwards takes the resulting list and runs it through TAwardPainter. The
 * sheet settings and the painter both get their measures from cfAwardPaper and have to agree on
 * them.
 */
#include "printing/reading/Award.h"

#include <QFileInfo>
#include <algorithm>
#include <QImage>
#include <QVariantMap>

#include "foundation/MsgBox.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/db/Connection.h"
#include "foundation/db/Query.h"
#include "platform/xlsreport/XlsReport.h"
#include "printing/labels/LabelSheet.h"
#include "printing/reading/ReadingReport.h"

namespace bokla {

namespace {

// A limit of 0 or less is stored as a null of type int, meaning no limit was set.
QVariant countOrNull(int n) { return n > 0 ? QVariant(n) : QVariant(QMetaType::fromType<int>()); }

// Spaces around the number are allowed. Text that is not a number counts as 0, so " 12 " gives 12
// and "abc" gives 0.
int awardCount(const QString& t) {
    bool ok = false;
    const int n = t.trimmed().toInt(&ok);
    return ok ? n : 0;
}

// The text box of one item on the certificate, its place relative to the marker's cell.
void textBox(int id, const QString& marker, double x, double y, double w, double h, int format, int wrap,
             const QString& text, double points) {
    XlsReportCell(id, marker, 0, 0);
    XlsReportCanvasTextRect(id, x, y, w, h, format, wrap, 0, -1);
    XlsReportCanvasTextOut2W(id, text, 0, points, -1, -1, -1);
}

// Draws one certificate for each call of pLabel. Positions and widths are fractions of the layout
// size of the paper, so the same code serves A5, B5 and A4.
class TAwardPainter : public TLabelSheetPainter {
public:
    TAwardPainter(const QVector<TAwardUser>& users, const TAwardPrint& p) : mUsers(users), mPrint(p) {
        mPaper = cfAwardPaper(p.paper);
        // The same sums go into the sheet margins in cfPrintAwards. Here they only serve to find
        // out how much room the frame has, so both places must change together.
        mLeft = mPaper.baseLeft + p.leftField;
        mTop = mPaper.baseTop + p.topField;
        // A frame that cannot be read prints no frame.
        if (!p.framePath.isEmpty()) mFrame = QImage(p.framePath);
    }
    void pLabel(int id, int index, const TLabelCell&) override {
        const TAwardUser& u = mUsers[index];
        const double W = mPaper.w, H = mPaper.h;
        // The frame goes down before the texts. With mLeft 6 and mTop 8 on A5 the ratios are 142 /
        // 159 = 0.893 and 202 / 227 = 0.890; the smaller one scales both sides, to about 141 x
        // 202. The casts matter, as a whole-number division would give 0. The limit of 1.0 keeps a
        // frame that fits at its own size.
        if (!mFrame.isNull()) {
            // The A5 frame (159 x 227) is larger than the paper left of and below the margins:
            // it is shrunk, keeping its shape, so its right and bottom edges print too.
            const double room =
                std::min({1.0, double(mPaper.pageW - mLeft) / mPaper.picW, double(mPaper.pageH - mTop) / mPaper.picH});
            XlsReportCell(id, QStringLiteral("A1"), 0, 0);
            // The picture handle is released as soon as it is drawn, so handles do not pile up
            // over a long run of pages.
            XlsReportReleasePicture(
                XlsReportCanvasDraw2(id, mFrame, 0, 0, mPaper.picW * room, mPaper.picH * room, 1, -1, -1));
        }
        // One factor scales the box height and the letter size together. A heading of three
        // characters has factor 3.2, which makes the box 18.4 high and the letters 38.4 points.
        const double fw = cfAwardHeadingFactor(mPrint.word);
        textBox(id, QStringLiteral("**タイトル"), (mPrint.paper == 0 ? 0.10 : 0.15) * W, 0.15 * H, 0.70 * W, 5.75 * fw,
                22, 1, mPrint.word, 12 * fw);
        // With all three parts switched off or blank the line is empty and its box is left out.
        const QString pupil = cfAwardPupilLine(u, mPrint.prntM01, mPrint.prntM02, mPrint.prntM22);
        if (!pupil.isEmpty()) {
            const double fp = cfAwardPupilFactor(pupil);
            textBox(id, QStringLiteral("**年組番"), 0.15 * W, 0.25 * H, 0.80 * W, 5.75 * fp, 21, 1, pupil, 12 * fp);
        }
        // The name is empty when cpFillAwardUsers ran without privChk; the test keeps a lone さん
        // off the page.
        if (!u.user_name.isEmpty())
            textBox(id, QStringLiteral("**氏名"), 0.15 * W, 0.28 * H, 0.80 * W, 11.5, 21, 1,
                    u.user_name + QStringLiteral(" さん"), 24);
        // Uses the marker and the height of the name, so the count stands on the same line,
        // further to the right.
        if (mPrint.prntCnt)
            textBox(id, QStringLiteral("**氏名"), 0.70 * W, 0.28 * H, 0.15 * W, 11.5, 21, 1,
                    QString::number(u.rental_cnt) + QStringLiteral("冊"), 24);
        // The body wraps inside its box, so a long line stays on the frame.
        textBox(id, QStringLiteral("**本文"), 0.22 * W, 0.35 * H, 0.56 * W, 103.5, 21, 1, mPrint.sentense, 21.6);
        // Scaled like the heading: a footer of eight characters has factor 1.5 and gets a box
        // 8.625 high with letters of 18 points.
        const double ff = cfAwardFooterFactor(mPrint.footer);
        textBox(id, QStringLiteral("**図書館名"), 0.20 * W, 0.75 * H, 0.60 * W, 5.75 * ff, 22, 1, mPrint.footer,
                12 * ff);
    }
    // Each certificate takes a page of its own.
    bool fPageBreakAfter(int) override { return true; }

private:
    // Only a reference: the caller's list must outlive the painter and must not change while it
    // prints.
    const QVector<TAwardUser>& mUsers;
    TAwardPrint mPrint;
    TAwardPaper mPaper;
    int mLeft = 0, mTop = 0;
    QImage mFrame;
};

}  // namespace

// Replaces the rows of this client key and returns the number of users written. Users without a
// loan in the period are written too, with a count of 0; the limits on the count are applied
// later, in cfReadAwardUsers.
int cpFillAwardUsers(db::Connection& conn, const TAwardCond& c, const QString& ck) {
    // The old rows go and the new ones come within one transaction, so a failed insert does not
    // commit an emptied list.
    db::Transaction t(conn);
    cpDeleteAwardUsers(conn, ck);
    QVariantMap binds;
    binds.insert(QStringLiteral("ck"), ck);
    binds.insert(QStringLiteral("lib"), pstrLibCode);
    binds.insert(QStringLiteral("dfrom"), c.from);
    binds.insert(QStringLiteral("dto"), c.to);
    // cpAddChoiceCondition gets the conditions and the binds together, because each placeholder
    // added to the text needs its value in the map.
    QStringList where = {QStringLiteral("m_user.lib_id = :lib"), QStringLiteral("m_user.valid_flg = 1")};
    // Some special class: the inner join finds a valid one.
    const bool spInner = c.group.spClassMode && c.group.spClassId != QLatin1String("NULL");
    // The choice goes either by special class or by grade and class; the ids of the other kind are
    // ignored.
    if (c.group.spClassMode) {
        cpAddChoiceCondition(where, binds, QStringLiteral("m_user.spclass_id"), c.group.spClassId,
                             QStringLiteral("sp"));
    } else {
        cpAddChoiceCondition(where, binds, QStringLiteral("m_user.grade_id"), c.group.gradeId, QStringLiteral("grade"));
        cpAddChoiceCondition(where, binds, QStringLiteral("m_user.class_id"), c.group.classId, QStringLiteral("cls"));
    }
    db::Query ins(conn);
    // The valid_flg tests of the left joins stand in the join conditions and not in the where
    // clause, so a user whose grade or class is no longer valid stays in the list, just without
    // its name. Only user kinds with sum_flg 1 take part. Loans count when their book is still in
    // book_local, both end dates included. The text for %2 follows :dto directly and so has to
    // bring its own "and". All four texts go in by one arg call, which does not search inserted
    // text for further place marks.
    ins.setSql(
        QStringLiteral(
            "insert into tmp_award_user (client_key, user_id, grade_id, grade_name, class_id, class_name, attend_no,"
            "   spclass_id, spclass_name, user_name, rental_cnt)"
            " select :ck, m_user.id, m_user.grade_id, m_grade.grade_name, m_user.class_id, m_class.class_name,"
            "   m_user.attend_no, m_user.spclass_id, m_spclass.spclass_name, %1,"
            "   (select count(*) from rental inner join book_local on book_local.lib_id = rental.lib_id"
            "        and book_local.accn = rental.accn"
            "     where rental.lib_id = m_user.lib_id and rental.user_id = m_user.id"
            "       and rental.rental_date >= :dfrom and rental.rental_date <= :dto%2 and rental.valid_flg = 1)"
            "  from m_user"
            "   inner join m_kind_user1 on m_kind_user1.lib_id = m_user.lib_id"
            "     and m_kind_user1.id = m_user.kind_user1_id and m_kind_user1.sum_flg = 1"
            "   left join m_grade on m_grade.lib_id = m_user.lib_id and m_grade.id = m_user.grade_id and m_grade.valid_flg = 1"
            "   left join m_class on m_class.lib_id = m_user.lib_id and m_class.id = m_user.class_id and m_class.valid_flg = 1"
            "   %3 join m_spclass on m_spclass.lib_id = m_user.lib_id and m_spclass.id = m_user.spclass_id"
            "     and m_spclass.valid_flg = 1"
            " where %4")
            .arg(c.privChk ? QStringLiteral("m_user.user_name") : QStringLiteral("''"), cfIchijiCondition(c.ichiji),
                 spInner ? QStringLiteral("inner") : QStringLiteral("left"), where.join(QStringLiteral(" and "))));
    ins.bind(binds);
    const int n = int(ins.exec());
    t.commit();
    return n;
}

void cpDeleteAwardUsers(db::Connection& conn, const QString& ck) {
    cpDeleteTmp(conn, QStringLiteral("tmp_award_user"), ck);
}

// Reads the rows of one client key, narrowed by the count limits. It works only on what
// cpFillAwardUsers left, so of the conditions in c only the limits and the sort choice matter
// here.
QVector<TAwardUser> cfReadAwardUsers(const TAwardCond& c, const QString& ck) {
    QStringList where = {QStringLiteral("client_key = :ck")};
    QVariantMap binds;
    binds.insert(QStringLiteral("ck"), ck);
    // A blank limit adds no condition at all: "10" and "" give every user with ten loans or more.
    // Both limits are inclusive.
    if (!c.countS.trimmed().isEmpty()) {
        where << QStringLiteral("rental_cnt >= :cs");
        binds.insert(QStringLiteral("cs"), awardCount(c.countS));
    }
    if (!c.countE.trimmed().isEmpty()) {
        where << QStringLiteral("rental_cnt <= :ce");
        binds.insert(QStringLiteral("ce"), awardCount(c.countE));
    }
    // Special class mode takes precedence over nenKumiSort. All three orders end with user_id, so
    // users with equal counts come out in the same order each time.
    const QString sort = c.group.spClassMode
                             ? QStringLiteral("spclass_id, grade_id, class_id, rental_cnt desc, user_id")
                         : c.nenKumiSort ? QStringLiteral("grade_id, class_id, attend_no, rental_cnt desc, user_id")
                                         : QStringLiteral("rental_cnt desc, user_id");
    auto q = cfMkQuery();
    q->setSql(QStringLiteral("select * from tmp_award_user where %1 order by %2")
                  .arg(where.join(QStringLiteral(" and ")), sort));
    q->bind(binds);
    q->open();
    QVector<TAwardUser> rows;
    for (; !q->eof(); q->next()) {
        TAwardUser u;
        u.user_id = q->str(QStringLiteral("user_id"));
        // The ids and names of grade, class and special class can be null after the left joins,
        // and are therefore read through cfFieldText.
        u.grade_id = cfFieldText(q->value(QStringLiteral("grade_id")));
        u.grade_name = cfFieldText(q->value(QStringLiteral("grade_name")));
        u.class_id = cfFieldText(q->value(QStringLiteral("class_id")));
        u.class_name = cfFieldText(q->value(QStringLiteral("class_name")));
        u.attend_no = cfFieldText(q->value(QStringLiteral("attend_no")));
        u.spclass_id = cfFieldText(q->value(QStringLiteral("spclass_id")));
        u.spclass_name = cfFieldText(q->value(QStringLiteral("spclass_name")));
        u.user_name = cfFieldText(q->value(QStringLiteral("user_name")));
        u.rental_cnt = q->i32(QStringLiteral("rental_cnt"));
        rows.push_back(u);
    }
    return rows;
}

QVector<TAwardRec> cfGetAwards() {
    auto q = cfMkQuery();
    // The "C" collation sorts the titles by their bytes, so the order does not depend on the
    // locale of the database.
    q->setSql(
        QStringLiteral("select title, word, sentense, wakudata, grade_id, prnt_m01, prnt_m02, prnt_m22, prnt_cnt,"
                       " count_s, count_e, footer from m_award where lib_id = :lib order by title collate \"C\""));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->open();
    QVector<TAwardRec> recs;
    for (; !q->eof(); q->next()) {
        TAwardRec r;
        r.strTitle = q->str(QStringLiteral("title"));
        r.strWord = cfFieldText(q->value(QStringLiteral("word")));
        r.strSentense = cfFieldText(q->value(QStringLiteral("sentense")));
        r.strWakuData = cfFieldText(q->value(QStringLiteral("wakudata")));
        // A missing grade travels as the text "NULL", the same mark the group choice uses for
        // none; cpSaveAward turns it back into a real null.
        r.strGradeId =
            q->isNull(QStringLiteral("grade_id")) ? QStringLiteral("NULL") : q->str(QStringLiteral("grade_id"));
        r.intPrntM01 = q->i32(QStringLiteral("prnt_m01"));
        r.intPrntM02 = q->i32(QStringLiteral("prnt_m02"));
        r.intPrntM22 = q->i32(QStringLiteral("prnt_m22"));
        r.intPrntCnt = q->i32(QStringLiteral("prnt_cnt"));
        r.intCountS = q->i32(QStringLiteral("count_s"));
        r.intCountE = q->i32(QStringLiteral("count_e"));
        r.strFooter = cfFieldText(q->value(QStringLiteral("footer")));
        recs.push_back(r);
    }
    return recs;
}

// The title is the key within the library: saving under an existing title overwrites that design,
// and a changed title makes a new row beside the old one. On overwriting instime is left alone and
// only updtime moves.
void cpSaveAward(const TAwardRec& r) {
    auto q = cfMkQuery();
    q->setSql(QStringLiteral(
        "insert into m_award (lib_id, title, word, sentense, wakudata, grade_id, prnt_m01, prnt_m02, prnt_m22, prnt_cnt,"
        "   count_s, count_e, footer, instime, updtime)"
        " values (:lib, :title, :word, :sentense, :waku, :grade, :m01, :m02, :m22, :cnt, :cs, :ce, :footer, now(), now())"
        " on conflict (lib_id, title) do update set word = excluded.word, sentense = excluded.sentense,"
        "   wakudata = excluded.wakudata, grade_id = excluded.grade_id, prnt_m01 = excluded.prnt_m01,"
        "   prnt_m02 = excluded.prnt_m02, prnt_m22 = excluded.prnt_m22, prnt_cnt = excluded.prnt_cnt,"
        "   count_s = excluded.count_s, count_e = excluded.count_e, footer = excluded.footer, updtime = now()"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("title"), r.strTitle);
    q->bind(QStringLiteral("word"), r.strWord);
    q->bind(QStringLiteral("sentense"), r.strSentense);
    q->bind(QStringLiteral("waku"), r.strWakuData);
    // The "NULL" mark of cfGetAwards must not reach the column as text.
    if (r.strGradeId == QLatin1String("NULL"))
        q->bindNull(QStringLiteral("grade"));
    else
        q->bind(QStringLiteral("grade"), r.strGradeId);
    // The flags are stored strictly as 0 or 1; any value other than 1 becomes 0.
    q->bind(QStringLiteral("m01"), r.intPrntM01 == 1 ? 1 : 0);
    q->bind(QStringLiteral("m02"), r.intPrntM02 == 1 ? 1 : 0);
    q->bind(QStringLiteral("m22"), r.intPrntM22 == 1 ? 1 : 0);
    q->bind(QStringLiteral("cnt"), r.intPrntCnt == 1 ? 1 : 0);
    q->bind(QStringLiteral("cs"), countOrNull(r.intCountS));
    q->bind(QStringLiteral("ce"), countOrNull(r.intCountE));
    q->bind(QStringLiteral("footer"), r.strFooter);
    q->exec();
}

void cpDeleteAward(const QString& title) {
    auto q = cfMkQuery();
    q->setSql(QStringLiteral("delete from m_award where lib_id = :lib and title = :title"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("title"), title);
    q->exec();
}

QString cfAwardFrameFile(const QString& stored) {
    // Only a frame picture of the image folder, whatever the row says.
    const QString name = QFileInfo(stored.trimmed()).fileName();
    // The trimmed text must be a bare file name: "syouzyou_1.png" passes, "img/syouzyou_1.png"
    // differs from its own file name and gives an empty string. Upper and lower case of the prefix
    // are treated alike.
    if (name != stored.trimmed() || !name.startsWith(QLatin1String("syouzyou_"), Qt::CaseInsensitive)) return QString();
    return name;
}

// Index 1 is B5 and 2 is A4; 0 and every other value give A5, so callers always get a complete
// layout.
TAwardPaper cfAwardPaper(int index) {
    TAwardPaper p;
    // The layout sizes are factors times nominal sizes, cut to whole millimetres; the factor
    // is the double nearest to it (0.95 a little less), multiplied without rounding, so the
    // A5 frame is 227 high, not 228.
    auto cut = [](double factor, int size) { return int(static_cast<long double>(factor) * size); };
    // cut drops the fraction and does not round: on B5 0.92 times 251 is 230.92 and becomes 230.
    // The last two numbers of each list are the full paper size, against which the painter fits
    // the frame.
    switch (index) {
    case 1:
        p = {17,
             QStringLiteral("賞状B5.xls"),
             45,
             7,
             10,
             cut(0.92, 183),
             cut(0.92, 251),
             cut(0.92, 183),
             cut(0.92, 251),
             182,
             257};
        break;
    case 2:
        p = {18,
             QStringLiteral("賞状A4.xls"),
             55,
             8,
             10,
             cut(0.95, 210),
             cut(0.95, 290),
             cut(0.95, 206),
             cut(0.95, 290),
             210,
             297};
        break;
    default:
        p = {19,
             QStringLiteral("賞状A5.xls"),
             45,
             6,
             8,
             cut(0.95, 156),
             cut(0.95, 205),
             cut(0.95, 168),
             cut(0.95, 240),
             148,
             210};
    }
    return p;
}

// A library that has saved no margins for this paper has no row and gets 0 for both; null columns
// are read as 0 as well.
void cpGetAwardMargin(int index, int& left, int& top) {
    auto q = cfMkQuery();
    q->setSql(QStringLiteral("select coalesce(leftmargin, 0) as l, coalesce(topmargin, 0) as t from m_lib_margin"
                             " where lib_id = :lib and id = :id"));
    q->bind(QStringLiteral("lib"), pstrLibCode);
    q->bind(QStringLiteral("id"), cfAwardPaper(index).marginId);
    q->open();
    left = q->eof() ? 0 : q->i32(QStringLiteral("l"));
    top = q->eof() ? 0 : q->i32(QStringLiteral("t"));
}

// Writes the row that cpGetAwardMargin reads, as both take the id from cfAwardPaper. Insert and
// update both set sync_flg to 1.
void cpSaveAwardMargin(int index, int left, int top) {
    auto q = cfMkQuery();
    q->setSql(QStringLiteral("insert into m_lib_margin (lib_id, id, leftmargin, topmargin, sync_flg, instime, updtime)"
                             " values (:Plib_id, :Pid, :Pleftmargin, :Ptopmargin, 1, now(), now())"
                             " on conflict (lib_id, id) do update set leftmargin = excluded.leftmargin,"
                             "   topmargin = excluded.topmargin, sync_flg = 1, updtime = now()"));
    q->bind(QStringLiteral("Plib_id"), pstrLibCode);
    q->bind(QStringLiteral("Pid"), cfAwardPaper(index).marginId);
    q->bind(QStringLiteral("Pleftmargin"), left);
    q->bind(QStringLiteral("Ptopmargin"), top);
    q->exec();
}

// Longer headings get smaller letters: 6 characters give 3.2, 7 to 11 give 2.6, and 12 or more
// give 2.2. Spaces count as characters, here and in the next two functions.
double cfAwardHeadingFactor(const QString& t) { return t.size() < 7 ? 3.2 : t.size() < 12 ? 2.6 : 2.2; }
double cfAwardPupilFactor(const QString& t) { return t.size() < 12 ? 1.4 : 1.2; }
double cfAwardFooterFactor(const QString& t) { return t.size() < 7 ? 2.0 : t.size() < 12 ? 1.5 : 1.2; }

// Joins the wanted parts that are not blank. Grade 3年, class 2 and number 15 give "3年 2組 15番";
// without the number a space remains at the end.
QString cfAwardPupilLine(const TAwardUser& u, bool grade, bool cls, bool number) {
    QString s;
    if (grade && !u.grade_name.trimmed().isEmpty()) s += u.grade_name.trimmed() + QLatin1Char(' ');
    if (cls && !u.class_name.trimmed().isEmpty()) s += u.class_name.trimmed() + QStringLiteral("組 ");
    if (number && !u.attend_no.trimmed().isEmpty()) s += u.attend_no.trimmed() + QStringLiteral("番");
    return s;
}

TLabelRunResult cfPrintAwards(QWidget* screen, const QVector<TAwardUser>& users, const TAwardPrint& print,
                              const TLabelTarget& target) {
    // An empty list is answered with a message and no sheet is started.
    if (users.isEmpty()) return cfRefuseLabels(screen, "I", "00089", mtInformation);
    const TAwardPaper paper = cfAwardPaper(print.paper);
    TLabelSheetSpec spec;
    spec.templateFile = paper.templateFile;
    spec.sheet = QStringLiteral("賞状");
    spec.caption = QStringLiteral("表彰状");
    spec.failText = QStringLiteral("賞状");
    spec.logName = QStringLiteral("賞状印刷");
    spec.pageRows = paper.pageRows;
    // The fields of the print settings are added to the base margins of the paper, so 0 prints at
    // the base position.
    spec.leftMargin = paper.baseLeft + print.leftField;
    spec.topMargin = paper.baseTop + print.topField;
    spec.hideSaveButton = true;
    spec.pageNumbers = false;
    spec.pagesPerSheet = 10;
    // The painter lives on the stack and refers to users, so both last exactly as long as the run
    // needs them. The number of users passed on is the number of certificates, and pLabel uses its
    // index directly on that list.
    TAwardPainter painter(users, print);
    return fRunLabelSheet(screen, spec, int(users.size()), painter, target);
}

}  // namespace bokla
