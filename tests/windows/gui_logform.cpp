/*
 * Drives the log viewer window with simulated clicks, keys and drops, over a log folder in a
 * temporary directory. The fixture writes the logs and fills the global language texts before it
 * creates the window, as the first showing already loads a log. Reading runs on a worker thread,
 * so a test usually acts, lets Settle run the event loop until the window is done, and then
 * compares panels and labels found by their object names. The test with the huge log leaves out
 * that wait on purpose, to look at the window in mid-read.
 */
#include "api/webserv.h"
#include "appscope.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/utils_files.h"
#include "windows/logform.h"
#include "windows/logtreeview.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <future>
#include <gtest/gtest.h>
#include <httplib.h>
#include <optional>

using namespace Tarn;

namespace {

using Mode = TLogForm::TViewMode;

// Generous: the window reloads every second, the limit only bounds a machine under load.
constexpr int WaitLimitMs = 15000;

// Both ends are included and each line ends in a line break, so Lines(1, 3) gives three lines and
// three breaks.
QByteArray Lines(int from, int to)
{
    QByteArray bytes;
    for (int n = from; n <= to; ++n) {
        bytes += "line " + QByteArray::number(n) + '\n';
    }
    return bytes;
}

// Gives each test its own root folder, App and window. The window is declared before the folder
// and the App scope, and members are destroyed in reverse order, so without the resets in TearDown
// it would outlive both.
class LogViewer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fRoot.isValid());
        app.emplace(fRoot.path());
        // Unit names for File_ConvertBytes, with which the size labels are compared.
        Description = {"B", "KB", "MB", "GB", "TB", ""};
        TAssoc &lang = App->Add("lang");
        // These texts are their own keys, since no test compares them; the ones added below are
        // given real wording.
        for (const char *key : {"logs_viewer", "logs_button_close", "logs_button_reload", "logs_selector",
                                "logs_lines", "logs_button_refresh", "logs_button_expand",
                                "logs_button_collapse", "logs_button_auto_reload", "logs_button_mode"}) {
            lang.Add(key, QString::fromLatin1(key));
        }
        lang.Add("logs_empty_log", QStringLiteral("No log"));
        lang.Add("logs_empty_drag", QStringLiteral("Drag a log here"));
        lang.Add("logs_file_not_found", QStringLiteral("Log not found"));
        lang.Add("tld_domains", QStringLiteral("Other domains"));

        // More lines than the 1000 a panel shows by default, so that the limit can be seen at
        // work.
        Write("general.log", Lines(1, 1200));
        Write("api.log", Lines(1, 3));
        Write("scheduler.log", "task ran\n");
        Write("domains/site.test_error.log", "site error\n");

        form = std::make_unique<TLogForm>();
        form->SetStartupTexts(lang);
        for (int n = 1; n <= 4; ++n) {
            // The data holds the number of the panel, which the test of the modes reads back to
            // tell the items apart.
            form->TreeMenu->addAction(QStringLiteral("Open in block %1").arg(n))->setData(n);
        }
        form->show();
        Settle();
    }

    void TearDown() override
    {
        form.reset();
        app.reset();
        RunState = ExitRequested;
    }

    // The path is relative to the logs folder. Missing parents are created: for
    // domains/site.test_error.log the section call cuts off the last part and leaves the path of
    // logs/domains. Append keeps what the file holds and creates it when it is missing. The file
    // is flushed and closed on return, so the window can read it at once.
    void Write(const QString &relative, const QByteArray &bytes,
               QIODevice::OpenMode mode = QIODevice::Truncate)
    {
        const QString path = fRoot.path() + QStringLiteral("/logs/") + relative;
        ASSERT_TRUE(QDir().mkpath(path.section(u'/', 0, -2)));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | mode));
        file.write(bytes);
    }

    template <typename Control> Control *Find(const char *name) const
    {
        auto *control = form->findChild<Control *>(QString::fromLatin1(name));
        // ASSERT_NE returns without a value and so cannot stand in a function with a result. A
        // missing control is recorded as a failure here, and the caller gets null.
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    QPlainTextEdit *Memo(const char *name) const { return Find<QPlainTextEdit>(name); }
    QString Label(const char *name) const { return Find<QLabel>(name)->text(); }
    TLogTree *Tree() const { return Find<TLogTree>("LogsList"); }
    // Takes the path as the tree shows it, with capitalised first-level names, not the path on
    // disk.
    QTreeWidgetItem *Node(const char *path) const { return Tree()->FindNodeByPath(QString::fromUtf8(path)); }

    // The logs end in a line break, yet the tests expect text in the last block, so the viewer has
    // to drop that break.
    static QString LastLine(const QPlainTextEdit *memo) { return memo->document()->lastBlock().text(); }

    // Logs are read on a worker thread: waits until the panels show what was asked for.
    void Settle() const
    {
        // Events are processed during the wait, so the window goes on working while the test
        // stands here.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !form->Reading(); }, WaitLimitMs));
    }

    void Click(QTreeWidgetItem *node, Qt::MouseButton button = Qt::LeftButton) const
    {
        // visualItemRect is relative to the part of the tree in view, so the click would miss a
        // node that is scrolled out.
        Tree()->scrollToItem(node);
        QTest::mouseClick(Tree()->viewport(), button, {}, Tree()->visualItemRect(node).center());
        Settle();
    }

    void TypeInLines(const QString &text) const
    {
        QLineEdit *num = Find<QLineEdit>("num");
        num->setFocus();
        // The typed keys replace the selection. They pass the field's input check, which setText
        // would go around.
        num->selectAll();
        QTest::keyClicks(num, text);
    }

    void Enter(QWidget *widget) const
    {
        QTest::keyClick(widget, Qt::Key_Return);
        Settle();
    }

    void LeaveLines() const
    {
        // Sent straight to the field, so the test does not depend on the focus really moving to
        // another widget.
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(Find<QLineEdit>("num"), &out);
    }

    std::unique_ptr<TLogForm> form;

private:
    QTemporaryDir fRoot;
    std::optional<Testing::TAppScope> app;
};

TEST_F(LogViewer, FirstShowingLoadsTheGeneralLogScrolledToTheEnd)
{
    QPlainTextEdit *memo = Memo("MemoTopLeft");
    EXPECT_EQ(memo->blockCount(), 1000);
    EXPECT_EQ(memo->document()->firstBlock().text(), QStringLiteral("line 201"));
    EXPECT_EQ(LastLine(memo), QStringLiteral("line 1200"));
    EXPECT_EQ(Label("TLFileLabel"), QStringLiteral("general.log"));
    // The size is that of the whole file, 10893 bytes, not of the part shown.
    EXPECT_EQ(Label("TLSizeLabel"), Utils::File_ConvertBytes(Lines(1, 1200).size(), Description));
    // Without a range to scroll, the next check would hold trivially as 0 == 0.
    EXPECT_GT(memo->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(memo->verticalScrollBar()->value(), memo->verticalScrollBar()->maximum());
    ASSERT_NE(Tree()->SelectedNode(), nullptr);
    EXPECT_EQ(Tree()->SelectedNode()->text(0), QStringLiteral("General.log"));

    // A later showing keeps what the panels show.
    Click(Node("Api.log"));
    form->hide();
    form->show();
    EXPECT_EQ(Label("TLFileLabel"), QStringLiteral("api.log"));
}

TEST_F(LogViewer, EyeButtonCyclesTheModesWithTheirPopupItems)
{
    struct Step
    {
        Mode mode;
        QStringList memos;
        QList<int> items;
    };
    // One entry per click, in the order of the cycle. The fourth click leads to the single panel,
    // where the popup menu is off as it was before the first.
    const Step steps[] = {
        {Mode::vmDual, {"MemoTopLeft", "MemoTopRight"}, {1, 2}},
        {Mode::vmSingleWithSecondary, {"MemoTopLeft", "MemoBottomLeft2"}, {1, 2}},
        {Mode::vmQuad, {"MemoTopLeft", "MemoTopRight", "MemoBottomLeft", "MemoBottomRight"}, {1, 2, 3, 4}},
        {Mode::vmSingle, {"MemoTopLeft"}, {}},
    };
    EXPECT_EQ(Tree()->contextMenuPolicy(), Qt::NoContextMenu);
    for (const Step &step : steps) {
        QTest::mouseClick(Find<QToolButton>("EyeButton"), Qt::LeftButton);
        EXPECT_EQ(form->CurrentViewMode(), step.mode);
        QStringList shown;
        for (QPlainTextEdit *memo : form->findChildren<QPlainTextEdit *>()) {
            if (memo->isVisible()) {
                shown.append(memo->objectName());
            }
        }
        // findChildren follows the object tree, not the order written in the steps, so both lists
        // are sorted before they are compared.
        shown.sort();
        QStringList expected = step.memos;
        expected.sort();
        EXPECT_EQ(shown, expected) << int(step.mode);
        EXPECT_EQ(Tree()->contextMenuPolicy(),
                  step.items.isEmpty() ? Qt::NoContextMenu : Qt::CustomContextMenu);
        if (!step.items.isEmpty()) {
            QList<int> items;
            for (const QAction *item : form->TreeMenu->actions()) {
                if (item->isVisible()) {
                    items.append(item->data().toInt());
                }
            }
            EXPECT_EQ(items, step.items) << int(step.mode);
        }
    }
}

TEST_F(LogViewer, PopupItemLoadsTheSelectedLogIntoItsPanel)
{
    // One click leads to the dual mode, in which the items for panels 1 and 2 are offered.
    QTest::mouseClick(Find<QToolButton>("EyeButton"), Qt::LeftButton);
    Click(Node("Scheduler.log"), Qt::RightButton);
    EXPECT_EQ(Tree()->SelectedNode(), Node("Scheduler.log"));
    // The right click has moved the selection but must not load the log.
    EXPECT_EQ(Label("TLFileLabel"), QStringLiteral("general.log"));
    // Index 1 is the item with the number 2, the top right panel.
    form->MenuItemClick(form->TreeMenu->actions().at(1));
    Settle();
    EXPECT_EQ(Memo("MemoTopRight")->toPlainText(), QStringLiteral("task ran"));
    EXPECT_EQ(Label("TRFileLabel"), QStringLiteral("scheduler.log"));
}

TEST_F(LogViewer, LinesFieldFallsBackToOneAndToAThousand)
{
    QPlainTextEdit *memo = Memo("MemoTopLeft");
    TypeInLines(QStringLiteral("0"));
    Enter(Find<QLineEdit>("num"));
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("line 1200"));
    // Enter has already loaded with the corrected count of 1; the field's own text is put right
    // when the focus leaves it.
    LeaveLines();
    EXPECT_EQ(Find<QLineEdit>("num")->text(), QStringLiteral("1"));

    // Letters and the minus sign cannot be typed, but pasted text stays until the field is left.
    TypeInLines(QStringLiteral("-x5"));
    // The refused keys leave the selection alone, so the 5 replaces the old text instead of
    // joining it.
    EXPECT_EQ(Find<QLineEdit>("num")->text(), QStringLiteral("5"));
    QApplication::clipboard()->setText(QStringLiteral("abc"));
    Find<QLineEdit>("num")->selectAll();
    QTest::keyClick(Find<QLineEdit>("num"), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Find<QLineEdit>("num")->text(), QStringLiteral("abc"));
    Enter(Find<QLineEdit>("num"));
    // Text that is no number counts as 1000, whereas the 0 above counted as 1.
    EXPECT_EQ(memo->blockCount(), 1000);
    EXPECT_EQ(LastLine(memo), QStringLiteral("line 1200"));
    LeaveLines();
    EXPECT_EQ(Find<QLineEdit>("num")->text(), QStringLiteral("1000"));

    // A count above what the log holds shows all of it.
    TypeInLines(QStringLiteral("5000"));
    Enter(Find<QLineEdit>("num"));
    EXPECT_EQ(memo->blockCount(), 1200);
}

TEST_F(LogViewer, AutoReloadShowsAppendedLinesOnlyWhileShown)
{
    QPlainTextEdit *memo = Memo("MemoTopLeft");
    int ticks = 0;
    // A second receiver on the window's own timer, so the test can tell that ticks passed even
    // when nothing changes on the screen.
    QObject::connect(form->findChild<QTimer *>(QStringLiteral("timer")), &QTimer::timeout,
                     [&ticks] { ++ticks; });
    QTest::mouseClick(Find<QToolButton>("AutoReload"), Qt::LeftButton);

    QElapsedTimer shownAfter;
    shownAfter.start();
    Write("general.log", "appended\n", QIODevice::Append);
    EXPECT_TRUE(QTest::qWaitFor([&] { return LastLine(memo) == QStringLiteral("appended"); }, WaitLimitMs));
    std::cout << "appended line shown after " << shownAfter.elapsed() << " ms\n";
    // A reload has to follow the end of the log, not just add the line below the visible part.
    EXPECT_EQ(memo->verticalScrollBar()->value(), memo->verticalScrollBar()->maximum());

    form->hide();
    Write("general.log", "while hidden\n", QIODevice::Append);
    const int hiddenFrom = ticks;
    // The timer goes on while the window is hidden. Waiting for two ticks leaves a reload begun at
    // the first one time to show its result, so an unchanged last line means that hidden ticks do
    // not reload.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= hiddenFrom + 2; }, WaitLimitMs));
    EXPECT_EQ(LastLine(memo), QStringLiteral("appended"));

    // The line written in the meantime has to turn up without a click on any reload button.
    form->show();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return LastLine(memo) == QStringLiteral("while hidden"); }, WaitLimitMs));

    // Switched off, the timer stops.
    QTest::mouseClick(Find<QToolButton>("AutoReload"), Qt::LeftButton);
    EXPECT_FALSE(form->findChild<QTimer *>(QStringLiteral("timer"))->isActive());
}

TEST_F(LogViewer, ClickOpensArrowsMoveAndEnterOpens)
{
    QPlainTextEdit *memo = Memo("MemoTopLeft");
    Click(Node("Api.log"));
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("line 1\nline 2\nline 3"));
    EXPECT_EQ(Label("TLFileLabel"), QStringLiteral("api.log"));

    // Domains comes right after Api.log in the tree. The arrow key only moves the selection; the
    // panel keeps its log.
    QTest::keyClick(Tree(), Qt::Key_Down);
    EXPECT_EQ(Tree()->SelectedNode(), Node("Domains"));
    EXPECT_EQ(Label("TLFileLabel"), QStringLiteral("api.log"));
    // A folder opens nothing.
    Enter(Tree());
    EXPECT_EQ(Label("TLFileLabel"), QStringLiteral("api.log"));

    // The children of a closed node have no place in the viewport that could be clicked, so both
    // levels are opened first.
    Node("Domains")->setExpanded(true);
    Node("Domains/site.test")->setExpanded(true);
    Click(Node("Domains/site.test/error.log"));
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("site error"));
    // The label gives the path on disk, where an underscore joins the domain to the log's name; in
    // the tree they are two levels.
    EXPECT_EQ(Label("TLFileLabel"), QStringLiteral("domains/site.test_error.log"));

    Tree()->SelectNode(Node("Scheduler.log"));
    Enter(Tree());
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("task ran"));
}

TEST_F(LogViewer, DeletedLogLosesItsLeafAndItsPanelShowsNotFound)
{
    QPlainTextEdit *memo = Memo("MemoTopLeft");
    Click(Node("Api.log"));
    // root_dir stands in for fRoot, which is private to the fixture, and has to name the same
    // folder.
    ASSERT_TRUE(QFile::remove(root_dir + QStringLiteral("/logs/api.log")));
    // The click discovers that the file is gone. It takes the leaf out of the tree but leaves the
    // panel with the text it had.
    Click(Node("Api.log"));
    EXPECT_EQ(Node("Api.log"), nullptr);
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("line 1\nline 2\nline 3"));

    // An explicit reload, unlike the click, replaces the old text with the message and empties the
    // size.
    QTest::mouseClick(Find<QPushButton>("ReloadLog"), Qt::LeftButton);
    Settle();
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("Log not found"));
    EXPECT_EQ(Label("TLSizeLabel"), QString());
}

TEST_F(LogViewer, DropOnTheLowerPanelOfSingleWithSecondaryLoadsPanelOneAndItsMirror)
{
    QTest::mouseClick(Find<QToolButton>("EyeButton"), Qt::LeftButton);
    QTest::mouseClick(Find<QToolButton>("EyeButton"), Qt::LeftButton);
    ASSERT_EQ(form->CurrentViewMode(), Mode::vmSingleWithSecondary);
    QWidget *lower = Memo("MemoBottomLeft2")->viewport();

    QTreeWidgetItem *node = Node("Scheduler.log");
    // The button is pressed and not released: the press alone makes this the dragged node, and the
    // drop below loads its log.
    QTest::mousePress(Tree()->viewport(), Qt::LeftButton, {}, Tree()->visualItemRect(node).center());
    ASSERT_EQ(Tree()->DragNode(), node);

    // Sends the enter and drop events straight to the lower panel, since no real drag is running.
    // It takes ownership of data and deletes it after both events; the result is true only when
    // both were accepted.
    auto drop = [lower](QMimeData *data) {
        const QPointF at(10, 10);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(lower, &enter);
        QDropEvent dropped(at, Qt::CopyAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(lower, &dropped);
        const bool accepted = enter.isAccepted() && dropped.isAccepted();
        delete data;
        return accepted;
    };
    auto *foreign = new QMimeData;
    // The text is the path of an existing log, yet the panel must refuse it: text alone does not
    // make a drag from the tree.
    foreign->setText(QStringLiteral("scheduler.log"));
    EXPECT_FALSE(drop(foreign));
    EXPECT_EQ(Label("BLFileLabel2"), QStringLiteral("No log"));

    EXPECT_TRUE(drop(TLogTree::NodeMimeData()));
    Settle();
    // The top right panel is not visible in this mode but still holds the log, and the lower panel
    // shows the same one.
    EXPECT_EQ(Memo("MemoTopRight")->toPlainText(), QStringLiteral("task ran"));
    EXPECT_EQ(Memo("MemoBottomLeft2")->toPlainText(), QStringLiteral("task ran"));
    EXPECT_EQ(Label("TRFileLabel"), QStringLiteral("scheduler.log"));
    EXPECT_EQ(Label("BLFileLabel2"), QStringLiteral("scheduler.log"));
    // Eight characters and the line break that the panel leaves out make 9 bytes.
    EXPECT_EQ(Label("BLSizeLabel2"), QStringLiteral("9 B"));
    EXPECT_EQ(Label("TLFileLabel"), QStringLiteral("general.log"));
}

TEST_F(LogViewer, TheApiAnswersWhileAHugeLogIsRead)
{
    // A line of 1024 bytes, taken 1024 times for a megabyte and written 200 times, gives a log of
    // 200 MB, so that reading it outlasts a request.
    const QByteArray block = QByteArray(1023, 'x') + '\n';
    QByteArray megabyte;
    while (megabyte.size() < 1024 * 1024) {
        megabyte += block;
    }
    for (int n = 0; n < 200; ++n) {
        Write("huge.log", megabyte, QIODevice::Append);
    }
    Write("huge.log", "the last line\n", QIODevice::Append);
    // Makes the window scan the folder again, as the huge log was written after the tree was
    // filled.
    QTest::mouseClick(Find<QToolButton>("Reload"), Qt::LeftButton);

    ASSERT_TRUE(QDir().mkpath(root_dir + QStringLiteral("/system/public_html")));
    // The request below carries the same 64 characters in its path.
    api_hash = QString(64, u'A');
    Started = true;
    API::TWebServ server;
    // Port 0 lets the system pick a free port, which Port then tells.
    ASSERT_EQ(server.Start(QStringLiteral("127.0.0.1"), 0), QString());
    const std::uint16_t port = server.Port();

    // The log has 200 * 1024 + 1 = 204801 lines, fewer than asked for, so the byte limit and not
    // the count decides how much is shown.
    TypeInLines(QStringLiteral("100000000"));
    QTreeWidgetItem *huge = Node("Huge.log");
    ASSERT_NE(huge, nullptr);
    Tree()->scrollToItem(huge);
    // Clicked here directly, because Click would return only after the reading had ended.
    QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, Tree()->visualItemRect(huge).center());
    ASSERT_TRUE(form->Reading());
    // The client blocks until the reply is there, so it gets a thread of its own and this one can
    // go on processing events. In the path %C3%BC is the UTF-8 form of ü, and bücher.test converts
    // to xn--bcher-kva.test.
    auto reply = std::async(std::launch::async, [port] {
        httplib::Client client("127.0.0.1", port);
        const auto result =
            client.Get(("/api/cmd/" + std::string(64, 'A') + "/convert/b%C3%BCcher.test").c_str());
        return result ? result->body : std::string("no reply");
    });
    EXPECT_TRUE(QTest::qWaitFor(
        [&reply] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        WaitLimitMs));
    EXPECT_TRUE(form->Reading()) << "the reply came only once the log was read";
    EXPECT_NE(reply.get().find("xn--bcher-kva.test"), std::string::npos);

    Settle();
    QPlainTextEdit *memo = Memo("MemoTopLeft");
    EXPECT_EQ(LastLine(memo), QStringLiteral("the last line"));
    // A cut at a number of bytes can fall inside a line. The broken line has to be dropped, so the
    // first block has all 1023 characters.
    EXPECT_EQ(memo->document()->firstBlock().text(), QString(1023, u'x')) << "whole lines only";
    EXPECT_LE(memo->document()->characterCount(), TLogForm::MAX_LOG_TAIL_BYTES);
}

TEST_F(LogViewer, CtrlASelectsAndCtrlCCopiesAPanel)
{
    Click(Node("Api.log"));
    QPlainTextEdit *memo = Memo("MemoTopLeft");
    QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
    // The copied text has to separate the lines with plain line breaks.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("line 1\nline 2\nline 3"));
}

} // namespace
