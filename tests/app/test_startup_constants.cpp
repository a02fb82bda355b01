/*
 * Pins down the values start-up derives from its surroundings: version text, hosts file path, root
 * folder and system description. The first three are checked with fixed inputs, the last against
 * the machine running the test.
 */
#include "app/datatree.h"

#include <QSysInfo>
#include <gtest/gtest.h>

using namespace Tarn::Starter;

namespace {

TEST(StartupConstants, VersionIsTheFirstThreeNumbers)
{
    // A fourth number is dropped, while a version with fewer than three, such as 2.5, stays whole.
    const std::pair<const char *, const char *> cases[] = {
        {"6.1.4.2", "6.1.4"}, {"10.12.345.6789", "10.12.345"}, {"0.1.0.0", "0.1.0"}, {"2.5", "2.5"}, {"", ""},
    };
    for (const auto &[fileVersion, version] : cases) {
        EXPECT_EQ(VersionText(QString::fromLatin1(fileVersion)), QString::fromLatin1(version)) << fileVersion;
    }
}

TEST(StartupConstants, HostsFileLiesBelowTheRootUnlessAbsolute)
{
    // An empty setting selects the system's hosts file; a relative one is joined to the root and
    // its dot segments are resolved.
    const std::pair<const char *, const char *> cases[] = {
        {"", "/etc/hosts"},
        {"data/hosts", "/srv/stack/data/hosts"},
        {"./data/../data/hosts", "/srv/stack/data/hosts"},
        {"/var/lib/hosts", "/var/lib/hosts"},
    };
    for (const auto &[setting, path] : cases) {
        EXPECT_EQ(HostsFilePath(QString::fromLatin1(setting), QStringLiteral("/srv/stack")),
                  QString::fromLatin1(path))
            << setting;
    }
}

TEST(StartupConstants, RootIsTheParentOfTheProgramFolder)
{
    EXPECT_EQ(RootDirOf(QStringLiteral("/srv/stack/bin")), QStringLiteral("/srv/stack"));
    // The trailing slash must not count as a level, or the result would be /srv/stack/bin.
    EXPECT_EQ(RootDirOf(QStringLiteral("/srv/stack/bin/")), QStringLiteral("/srv/stack"));
    EXPECT_EQ(RootDirOf(QStringLiteral("/stack/bin")), QStringLiteral("/stack"));
}

TEST(StartupConstants, SystemDescriptionNamesTheWordSize)
{
    const QString description = SystemDescription();
    // Pointers of 8 bytes give 64, so the expected text follows the build.
    EXPECT_TRUE(description.endsWith(QStringLiteral(", %1-bit Edition").arg(sizeof(void *) * 8)))
        << description.toStdString();
    EXPECT_TRUE(description.contains(QStringLiteral(", kernel ") + QSysInfo::kernelVersion()))
        << description.toStdString();
}

} // namespace
