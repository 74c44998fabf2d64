#pragma once
// One unit of work on a connection: its own transaction, unless the caller already holds
// one (then the caller's commit or rollback decides for all of it).
#include <memory>

#include "foundation/db/Connection.h"

namespace bokla {

class TWorkUnit {
public:
    explicit TWorkUnit(db::Connection& c) {
        if (!c.inTransaction()) mOwn = std::make_unique<db::Transaction>(c);
    }
    void commit() {
        if (mOwn) mOwn->commit();
    }

private:
    std::unique_ptr<db::Transaction> mOwn;
};

}  // namespace bokla
