// The update notice: what OK and a close request store, and what its notes view may load and open.

#include "app/windows.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "files.h"
#include "startupscope.h"
#include "tasks/cron.h"
#include "windows/updateform.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

using namespace Tarn;

namespace {

// The entries use a single space before the equals sign. Tests that expect no write compare the
// file with these exact bytes, and a test that expects a write looks for the wider spacing that
// saving gives "id".
const QByteArray SystemDat = "[main]\r\n\r\nid = abc\r\n";

// Gives each test its own root folder, startup scope and a window that is already filled and
// shown. The members depend on each other in declaration order: the scope is built on the folder,
// and the window reads the App that SetUp fills after the scope exists.
class UpdateNotice : public ::testing::Test
{
protected:
    QTemporaryDir root;
    // Optional so that construction can wait until SetUp has put system.dat in place.
    std::optional<Testing::TStartupScope> startup;
    std::unique_ptr<TUpdateForm> form;

    void SetUp() override
    {
        ASSERT_TRUE(QDir(root.path()).mkpath("system"));
        WriteSystemDat(SystemDat);
        startup.emplace(root.path());
        (*App)["const"].Add("version", "2.1.0");
        App->Add("lang");
        for (const char *key : {"upd_caption", "upd_current_version", "upd_info_text", "upd_stop_notify"}) {
            (*App)["lang"].Add(key, QString::fromLatin1(key).toUpper());
        }
        form = std::make_unique<TUpdateForm>();
        TUpdateForm *window = form.get();
        // The hook makes a close request run FormCloseQuery and then hide the window, so close()
        // returns false and the object stays usable for the checks that follow.
        HideInsteadOfClose(window, [window] { window->FormCloseQuery(); });
        // Filling comes before any test body because the controls that Tick and ClickOK look up do
        // not exist until the first FillNotice.
        form->FillNotice("<p>notes</p>", "2.2.0");
        form->show();
    }

    void TearDown() override
    {
        // Teardown runs in the reverse order of SetUp, so the window is gone before the startup
        // scope it was created under.
        form.reset();
        startup.reset();
    }

    void WriteSystemDat(const QByteArray &bytes)
    {
        ASSERT_TRUE(Testing::WriteBytes(root.filePath("system/system.dat"), bytes));
    }

    QByteArray ReadSystemDat() const { return Testing::ReadBytes(root.filePath("system/system.dat")); }

    // Reads the value held in memory, not the file, so a test can check both places separately.
    // With nothing stored it gives an empty string.
    QString IgnoredInApp() const { return (*App)["system_settings"]["ignore_ver"].Val().ToString(); }

    // EXPECT is used because gtest's ASSERT macros need a function returning void. Callers
    // dereference the result at once, so the name and type must match an existing control.
    template <typename Control> Control *Find(const char *name) const
    {
        auto *control = form->findChild<Control *>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }

    void Tick() const { Find<QCheckBox>("CheckBox1")->setChecked(true); }
    void ClickOK() const { Find<QPushButton>("Button1")->click(); }
};

TEST_F(UpdateNotice, IsFilledFromTheReplyAndTheLanguage)
{
    // Ticked before the second fill, so the unticked box checked below proves that FillNotice
    // resets it. The new version and notes likewise differ from those of SetUp, which shows that
    // they are replaced.
    Tick();
    form->FillNotice("<p>other notes</p>", "2.3.0");
    EXPECT_EQ(form->windowTitle(), "UPD_CAPTION");
    EXPECT_EQ(Find<QLabel>("Label4")->text(), "UPD_CURRENT_VERSION: 2.1.0 x64");
    EXPECT_EQ(Find<QLabel>("Label5")->text(), "UPD_INFO_TEXT");
    EXPECT_EQ(Find<QLabel>("Label1")->text(), "2.3.0");
    EXPECT_FALSE(Find<QLabel>("Label1")->isVisible());
    EXPECT_EQ(Find<QCheckBox>("CheckBox1")->text(), "UPD_STOP_NOTIFY");
    EXPECT_FALSE(Find<QCheckBox>("CheckBox1")->isChecked()) << "each notice starts unticked";
    EXPECT_EQ(Find<TNotesView>("HtmlViewer1")->toPlainText(), "other notes");
}

TEST_F(UpdateNotice, MakesItsWidgetsWithTheFirstNoticeAndStoresNothingBefore)
{
    TUpdateForm unfilled;
    HideInsteadOfClose(&unfilled, [&unfilled] { unfilled.FormCloseQuery(); });
    // Without a name, findChild searches all descendants, so null means that the window has no
    // child widget at all yet.
    EXPECT_EQ(unfilled.findChild<QWidget *>(), nullptr);
    EXPECT_FALSE(unfilled.close());
    EXPECT_EQ(ReadSystemDat(), SystemDat);
    EXPECT_EQ(IgnoredInApp(), "");
    unfilled.FillNotice("<p>notes</p>", "2.2.0");
    ASSERT_NE(unfilled.findChild<QLabel *>("Label1"), nullptr);
    EXPECT_EQ(unfilled.findChild<QLabel *>("Label1")->text(), "2.2.0");
}

TEST_F(UpdateNotice, OkWithoutTheBoxOnlyHides)
{
    ClickOK();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(ReadSystemDat(), SystemDat);
    EXPECT_EQ(IgnoredInApp(), "");
}

TEST_F(UpdateNotice, OkWithTheBoxStoresTheAnnouncedVersionInTheFileAndInApp)
{
    Tick();
    ClickOK();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(ReadSystemDat().contains("ignore_ver = 2.2.0\r\n")) << ReadSystemDat().constData();
    // Saving pads keys to the longest one: "ignore_ver" has 10 characters, so "id" gets 8 more
    // spaces before the usual one.
    EXPECT_TRUE(ReadSystemDat().contains("id         = abc\r\n")) << "the other keys stay";
    EXPECT_EQ(IgnoredInApp(), "2.2.0");
}

TEST_F(UpdateNotice, ClosingWithTheBoxTickedStoresAndOnlyHides)
{
    QPointer<TUpdateForm> window = form.get();
    Tick();
    EXPECT_FALSE(form->close());
    // Runs any deletion that closing may have queued. No event loop runs here, so without this
    // line a window marked for deletion would still look alive in the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(window.isNull()) << "the window lives until shutdown";
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(IgnoredInApp(), "2.2.0");
    EXPECT_TRUE(ReadSystemDat().contains("ignore_ver = 2.2.0\r\n"));
}

TEST_F(UpdateNotice, AFileThatCannotBeWrittenLeavesAppUnchanged)
{
    ASSERT_TRUE(QFile::remove(root.filePath("system/system.dat")));
    // A directory now holds the file's name, so opening it for writing fails. The window must
    // still hide, while App keeps no version that the file lacks.
    ASSERT_TRUE(QDir(root.path()).mkpath("system/system.dat"));
    Tick();
    ClickOK();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(IgnoredInApp(), "");
}

TEST_F(UpdateNotice, ControlCCopiesTheSelectedNotesAlsoWithShift)
{
    auto *notes = Find<TNotesView>("HtmlViewer1");
    notes->setFocus();
    notes->selectAll();
    QApplication::clipboard()->clear();
    QTest::keyClick(notes, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "notes");
    // Cleared again so that the second check cannot pass on text left by the first copy.
    QApplication::clipboard()->clear();
    QTest::keyClick(notes, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "notes");
}

// Stands in for the desktop's programs. QDesktopServices calls the handler by slot name, so Open
// must remain a slot that takes one QUrl. The Q_OBJECT class sits in a source file, which is why
// the .moc file is included at the end.
class LinkCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void Open(const QUrl &url) { opened.append(url); }
};

TEST(NotesView, LoadsOnlyInlinedDataAndOpensOnlyWebLinks)
{
    QTemporaryDir folder;
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(folder.filePath("local.png")));
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(image.save(&buffer, "PNG"));

    TNotesView view;
    const QUrl inlined("data:image/png;base64," + QString::fromLatin1(png.toBase64()));
    EXPECT_EQ(view.loadResource(QTextDocument::ImageResource, inlined).toByteArray(), png);
    // Data URLs are accepted for other types than images too, and percent escapes are decoded:
    // "p%20%7B%7D" becomes "p {}".
    EXPECT_EQ(view.loadResource(QTextDocument::ImageResource, QUrl("data:text/css,p%20%7B%7D")).toByteArray(),
              "p {}");
    // The first address names a picture that was really saved above, so an invalid result there
    // means that the view refused it, not that the file was missing.
    for (const QUrl &outside : {QUrl::fromLocalFile(folder.filePath("local.png")), QUrl("local.png"),
                                QUrl("https://example.com/x.png"), QUrl("qrc:/x.png")}) {
        EXPECT_FALSE(view.loadResource(QTextDocument::ImageResource, outside).isValid())
            << outside.toString().toStdString();
        EXPECT_FALSE(view.loadResource(QTextDocument::StyleSheetResource, outside).isValid());
    }

    LinkCatcher catcher;
    // The schemes that must not open are caught as well, so a wrongly opened link would show up in
    // the list instead of starting a program.
    for (const char *scheme : {"http", "https", "file", "mailto", "ftp"}) {
        QDesktopServices::setUrlHandler(scheme, &catcher, "Open");
    }
    // With this search path the relative link could be resolved to the saved picture, so the
    // unchanged text at the end shows that the view does not navigate to it.
    view.setSearchPaths({folder.path()});
    view.setHtml("<a href='local.png'>x</a>");
    for (const char *link : {"http://example.com/a", "HTTPS://example.com/b", "file:///etc/passwd",
                             "mailto:x@example.com", "ftp://example.com/", "local.png"}) {
        emit view.anchorClicked(QUrl(link));
    }
    // QUrl lowercases the scheme, so the HTTPS link reaches the "https" handler and counts as a
    // web link.
    EXPECT_EQ(catcher.opened, (QList<QUrl>{QUrl("http://example.com/a"), QUrl("HTTPS://example.com/b")}));
    EXPECT_EQ(view.toPlainText(), "x") << "a clicked link never replaces the notes";
}

} // namespace

#include "test_updateform.moc"
