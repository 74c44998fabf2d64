#pragma once
// What the label screens share: the print target, F12 on the screen's own back picture,
// Enter in a scan field running that field's step, digits-only fields, the colour of the
// field in hand, and the first activation's voice and focus.
#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <initializer_list>

#include "foundation/BaseForm.h"
#include "printing/labels/LabelSheet.h"

namespace bokla {

class TPictureButton;

// The current library's margins under id, written or replaced; with syncOnUpdate a replaced
// row is marked for the sync.
void cpSaveLibMargin(int id, int left, int top, bool syncOnUpdate);

class TfLabelScreen : public TfBaseForm {
    Q_OBJECT
public:
    // A frameless screen of the menu's whole desktop, named and captioned.
    TfLabelScreen(QWidget* owner, const char* name, const QString& caption);
    ~TfLabelScreen() override;

    TLabelTarget mTarget;  // where printing goes (the preview unless a file or printer is set)
    bool mblnActivate = true;
    bool mblnFormVoice = false;

protected:
    void FormActivate() override;
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;
    bool eventFilter(QObject* o, QEvent* e) override;

    // F12 presses back (the screen's heading names it in its own way).
    void pSetBackButton(TPictureButton* back) { mBack = back; }
    // Enter in field runs step instead of moving on.
    void pOnEnter(QWidget* field, std::function<void()> step) { mEnterSteps.insert(field, std::move(step)); }
    void pDigitsOnly(std::initializer_list<QObject*> fields) { mDigits.unite(QSet<QObject*>(fields)); }
    // The field turns pink while it has the focus.
    void pMarkFocus(QObject* field) { mMarked.insert(field); }
    // The first activation speaks voice (none when empty) and puts the focus on first.
    void pSetFirstActivation(const QString& voice, QWidget* first) {
        mVoice = voice;
        mFirst = first;
    }
    // mTarget, opened in the menu's window when it is the preview.
    TLabelTarget fPrintTarget() const;

private:
    TPictureButton* mBack = nullptr;
    QHash<QWidget*, std::function<void()>> mEnterSteps;
    QSet<QObject*> mDigits, mMarked;
    QString mVoice;
    QWidget* mFirst = nullptr;
};

}  // namespace bokla
