#include "catalogue/SelectMdb.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "foundation/Func.h"
#include "foundation/MsgBox.h"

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

TMdbSearch cfSearchMdb(const QString& title, int kind) {
    QString where;
    QVariantMap params;
    if (kind == 2) {
        QString text = title;
        text.replace(QLatin1Char('\''), QStringLiteral("’"));
        QStringList conditions;
        for (const QString& c : kSearched) conditions << c + QStringLiteral(" like :p");
        where = conditions.join(QStringLiteral(" or "));
        params.insert(QStringLiteral("p"), cfLikePattern(text, 1));
    } else {
        const QStringList words = cfMdbWords(title);
        QStringList groups;
        for (const QString& c : kSearched) {
            QStringList each;
            for (int i = 0; i < words.size(); ++i) each << c + QStringLiteral(" like :w%1").arg(i);
            groups << QLatin1Char('(') + each.join(QStringLiteral(" and ")) + QLatin1Char(')');
        }
        for (int i = 0; i < words.size(); ++i) params.insert(QStringLiteral("w%1").arg(i), cfLikePattern(words[i], 2));
        // No word at all (an empty text) finds nothing, as an empty condition group would.
        where = words.isEmpty() ? QStringLiteral("false") : groups.join(QStringLiteral(" or "));
    }
    // The count of every match comes with the first rows in record-number order.
    QueryPtr q = cfMkQuery(true);
    q->setSql(QStringLiteral("select count(*) over () as hit_count, tg001, tg251a, tg281a, tg251f, tg270b, tg270d, tg360c"
                             " from marc where ") +
              where + QStringLiteral(" order by tg001 limit %1").arg(kCandidateMax));
    for (auto it = params.cbegin(); it != params.cend(); ++it) q->bind(it.key(), it.value());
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
