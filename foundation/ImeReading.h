#pragma once
// The reading of the input method's last completed composition in an edit control.
// The pre-edit text of the input-method events is watched: the reading is the last
// pre-edit that was all kana before the commit.
#include <QObject>
#include <QString>

class QWidget;

namespace bokla {

class TImeReading : public QObject {
    Q_OBJECT
public:
    // Installs the watcher on the edit once (it is owned by the edit) and returns it.
    static TImeReading* install(QWidget* edit);
    QString reading() const { return mReading; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit TImeReading(QWidget* edit);
    QString mKanaPreedit;
    QString mReading;
};

// Empty when no watcher is installed on the edit or nothing was composed.
QString cfGetImeReadStr(const QWidget* edit);

}  // namespace bokla
