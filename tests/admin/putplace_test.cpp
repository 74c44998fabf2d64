// The shelf-place tree: codes per storage place, generated names, renaming, deletion checks.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "admin/M_Putplace.h"
#include "tests/admin/AdminTest.h"

using namespace bokla;
using namespace bokla::test;

namespace {

// The rows of library 001 are rebuilt for every test. The snapshot comes first among the members
// and so is destroyed last, after the copies, the screens and the recorder.
class PutplaceScreen : public ::testing::Test {
protected:
    void SetUp() override {
        exec(QStringLiteral("delete from m_putplace where lib_id = '001'"));
        exec(QStringLiteral("delete from m_possess where lib_id = '001'"));
        // The second place has valid_flg 0 and no shelf. It still has to appear in the tree, as
        // does the shelf 読み物 with the same flag.
        exec(QStringLiteral("insert into m_possess (lib_id, id, kind_name, valid_flg) values"
                            " ('001', '001', '図書室', 1), ('001', '002', '書庫', 0), ('001', '003', '廊下', 1)"));
        exec(QStringLiteral(
            "insert into m_putplace (lib_id, possess_id, id, kind_name, valid_flg) values"
            " ('001', '001', '001', '絵本', 1), ('001', '001', '002', '読み物', 0), ('001', '003', '001', '掲示', 1)"));
        exec(QStringLiteral("delete from master_mng where mastername = 'm_putplace'"));
        exec(QStringLiteral("insert into master_mng values ('m_putplace', 3)"));
    }
    QTreeWidget* tree(Screen& s) { return s.child<QTreeWidget>("TreeView1"); }
    // The labels of the tree, top-level nodes with their children in brackets.
    QString labels(Screen& s) {
        QStringList out;
        for (int i = 0; i < tree(s)->topLevelItemCount(); ++i) {
            QTreeWidgetItem* n = tree(s)->topLevelItem(i);
            QStringList kids;
            for (int k = 0; k < n->childCount(); ++k) kids << n->child(k)->text(0);
            // A place with shelves gives "図書室[絵本,読み物]" and one without gives just its own label,
            // so a single string compares the whole tree with its order.
            out << n->text(0) + (kids.isEmpty()
                                     ? QString()
                                     : QStringLiteral("[") + kids.join(QLatin1Char(',')) + QStringLiteral("]"));
        }
        return out.join(QLatin1Char(' '));
    }
    // The shelves of one place as "id=name:sync_flg", in the order of their ids. The fixture's
    // rows show 0 and a row that the screen wrote shows 1, so a shelf touched by mistake is
    // noticed. coalesce() gives an empty text, not null, for a place without shelves.
    QString shelves(const QString& possess) {
        return scalar(QStringLiteral(
                          "select coalesce(string_agg(id || '=' || kind_name || ':' || sync_flg, ' ' order by id), '')"
                          " from m_putplace where lib_id = '001' and possess_id = '%1'")
                          .arg(possess))
            .toString();
    }
    // Moves through the tree with the arrow keys, as a user does.
    void down(Screen& s, int times) {
        tree(s)->setFocus();
        // The key moves over visible rows only: from place to place in a collapsed tree, into the
        // shelves in an expanded one. Callers set that state and the starting node first.
        for (int i = 0; i < times; ++i) s.key(Qt::Key_Down);
    }
    void typeName(Screen& s, const QString& name) {
        auto* e = s.child<QLineEdit>("edtPutplace");
        // Typed key by key like a user's entry, since setText() does not raise Qt's textEdited
        // signal. An empty name leaves the field cleared.
        e->setFocus();
        e->selectAll();
        s.key(Qt::Key_Backspace);
        Screen::typeChars(e, name);
    }

    TableSnapshot snapshot{"m_possess", "m_putplace", "master_mng", "operation_log"};
    AdminScreens screens;
    TestRows rows;
    MsgRecorder recorder;
};

}  // namespace

TEST_F(PutplaceScreen, TreeOfPlacesAndShelves) {
    // The id is the same as the first place of library 001, so a tree read without the library
    // condition would show one place too many.
    exec(QStringLiteral("insert into m_possess (lib_id, id, kind_name) values ('002', '001', '他校')"));
    Screen s(605);
    // The suffix (未割当) marks a place without shelves, not an invalid one: in the next test 書庫
    // loses it as soon as it has a shelf.
    EXPECT_EQ(labels(s), QStringLiteral("図書室[絵本,読み物] 書庫(未割当) 廊下[掲示]"));
    EXPECT_EQ(tree(s)->currentItem(), tree(s)->topLevelItem(0));
    // The selected node decides what can be done: a storage place offers adding, a shelf offers
    // deleting. Editing stays hidden for a shelf until its name is changed.
    EXPECT_TRUE(s.child<QPushButton>("btAppend")->isVisible());
    EXPECT_FALSE(s.child<QPushButton>("btDelete")->isVisible());
    tree(s)->expandAll();
    tree(s)->setCurrentItem(tree(s)->topLevelItem(0));
    down(s, 2);  // 読み物
    EXPECT_EQ(s.child<QLabel>("lblPossess")->text(), QStringLiteral("図書室"));
    EXPECT_EQ(s.child<QLineEdit>("edtPutplace")->text(), QStringLiteral("読み物"));
    EXPECT_TRUE(s.child<QPushButton>("btDelete")->isVisible());
    EXPECT_FALSE(s.child<QPushButton>("btAppend")->isVisible());
    EXPECT_FALSE(s.child<QPushButton>("btEdit")->isVisible());
    exec(QStringLiteral("delete from m_possess where lib_id = '002'"));
}

TEST_F(PutplaceScreen, AddingNumbersPerStoragePlace) {
    Screen s(605);
    // The cases share one screen and build on each other, so the last one expects what the third
    // left behind. Numbers go on per place: 003 after two shelves, 001 in an empty place, 002
    // after one. The generated name holds the number of the place and then that of the shelf.
    struct Case {
        const char* name;
        int downs;  // from the first node, tree collapsed
        QString possess, typed;
        int answer;
        QString after;
    };
    const Case cases[] = {
        {"third shelf of a place with two", 0, "001", "図鑑", mrOk, "001=絵本:0 002=読み物:0 003=図鑑:1"},
        {"first shelf of a place without any", 1, "002", "奥の棚", mrOk, "001=奥の棚:1"},
        {"empty name, OK: the generated name", 2, "003", "", mrOk, "001=掲示:0 002=(CD\\:003\\:002):1"},
        {"empty name, Cancel: nothing", 2, "003", "", mrCancel, "001=掲示:0 002=(CD\\:003\\:002):1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.calls.clear();
        const int answer = c.answer;
        recorder.answer = [answer](const MsgBoxCall&) { return answer; };
        // With the tree collapsed, 0, 1 and 2 steps down reach 図書室, 書庫 and 廊下; an open node would
        // put its shelves in between.
        tree(s)->collapseAll();
        tree(s)->setCurrentItem(tree(s)->topLevelItem(0));
        down(s, c.downs);
        typeName(s, c.typed);
        s.key(Qt::Key_F6);
        EXPECT_EQ(shelves(c.possess), c.after);
        // Only the empty name leads to a question, whose answer decides between the generated name
        // and no new row.
        if (c.typed.isEmpty())
            EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00010"));
        else
            EXPECT_TRUE(recorder.calls.empty());
        if (c.answer == mrOk) EXPECT_EQ(tree(s)->currentItem(), tree(s)->topLevelItem(0));  // rebuilt
    }
    EXPECT_EQ(labels(s), QStringLiteral("図書室[絵本,読み物,図鑑] 書庫[奥の棚] 廊下[掲示,(CD\\:003\\:002)]"));
    // Three entries for four cases: the cancelled one must not be logged.
    EXPECT_EQ(
        scalar(
            QStringLiteral(
                "select count(*) from operation_log where kino = 'TfM_Putplace' and naiyo like '排架場所設定：%を追加・修正しました。'"))
            .toInt(),
        3);
}

TEST_F(PutplaceScreen, RenamingOnceTheNameIsEdited) {
    Screen s(605);
    tree(s)->expandAll();
    tree(s)->setCurrentItem(tree(s)->topLevelItem(0)->child(0));
    EXPECT_FALSE(s.child<QPushButton>("btEdit")->isVisible());
    typeName(s, QStringLiteral("えほん"));
    EXPECT_TRUE(s.child<QPushButton>("btEdit")->isVisible());
    s.child<QPushButton>("btEdit")->click();
    // The renamed shelf alone gets sync_flg 1; its neighbour keeps 0.
    EXPECT_EQ(shelves(QStringLiteral("001")), QStringLiteral("001=えほん:1 002=読み物:0"));
    tree(s)->expandAll();
    // The node is looked up again after the save and not kept from before, since a rebuilt tree
    // has new items.
    tree(s)->setCurrentItem(tree(s)->topLevelItem(0)->child(1));
    typeName(s, QString());
    s.child<QPushButton>("btEdit")->click();
    // Renaming accepts an empty name as it is, whereas adding a shelf offers a generated one.
    EXPECT_EQ(shelves(QStringLiteral("001")), QStringLiteral("001=えほん:1 002=:1"));
}

TEST_F(PutplaceScreen, DeletingAShelfPlace) {
    for (int i = 0; i < 3; ++i) {
        CopyRow c;
        c.possess = QStringLiteral("001");
        c.putplace = QStringLiteral("001");
        // The third copy is recorded as lost and must still hold the shelf, so the message below
        // names 3 copies and not 2.
        if (i == 2) c.lossId = QStringLiteral("001");
        rows.addCopy(c);
    }
    Screen s(605);
    tree(s)->expandAll();
    tree(s)->setCurrentItem(tree(s)->topLevelItem(0)->child(0));
    s.key(Qt::Key_F7);
    // An ASSERT, because calls[0] is read in the next check. A shelf in use is refused with this
    // message, without a question.
    ASSERT_EQ(recorder.lastCode(), QStringLiteral("I00004"));
    EXPECT_EQ(recorder.calls[0].text,
              cfGetMsg(QStringLiteral("I"), QStringLiteral("00004"), QStringLiteral("3"), QStringLiteral("削除")));
    EXPECT_EQ(tree(s)->currentItem(), tree(s)->topLevelItem(0)->child(0));  // not rebuilt
    EXPECT_EQ(shelves(QStringLiteral("001")), QStringLiteral("001=絵本:0 002=読み物:0"));

    recorder.calls.clear();
    // No copy stands on this shelf, so the deletion gets as far as the question, and first No must
    // change nothing.
    tree(s)->setCurrentItem(tree(s)->topLevelItem(0)->child(1));
    recorder.answer = [](const MsgBoxCall&) { return mrNo; };
    s.key(Qt::Key_F7);
    EXPECT_EQ(recorder.lastCode(), QStringLiteral("I00002"));
    EXPECT_EQ(shelves(QStringLiteral("001")), QStringLiteral("001=絵本:0 002=読み物:0"));
    // Expanded and selected afresh, so the second attempt does not depend on how the refused one
    // left the tree.
    tree(s)->expandAll();
    tree(s)->setCurrentItem(tree(s)->topLevelItem(0)->child(1));
    recorder.answer = [](const MsgBoxCall&) { return mrYes; };
    s.key(Qt::Key_F7);
    EXPECT_EQ(shelves(QStringLiteral("001")), QStringLiteral("001=絵本:0"));
    EXPECT_EQ(
        scalar(QStringLiteral("select count(*) from operation_log where naiyo = '排架場所設定：002を削除しました。'"))
            .toInt(),
        1);
}

TEST_F(PutplaceScreen, NoStoragePlacesLeaveTheTreeEmpty) {
    exec(QStringLiteral("delete from m_putplace where lib_id = '001'"));
    exec(QStringLiteral("delete from m_possess where lib_id = '001'"));
    Screen s(605);
    EXPECT_EQ(tree(s)->topLevelItemCount(), 0);
    // With no current item, the keys for adding and deleting have nothing to work on. They must
    // end without a message and without writing a row.
    EXPECT_EQ(tree(s)->currentItem(), nullptr);
    s.key(Qt::Key_F6);
    s.key(Qt::Key_F7);
    EXPECT_TRUE(recorder.calls.empty());
    // Counted over all libraries, so the test database must have no shelves of another library
    // either.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from m_putplace")).toInt(), 0);
}
