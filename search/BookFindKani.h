#pragma once
// The pupils' kana keyboard search (caption "かんたんけんさく", navigation code 101): a word
// typed with the on-screen hiragana keyboard or the physical keyboard into one large field,
// then searched by title, author or keyword; Enter searches every field and also takes a
// MARC number, an ISBN or an accession number. The result list opens over the screen.
#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"
#include "search/BookFindTable.h"

namespace bokla {

// The character a conversion key makes of the one before the caret; the same character when
// the key's table does not convert it.
enum TKanaConversion { kcDakuten, kcHandakuten, kcSmall };
QChar cfKanaConvert(QChar c, TKanaConversion conversion);
// The character that key 1..57 types (empty for any other tag).
QString cfKanaKeyChar(int tag);

class TfBookFindKani : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfBookFindKani(QWidget* owner = nullptr);
    ~TfBookFindKani() override;

    enum TFindKind { fkTitle, fkAuthor, fkKeyword, fkAll };
    // The search condition of the kind for the field's text; the title search first asks
    // whether the text is a number known in the library. Every word and number is bound.
    TBookFindCond fMakeCondition(TFindKind kind);

protected:
    void FormCreate() override;
    void FormShow() override;
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;

private:
    void buildKeys();
    void buildButtons();
    QPushButton* keyButton(int tag, const QString& caption, int x, int y, int w, int h);
    void pKeyClick(int tag);
    void pConvert(TKanaConversion conversion);
    void pSearch(TFindKind kind);
    void leaveTo(int menu, int form);
    void imgBackClick();

    bool mInitOk = false;
    bool mShown = false;
    QLabel* lblBanner = nullptr;
    QLineEdit* editKeyword = nullptr;
    QPushButton* imgFindTitle = nullptr;
    QPushButton* imgFindAuth = nullptr;
    QPushButton* imgFindKeyWord = nullptr;
    QPushButton* imgSyosaiButton = nullptr;
    QPushButton* imgKaniButton = nullptr;
    QPushButton* RenImg = nullptr;
    QPushButton* RetImg = nullptr;
    QPushButton* imgLogout = nullptr;
    QPushButton* imgBack = nullptr;
};

void registerBookFindKaniScreen();

}  // namespace bokla
