#pragma once
// The library and the operator signed in.
#include <QList>
#include <QString>

namespace bokla {

struct TAuthoperate {
    int id = 0;
    QString lib_id;
    int kind = 0;
    QString auth_name;
};

struct TAcsLibrary {
    QString id;
    QString name;
};

extern QString pstrLibCode;
extern TAuthoperate precAuthoperate;
extern QList<TAcsLibrary> paryAcsLibrary;

}  // namespace bokla
