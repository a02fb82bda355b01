// Killing by force on real processes: a whole tree, every process of an image name inside the folders
// a module may touch, the program itself never, and the task processes that still run at exit.

#include "platform/process.h"
#include "platform/spawn.h"
#include "process/proctree.h"
#include "process/stopper.h"
#include "supervisorfixture.h"

#include <QFile>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Tarn;
using namespace Tarn::Testing;
using namespace Tarn::Stopper;

namespace {

class ForcedEnd : public SupervisorTest
{
protected:
    std::vector<std::unique_ptr<Platform::ChildProcess>> children;

    void TearDown() override
    {
        for (const auto &child : children) {
            kill(pid_t(child->Handle()), SIGKILL);
        }
        children.clear();
        SupervisorTest::TearDown();
    }

    quint32 Start(const QStringList &arguments, const QStringList &extraEnvironment = {})
    {
        Platform::SpawnRequest request;
        request.Arguments = arguments;
        request.WorkingFolder = root_dir;
        request.Environment = ChildEnvironment() + extraEnvironment;
        const Platform::SpawnResult spawned = Platform::Spawn(request);
        EXPECT_EQ(spawned.Error, 0);
        children.push_back(std::make_unique<Platform::ChildProcess>(spawned.Pid));
        return quint32(spawned.Pid);
    }

    // A copy of sleep under the given folder of the root, so that its image path lies there.
    quint32 StartSleepIn(const QString &folder)
    {
        const QString image = root_dir + "/" + folder + "/cvnsleep";
        QDir().mkpath(root_dir + "/" + folder);
        EXPECT_TRUE(QFile::copy("/bin/sleep", image));
        QFile(image).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        return Start({image, "600"});
    }

    // The process and everything below it, once all of it is there.
    static QList<TProcessRef> Tree(quint32 pid, int expected)
    {
        QList<TProcessRef> tree;
        ServeUntil(
            [&] {
                tree.clear();
                QList<quint32> pending{pid};
                while (!pending.isEmpty()) {
                    const quint32 next = pending.takeFirst();
                    if (const auto process = IdentifyProcess(next)) {
                        tree << *process;
                    }
                    const QString children =
                        ReadText(QStringLiteral("/proc/%1/task/%1/children").arg(next)).trimmed();
                    for (const QString &child : children.split(u' ', Qt::SkipEmptyParts)) {
                        pending << child.toUInt();
                    }
                }
                return tree.size() >= expected;
            },
            5000);
        return tree;
    }

    static bool AllEnded(const QList<TProcessRef> &processes)
    {
        return ServeUntil(
            [&] {
                for (const TProcessRef &process : processes) {
                    if (!Ended(process)) {
                        return false;
                    }
                }
                return true;
            },
            5000);
    }
};

TEST_F(ForcedEnd, ATreeKillEndsTheProcessAndAllItsDescendants)
{
    const quint32 root = Start({"bash", "-c", "sleep 600 & bash -c 'sleep 600 & wait' & wait"});
    const QList<TProcessRef> tree = Tree(root, 4);
    ASSERT_EQ(tree.size(), 4); // two children, one of them with a child of its own
    EXPECT_TRUE(TerminateProcessTree(root, "", ""));
    EXPECT_TRUE(AllEnded(tree));
}

TEST_F(ForcedEnd, ATreeKillFindsTheGroupOfARootThatHasBeenReaped)
{
    // The shell waits in a read of its own, so that the sleep is its only child.
    const QString go = root_dir + "/go";
    ASSERT_EQ(::mkfifo(QFile::encodeName(go).constData(), 0600), 0);
    const quint32 pid = Start({"bash", "-c", "sleep 600 & read -r _ < \"$1\"", "bash", go});
    const QList<TProcessRef> tree = Tree(pid, 2);
    ASSERT_EQ(tree.size(), 2);
    QFile(go).open(QIODevice::WriteOnly); // closed at once: the read ends
    EXPECT_EQ(children.back()->Reap(), 0);
    children.pop_back();
    EXPECT_TRUE(TerminateTree(tree[0]));
    EXPECT_TRUE(AllEnded({tree[1]}));
}

TEST_F(ForcedEnd, SeveralTreesAreFoundAndEndedTogetherAndNothingBesideThem)
{
    // A root with a child; a marked process of a session of its own whose parent is gone, found by its
    // mark alone; a root whose processes carry its mark; and a process of nobody's tree.
    const quint32 first = Start({"bash", "-c", "sleep 600 & wait"});
    const QString mark = QStringLiteral("CORVANE_MODULE_TREE=test/lost");
    Start({"bash", "-c", "setsid sleep 600 < /dev/null > /dev/null 2>&1 & echo $!"}, {mark});
    const quint32 third =
        Start({"bash", "-c", "sleep 600 & wait"}, {QStringLiteral("CORVANE_MODULE_TREE=test/third")});
    const quint32 bystander = Start({"sleep", "600"});
    const QList<TProcessRef> firstTree = Tree(first, 2);
    const QList<TProcessRef> thirdTree = Tree(third, 2);
    ASSERT_EQ(firstTree.size(), 2);
    ASSERT_EQ(thirdTree.size(), 2);
    ASSERT_EQ(children[1]->WaitUntilEnded(), 0);
    const std::optional<TProcessRef> other = IdentifyProcess(bystander);
    ASSERT_TRUE(other);

    const QList<TTree> trees{{firstTree[0], {}}, {{}, "test/lost"}, {thirdTree[0], "test/third"}};
    QList<QList<quint32>> live;
    ASSERT_TRUE(ServeUntil(
        [&] {
            live = LiveTrees(trees);
            return live[1].size() == 1;
        },
        30000));
    const auto pids = [](const QList<TProcessRef> &tree) {
        QList<quint32> list;
        for (const TProcessRef &process : tree) {
            list << process.Pid;
        }
        std::sort(list.begin(), list.end());
        return list;
    };
    for (QList<quint32> &tree : live) {
        std::sort(tree.begin(), tree.end());
    }
    EXPECT_EQ(live[0], pids(firstTree));
    EXPECT_EQ(live[2], pids(thirdTree));
    const std::optional<TProcessRef> lost = IdentifyProcess(live[1].constFirst());
    ASSERT_TRUE(lost);

    EXPECT_TRUE(TerminateTrees(trees));
    EXPECT_TRUE(AllEnded(firstTree + thirdTree + QList<TProcessRef>{*lost}));
    EXPECT_FALSE(Ended(*other));
    EXPECT_EQ(LiveTrees(trees), (QList<QList<quint32>>{{}, {}, {}}));
}

TEST_F(ForcedEnd, AParentThatReplacesItsKilledChildLeavesNoChildBehind)
{
    // Like nginx's master: a session of its own, no mark in its environment, and a new worker each
    // time one dies. Its children are counted by an argument of their own.
    const QString tag = QString::number(600000 + getpid() % 100000);
    const auto workers = [&] {
        QStringList found;
        for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            if (ReadText("/proc/" + pid + "/cmdline") == QStringLiteral("sleep%1%2%1").arg(QChar(0), tag)) {
                found << pid;
            }
        }
        return found;
    };
    for (int round = 0; round < 10; ++round) {
        const quint32 root =
            Start({"bash", "-c",
                   "env -i setsid bash -c 'while :; do sleep \"$0\" & wait; done' \"$0\" & wait", tag});
        const QList<TProcessRef> tree = Tree(root, 3);
        ASSERT_EQ(tree.size(), 3);
        EXPECT_TRUE(TerminateTree(tree[0]));
        EXPECT_TRUE(AllEnded(tree));
        EXPECT_TRUE(ServeUntil([&] { return workers().isEmpty(); }, 30000))
            << workers().join(u' ').toStdString();
    }
}

TEST_F(ForcedEnd, AKillByNameTouchesOnlyTheAddonsAndTheModulesOwnFolder)
{
    const auto inModule = IdentifyProcess(StartSleepIn("modules/web/bin"));
    const auto inAddons = IdentifyProcess(StartSleepIn("addons/tool"));
    const auto elsewhere = IdentifyProcess(StartSleepIn("modules/db/bin"));
    ASSERT_TRUE(inModule && inAddons && elsewhere);

    EXPECT_FALSE(TerminateProcessTree(elsewhere->Pid, "", "web")); // the guard refuses it
    EXPECT_TRUE(TerminateProcessTree(0, "CVNSLEEP", "Web"));       // names and folders ignore case
    EXPECT_TRUE(AllEnded({*inModule, *inAddons}));
    EXPECT_FALSE(Ended(*elsewhere));
}

TEST_F(ForcedEnd, NothingToDoAndTheProgramItselfAreRefused)
{
    EXPECT_FALSE(TerminateProcessTree(0, "", ""));
    const auto child = IdentifyProcess(Start({"sleep", "600"}));
    ASSERT_TRUE(child.has_value());
    EXPECT_FALSE(TerminateProcessTree(quint32(getpid()), "", ""));
    EXPECT_FALSE(KillProcessByID(quint32(getpid())));
    EXPECT_FALSE(Ended(*child)); // the program's own children are not its tree to kill here
}

TEST_F(ForcedEnd, StopTaskEndsTheTreesOfRunningTasksAtExit)
{
    TAssoc &tasks = (*App)["tasks"];
    const quint32 running = Start({"bash", "-c", "sleep 600 & wait"});
    tasks.Add("site.test - backup").Add("handle", Variant(quint64(running)));
    tasks.Add("site.test - idle").Add("handle", Variant(Platform::NoProcess));
    const QList<TProcessRef> tree = Tree(running, 2);
    ASSERT_EQ(tree.size(), 2);
    StopTask();
    EXPECT_TRUE(AllEnded(tree));
    EXPECT_FALSE(GeneralLog().contains("<err_task_could_not_stop>"));
}

} // namespace
