#pragma once
// The converter's logs in "conv_log" under the program folder: one file per failure or
// adjustment, named by the server's time, never overwriting an earlier one.
#include <QPair>
#include <QString>
#include <QStringList>

namespace bokla::migrate {

using TLogParams = QList<QPair<QString, QString>>;

// "[SQL文]", the statement, "[パラメータ]" with name:value lines, and "[変換元データ]" with
// the source row. Passwords are masked. Returns the file written.
QString fWriteConvLog(const QString& sql, const TLogParams& params, const QString& source);
// The adjustment passes' statement log: the same without a source row.
inline QString cpWriteAdjustSqlLog(const QString& sql, const TLogParams& params = {}) {
    return fWriteConvLog(sql, params, QString());
}
// "[更新テーブル]", "[キー情報]", "[内容]" (the empty ones left out).
QString cpWriteAdjustLog(const QString& table, const QString& key, const QString& content);
// A statement with passwords ("password '...'" options, password parameters) masked.
QString cfMaskPasswords(const QString& sql);
bool cfIsPasswordParam(const QString& name);
// The log folder, made when missing, with a trailing "/".
QString cfConvLogDir();

}  // namespace bokla::migrate
