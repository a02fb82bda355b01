/*
 * Lays out an addon folder with entries of various names and kinds, runs Env::InitNVM on it and
 * checks which of them received the folders etc and npm-cache. Entries count as versions when they
 * are real folders whose name starts with a small "v". Failures are looked for in the log, because
 * the call goes on after them.
 */
#include "catalogue/nodeversions.h"
#include "fixture.h"

#include <QFileInfo>

using namespace Tarn;
using Testing::WriteBytes;

namespace {

class NodeVersionsTest : public Testing::CatalogueTest
{
protected:
    QString Addon() const { return root_dir + "/addons/NVM"; }
    bool HasWorkFolders(const QString &version) const
    {
        return QFileInfo(Addon() + "/" + version + "/etc").isDir() &&
               QFileInfo(Addon() + "/" + version + "/npm-cache").isDir();
    }
};

TEST_F(NodeVersionsTest, GivesEveryVersionFolderItsWorkFolders)
{
    // "vanilla" shows that only the first letter counts, "V16" that its case does.
    for (const char *folder : {"v18.19.0", "v20", "vanilla", "V16", "nodejs"})
        QDir().mkpath(Addon() + "/" + folder);
    ASSERT_TRUE(WriteBytes(Addon() + "/vfile", "x"));
    QDir().mkpath(root_dir + "/outside");
    // Following the link would create the folders outside the addon.
    QFile::link(root_dir + "/outside", Addon() + "/vlink");
    // A work folder that already exists must not be taken for a failure.
    QDir().mkpath(Addon() + "/v20/etc");

    Env::InitNVM("NVM");
    for (const char *version : {"v18.19.0", "v20", "vanilla"})
        EXPECT_TRUE(HasWorkFolders(version)) << version;
    for (const char *other : {"V16", "nodejs"})
        EXPECT_FALSE(QFileInfo::exists(Addon() + "/" + other + "/etc")) << other;
    EXPECT_TRUE(QFileInfo(Addon() + "/vfile").isFile());
    EXPECT_FALSE(QFileInfo::exists(root_dir + "/outside/etc"));

    // On the second run the work folders are all there, and still no error is logged.
    Env::InitNVM("NVM");
    EXPECT_FALSE(LogText().contains("ERROR"));
}

TEST_F(NodeVersionsTest, ReportsAFolderItCannotCreateAndGoesOn)
{
    // A file occupies the name etc, so that folder cannot be created, while npm-cache beside it
    // and the next version still can.
    ASSERT_TRUE(WriteBytes(Addon() + "/v1/etc", "a file in the way"));
    QDir().mkpath(Addon() + "/v2");
    Env::InitNVM("NVM");
    EXPECT_TRUE(QFileInfo(Addon() + "/v1/npm-cache").isDir());
    EXPECT_TRUE(HasWorkFolders("v2"));
    const QString log = LogText();
    EXPECT_EQ(log.count("| ERROR"), 1);
    EXPECT_TRUE(log.contains("Object: " + Addon() + "/v1/etc"));
    EXPECT_TRUE(log.contains("Failed to create the folder"));
}

// The addon folder itself must not be created.
TEST_F(NodeVersionsTest, AMissingAddonFolderChangesNothing)
{
    Env::InitNVM("NVM");
    EXPECT_FALSE(QFileInfo::exists(Addon()));
    EXPECT_FALSE(LogText().contains("ERROR"));
}

} // namespace
