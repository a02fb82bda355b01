// A logger that writes behind: entries from many threads reach the file whole and in each thread's
// order, and none is lost when the process exits or crashes while entries still wait in the ring.

#include "core/logger.h"
#include "files.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Tarn;
using namespace Tarn::Log;

namespace {

TEST(LogWrittenBehind, EntriesOfManyThreadsArriveWholeAndInEachThreadsOrder)
{
    const struct
    {
        const char *what;
        bool writePending; // each thread writes what waits after each entry, as a connection thread does
    } cases[] = {{"written by the threads themselves", true}, {"left to the ring and Close", false}};
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath("api.log");
        TLogger logger(TLogger::Writing::Behind);
        ASSERT_EQ(logger.Open(path, Platform::LockedOpenMode::Empty), QString());
        // More than the ring holds.
        constexpr int Threads = 8;
        constexpr int Entries = 4000;
        std::vector<std::thread> writers;
        for (int t = 0; t < Threads; ++t) {
            writers.emplace_back([&logger, &c, t] {
                for (int i = 0; i < Entries; ++i) {
                    logger.Write(
                        QStringLiteral("thread %1 entry %2 %3").arg(t).arg(i).arg(QString(40, u'x')));
                    if (c.writePending) {
                        logger.WritePending();
                    }
                }
            });
        }
        for (std::thread &writer : writers) {
            writer.join();
        }
        if (!c.writePending) {
            logger.Close();
        }
        // Before Close when the threads wrote: a thread that found another writing left its entry to it.
        const QList<QByteArray> lines = Testing::ReadBytes(path).split('\n');
        ASSERT_EQ(lines.size(), Threads * Entries + 1) << c.what;
        EXPECT_TRUE(lines.last().isEmpty());
        std::vector<int> next(Threads, 0);
        for (qsizetype n = 0; n + 1 < lines.size(); ++n) {
            const QList<QByteArray> words = lines[n].split(' ');
            ASSERT_EQ(words.size(), 7) << c.what << ": " << lines[n].constData();
            EXPECT_TRUE(lines[n].endsWith(QByteArray(40, 'x') + '\r'));
            const int t = words[3].toInt();
            ASSERT_EQ(words[5].toInt(), next[t]) << c.what << ": thread " << t << "'s entries out of order";
            ++next[t];
        }
    }
}

// What the child of a death test writes stays in the ring until something writes it out.
void (*gCrashFlush)() noexcept = nullptr;

void OnCrash(int signalNumber)
{
    if (gCrashFlush != nullptr) {
        gCrashFlush();
    }
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

TEST(LogWrittenBehind, EntriesStillOnTheirWayAreWrittenAtExitAndByTheCrashHandler)
{
    const auto crash = [](void (*flush)() noexcept) {
        return [flush] {
            gCrashFlush = flush;
            std::signal(SIGSEGV, OnCrash);
            std::raise(SIGSEGV);
        };
    };
    const struct
    {
        const char *what;
        std::function<void()> end;
        std::function<bool(int)> ended;
        bool written;
    } cases[] = {
        {"an exit", [] { std::exit(0); }, ::testing::ExitedWithCode(0), true},
        {"a crash", crash(&TWriteBehind::FlushAllForCrash), ::testing::KilledBySignal(SIGSEGV), true},
        {"a crash handler that flushes nothing (the entry stays in the ring)", crash(nullptr),
         ::testing::KilledBySignal(SIGSEGV), false},
        {"an end that skips the exit handlers", [] { ::_exit(0); }, ::testing::ExitedWithCode(0), false},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath("api.log");
        TLogger logger(TLogger::Writing::Behind);
        ASSERT_EQ(logger.Open(path, Platform::LockedOpenMode::Empty), QString());
        logger.Write("before");
        logger.WritePending();
        EXPECT_EXIT(
            {
                logger.Write("GET /api/cmd/***/modules HTTP/1.1");
                c.end();
            },
            c.ended, "")
            << c.what;
        logger.Close();
        const QByteArray text = Testing::ReadBytes(path);
        EXPECT_EQ(text.endsWith(" GET /api/cmd/***/modules HTTP/1.1\r\n"), c.written) << c.what << "\n"
                                                                                      << text.constData();
        EXPECT_TRUE(text.contains(" before\r\n")) << c.what;
    }
}

} // namespace
