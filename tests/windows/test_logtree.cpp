/*
 * Checks how a folder of logs turns into the tree of the viewer, without the viewer window. Two
 * tests cover the functions that take a file name apart and collect the categories. The others
 * create empty files in a temporary folder, as only names and places matter, run ScanLogFiles over
 * it and mostly compare the nodes as indented text. The last one hands the nodes to the TLogTree
 * widget, to see what a rebuild keeps.
 */
#include "core/assocarrays.h"
#include "core/globals.h"
#include "windows/logtree.h"
#include "windows/logtreeview.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace Tarn;
using namespace Tarn::LogViewer;

namespace {

// The caption for domains without a top-level domain; the scan gets it from its caller.
const QString NoTLD = QStringLiteral("Other domains");

// Holds a temporary folder for each test. The logs folder below it comes into being with the first
// call of Files or Folder, so a test that calls neither scans a path that does not exist.
class LogTree : public ::testing::Test
{
protected:
    QString Logs() const { return fRoot.path() + QStringLiteral("/logs"); }

    // Creates an empty file for each path, relative to the logs folder, along with the folders
    // above it. Calling it again later adds to what is there.
    void Files(std::initializer_list<const char *> paths) const
    {
        for (const char *path : paths) {
            const QString full = Logs() + u'/' + QString::fromUtf8(path);
            ASSERT_TRUE(QDir().mkpath(full.section(u'/', 0, -2)));
            QFile file(full);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }

    // Every part of the path becomes a folder, the last one included, so this gives folders
    // without any log.
    void Folder(const char *path) const
    {
        ASSERT_TRUE(QDir().mkpath(Logs() + u'/' + QString::fromUtf8(path)));
    }

    // One line per node, indented by depth: the text and, for a log, its path on disk in brackets.
    QStringList Shown(bool grouped, const TDomainCategories &categories = {}) const
    {
        QStringList lines;
        // The folder is scanned anew on each call, so one set of files can be shown both ungrouped
        // and grouped.
        Render(ScanLogFiles(Logs(), categories, grouped, NoTLD), 0, lines);
        return lines;
    }

private:
    // Writes a node before its children, with two blanks for each level. An empty Path marks a
    // folder or group, which gets no brackets.
    static void Render(const QList<TLogNode> &nodes, int depth, QStringList &lines)
    {
        for (const TLogNode &node : nodes) {
            QString line = QString(depth * 2, u' ') + node.Text;
            if (!node.Path.isEmpty()) {
                line += QStringLiteral(" [%1]").arg(node.Path);
            }
            lines.append(line);
            Render(node.Children, depth + 1, lines);
        }
    }

    QTemporaryDir fRoot;
};

TEST(LogTreeNames, DomainGroupAndCapitalisedNames)
{
    const TDomainCategories categories{{QStringLiteral("site.test"), QStringLiteral("Work")}};
    // The name is split at the first underscore, so b.local_error_1.log gives b.local and
    // error_1.log. The group is the domain's category if it has one, else the part after the dot,
    // which localhost lacks. Without an underscore the whole name counts as the domain: plain.log
    // gets the group log, and nothing is left for the name under it.
    const std::tuple<QString, QString, QString, QString> cases[] = {
        // file name, its domain, the domain's group, the log's name under its domain
        {"site.test_access.log", "site.test", "Work", "access.log"},
        {"b.local_error_1.log", "b.local", "local", "error_1.log"},
        {"localhost_access.log", "localhost", "", "access.log"},
        {"plain.log", "plain.log", "log", ""},
        {"_x.log", "", "", "x.log"},
    };
    for (const auto &[file, domain, group, rest] : cases) {
        EXPECT_EQ(GetDomainName(file), domain) << file.toStdString();
        // The expected domain goes in, not the one computed above, so an error in the split shows
        // up in its own check only.
        EXPECT_EQ(GetTLDorCategory(domain, categories), group) << file.toStdString();
        EXPECT_EQ(GetFileNameWithoutDomain(file, domain), rest) << file.toStdString();
    }
    EXPECT_EQ(CapitalizeFirst(QStringLiteral("general.log")), QStringLiteral("General.log"));
    // The first letter is not one of a to z and stays as it is; so do a digit and the empty name.
    EXPECT_EQ(CapitalizeFirst(QStringLiteral("émile.log")), QStringLiteral("émile.log"));
    EXPECT_EQ(CapitalizeFirst(QStringLiteral("1.log")), QStringLiteral("1.log"));
    EXPECT_EQ(CapitalizeFirst(QString()), QString());
}

TEST(LogTreeNames, CategoriesComeFromTheDomainsWithOne)
{
    TAssoc domains(true);
    domains.Add("site.test").Add("project_category", QStringLiteral("Work"));
    // An empty category counts as none, so b.local must be missing from the result.
    domains.Add("b.local").Add("project_category", QString());
    EXPECT_EQ(FillDomainCache(domains),
              (TDomainCategories{{QStringLiteral("site.test"), QStringLiteral("Work")}}));
}

TEST_F(LogTree, RootNamesInNaturalOrderWithoutEmptyFolders)
{
    // Numbers in names count by value, so Log2 comes before Log3 and Log10, with files and folders
    // in one sequence. notes.txt is left out, while php.LOG shows that the case of the extension
    // does not matter. Names are capitalised at the first level only.
    Files({"general.log", "scheduler.log", "api.log", "domains/site.test_access.log", "log10.log", "log2.log",
           "log3/nginx.log", "émile.log", "notes.txt", "modules/php/php.LOG"});
    // Folders without a log at any depth have to vanish, even when they contain another folder.
    Folder("empty/inner");
    Folder("cache");
    EXPECT_EQ(Shown(false), (QStringList{
                                "Api.log [api.log]",
                                "Domains",
                                "  site.test",
                                "    access.log [domains/site.test_access.log]",
                                "General.log [general.log]",
                                "Log2.log [log2.log]",
                                "Log3",
                                "  nginx.log [log3/nginx.log]",
                                "Log10.log [log10.log]",
                                "Modules",
                                "  php",
                                "    php.LOG [modules/php/php.LOG]",
                                "Scheduler.log [scheduler.log]",
                                "émile.log [émile.log]",
                            }));
}

TEST_F(LogTree, MissingFolderGivesNoNodes)
{
    // Nothing has created the logs folder here; the scan has to take that as an empty one.
    EXPECT_TRUE(Shown(false).isEmpty());
}

TEST_F(LogTree, DomainLogsUnderTheirDomainUngroupedAndGrouped)
{
    // error is named before access here, but the logs under a domain have to come out sorted.
    Files({"domains/site.test_error.log", "domains/site.test_access.log", "domains/b.local_access.log"});
    EXPECT_EQ(Shown(false), (QStringList{
                                "Domains",
                                "  b.local",
                                "    access.log [domains/b.local_access.log]",
                                "  site.test",
                                "    access.log [domains/site.test_access.log]",
                                "    error.log [domains/site.test_error.log]",
                            }));
    // Without categories every domain goes under its top-level domain; the empty no-TLD group is left out.
    EXPECT_EQ(Shown(true), (QStringList{
                               "Domains",
                               "  local",
                               "    b.local",
                               "      access.log [domains/b.local_access.log]",
                               "  test",
                               "    site.test",
                               "      access.log [domains/site.test_access.log]",
                               "      error.log [domains/site.test_error.log]",
                           }));
}

TEST_F(LogTree, GroupsByCategoryWithTheNoTLDGroupFirst)
{
    // The names take different ways: localhost has no dot and falls to the group without a
    // top-level domain, stray.log has no underscore and stays a leaf directly under Domains, after
    // the groups. The log in domains/old is not shown at all, as the expected lines have no place
    // for it.
    Files({"domains/site.test_error.log", "domains/b.local_access.log", "domains/localhost_access.log",
           "domains/x.test_access.log", "domains/a.work_access.log", "domains/stray.log",
           "domains/old/x_access.log"});
    // site.test leaves its top-level domain for Work. b.local moves to the group test and there
    // meets x.test, which belongs to it by its own name.
    const TDomainCategories categories{{QStringLiteral("site.test"), QStringLiteral("Work")},
                                       {QStringLiteral("b.local"), QStringLiteral("test")}};
    EXPECT_EQ(Shown(true, categories), (QStringList{
                                           "Domains",
                                           "  Other domains",
                                           "    localhost",
                                           "      access.log [domains/localhost_access.log]",
                                           // A category equal to a top-level domain shares its group.
                                           "  test",
                                           "    b.local",
                                           "      access.log [domains/b.local_access.log]",
                                           "    x.test",
                                           "      access.log [domains/x.test_access.log]",
                                           // Names that differ in letter case are told apart.
                                           "  work",
                                           "    a.work",
                                           "      access.log [domains/a.work_access.log]",
                                           "  Work",
                                           "    site.test",
                                           "      error.log [domains/site.test_error.log]",
                                           // A log without a domain part is shown as it is.
                                           "  stray.log [domains/stray.log]",
                                       }));
}

TEST_F(LogTree, LinkedFoldersAreNotEntered)
{
    Files({"general.log", "sub/module.log"});
    // A link's target is relative to the folder the link is in, so sub/up leads back to the logs
    // folder, just as loop does. Following either one would go round without end.
    ASSERT_EQ(symlink("..", (Logs() + "/sub/up").toLocal8Bit().constData()), 0);
    ASSERT_EQ(symlink(".", (Logs() + "/loop").toLocal8Bit().constData()), 0);
    // A link to a file, unlike one to a folder, is listed as a log under its own name.
    ASSERT_EQ(symlink("general.log", (Logs() + "/linked.log").toLocal8Bit().constData()), 0);
    // The name ends in .log but leads to a folder, so it must be neither listed as a log nor
    // entered.
    ASSERT_EQ(symlink("sub", (Logs() + "/folder.log").toLocal8Bit().constData()), 0);
    EXPECT_EQ(Shown(false), (QStringList{
                                "General.log [general.log]",
                                "Linked.log [linked.log]",
                                "Sub",
                                "  module.log [sub/module.log]",
                            }));
}

// The tree keeps what was expanded across a rescan, by the shown node paths.
TEST_F(LogTree, RescanKeepsExpandedNodesAndSelectsNothing)
{
    Files({"My Logs/a.log", "My Logs/deep/b.log", "other/c.log", "domains/site.test_error.log"});
    TLogTree tree;
    tree.Rebuild(ScanLogFiles(Logs(), {}, true, NoTLD));
    tree.FindNodeByPath(QStringLiteral("My Logs"))->setExpanded(true);
    tree.FindNodeByPath(QStringLiteral("My Logs/deep"))->setExpanded(true);
    tree.FindNodeByPath(QStringLiteral("Domains"))->setExpanded(true);
    tree.FindNodeByPath(QStringLiteral("Domains/test"))->setExpanded(true);
    // Nodes are found by the texts shown, here with the group test and the domain as levels of
    // their own, while GetFullLogPath gives the path on disk.
    QTreeWidgetItem *error = tree.FindNodeByPath(QStringLiteral("Domains/test/site.test/error.log"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(TLogTree::GetFullLogPath(error), QStringLiteral("domains/site.test_error.log"));
    // Gives the rebuild a selection to drop; without it the check for no selected node would prove
    // nothing.
    tree.SelectNode(error);

    // The new log lands in an expanded folder, which has to stay open although its content has
    // changed.
    Files({"My Logs/deep/new.log"});
    tree.Rebuild(ScanLogFiles(Logs(), {}, true, NoTLD));
    for (const char *path : {"My Logs", "My Logs/deep", "Domains", "Domains/test"}) {
        EXPECT_TRUE(tree.FindNodeByPath(QString::fromUtf8(path))->isExpanded()) << path;
    }
    // Nodes that were closed before stay closed. The folder other is looked up as Other, since the
    // tree capitalises first-level names.
    EXPECT_FALSE(tree.FindNodeByPath(QStringLiteral("Other"))->isExpanded());
    EXPECT_FALSE(tree.FindNodeByPath(QStringLiteral("Domains/test/site.test"))->isExpanded());
    EXPECT_NE(tree.FindNodeByPath(QStringLiteral("My Logs/deep/new.log")), nullptr);
    // The lookup heeds letter case, so the path must be written just as it is shown.
    EXPECT_EQ(tree.FindNodeByPath(QStringLiteral("my logs")), nullptr);
    EXPECT_EQ(tree.SelectedNode(), nullptr);

    // With the folder gone the scan gives no nodes, and the rebuild has to clear the old ones
    // instead of keeping them.
    ASSERT_TRUE(QDir(Logs()).removeRecursively());
    tree.Rebuild(ScanLogFiles(Logs(), {}, true, NoTLD));
    EXPECT_EQ(tree.topLevelItemCount(), 0);
}

} // namespace
