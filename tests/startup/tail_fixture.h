#pragma once

// What the tests of the start-up's tail share: an installation root in a temporary folder with its
// general log open, and App holding the language texts a test names, each as "<key> text".

#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <initializer_list>

namespace Tarn::Testing {

class TTailTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root_dir = dir.path();
        ASSERT_EQ(Log::Logger.Open(LogFile(), Platform::LockedOpenMode::Empty), "");
        App = std::make_unique<TAssoc>(true);
        App->Add("lang");
        RunState = Running;
        ServStarted = false;
        Checked = false;
        Started = false;
        selfchecked = false;
        can_exit = false;
    }
    void TearDown() override
    {
        App.reset();
        Log::Logger.Close();
        RunState = Running;
        ServStarted = false;
        Checked = false;
        Started = false;
        selfchecked = false;
        can_exit = false;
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
};

} // namespace Tarn::Testing
