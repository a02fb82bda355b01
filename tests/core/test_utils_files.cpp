/*
 * Checks the file helpers against real files in temporary folders: whether a file can be written,
 * its size, its program version, and how a byte count is shown as text. MakeFile supplies the
 * small files, and the refusal to write is tested through RunUnprivileged, because permission bits
 * do not hold back the superuser. The formatting test changes the default locale of the whole
 * process and puts the system locale back as its last step.
 */
#include "core/utils.h"
#include "unprivileged.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <array>
#include <gtest/gtest.h>

using namespace Tarn::Utils;

namespace {

// The QFile closes when it goes out of scope, so the bytes are on disk before a caller asks for
// the size.
QString MakeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

} // namespace

TEST(UtilsFiles, WritableOnlyWhenAnExistingFileOpensForWriting)
{
    QTemporaryDir dir;
    const QString writable = MakeFile(dir, "w.txt", "x");
    const QString readOnly = MakeFile(dir, "r.txt", "x");
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    // QTemporaryDir makes its folder accessible to its owner alone, so another user could not even
    // reach w.txt before this step.
    Tarn::Testing::GiveToUnprivileged(dir.path());

    EXPECT_TRUE(File_IsWritable(writable));
    EXPECT_FALSE(File_IsWritable(dir.filePath("missing.txt")));
    EXPECT_FALSE(QFile::exists(dir.filePath("missing.txt"))) << "the check must not create the file";
    EXPECT_FALSE(File_IsWritable(dir.path())) << "a folder is no file";
    // Both answers come back in one string: "writable" for w.txt proves that the folder can be
    // reached, so the refusal of r.txt comes from its mode.
    const QString asNobody = Tarn::Testing::RunUnprivileged([&] {
        return QString(File_IsWritable(writable) ? "writable" : "refused") + ' ' +
               (File_IsWritable(readOnly) ? "writable" : "refused");
    });
    EXPECT_EQ(asNobody, "writable refused");
}

TEST(UtilsFiles, SizeOrMinusOne)
{
    QTemporaryDir dir;
    EXPECT_EQ(File_GetSize(MakeFile(dir, "five", "12345")), 5);
    EXPECT_EQ(File_GetSize(MakeFile(dir, "empty", "")), 0);
    // -1 keeps a missing file or a folder apart from an empty file, whose size is 0.
    EXPECT_EQ(File_GetSize(dir.filePath("missing")), -1);
    EXPECT_EQ(File_GetSize(dir.path()), -1);
}

TEST(UtilsFiles, VersionOfTheRunningProgramOnly)
{
    // The pattern asks for four groups of digits joined by dots, such as 1.2.3.4.
    const QString version = File_GetVersion(QCoreApplication::applicationFilePath());
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+\\.\\d+$").match(version).hasMatch())
        << version.toStdString();
    QTemporaryDir dir;
    const QString copy = dir.filePath("copy");
    ASSERT_TRUE(QFile::link(QCoreApplication::applicationFilePath(), copy));
    EXPECT_EQ(File_GetVersion(copy), version) << "a link to the program is the program";
    // An existing file that is not the running program gives the same empty answer as a missing
    // one.
    EXPECT_EQ(File_GetVersion(MakeFile(dir, "other", "MZ")), "");
    EXPECT_EQ(File_GetVersion(dir.filePath("missing")), "");
}

TEST(UtilsFiles, ConvertBytesToTheLargestUnitListed)
{
    const std::array<QString, 6> units{"bytes", "KB", "MB", "GB", "TB", "PB"};
    // The list of units sets the ceiling: 1048576 bytes are 1024 KB here, since no larger unit is
    // listed, but 1 MB with the longer list.
    const std::array<QString, 2> twoUnits{"bytes", "KB"};
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(File_ConvertBytes(0, units), "0 bytes");
    EXPECT_EQ(File_ConvertBytes(1023, twoUnits), "1023 bytes");
    EXPECT_EQ(File_ConvertBytes(1536, units), "1.5 KB");
    EXPECT_EQ(File_ConvertBytes(1048576, twoUnits), "1024 KB");
    EXPECT_EQ(File_ConvertBytes(1048576, units), "1 MB");
    // 1234567 / 1048576 = 1.177, shown with two decimals at most; 1.5 and 1 above carry no padding
    // zeros.
    EXPECT_EQ(File_ConvertBytes(1234567, units), "1.18 MB");
    // The product is 2^61, which still fits a signed 64-bit number; past PB the figure just grows.
    EXPECT_EQ(File_ConvertBytes(1099511627776LL * 1024 * 2048, units), "2048 PB");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(File_ConvertBytes(1536, units), "1,5 KB");
    EXPECT_EQ(File_ConvertBytes(1500000, units), "1,43 MB");
    QLocale::setDefault(QLocale::system());
}
