#pragma once
// The design choosers: tiles with a preview each; the chosen tile's letter comes back in the
// public field. TfSelectLogin offers the login designs A and B.
#include <QDialog>
#include <QString>
#include <QVector>

class QFrame;
class QPushButton;

namespace bokla {

// The tile dialog both choosers share.
class TfDesignTiles : public QDialog {
    Q_OBJECT
public:
    TfDesignTiles(QWidget* owner, const QString& caption, const QStringList& tileCaptions);
    void pSelectTile(int n);
    int selectedTile() const { return mSelected; }
    void tileClick(int n);
    void btSaveClick();

    QPushButton* btSave = nullptr;    // "変更を保存する"
    QPushButton* btReturn = nullptr;  // "戻る"
    QVector<QFrame*> tiles;

protected:
    virtual int tileOf(const QString& letter) const = 0;
    virtual void setLetter(const QString& letter) = 0;
    virtual QString letter() const = 0;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    int mSelected = -1;
    int mPassedIn = -1;
    bool mActivated = false;
};

class TfSelectLogin : public TfDesignTiles {
    Q_OBJECT
public:
    explicit TfSelectLogin(QWidget* owner = nullptr);
    QString pSelectLogin;

protected:
    int tileOf(const QString& l) const override { return l == QLatin1String("A") ? 0 : 1; }
    void setLetter(const QString& l) override { pSelectLogin = l; }
    QString letter() const override { return pSelectLogin; }
};

}  // namespace bokla
