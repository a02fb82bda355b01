/*
 * Drives GenerateFromTemplate on real files: a template is read, expanded, encoded as its entry
 * and owner ask, written to a ".temp" file beside the destination and then moved over it. The
 * returned result names the outcome, and failures also reach a report callback, which the fixture
 * records. Templates and output folders have to exist before the call. Further tests cover what
 * happens to file modes, unchanged files and a full disk, generation from a second thread, and
 * InitTemplates, which takes its entries from the App tree.
 */
#include "catalogue/banner.h"
#include "catalogue/generate.h"
#include "fixture.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>

using namespace Tarn;
using namespace Tarn::Catalogue;
using Testing::ReadBytes;
using Testing::WriteBytes;

namespace {

// One call of the report callback. The key of the description is copied into a QString, so
// comparing it later does not depend on the lifetime of the pointer.
struct Failure
{
    QString obj, reason, descrKey;
};

class GenerateTest : public Testing::CatalogueTest
{
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        // Captures the fixture, so it must not outlive it. The vector has no lock: a test that
        // generates on another thread may read it only after joining that thread.
        report = [this](const QString &obj, const QString &reason, const char *descrKey) {
            failures.push_back({obj, reason, descrKey});
        };
        program = ProgramTemplatesOwner();
    }

    // An entry with common defaults. Fields not set here keep the struct's own defaults, and the
    // tests rely on those meaning enabled and "use the owner's template folder".
    GeneratedFileEntry Entry(const QString &destination, const QString &comment = QString()) const
    {
        GeneratedFileEntry entry;
        entry.comment = comment;
        entry.directory_separator = "/";
        entry.encoding = "UTF8";
        entry.destination = destination;
        return entry;
    }

    QString Template(const QString &name) const { return root_dir + "/system/templates/" + name; }

    // Returns the nine permission bits. It follows links, so a link shows the mode of its target,
    // and a failed stat leaves the zeroed struct and yields 0.
    static mode_t ModeOf(const QString &path)
    {
        struct stat info
        {
        };
        stat(QFile::encodeName(path).constData(), &info);
        return info.st_mode & 0777;
    }

    std::vector<Failure> failures;
    GenerationReport report;
    GenerationOwner program;
};

TEST_F(GenerateTest, WritesTheBannerAndTheTrimmedExpandedTemplate)
{
    QDir().mkpath(root_dir + "/out");
    // Blank lines and indentation at the start go, as does the whitespace at the end, whereas the
    // blank line in the middle stays. The result ends in exactly one line end.
    ASSERT_TRUE(
        WriteBytes(Template("app.conf"), "\r\n\r\n  root {root_dir}\r\n\r\nname {cvn_version}\r\n\t\r\n"));
    ASSERT_EQ(GenerateFromTemplate("app.conf", Entry("{root_dir}/out/app.conf", ";"), program, report),
              GenerationResult::Written);
    ASSERT_TRUE(failures.empty());

    // Built by the banner function itself, so the comparison does not repeat its wording.
    const QString banner = Env::Add_Warning(QString(), ";", "program", false);
    const QByteArray expected = (banner + "root " + root_dir + "\r\n\r\nname 1.2.3\r\n").toUtf8();
    EXPECT_EQ(ReadBytes(root_dir + "/out/app.conf"), expected);
    EXPECT_EQ(banner.count("\r\n"), 28);
    EXPECT_FALSE(QFile::exists(root_dir + "/out/app.conf.temp"));
}

TEST_F(GenerateTest, KeepsTheLineEndsOfItsTemplate)
{
    QDir().mkpath(root_dir + "/out");
    ASSERT_TRUE(WriteBytes(Template("unix.conf"), "a\nb\n"));
    ASSERT_TRUE(WriteBytes(Template("one.conf"), "single"));
    ASSERT_EQ(GenerateFromTemplate("unix.conf", Entry(root_dir + "/out/unix.conf", "#"), program, report),
              GenerationResult::Written);
    ASSERT_EQ(GenerateFromTemplate("one.conf", Entry(root_dir + "/out/one.conf"), program, report),
              GenerationResult::Written);
    const QByteArray unix = ReadBytes(root_dir + "/out/unix.conf");
    EXPECT_FALSE(unix.contains('\r'));
    EXPECT_TRUE(unix.endsWith("-\na\nb\n"));
    // The banner has 28 line ends and the template 2, which makes 30; together with the missing
    // carriage returns this shows that the banner follows the template's line ends.
    EXPECT_EQ(unix.count('\n'), 30);
    // A template without any line end gets a line feed, and an empty comment mark leaves the
    // banner out.
    EXPECT_EQ(ReadBytes(root_dir + "/out/one.conf"), "single\n");
}

TEST_F(GenerateTest, AFailedGenerationLeavesTheOldFileUntouched)
{
    const QString dest = root_dir + "/out/app.conf";
    ASSERT_TRUE(WriteBytes(dest, "old contents\r\n"));
    ASSERT_TRUE(WriteBytes(Template("bad.conf"), "\xC3\x28 not utf-8"));
    ASSERT_TRUE(WriteBytes(Template("lang.bat"), "echo {lang_show_log_descr_4}"));
    ASSERT_TRUE(WriteBytes(Template("good.conf"), "new"));
    // Writing a file inside makes the destination a folder that is not empty, which a rename
    // cannot replace with a file.
    ASSERT_TRUE(WriteBytes(dest + ".blocked/inside", "x")); // a destination that cannot be replaced

    // Each case breaks one stage. A missing template is reported under the template's own path,
    // the later stages under the path of the temporary file.
    struct Case
    {
        const char *what;
        QString name;
        QString destination;
        std::function<void()> prepare;
        GenerationResult result;
        QString object;
        const char *descrKey;
    } cases[] = {
        {"missing template", "absent.conf", dest, [] {}, GenerationResult::MissingSource,
         Template("absent.conf"), "err_failed_read_source_file"},
        {"undecodable template", "bad.conf", dest, [] {}, GenerationResult::Failed, dest + ".temp",
         "err_failed_save_tmp_file"},
        {"failing expansion", "lang.bat", dest, [] { (*App)["lang"].Remove("show_log_descr_4"); },
         GenerationResult::Failed, dest + ".temp", "err_failed_save_tmp_file"},
        {"stale temporary file that cannot go", "good.conf", dest,
         [&] { ASSERT_TRUE(WriteBytes(dest + ".temp/inside", "x")); }, GenerationResult::Failed,
         dest + ".temp", "err_failed_del_tmp_file"},
        {"folder that cannot be written", "good.conf", root_dir + "/missing/app.conf", [] {},
         GenerationResult::Failed, root_dir + "/missing/app.conf.temp", "err_failed_save_tmp_file"},
        {"destination that cannot be replaced", "good.conf", dest + ".blocked", [] {},
         GenerationResult::Failed, dest + ".blocked.temp", "err_failed_rename_tmp_file"},
    };
    // The cases share one root and run in order. The language text removed by one stays removed,
    // which is harmless because the templates after it do not use it.
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        failures.clear();
        c.prepare();
        EXPECT_EQ(GenerateFromTemplate(c.name, Entry(c.destination), program, report), c.result);
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].obj, c.object);
        EXPECT_EQ(failures[0].descrKey, c.descrKey);
        // Checked in every round, also where the destination is another path, so damage by an
        // earlier case shows at once.
        EXPECT_EQ(ReadBytes(dest), "old contents\r\n");
        // The temporary file must be gone after a failure. Two cases are exempt: a missing source,
        // whose object is the template, and a temporary path that could not be deleted in the
        // first place.
        if (c.result != GenerationResult::MissingSource && QString(c.descrKey) != "err_failed_del_tmp_file") {
            EXPECT_FALSE(QFileInfo::exists(c.object));
        }
        // The folder planted at the temporary path would make the later cases fail at that stage
        // instead of their own.
        QDir(dest + ".temp").removeRecursively();
    }
}

TEST_F(GenerateTest, ADisabledEntryRemovesItsFiles)
{
    const QString dest = root_dir + "/out/app.conf";
    ASSERT_TRUE(WriteBytes(dest, "old"));
    ASSERT_TRUE(WriteBytes(dest + ".temp", "stale"));
    GeneratedFileEntry entry = Entry(dest);
    entry.enabled = false;
    // The template does not exist, yet the result is Disabled and not MissingSource: a disabled
    // entry is settled without its source.
    EXPECT_EQ(GenerateFromTemplate("absent.conf", entry, program, report), GenerationResult::Disabled);
    EXPECT_TRUE(failures.empty());
    EXPECT_FALSE(QFile::exists(dest));
    EXPECT_FALSE(QFile::exists(dest + ".temp"));
}

TEST_F(GenerateTest, ExpandsTheSourceFolderAndEscapesBatchTemplates)
{
    (*App)["lang"].Add("msg", "100% & <ok>");
    ASSERT_TRUE(WriteBytes(root_dir + "/tpl/run.bat", "echo {lang_msg}"));
    ASSERT_TRUE(WriteBytes(root_dir + "/tpl/run.txt", "echo {lang_msg}"));
    // In the .bat file the percent sign is doubled and &, < and > get a caret, so "100% & <ok>"
    // becomes "100%% ^& ^<ok^>". The .txt file takes the same text unchanged.
    for (const auto &[name, expected] :
         {std::pair{"run.bat", "echo 100%% ^& ^<ok^>\n"}, {"run.txt", "echo 100% & <ok>\n"}}) {
        GeneratedFileEntry entry = Entry(root_dir + "/out/" + name);
        // Both the placeholder and the backslash have to be resolved before the folder can be
        // found on this platform.
        entry.source_dir = "{root_dir}\\tpl";
        QDir().mkpath(root_dir + "/out");
        ASSERT_EQ(GenerateFromTemplate(name, entry, program, report), GenerationResult::Written) << name;
        EXPECT_EQ(ReadBytes(root_dir + "/out/" + name), expected);
    }
}

TEST_F(GenerateTest, EncodesAsTheEntryAndTheOwnerSay)
{
    QDir().mkpath(root_dir + "/out");
    const GenerationOwner addon = AddonTemplatesOwner("nvm");
    const QByteArray utf8 = "caf\xC3\xA9", latin1 = "caf\xE9";
    // For the program "UTF8" writes no byte order mark, and drops one found in the source, while
    // "UTF-8" writes one; for the addon "utf-8" writes none. ANSI carries the byte E9 through, and
    // ASCII turns the letter it cannot hold into a question mark.
    const struct
    {
        const GenerationOwner *owner;
        const char *encoding;
        QByteArray source;
        QByteArray bytes;
    } cases[] = {
        {&program, "UTF8", "\xEF\xBB\xBF" + utf8, utf8 + "\n"},
        {&program, "UTF-8", utf8, "\xEF\xBB\xBF" + utf8 + "\n"},
        {&program, "ANSI", latin1, latin1 + "\n"},
        {&program, "ASCII", latin1, "caf?\n"},
        {&addon, "utf-8", utf8, utf8 + "\n"},
        {&addon, "ansi", latin1, latin1 + "\n"},
    };
    for (const auto &c : cases) {
        // The owner decides which folder the template is read from, so the source has to be
        // written to the matching place.
        const QString source =
            c.owner == &program ? Template("t.txt") : root_dir + "/addons/nvm/corvane_data/templates/t.txt";
        ASSERT_TRUE(WriteBytes(source, c.source));
        GeneratedFileEntry entry = Entry(root_dir + "/out/t.txt");
        entry.encoding = c.encoding;
        ASSERT_EQ(GenerateFromTemplate("t.txt", entry, *c.owner, report), GenerationResult::Written);
        EXPECT_EQ(ReadBytes(root_dir + "/out/t.txt"), c.bytes) << c.encoding;
    }
}

TEST_F(GenerateTest, KeepsSecretsOwnerOnly)
{
    QDir().mkpath(root_dir + "/out");
    // The first two outputs take over the mode of their template. The last two hold the API
    // address or the whole environment and end at 0600, although their templates have 0640.
    const struct
    {
        const char *name;
        QByteArray text;
        mode_t mode;
    } cases[] = {
        {"plain.conf", "listen 80", 0640},
        {"script.sh", "exec tool", 0755},
        {"api.conf", "url={CMD_API_URL}", 0600},
        {"env.bat", "{system_environment}", 0600},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(WriteBytes(Template(c.name), c.text));
        // Set explicitly, since the mode of a newly created file depends on the umask of the
        // process.
        chmod(QFile::encodeName(Template(c.name)).constData(), c.name == QString("script.sh") ? 0755 : 0640);
        ASSERT_EQ(GenerateFromTemplate(c.name, Entry(root_dir + "/out/" + c.name), program, report),
                  GenerationResult::Written);
        EXPECT_EQ(ModeOf(root_dir + "/out/" + c.name), c.mode) << c.name;
    }
    // Shows that the placeholder was expanded and the file really holds the hash its mode
    // protects.
    EXPECT_TRUE(ReadBytes(root_dir + "/out/api.conf").contains(api_hash.toUtf8()));
}

// A file that already holds what would be written stays the same file; one that differs in any way a
// replacement would change is replaced.
TEST_F(GenerateTest, ReplacesAGeneratedFileOnlyWhenItDiffers)
{
    QDir().mkpath(root_dir + "/out");
    const QString dest = root_dir + "/out/site.conf";
    ASSERT_TRUE(WriteBytes(Template("site.conf"), "listen 80"));
    chmod(QFile::encodeName(Template("site.conf")).constData(), 0640);
    // Identifies the file itself: lstat does not follow links, and 0 stands for no file. A
    // replacement by rename brings a new inode, while a file left alone keeps its own.
    const auto inode = [&dest] {
        struct stat info
        {
        };
        return lstat(QFile::encodeName(dest).constData(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    // The cases work on one file in turn. Each round ends with the generated bytes and mode
    // restored, which is the state the next one starts from.
    const struct
    {
        const char *change;
        std::function<void()> make;
        bool replaced;
    } cases[] = {
        {"nothing", [] {}, false},
        {"edited by hand", [&] { ASSERT_TRUE(WriteBytes(dest, "listen 81\n")); }, true},
        {"mode", [&] { chmod(QFile::encodeName(dest).constData(), 0644); }, true},
        {"a link to the same bytes",
         [&] {
             // The link's target gets the same bytes, so the link is the one thing that differs
             // and a comparison of contents alone would miss it.
             const QByteArray bytes = ReadBytes(dest);
             ASSERT_TRUE(WriteBytes(root_dir + "/out/elsewhere", bytes));
             QFile::remove(dest);
             ASSERT_TRUE(QFile::link(root_dir + "/out/elsewhere", dest));
         },
         true},
    };
    ASSERT_EQ(GenerateFromTemplate("site.conf", Entry(dest), program, report), GenerationResult::Written);
    const QByteArray generated = ReadBytes(dest);
    for (const auto &c : cases) {
        c.make();
        // Read after the change and not before, because making the link already gives the path
        // another inode.
        const ino_t before = inode();
        ASSERT_EQ(GenerateFromTemplate("site.conf", Entry(dest), program, report), GenerationResult::Written);
        EXPECT_EQ(inode() != before, c.replaced) << c.change;
        EXPECT_EQ(ReadBytes(dest), generated) << c.change;
        EXPECT_EQ(ModeOf(dest), mode_t(0640)) << c.change;
        EXPECT_FALSE(QFileInfo(dest).isSymLink()) << c.change;
    }
    EXPECT_TRUE(failures.empty());
}

// A small file system of its own, filled up: no new file fits on it.
class FullDisk
{
public:
    FullDisk()
        : fMountPoint(QFile::encodeName(fDir.path())),
          fMounted(mount("tmpfs", fMountPoint.constData(), "tmpfs", 0, "size=64k") == 0)
    {
        if (fMounted)
            Fill();
    }
    // Runs before the members are destroyed, so the file system is detached before the temporary
    // folder under it is removed. MNT_DETACH lets this succeed while files are still open.
    ~FullDisk()
    {
        if (fMounted)
            umount2(fMountPoint.constData(), MNT_DETACH);
    }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;
    bool Mounted() const { return fMounted; }
    QString Path(const QString &relative) const { return fDir.filePath(relative); }
    // Appends 4096 bytes at a time until a write or flush fails. The flush matters: without it the
    // bytes could sit in the buffer and the lack of space would go unnoticed. Appending lets it be
    // called again after space was freed.
    void Fill() const
    {
        QFile filler(Path("filler"));
        if (filler.open(QIODevice::Append))
            while (filler.write(QByteArray(4096, 'x')) > 0 && filler.flush()) {
            }
    }

private:
    // The order of these members matters: the mount point is taken from the folder and the mount
    // needs the mount point, and members are initialised in the order of declaration.
    QTemporaryDir fDir;
    QByteArray fMountPoint;
    bool fMounted;
};

TEST_F(GenerateTest, AFileWithTheTokenThatCannotBeWrittenLeavesNoStaleToken)
{
    FullDisk disk;
    if (!disk.Mounted())
        GTEST_SKIP() << "this machine does not allow mounting";
    ASSERT_TRUE(WriteBytes(Template("cvn.conf"), "{cmd_api_url}"));
    ASSERT_TRUE(WriteBytes(Template("plain.conf"), "listen 80"));
    // Neither file can be rewritten on the full disk. The one whose template asks for the API
    // address is removed, since its old token would no longer be valid to keep; the plain one
    // stays as it was.
    const struct
    {
        const char *name;
        bool removed;
        const char *descrKey;
    } cases[] = {
        {"cvn.conf", true, "err_stale_token_file_removed"},
        {"plain.conf", false, "err_failed_save_tmp_file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Room is made for the old file first and the disk filled again afterwards, so that only
        // the generation runs out of space.
        QFile::remove(disk.Path("filler"));
        ASSERT_TRUE(WriteBytes(disk.Path(c.name), "http://127.0.0.1:1/api/cmd/OLDTOKEN\r\n"));
        disk.Fill();
        failures.clear();
        EXPECT_EQ(GenerateFromTemplate(c.name, Entry(disk.Path(c.name)), program, report),
                  GenerationResult::Failed);
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_TRUE(failures[0].reason.contains("No space left on device"))
            << failures[0].reason.toStdString();
        EXPECT_EQ(failures[0].descrKey, c.descrKey);
        EXPECT_EQ(QFile::exists(disk.Path(c.name)), !c.removed);
        EXPECT_FALSE(QFile::exists(disk.Path(QString(c.name) + ".temp")));
    }
}

TEST_F(GenerateTest, ModuleFilesAreExpandedOnTheMainThreadForAPoolThread)
{
    Testing::AddModule("web");
    ASSERT_TRUE(
        WriteBytes(root_dir + "/config/web/default/templates/site.conf", "port {port} {PROFILE_NAME}"));
    QDir().mkpath(root_dir + "/out");
    const GeneratedFileEntry entry = Entry(root_dir + "/out/site.conf", "#");
    // Set after the result, so the loop below ends once the result is stored; the result itself is
    // read after the join.
    std::atomic<bool> done = false;
    GenerationResult result = GenerationResult::Failed;
    std::thread task([&] {
        result = GenerateFromTemplate("site.conf", entry, ModuleTemplatesOwner("web", "default"), report);
        done = true;
    });
    // Keeps the main thread handling events while the other thread generates. Joining straight
    // away would leave nothing to serve work queued for the main thread, and both could wait for
    // each other.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    task.join();
    ASSERT_EQ(result, GenerationResult::Written);
    const QString text = QString::fromUtf8(ReadBytes(root_dir + "/out/site.conf"));
    EXPECT_TRUE(text.contains("next module initialization!"));
    EXPECT_TRUE(text.endsWith("\nport 8080 default\n"));
}

TEST_F(GenerateTest, InitTemplatesReportsAFailureAndGoesOn)
{
    TAssoc &templates = (*App)["templates"];
    // The missing template is added first and the present one second; the file written for the
    // second shows that the failure did not end the run.
    for (const char *name : {"missing.conf", "present.conf"}) {
        TAssoc &entry = templates.Add(name);
        entry.Add("comment", "");
        entry.Add("directory_separator", "/");
        entry.Add("encoding", "UTF8");
        entry.Add("destination", QString("{root_dir}/") + name);
        entry.Add("enabled", true);
        entry.Add("source_dir", "");
    }
    ASSERT_TRUE(WriteBytes(Template("present.conf"), "ok"));
    InitTemplates();
    EXPECT_EQ(ReadBytes(root_dir + "/present.conf"), "ok\n");
    const QString log = LogText();
    EXPECT_TRUE(log.contains("ERROR"));
    EXPECT_TRUE(log.contains("Object: " + Template("missing.conf")));
    EXPECT_TRUE(log.contains("Failed to read the source file"));
}

} // namespace
