#pragma once
// The reservation screen of one record: a user's card is scanned (or the user searched),
// "予約" takes the reservation; below, the record's queue, which staff with the reservation
// management right reorder.
#include <QVector>

#include "foundation/BaseForm.h"
#include "foundation/WidgetFwd.h"
#include "search/ReserveEntry.h"

namespace bokla {

class TfBookFindReserve : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfBookFindReserve(QWidget* owner = nullptr);
    void pSetBookID(int bookId) { mintBookID = bookId; }
    int fGetBookID() const { return mintBookID; }

protected:
    void FormCreate() override;
    void FormActivate() override;
    void FormClose() override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void buildControls();
    void pSetCompactLayout();
    bool fInitControl();
    void pShowQueue(int selectId);
    void pNormaliseUserId();
    // The user-number field's handlers; its focus colour (editUserIDEnter) is cpFocusColor's.
    void editUserIDChange(const QString& text);
    void editUserIDExit() { pNormaliseUserId(); }
    void editUserIDKeyDown();
    void btnReserveClick();
    void btnUserFindClick();
    void pMove(bool up);
    void btnUpClick() { pMove(true); }
    void btnDownClick() { pMove(false); }
    void btnCloseClick() { close(); }

    bool pblnInitialize = true;
    int mintBookID = 0;
    bool mblnPrivChk = true;
    int mintPrivLevel = 0;
    QVector<TReserveQueueRow> mQueue;

    QLineEdit* editUserID = nullptr;
    QPushButton* btnUserFind = nullptr;
    QPushButton* btnReserve = nullptr;
    QLabel* DBTextReserveCount = nullptr;
    QLabel* DBTextRentalCount = nullptr;
    QLabel* DBtextTitle = nullptr;
    QLabel* DBtextChosyaName = nullptr;
    QTableWidget* DBGrid1 = nullptr;
    QPushButton* btnUp = nullptr;
    QPushButton* btnDown = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btnClose2 = nullptr;
};

// The pink of a field being typed or scanned into while it has the focus, white after.
void cpFocusColor(QWidget* field);

}  // namespace bokla
