// The main of every test binary: a QApplication (offscreen), then the database of the run.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <memory>

namespace bokla::test {
void setUpRun();
void tearDownRun();
}

// A test binary may define this to run under its own application class.
QApplication* boklaTestApplication(int& argc, char** argv) __attribute__((weak));

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QApplication> appHolder(boklaTestApplication ? boklaTestApplication(argc, argv)
                                                                 : new QApplication(argc, argv));
    ::testing::InitGoogleTest(&argc, argv);
    try {
        bokla::test::setUpRun();
    } catch (const std::exception& e) {
        std::fprintf(stderr,
                     "test database could not be set up: %s\n"
                     "start it with: scripts/pg-local start; eval \"$(scripts/pg-local env)\"\n",
                     e.what());
        return 2;
    }
    const int rc = RUN_ALL_TESTS();
    bokla::test::tearDownRun();
    return rc;
}
