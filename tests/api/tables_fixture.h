/*
 * Gives tests of the command tables a program with fixed texts and settings, and the colour codes
 * and padding to build expected output from. SetUp extends the App that ApiTest makes and then
 * registers the verbs; TearDown removes the handlers before App goes. A test adds its modules with
 * AddModule and calls Run, which queues a command, makes one dispatcher pass, checks the entry's
 * flags and returns its result text.
 */
#pragma once

// A running program with the language texts of the tables, the verbs registered, and helpers that
// queue a command text, run one dispatcher pass and hand back the finished entry.

#include "api/api.h"
#include "api/apiverbs.h"
#include "api/consolecommands.h"
#include "api/dispatcher.h"
#include "faketray.h"
#include "fixture.h"
#include "platform/process.h"

namespace Tarn::Testing {

using namespace API;

// Must stay above the colours: they are built from it during initialization, which follows the
// order of definition here.
inline const QString Esc = QStringLiteral("\x1b");
inline const QString Grey = Esc + "[90m";
inline const QString Red = Esc + "[91m";
inline const QString Green = Esc + "[92m";
inline const QString Yellow = Esc + "[93m";
inline const QString Cyan = Esc + "[36m";
// Ends any colour set before it, so coloured text in an expected line is closed with this.
inline const QString Off = Esc + "[0m";
// A line break, a colour reset and 115 horizontal box-drawing characters: 2 + 4 + 115 = 121
// characters in all.
inline const QString Rule = "\r\n" + Off + QString(115, QChar(0x2500));

// text followed by spaces up to width, as the tables pad their cells.
inline QString Pad(const QString &text, int width)
{
    // Pad("Task", 6) adds two spaces; text longer than the width is returned whole, not cut.
    // Colour codes count as text: Green + "on" + Off has 5 + 2 + 4 = 11 characters and gets no
    // space at width 10.
    return text + QString(std::max<qsizetype>(0, width - text.size()), u' ');
}

class TablesTest : public ApiTest
{
protected:
    // As a member it exists before SetUp runs and until after TearDown.
    Testing::FakeTray tray;

    void SetUp() override
    {
        // Has to come first, as it creates App and the "lang" node that is filled below.
        ApiTest::SetUp();
        TAssoc &lang = (*App)["lang"];
        // The texts are set here, so expected output does not depend on a language file.
        for (const auto &[key, text] : std::initializer_list<std::pair<const char *, const char *>>{
                 {"task", "Task"},
                 {"task_table_last", "Last run"},
                 {"task_table_next", "Next run"},
                 {"modules_status", "Status"},
                 {"task_table_limit", "Limit"},
                 {"task_table_init", "never"},
                 {"task_table_running", "running"},
                 {"task_table_enabled", "enabled"},
                 {"task_table_stop_by_limit", "at limit"},
                 {"task_table_disabled", "disabled"},
                 {"status_error", "error"},
                 {"domains_domain", "Domain"},
                 {"domains_server", "Server"},
                 {"domains_php", "PHP"},
                 {"domains_node", "Node"},
                 {"domains_ssl", "SSL"},
                 {"custom_config_apache", "A"},
                 {"custom_config_nginx", "N"},
                 {"status_enabled", "on"},
                 {"status_disabled", "off"},
                 {"addon", "Addon"},
                 {"modules_version", "Version"},
                 {"modules_type", "Type"},
                 {"modules_category", "Category"},
                 {"modules_module", "Module"},
                 {"modules_profile", "Profile"},
                 {"status_initialized", "ready"},
                 {"status_not_initialized", "not initialized"},
                 {"status_starting", "starting"},
                 {"status_shutdown", "stopping"},
                 {"status_initialization", "initializing"},
                 {"module", "Module"},
                 {"profile", "Profile"},
                 {"launch_command", "Launch command"},
                 {"directory", "Directory"},
                 {"status", "Status"},
                 {"process_pid", "PID"},
                 {"from", "since"},
                 {"datetime_format", "yyyy-mm-dd hh:nn:ss"},
                 {"err_failed_exec_command", "Failed to execute the command"},
             }) {
            lang.Add(key, text);
        }
        TAssoc &settings = (*App)["settings"];
        settings["general"].Add("keep_active", false);
        settings["menu"].Add("show_tray_icon", true);
        RegisterApiVerbs();
    }

    void TearDown() override
    {
        // The handlers are not part of App and would outlast it. A verb that gains a handler in
        // SetUp belongs in this list as well.
        for (const ApiVerb verb :
             {ApiVerb::Status, ApiVerb::Tasks, ApiVerb::Projects, ApiVerb::Addons, ApiVerb::Modules,
              ApiVerb::DeriREV, ApiVerb::GetProjects, ApiVerb::GetModules, ApiVerb::OffAllModules}) {
            SetVerbHandler(verb, {});
        }
        ApiTest::TearDown();
    }

    // Only queues the command and returns the id of its entry; it takes a call of ApiScheduler to
    // run it.
    std::int64_t QueueApi(const QString &api) { return CMDAdd({.api = api}); }

    // Queues api, runs one pass; the entry must be finished.
    QString Run(const QString &api)
    {
        const std::int64_t id = QueueApi(api);
        // One pass only: a command that needs a second one fails the check of "done" below.
        ApiScheduler();
        EXPECT_TRUE(ApiTest::Queue().IsSet(id)) << api.toStdString();
        // EXPECT_TRUE records a failure and goes on, so this return keeps a missing entry from
        // being read. An ASSERT macro cannot stand in a function that returns a value.
        if (!ApiTest::Queue().IsSet(id)) {
            return {};
        }
        TAssoc &entry = Entry(id);
        EXPECT_TRUE(entry["done"].Val().ToBool() && entry["delete"].Val().ToBool()) << api.toStdString();
        // Run is meant for commands that succeed; a test of a failing one queues it with QueueApi
        // and reads the entry itself.
        EXPECT_FALSE(entry["error"].Val().ToBool()) << api.toStdString();
        return entry["result"].Val().ToString();
    }

    // Returns the module's node, so a test can change or add fields before it runs a command.
    TAssoc &AddModule(const QString &name, bool inited, bool enabled, bool defected, std::int64_t inUse,
                      const QString &architecture = "x64")
    {
        TAssoc &module = (*App)["modules"].Add(name);
        module.Add("architecture", architecture);
        module.Add("version", "1.2");
        module.Add("category", "Server");
        module.Add("profile", "default");
        module.Add("enabled", enabled);
        module.Add("inited", inited);
        module.Add("in_use", qint64(inUse));
        module.Add("defected", defected);
        module.Add("state_time", qint64(1700000000999));
        // Each module starts without a process, even when inited is true; a test that needs one
        // sets the handle through the returned node.
        module.Add("handle", Variant(Platform::NoProcess));
        return module;
    }
};

} // namespace Tarn::Testing
