/*
 * GetOrCreateIPAddress gives a module name a lasting loopback address, counting up from start_ip
 * or from the highest one in use. It answers at once while a pool thread writes
 * system/modules.dat, so these tests wait for the global pool before they read that file. The last
 * test covers the conversion between dotted text and number.
 */
#include "catalogue/addresses.h"
#include "fixture.h"

#include <QRegularExpression>

using namespace Tarn;
using namespace Tarn::Catalogue;
using Testing::ReadBytes;
using Testing::WriteBytes;

namespace {

class AddressTest : public Testing::CatalogueTest
{
protected:
    QString ModulesDat() const { return root_dir + "/system/modules.dat"; }
    void SetUp() override
    {
        // The base goes first because it sets up the installation that root_dir refers to.
        CatalogueTest::SetUp();
        QDir().mkpath(root_dir + "/system");
    }
};

TEST_F(AddressTest, AllocatesOnceAndRemembers)
{
    EXPECT_EQ(GetOrCreateIPAddress("nginx"), "127.0.1.11");
    QThreadPool::globalInstance()->waitForDone();
    const QString file = QString::fromUtf8(ReadBytes(ModulesDat()));
    EXPECT_EQ(file.split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts),
              QStringList({"[main]", "nginx=127.0.1.11"}));
    EXPECT_EQ(GetOrCreateIPAddress("nginx"), "127.0.1.11");
    QThreadPool::globalInstance()->waitForDone();
    // Asking again for a known name must leave the stored file as it was.
    EXPECT_EQ(QString::fromUtf8(ReadBytes(ModulesDat())), file);
    EXPECT_EQ(GetOrCreateIPAddress("php"), "127.0.1.12");
}

TEST_F(AddressTest, AddressesHandedOutBeforeTheirStoreAreNotHandedOutAgain)
{
    // Many at once, as when modules first start together: each is unique whether or not its store has
    // been written yet, and all of them end up in the file.
    QStringList expected{"[main]"};
    for (int i = 0; i < 50; ++i) {
        const QString address = "127.0.1." + QString::number(11 + i);
        EXPECT_EQ(GetOrCreateIPAddress("m" + QString::number(i)), address);
        expected << "m" + QString::number(i) + "=" + address;
    }
    // m7 was the eighth name, so it keeps 11 + 7 = 18.
    EXPECT_EQ(GetOrCreateIPAddress("m7"), "127.0.1.18");
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(
        QString::fromUtf8(ReadBytes(ModulesDat())).split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts),
        expected);
}

TEST_F(AddressTest, AllocatesAboveTheHighestLoopbackAddressOrTheBase)
{
    ASSERT_TRUE(WriteBytes(
        ModulesDat(), "[main]\r\na=127.0.1.11\r\nb=127.0.1.20\r\nc=127.0.1\r\nd=127.0.1.256\r\ne=10.9.9.9\r\n"
                      "f=255.255.255.255\r\n"));
    // Only a and b count: c has three parts, d exceeds 255, and e and f lie outside 127.x.x.x. The
    // highest is .20, so .21 follows.
    EXPECT_EQ(GetOrCreateIPAddress("next"), "127.0.1.21");
    // A name that is already stored gets its text back as it stands, even if it is no full
    // address.
    EXPECT_EQ(GetOrCreateIPAddress("c"), "127.0.1");
    (*App)["system_settings"]["start_ip"].SetVal("127.0.5.1");
    EXPECT_EQ(GetOrCreateIPAddress("after_raise"), "127.0.5.2");
}

TEST_F(AddressTest, NeverLeavesTheLoopbackNetwork)
{
    ASSERT_TRUE(WriteBytes(ModulesDat(), "[main]\r\nlast=127.255.255.253\r\n"));
    EXPECT_EQ(GetOrCreateIPAddress("one"), "127.255.255.254");
    EXPECT_EQ(GetOrCreateIPAddress("two"), QString());
    EXPECT_TRUE(LogText().contains("ERROR"));
    EXPECT_TRUE(LogText().contains("Module: two"));
    // Waiting first makes the check below meaningful, and keeps a late store from overwriting the
    // file written next.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_FALSE(ReadBytes(ModulesDat()).contains("two"));

    (*App)["system_settings"]["start_ip"].SetVal("10.0.0.1");
    ASSERT_TRUE(WriteBytes(ModulesDat(), "[main]\r\n"));
    EXPECT_EQ(GetOrCreateIPAddress("three"), QString());
}

TEST_F(AddressTest, AnAddressThatCannotBeStoredIsNotHandedOutTwice)
{
    QDir().mkpath(ModulesDat()); // exists, but can be neither read nor written as a file
    EXPECT_EQ(GetOrCreateIPAddress("a"), "127.0.1.11");
    EXPECT_EQ(GetOrCreateIPAddress("b"), "127.0.1.12");
    // The repeated answer cannot come from the file here, so it has to be remembered in memory.
    EXPECT_EQ(GetOrCreateIPAddress("a"), "127.0.1.11");
}

TEST(IPv4, ConvertsDottedTexts)
{
    // Malformed text gives 0, the same as 0.0.0.0. Leading zeros are read as decimal: 010 is 10,
    // hex 0A, not octal 8.
    const std::pair<const char *, std::uint32_t> cases[] = {
        {"127.0.1.10", 0x7F00010A},
        {"0.0.0.0", 0},
        {"255.255.255.255", 0xFFFFFFFF},
        {"127.0.1", 0},
        {"1.2.3.4.5", 0},
        {"1.2.3.256", 0},
        {"1.2.x.4", 0},
        {"", 0},
        {"010.1.1.1", 0x0A010101},
        {"1.2.3.0004", 0x01020304},
        {"1.2.3.4.", 0},
        {"1..2.3", 0},
    };
    for (const auto &[text, value] : cases) {
        EXPECT_EQ(IPv4ToInt(text), value) << text;
        if (value != 0) {
            EXPECT_EQ(IPv4ToInt(IntToIPv4(value)), value);
        }
    }
    EXPECT_EQ(IntToIPv4(0x7F00010B), "127.0.1.11");
}

} // namespace
