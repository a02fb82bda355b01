#pragma once

// What the tests of the start-up's tail share: an installation root in a temporary folder with its
// general log open, and App (from the tree table) holding the language texts a test names, each as
// "<key> text".

#include "appscope.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <initializer_list>
#include <optional>

namespace Tarn::Testing {

class TTailTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        app.emplace(dir.path());
        ASSERT_EQ(Log::Logger.Open(LogFile(), Platform::LockedOpenMode::Empty), "");
        App->Add("lang");
    }
    void TearDown() override
    {
        app.reset();
        Log::Logger.Close();
    }

    void AddLang(std::initializer_list<const char *> keys)
    {
        for (const char *key : keys) {
            (*App)["lang"].Add(key, QString::fromLatin1(key) + " text");
        }
    }
    QString LogFile() const { return dir.filePath("general.log"); }
    QString GeneralLog() const
    {
        QFile file(LogFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Starts the general log afresh.
    void EmptyLog() { ASSERT_EQ(Log::Logger.Open(LogFile(), Platform::LockedOpenMode::Empty), ""); }

    QTemporaryDir dir;
    std::optional<TAppScope> app;
};

} // namespace Tarn::Testing
