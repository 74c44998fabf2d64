// The ".xlsx" reader on a roster workbook: bench_xlsxreader [ROWS] [RUNS]
// (20,000 rows, 5 runs). Writes a workbook of ROWS pupils (deterministic, from a seed),
// then reads it RUNS times, each in a child process, and prints the median and the
// slowest time and the peak memory of the reading process against an idle child.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "platform/xlsreport/XlsxReader.h"

namespace {

// In constant-memory mode the library writes a row out once the next one begins, so cells must be
// added row by row and a finished row cannot be returned to. Row 0 holds the headings and the
// pupils start at row 1.
bool writeRoster(const QString& path, int rows) {
    lxw_workbook_options o{};
    o.constant_memory = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(QFile::encodeName(path).constData(), &o);
    if (!wb) return false;
    lxw_worksheet* ws = workbook_add_worksheet(wb, "名簿");
    const char* head[8] = {"利用者番号", "学年", "組", "番号", "氏名", "よみ", "性別", "備考"};
    for (int c = 0; c < 8; ++c) worksheet_write_string(ws, 0, lxw_col_t(c), head[c], nullptr);
    // One surname begins with a character outside the basic plane: four bytes in UTF-8 and two
    // units in a QString. It makes the reader handle that case too.
    const char* family[6] = {"山田", "鈴木", "佐藤", "𠮷野", "高橋", "渡辺"};
    const char* given[5] = {"花子", "太郎", "一郎", "さくら", "翔"};
    std::mt19937 rng(20240416);
    for (int r = 1; r <= rows; ++r) {
        const QByteArray id = QByteArray::number(100000 + r);
        const QByteArray name = QByteArray(family[rng() % 6]) + " " + given[rng() % 5];
        worksheet_write_string(ws, lxw_row_t(r), 0, id.constData(), nullptr);
        worksheet_write_number(ws, lxw_row_t(r), 1, double(rng() % 6 + 1), nullptr);
        worksheet_write_number(ws, lxw_row_t(r), 2, double(rng() % 5 + 1), nullptr);
        worksheet_write_number(ws, lxw_row_t(r), 3, double(r % 40 + 1), nullptr);
        worksheet_write_string(ws, lxw_row_t(r), 4, name.constData(), nullptr);
        worksheet_write_string(ws, lxw_row_t(r), 5, "やまだ はなこ", nullptr);
        worksheet_write_string(ws, lxw_row_t(r), 6, rng() % 2 ? "男" : "女", nullptr);
        // Leaves the last column without a cell in six rows out of seven, so the reader also meets
        // gaps.
        if (r % 7 == 0) worksheet_write_string(ws, lxw_row_t(r), 7, "転入", nullptr);
    }
    // The file is put together when the workbook is closed, so this result is the one that tells
    // whether it was written.
    return workbook_close(wb) == LXW_NO_ERROR;
}

// Runs `work` in a child; its wall time in ms and peak resident size in KiB.
bool inChild(bool (*work)(const char*), const char* path, double* ms, long* kib) {
    // The time covers the fork, the work and the exit of the child. The two results are set only
    // when the child ended normally with code 0.
    QElapsedTimer t;
    t.start();
    const pid_t pid = fork();
    if (pid < 0) return false;
    // _exit skips the exit handlers and the flushing of buffers inherited from the parent, which
    // would otherwise happen twice.
    if (pid == 0) _exit(work(path) ? 0 : 1);
    int status = 0;
    rusage ru{};
    // wait4 returns the usage of this one child, so the peak of an earlier run cannot hide in it.
    // A child killed by a signal counts as failed.
    if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    *ms = t.nsecsElapsed() / 1e6;
    *kib = ru.ru_maxrss;
    return true;
}

// Its peak is that of the forked process alone, and is subtracted at the end to leave what reading
// adds.
bool idle(const char*) { return true; }

bool readAll(const char* path) {
    bokla::XlsxReader rd;
    if (!rd.open(QString::fromLocal8Bit(path))) {
        std::fprintf(stderr, "%s\n", rd.errorString().toLocal8Bit().constData());
        return false;
    }
    // Adding up the lengths makes the loop fetch every cell, and a sheet that yields no text at
    // all counts as a failure.
    qsizetype chars = 0;
    for (int r = 0; r < rd.rowCount(0); ++r)
        for (int c = 0; c < rd.columnCount(0); ++c) chars += rd.value(0, r, c).size();
    return chars > 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 20000;
    // At least one run, because the median and the slowest time below need a list that is not
    // empty.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("roster.xlsx"));
    if (!dir.isValid() || !writeRoster(file, rows)) {
        std::fprintf(stderr, "cannot write the workbook\n");
        return 1;
    }
    const QByteArray path = QFile::encodeName(file);
    double ms = 0;
    long idleKib = 0, kib = 0, peak = 0;
    if (!inChild(idle, path.constData(), &ms, &idleKib)) return 1;
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        if (!inChild(readAll, path.constData(), &ms, &kib)) {
            std::fprintf(stderr, "reading failed\n");
            return 1;
        }
        times.push_back(ms);
        peak = std::max(peak, kib);
    }
    // Both figures rely on the sorting. Five runs give index 2, the middle one; four also give
    // index 2, the upper of the two middle times.
    std::sort(times.begin(), times.end());
    std::printf("xlsx reader, %d rows x 8 columns, %lld bytes: median %.1f ms, slowest %.1f ms (%d runs); "
                "peak RSS %.1f MiB (idle process %.1f MiB, reading adds %.1f MiB)\n",
                rows, static_cast<long long>(QFileInfo(file).size()), times[times.size() / 2], times.back(), runs,
                peak / 1024.0, idleKib / 1024.0, (peak - idleKib) / 1024.0);
    return 0;
}
