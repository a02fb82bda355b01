#pragma once

// A small running program for the API's tests: App with the nodes the queue, the dispatcher and the
// handlers read, the run flags set as after a successful start, and a temporary installation root.

#include "appscope.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <optional>

namespace Tarn::Testing {

inline const QString TestToken =
    QStringLiteral("0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF");

// Serves the main thread's queued steps until the future is ready, as the event loop would.
template <typename T> T ServeMainUntil(std::future<T> &future)
{
    while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        QCoreApplication::processEvents();
    }
    return future.get();
}

class ApiTest : public ::testing::Test
{
protected:
    QTemporaryDir root;

    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        app.emplace(root.path());
        api_hash = TestToken;
        App->Add("lang");
        Started = true;
    }

    void TearDown() override { app.reset(); }

    std::optional<TAppScope> app;

    TAssoc &Queue() { return (*App)["modules_commands"]; }
    TAssoc &Entry(qint64 id) { return Queue()[id]; }
};

} // namespace Tarn::Testing
