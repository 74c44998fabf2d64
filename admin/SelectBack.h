#pragma once
// The background design chooser: designs A to D of the main form.
#include "admin/SelectLogin.h"

namespace bokla {

class TfSelectBack : public TfDesignTiles {
    Q_OBJECT
public:
    explicit TfSelectBack(QWidget* owner = nullptr);
    QString pSelectBack;

protected:
    int tileOf(const QString& l) const override {
        return l == QLatin1String("B") ? 1 : l == QLatin1String("C") ? 2 : l == QLatin1String("D") ? 3 : 0;
    }
    void setLetter(const QString& l) override { pSelectBack = l; }
    QString letter() const override { return pSelectBack; }
};

}  // namespace bokla
