#pragma once
// Shared pieces of the MARC search library tests: calls of the exports with Qt texts,
// the access log as lines, a fixture that switches the log on with short time-outs.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include "marcsearch/SorvikLink.h"
#include "marcsearch/SorvikProtocol.h"
#include "tests/fakes/marc/MarcServiceFake.h"
#include "tests/support/TestDb.h"

namespace bokla::test {

inline SorvikText u(const QString& s) { return reinterpret_cast<SorvikText>(s.utf16()); }
inline QString q(SorvikText r) { return r ? QString::fromUtf16(r) : QString(); }

// The arguments every search export shares, direct by default.
struct TArgs {
    QString url;
    QString protocol = QStringLiteral("1.1");
    int mode = 0;
    QString use = QStringLiteral("0");
    QString host;
    QString port;
    QString user;
    QString password;
    QString basic = QStringLiteral("0");
    QString id = QStringLiteral("L0001");
    QString pwd = QStringLiteral("pw");
};

inline QString callEx(const TArgs& a, const QString& isbn, const QString& marcNo = QString()) {
    const QString reserved;
    return q(searchDataEx(u(a.url), u(a.protocol), a.mode, u(a.use), u(a.host), u(a.port), u(a.user), u(a.password),
                          u(a.basic), u(a.id), u(a.pwd), u(isbn), u(reserved), u(marcNo)));
}
inline QString callPlain(const TArgs& a, const QString& isbn, const QString& marcNo = QString()) {
    const QString reserved;
    return q(searchData(u(a.url), u(a.protocol), a.mode, u(a.use), u(a.host), u(a.port), u(a.id), u(a.pwd), u(isbn),
                        u(reserved), u(marcNo)));
}
inline QString callEx2(const TArgs& a, const QString& title) {
    return q(searchDataEx2(u(a.url), u(a.protocol), a.mode, u(a.use), u(a.host), u(a.port), u(a.user), u(a.password),
                           u(a.basic), u(a.id), u(a.pwd), u(title)));
}
inline QString callEx3(const TArgs& a, const QString& isbn) {
    return q(searchDataEx3(u(a.url), u(a.protocol), a.mode, u(a.use), u(a.host), u(a.port), u(a.user), u(a.password),
                           u(a.basic), u(a.id), u(a.pwd), u(isbn)));
}

// The texts of the access-log entries of every day, oldest first, without their times.
inline QStringList accessLog() {
    QStringList out;
    const QString dir = QFileInfo(sorvik::cfAccessLogPath(QDate::currentDate())).path();
    for (const QString& f : QDir(dir).entryList({QStringLiteral("SorvikLog*.txt")}, QDir::Files, QDir::Name)) {
        QFile file(dir + QLatin1Char('/') + f);
        if (!file.open(QIODevice::ReadOnly)) continue;
        QByteArray raw = file.readAll();
        if (raw.startsWith("\xEF\xBB\xBF")) raw = raw.mid(3);
        QStringDecoder cp932("windows-31j");
        const QString text = cp932.decode(raw);
        for (const QString& line : sorvik::cfReplyLines(text.toUtf8())) out << line.mid(21);  // "yyyy/mm/dd hh:nn:ss: "
    }
    return out;
}

// Access log switched on and emptied, time-outs of two seconds; the settings file and
// the switch go again afterwards.
struct SorvikFixture : ::testing::Test {
    void SetUp() override {
        writeIni(QStringLiteral("[Sorvik]\r\nConnectTimeout=2\r\nReadTimeout=2\r\n"));
        writeFile(homeDir() + QStringLiteral("SorvikAccess.txt"), QByteArray());
        clearLog();
        QFile::remove(sorvik::cfReplyFilePath());
    }
    void TearDown() override {
        QFile::remove(homeDir() + QStringLiteral("SorvikAccess.txt"));
        clearLog();
        writeIni(QString());
    }
    static void clearLog() {
        QDir dir(QFileInfo(sorvik::cfAccessLogPath(QDate::currentDate())).path());
        for (const QString& f : dir.entryList(QDir::Files)) dir.remove(f);
    }
    TArgs direct() const {
        TArgs a;
        a.url = service.searchUrl();
        return a;
    }
    fakes::MarcServiceFake service;
};

}  // namespace bokla::test
