#pragma once
// Plain SQL dumps of older servers, made loadable on PostgreSQL 15.
#include <QByteArray>

namespace bokla::archive {

// Filters a dump line by line. Outside COPY data, "WITH (OIDS=TRUE)" / "WITH OIDS" is
// removed and "default_with_oids = true" becomes false (both rejected since
// PostgreSQL 12). COPY data lines pass unchanged.
class DumpFilter {
public:
    // A line without its line end.
    QByteArray line(const QByteArray& text);
    bool changed() const { return mChanged; }

private:
    bool mInCopy = false;
    bool mChanged = false;
};

// The last non-empty line of a complete pg_dump output.
bool dumpIsComplete(const QByteArray& dump);

}  // namespace bokla::archive
