#pragma once
// The remote-support screen: the support desk's preparation page and the support page opened
// in the desktop's browser, and the desk's direct number.
#include <QString>
#include <QUrl>

#include "foundation/BaseForm.h"

class QLabel;

namespace bokla {

// The pages and the number come from the settings file ([Support] "RemoteSupportUrl",
// "SupportUrl", "SupportTel"). A page is taken only as an http or https address; anything
// else gives an empty address.
QUrl cfSupportPageUrl(bool remote);
QString cfSupportTel();

class TfRemoteSupport : public TfBaseForm {
    Q_OBJECT
public:
    explicit TfRemoteSupport(QWidget* owner = nullptr);

private:
    void btOpenRemotePageClick();
    void btOpenSupportPageClick();
    void openPage(bool remote, const QString& done);
    QLabel* lblRemoteSupportTel = nullptr;
};

}  // namespace bokla
