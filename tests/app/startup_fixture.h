#pragma once

// A start-up test's own installation root: the data tree of a run created for it, the general log
// open in it, and everything given back afterwards.

#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "files.h"
#include "startupscope.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace Tarn::Testing {

class StartupFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fRoot.isValid());
        ASSERT_TRUE(QDir().mkpath(Path("system/lang")));
        ASSERT_TRUE(QDir().mkpath(Path("logs")));
        fStartup.emplace(fRoot.path());
        ASSERT_TRUE(Log::Logger.Open(Path("logs/general.log"), Platform::LockedOpenMode::Empty).isEmpty());
    }

    void TearDown() override
    {
        Log::Logger.Close();
        Log::SchedulerLogger.Close();
        Log::WebLogger.Close();
        fStartup.reset();
    }

    QString Path(const QString &relative) const { return fRoot.path() + u'/' + relative; }

    QByteArray Read(const QString &relative) const { return ReadBytes(Path(relative)); }

    void Write(const QString &relative, const QByteArray &bytes) const
    {
        ASSERT_TRUE(WriteBytes(Path(relative), bytes));
    }

    QString GeneralLog() const { return QString::fromUtf8(Read("logs/general.log")); }

private:
    QTemporaryDir fRoot;
    std::optional<TStartupScope> fStartup;
};

} // namespace Tarn::Testing
