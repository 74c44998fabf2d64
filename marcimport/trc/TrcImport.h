#pragma once
// The import of this workstation's listed work titles into the catalogue: the checks before
// it and the write of every title by the duplicate policy, all in one transaction.
#include <QDate>
#include <QString>
#include <functional>

#include "marcimport/trc/TrcRead.h"

namespace bokla::trc {

// 0 "登録しない", 1 "ローカル情報を含めて上書きする", 2 "書誌情報のみ上書きする".
enum class TTrcPolicy { Keep = 0, Overwrite = 1, BookOnly = 2 };

// The common local information of new and rewritten copies.
struct TTrcLocalInfo {
    QString estimateId;
    QString receptId;
    QString possessId;
    QDate receDate;
    QString putplaceId;  // the shelf of the place; empty: none
};

// The counts of the checks before an import (copies of libId not excluded).
int fCntAccnSpace(const QString& clientKey, const QString& libId);
int fCntAccnSonzai(const QString& clientKey, const QString& libId);
int fCntBookSonzai(const QString& clientKey, const QString& libId);
// The text of the first check that fails, empty when all pass.
QString cfTrcPreCheck(const QString& clientKey, const QString& libId);
// The work titles that have a copy of libId to import, in book_id order.
int cfTrcTitlesToImport(const QString& clientKey, const QString& libId);

struct TTrcImportOptions {
    TTrcFormat format = TTrcFormat::Delivery;
    TTrcPolicy policy = TTrcPolicy::Keep;
    TTrcLocalInfo local;
    bool editAskmarc = true;
    bool editLabel = true;
};

struct TTrcImportResult {
    int written = 0;
    int refused = 0;
    bool cancelled = false;
};

// Imports on pconMain in one transaction: progress(n, total) before every title, false
// stops and rolls everything back (cancelled). A database error rolls back and is thrown.
// Written copies and titles leave the work tables; refused ones stay with their new
// call-number and label texts.
TTrcImportResult cfTrcImport(const QString& clientKey, const QString& libId, const TTrcImportOptions& o,
                             const std::function<bool(int, int)>& progress = {});

// A test's stand-in for a failure half-way: called with each title's work number inside the
// transaction, before it is written.
void setTrcImportTitleHook(std::function<void(int workId)> hook);

}  // namespace bokla::trc
