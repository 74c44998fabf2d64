#include "catalogue/SelectMdb.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "catalogue/CandidateList.h"
#include "foundation/Func2.h"
#include "foundation/Queries.h"
#include "foundation/TextConv.h"
#include "foundation/MsgBox.h"
#include "foundation/db/Query.h"
#include "shell/ShortPieces.h"

namespace bokla {

namespace {
const QStringList kSearched = {QStringLiteral("tg251a"), QStringLiteral("tg551a"), QStringLiteral("tg251b"),
                               QStringLiteral("tg561a")};
}  // namespace

QStringList cfMdbWords(const QString& title) {
    QString t = cfHankToZen(title);
    static const QString small = QStringLiteral("ァィゥェォャュョッ"), large = QStringLiteral("アイウエオヤユヨツ");
    for (int i = 0; i < small.size(); ++i) t.replace(small.at(i), large.at(i));
    t.replace(QLatin1Char(' '), QStringLiteral("　"));
    t.replace(QStringLiteral("　　"), QStringLiteral("　"));
    QStringList words;
    cpSplit(t, QStringLiteral("　"), words);
    return words;
}

TMdbCondition cfMdbCondition(const QString& title, int kind, bool pieceKeys) {
    TMdbCondition c;
    if (kind == 2) {
        QString text = title;
        text.replace(QLatin1Char('\''), QStringLiteral("’"));
        QStringList conditions;
        for (const QString& column : kSearched) conditions << column + QStringLiteral(" like :p");
        c.where = conditions.join(QStringLiteral(" or "));
        c.params.insert(QStringLiteral("p"), cfLikePattern(text, 1));
        return c;
    }
    const QStringList words = cfMdbWords(title);
    // No word at all (an empty text) finds nothing, as an empty condition group would.
    if (words.isEmpty()) {
        c.where = QStringLiteral("false");
        return c;
    }
    QStringList groups;
    for (const QString& column : kSearched) {
        QStringList each;
        for (int i = 0; i < words.size(); ++i) each << column + QStringLiteral(" like :w%1").arg(i);
        groups << QLatin1Char('(') + each.join(QStringLiteral(" and ")) + QLatin1Char(')');
    }
    for (int i = 0; i < words.size(); ++i) c.params.insert(QStringLiteral("w%1").arg(i), cfLikePattern(words[i], 2));
    c.where = groups.join(QStringLiteral(" or "));
    // A word of one or two characters has no trigram to look up: the column that contains it
    // holds it among its short pieces (shell/ShortPieces.h). That follows from the LIKEs,
    // which still decide; it stands apart from them, so the rows the index finds are checked
    // by the LIKEs alone and not by the function once more.
    QStringList shortWords;
    for (const QString& w : words)
        if (cfIsShortWord(w) && !shortWords.contains(w)) shortWords << w;
    if (pieceKeys && !shortWords.isEmpty()) {
        QStringList keys, pieces;
        for (int i = 0; i < shortWords.size(); ++i) {
            keys << QStringLiteral(":g%1").arg(i);
            c.params.insert(QStringLiteral("g%1").arg(i), shortWords[i]);
        }
        for (const QString& column : kSearched) pieces << cfShortPiecesTerm(column, keys);
        c.where = QLatin1Char('(') + pieces.join(QStringLiteral(" or ")) + QStringLiteral(") and (") + c.where +
                  QLatin1Char(')');
    }
    return c;
}

QString cfMdbFirstPageSql(const QString& where) {
    // The matching numbers are read once, for their count and for the first page in number
    // order with its columns: as fast as a window count over whole rows at a few thousand
    // matches and faster beyond, and faster than a limited query followed by a count.
    return QStringLiteral("with m as materialized (select tg001 from marc where ") + where +
           QStringLiteral(
               ") select (select count(*) from m) as hit_count, tg001, tg251a, tg281a, tg251f, tg270b, tg270d, tg360c"
               " from marc where tg001 in (select tg001 from m order by tg001 limit %1) order by tg001")
               .arg(kCandidateMax);
}

namespace {
// A MARC database made before the short-word index has no piece function; it is then
// searched by the plain condition alone (slower, the same rows).
bool hasPieceKeys() {
    QueryPtr q = cfMkQuery(true);
    q->setSql(QStringLiteral("select to_regprocedure(:function) is not null as ok"));
    q->bind(QStringLiteral("function"), QStringLiteral("public.%1(text)").arg(QLatin1String(kShortPiecesFunction)));
    q->open();
    return q->value(QStringLiteral("ok")).toBool();
}

// Whether the short words of a contains search are better looked up in the piece indexes
// than read from the table: not when the rarest of them is held by a large share of the
// titles (the index's own statistics say so). The four columns' look-ups are or-ed into one
// bitmap, so the rows come in page order: below that share they cost less than one pass
// over the table with its four LIKEs on every row, however many pages they fill.
bool piecesPay(const QString& title) {
    QStringList pieces;
    for (const QString& w : cfMdbWords(title))
        if (cfIsShortWord(w) && !pieces.contains(w)) pieces << w;
    if (pieces.isEmpty()) return false;
    if (!hasPieceKeys()) return false;
    for (const QString& column : kSearched)
        if (!cfShortPiecesSelective(*pconMarcDb, QStringLiteral("marc_%1_grams").arg(column), pieces, kMdbPieceShare,
                                    true))
            return false;
    return true;
}
}  // namespace

TMdbCondition cfMdbSearchCondition(const QString& title, int kind) {
    return cfMdbCondition(title, kind, kind != 2 && piecesPay(title));
}

TMdbSearch cfSearchMdb(const QString& title, int kind) {
    const TMdbCondition c = cfMdbSearchCondition(title, kind);
    QueryPtr q = cfMkQuery(true);
    // A short word and a long one want different plans (piece index against trigrams).
    q->planForValues();
    q->setSql(cfMdbFirstPageSql(c.where));
    for (auto it = c.params.cbegin(); it != c.params.cend(); ++it) q->bind(it.key(), it.value());
    q->open();
    TMdbSearch result;
    QList<TCandidateRow> rows;
    for (; !q->eof(); q->next()) {
        result.hits = q->i32(QStringLiteral("hit_count"));
        TCandidateRow r;
        r.jpno = q->str(QStringLiteral("tg001"));
        r.title1 = q->str(QStringLiteral("tg251a"));
        r.serise = q->str(QStringLiteral("tg281a"));
        r.writerlist = q->str(QStringLiteral("tg251f"));
        r.publica = q->str(QStringLiteral("tg270b"));
        r.pubyear = q->str(QStringLiteral("tg270d"));
        r.price = q->str(QStringLiteral("tg360c"));
        rows << r;
    }
    cpWriteCandidates(QStringLiteral("tmp_search_marc2"), rows);
    result.listed = int(rows.size());
    return result;
}

TfSelectMdb::TfSelectMdb(QWidget* owner) : TfMarcTitleSearch(owner, QStringLiteral("fSelectMdb")) {
    auto* buttons = new QGridLayout;
    btSearch = new QPushButton(QStringLiteral("部分一致"), this);
    btSearch->setObjectName(QStringLiteral("btSearch"));
    btSearchF = new QPushButton(QStringLiteral("前方一致"), this);
    btSearchF->setObjectName(QStringLiteral("btSearchF"));
    buttons->addWidget(btSearch, 0, 0);
    buttons->addWidget(new QLabel(QStringLiteral("時間がかかりますが含む検索で広く検索できます。\n"
                                                 "また、空白で区切ることでand検索もできます。"),
                                  this),
                       0, 1);
    buttons->addWidget(btSearchF, 1, 0);
    buttons->addWidget(new QLabel(QStringLiteral("書名の先頭から一致している本を検索します。\n"
                                                 "and検索はできませんが高速で検索ができます。"),
                                  this),
                       1, 1);
    buttons->addWidget(btClear, 0, 2);
    buttons->addWidget(btCancel, 1, 2);
    for (QPushButton* b : {btSearch, btSearchF, btClear, btCancel}) b->setAutoDefault(false);
    lay->addLayout(buttons);
    lay->addWidget(lblCnt);
    lay->addWidget(DBGrid2, 1);
    connect(btSearch, &QPushButton::clicked, this, [this] { btSearchClick(1); });
    connect(btSearchF, &QPushButton::clicked, this, [this] { btSearchClick(2); });
}

void TfSelectMdb::FormCreate() {
    TfMarcTitleSearch::FormCreate();
    lblMsg->setText(cfGetMsg(QStringLiteral("I"), QStringLiteral("00042"), QString::number(kCandidateMax)));
}

void TfSelectMdb::btSearchClick(int kind) {
    pRunSearch([this, kind](const QString& title) { fSearchMdb(title, kind); });
}

bool TfSelectMdb::fSearchMdb(const QString& intitle, int kind) {
    cpDeleteTmp(QStringLiteral("tmp_search_marc2"));
    pShowList();
    const TMdbSearch found = cfSearchMdb(intitle, kind);
    pShowList();
    pShowCount(found.hits, found.listed);
    return true;
}

}  // namespace bokla
