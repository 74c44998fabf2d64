#pragma once
// The small dialogs of the stock inventory write their opening and closing to the
// operation log, as the screens on the base form do.
#include <QDialog>

#include "foundation/Func.h"
#include "foundation/Func2.h"
#include "foundation/Logs.h"
#include "foundation/PlayWave.h"
#include "foundation/Queries.h"
#include "foundation/Session.h"
#include "foundation/SettingsCache.h"
#include "foundation/SettingsFile.h"
#include "foundation/WindowStyle.h"
#include "foundation/db/Connection.h"
#include "foundation/db/DbError.h"
#include "foundation/db/Query.h"
#include "foundation/db/Table.h"
#include "foundation/TextConv.h"
#include "foundation/Scramble.h"
#include "foundation/NumDate.h"
#include "foundation/CheckDigit.h"
#include "foundation/Barcode.h"
#include "foundation/MasterList.h"
#include "foundation/ImeReading.h"

namespace bokla {

class TTenkenLoggedDialog : public QDialog {
public:
    explicit TTenkenLoggedDialog(QWidget* parent = nullptr) : QDialog(parent) {}
    ~TTenkenLoggedDialog() override { pLogClosed(); }

protected:
    // Called once the caption is set and the dialog is filled.
    void pLogOpened() {
        cpSetOpaLog(this, windowTitle() + QStringLiteral("を表示しました。"));
        mLogged = true;
    }
    void done(int r) override {
        pLogClosed();
        QDialog::done(r);
    }

private:
    void pLogClosed() {
        if (!mLogged) return;
        mLogged = false;
        cpSetOpaLog(this, windowTitle() + QStringLiteral("を終了しました。"));
    }
    bool mLogged = false;
};

}  // namespace bokla
