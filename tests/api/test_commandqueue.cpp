// The command queue and its dispatcher: ids, refusals while stopping, the entry's fields, the walk
// order, the table's matching rules and the removal of finished entries.

#include "api/api.h"
#include "api/dispatcher.h"
#include "conditions.h"
#include "core/utils_system.h"
#include "fixture.h"

#include <limits>

using namespace Tarn;
using namespace Tarn::API;
using Tarn::Testing::ApiTest;
using Tarn::Testing::ServeUntil;

namespace {

// Queues an entry from the few fields these tests vary and leaves the rest at their defaults. The
// result is the new entry's id, or 0 when the queue refuses it.
std::int64_t Add(const QString &module, const QString &command, bool system, const QString &api = QString())
{
    return CMDAdd({.ModuleName = module, .Command = command, .System = system, .api = api});
}

// An entry with an api text and no module is the kind the dispatcher takes as its own.
std::int64_t AddApi(const QString &api)
{
    return Add(QString(), QString(), false, api);
}

class CommandQueue : public ApiTest
{
};

TEST_F(CommandQueue, NewEntryHoldsItsFieldsInOrderWithReadyLast)
{
    EXPECT_EQ(CMDAdd({.ModuleName = "php",
                      .Command = "ON",
                      .profile = "Dev",
                      .Cmd = "c",
                      .Folder = "f",
                      .Param = "p",
                      .Env = "e",
                      .Hide = true,
                      .Wait = true,
                      .api = "Status/X"}),
              1);
    EXPECT_EQ(Add("", "", false, "tasks"), 2);
    QStringList keys;
    for (const Variant &key : Entry(1).Keys()) {
        keys << key.ToString();
    }
    EXPECT_EQ(keys, (QStringList{"Cmd",          "Folder",
                                 "Param",        "Env",
                                 "Hide",         "Wait",
                                 "Api",          "command",
                                 "delete",       "done",
                                 "error",        "error_description",
                                 "error_msg",    "error_not_defect",
                                 "error_object", "error_exit_code",
                                 "module",       "system",
                                 "result",       "ctime",
                                 "profile",      "ready"}));
    // The command was given as "ON" and is kept in lower case, while the api text and the profile
    // keep their letters.
    EXPECT_EQ(Entry(1)["command"].Val().ToString(), "on");
    EXPECT_EQ(Entry(1)["Api"].Val().ToString(), "Status/X");
    EXPECT_EQ(Entry(1)["profile"].Val().ToString(), "Dev");
    EXPECT_EQ(Entry(1)["error_exit_code"].Val().ToUInt64(), 259u);
    // The bound tells milliseconds from seconds: a present-day time in seconds has ten digits and
    // would fall far below it.
    EXPECT_GT(Entry(1)["ctime"].Val().ToInt64(), 1600000000000);
}

TEST_F(CommandQueue, OnlySystemCommandsAreQueuedWhileStopping)
{
    for (const RunStateValue state : {ExitRequested, RestartRequested}) {
        RunState = state;
        // Read afresh in each round, because the system command accepted in the round before has
        // moved the counter on by one.
        const std::int32_t before = shed_cntr;
        // A refusal must not use up an id, so the counter is compared as well as the result.
        EXPECT_EQ(Add("php", "off", false), 0);
        EXPECT_EQ(shed_cntr, before);
        EXPECT_EQ(Add("php", "off", true), before + 1);
    }
}

// The entry placed by hand occupies id 1 without moving the counter. The first add reaches 1,
// finds it taken and returns 0, yet the counter stays advanced, so the second add gets 2. At the
// largest 32-bit value the add throws and queues nothing, which leaves the count at 2.
TEST_F(CommandQueue, ATakenIdIsSkippedAndTheCounterNeverWraps)
{
    Queue().Add(1);
    EXPECT_EQ(AddApi("tasks"), 0);
    EXPECT_EQ(AddApi("tasks"), 2);
    shed_cntr = std::numeric_limits<std::int32_t>::max();
    EXPECT_THROW(AddApi("tasks"), EError);
    EXPECT_EQ(Queue().Count(), 2);
}

// Replaces the real verb handlers with recorders, so that the tests see which handler ran, for
// which id and with which pieces of the text.
class Dispatcher : public ApiTest
{
protected:
    QStringList calls;

    void SetUp() override
    {
        ApiTest::SetUp();
        // ChangePHP is left out on purpose: one case below needs a verb that has no handler.
        for (const ApiVerb verb :
             {ApiVerb::Status, ApiVerb::Tasks, ApiVerb::Projects, ApiVerb::Addons, ApiVerb::Modules,
              ApiVerb::MenuCommand, ApiVerb::DeriREV, ApiVerb::GetProjects, ApiVerb::OffAllModules,
              ApiVerb::DomainOnOffCommand}) {
            // The handler captures this fixture object, so it must be taken out of the table
            // before the object is destroyed; TearDown does that.
            SetVerbHandler(verb, [this, verb](std::int64_t id, TAssoc &entry, const QStringList &pieces) {
                calls << QStringLiteral("%1:%2:%3").arg(id).arg(int(verb)).arg(pieces.join('|'));
                // Appending rather than overwriting shows which handlers ran on one entry and in
                // what order, as "all" needs: tasks then projects gives "12".
                entry["result"].SetVal(entry["result"].Val().ToString() + QString::number(int(verb)));
                // The listing recorders set neither flag. When their entry still ends up finished,
                // it is the dispatcher that finished it.
                const bool listing = verb == ApiVerb::Tasks || verb == ApiVerb::Projects ||
                                     verb == ApiVerb::Addons || verb == ApiVerb::Modules;
                if (!listing) {
                    entry["done"].SetVal(true);
                    entry["delete"].SetVal(true);
                }
            });
        }
    }
    void TearDown() override
    {
        // The loop covers the verbs by number and relies on OffAllModules having the highest one
        // registered here. A recorder set for a higher verb would stay in the table with a
        // dangling fixture pointer.
        for (int verb = 0; verb <= int(ApiVerb::OffAllModules); ++verb) {
            SetVerbHandler(ApiVerb(verb), {});
        }
        ApiTest::TearDown();
    }

    // Both flags are needed: "done" alone means that someone has taken the entry and may still be
    // working on it.
    bool Finished(qint64 id)
    {
        return Entry(id)["done"].Val().ToBool() && Entry(id)["delete"].Val().ToBool();
    }
};

TEST_F(Dispatcher, TextsReachTheirRowOrAreRemoved)
{
    struct Case
    {
        const char *api;
        const char *call; // "" when no handler runs
        bool kept;
    };
    // Three outcomes are told apart. A match calls the handler. A known prefix with the wrong
    // number of pieces, such as "status/a/b" with three instead of two, is finished without a
    // call. Text that matches no row is removed. Prefixes with a slash match in any case, but
    // "tasks" must match exactly, and "menucommand/" still has two pieces, the second one empty.
    const Case cases[] = {
        {"STATUS/php", "1:0:STATUS|php", true},
        {"status/a/b", "", true},
        {"Status", "", false},
        {"tasks", "1:1:tasks", true},
        {"Tasks", "", false},
        {"MenuCommand/5", "1:5:MenuCommand|5", true},
        {"MenuCommand/5/6", "", true},
        {"menucommand/", "1:5:menucommand|", true},
        {"DomainOnCommand/site/7", "1:12:DomainOnCommand|site|7", true},
        {"DomainOffCommand/site/7", "1:12:DomainOffCommand|site|7", true},
        {"DeriREV/update_node", "1:16:DeriREV|update_node", true},
        {"/GetProjects", "1:17:/GetProjects", true},
        {"/getprojects/x", "", false},
        {"OffAllModules", "1:19:OffAllModules", true},
        {"ChangePHP/1/php", "", false}, // no handler registered: like a text that names no verb
        {"", "", false},
    };
    for (const Case &c : cases) {
        // Emptying the queue and resetting the counter gives each case id 1, which the expected
        // call strings begin with.
        Queue().Clear();
        shed_cntr = 0;
        calls.clear();
        AddApi(QString::fromUtf8(c.api));
        ApiScheduler();
        EXPECT_EQ(calls.join(','), QString::fromUtf8(c.call)) << c.api;
        ASSERT_EQ(Queue().IsSet(1), c.kept) << c.api;
        if (c.kept) {
            EXPECT_TRUE(Finished(1)) << c.api;
        }
    }
}

TEST_F(Dispatcher, AllGathersTheListingsWhoseNodesHaveChildren)
{
    (*App)["tasks"].Add("t1");
    (*App)["domains"].Add("d1");
    // The lists are filled when this entry is queued and empty when it is run. The empty result
    // shows that they are looked at during the walk, not at queueing.
    const std::int64_t some = AddApi("all");
    (*App)["tasks"].Clear();
    (*App)["domains"].Clear();
    ApiScheduler();
    EXPECT_EQ(Entry(some)["result"].Val().ToString(), "");
    (*App)["tasks"].Add("t1");
    (*App)["domains"].Add("d1");
    // Only tasks and projects have children now, so verbs 1 and 2 run and the addon and module
    // listings are passed over.
    const std::int64_t two = AddApi("all");
    ApiScheduler();
    EXPECT_EQ(Entry(two)["result"].Val().ToString(), "12");
    EXPECT_TRUE(Finished(some));
    EXPECT_TRUE(Finished(two));
}

// Setting the counter by hand makes queue order differ from id order: 7 is queued before 5, yet 5
// must run first.
TEST_F(Dispatcher, WalksInIdOrderAndLeavesWhatIsNotItsOwn)
{
    shed_cntr = 6;
    AddApi("DeriREV/x"); // 7, queued first
    shed_cntr = 4;
    AddApi("MenuCommand/5"); // 5
    const std::int64_t handedOff = AddApi("MenuCommand/6");
    // "done" without "delete" stands for an entry handed to a worker; the walk must neither run it
    // again nor finish it.
    Entry(handedOff)["done"].SetVal(true);
    shed_cntr = 9;
    const std::int64_t module = Add("php", "on", true);
    // By its flags and age this entry could leave at once. It stays because it names a module and
    // has no api text, so the dispatcher does not own it.
    Entry(module)["delete"].SetVal(true);
    Entry(module)["ctime"].SetVal(qint64(0));
    ApiScheduler();
    EXPECT_EQ(calls, (QStringList{"5:5:MenuCommand|5", "7:16:DeriREV|x"}));
    EXPECT_FALSE(Entry(handedOff)["delete"].Val().ToBool());
    EXPECT_TRUE(Queue().IsSet(module));
}

TEST_F(Dispatcher, FinishedEntriesLeaveAfter150Seconds)
{
    const std::int64_t id = AddApi("tasks");
    ApiScheduler();
    const qint64 ctime = Entry(id)["ctime"].Val().ToInt64();
    // One second short of the limit leaves room for the time the test itself takes.
    Entry(id)["ctime"].SetVal(ctime - 149000);
    ApiScheduler();
    EXPECT_TRUE(Queue().IsSet(id));
    Entry(id)["ctime"].SetVal(ctime - 150500);
    ApiScheduler();
    EXPECT_FALSE(Queue().IsSet(id));
}

TEST_F(Dispatcher, TheTickPassesOverFinishedEntriesUntilOneMayLeaveOrOneIsAdded)
{
    // Sets the creation time so that the entry turns 150 seconds old in ms milliseconds: 60000
    // makes it 90 seconds old now, and -1000 makes it 151 seconds old, already due.
    const auto leavesIn = [&](std::int64_t id, qint64 ms) {
        Entry(id)["ctime"].SetVal(Utils::OS_UnixTimeInMs() - 150000 + ms);
    };
    const std::int64_t first = AddApi("tasks");
    ApiSchedulerWhenDue();
    ASSERT_TRUE(Entry(first)["delete"].Val().ToBool());
    // The pass that finds only finished entries learns when the first may leave; until then the
    // ticks look no further, so an entry made older meanwhile stays.
    leavesIn(first, 60000);
    ApiSchedulerWhenDue();
    leavesIn(first, -1000);
    ApiSchedulerWhenDue();
    EXPECT_TRUE(Queue().IsSet(first));
    // A new entry is run by the next tick, which also sees that the old one may leave.
    const std::int64_t second = AddApi("tasks");
    ApiSchedulerWhenDue();
    EXPECT_FALSE(Queue().IsSet(first));
    EXPECT_TRUE(Entry(second)["delete"].Val().ToBool());
    // And once finished it leaves when its time has come.
    leavesIn(second, 1000);
    // The condition runs the tick itself, so the polling is what finally removes the entry.
    EXPECT_TRUE(ServeUntil(
        [&] {
            ApiSchedulerWhenDue();
            return !Queue().IsSet(second);
        },
        20000));
}

TEST_F(Dispatcher, StoppingTakesAndRemovesNothing)
{
    AddApi("tasks");
    // A normal walk would remove this text, which matches no verb, so a count of 2 shows that
    // removal is held back too.
    AddApi("Unknown");
    RunState = ExitRequested;
    ApiScheduler();
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(Queue().Count(), 2);
}

TEST_F(Dispatcher, AFailingHandlerFinishesItsEntryWithTheErrorAndTheWalkGoesOn)
{
    // Takes the recorder's place for this test. The exception must stay inside the walk: its text
    // goes to error_msg, the entry is finished, and the entry after it still runs.
    SetVerbHandler(ApiVerb::MenuCommand,
                   [](std::int64_t, TAssoc &, const QStringList &) { throw EError("menu item vanished"); });
    const std::int64_t failing = AddApi("MenuCommand/5");
    const std::int64_t next = AddApi("tasks");
    ApiScheduler();
    EXPECT_TRUE(Finished(failing));
    EXPECT_TRUE(Entry(failing)["error"].Val().ToBool());
    EXPECT_EQ(Entry(failing)["error_msg"].Val().ToString(), "menu item vanished");
    EXPECT_TRUE(Finished(next));
}

} // namespace
