#pragma once
// The main facts of one stored record, read only, so that records that look alike can be
// told apart before one is chosen.
#include <QDialog>
#include <QMap>

class QLineEdit;

namespace bokla {

class TfBook_Detail : public QDialog {
    Q_OBJECT
public:
    explicit TfBook_Detail(QWidget* owner = nullptr);
    // In: the record shown (an invalid record or none shows an empty window).
    int pBook_id = -1;
    // A field's text as shown: title1_disp, writerlist_disp, sub_title_disp, serise_disp,
    // naiyou_disp, publica_disp, pubyear, chuki_disp, page_disp, isbn_disp, jpno.
    QString fieldText(const QString& name) const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void addField(const QString& caption, const QString& name);
    QMap<QString, QLineEdit*> mFields;
};

}  // namespace bokla
