// The program on a copy of the demo installation under a StatusNotifier host (xfce4-panel on a private
// session bus), seen the way the shell sees it: the menu that the tray item exports over DBusMenu. After
// every rebuild the exported layout shows the current projects and modules with their checked states,
// a click that the shell sends reaches the program, and the exported icons stay readable on a dark and
// on a light menu.

#include "core/assocarrays.h"
#include "e2efixture.h"
#include "xdisplay.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QImage>
#include <QRegularExpression>
#include <QVariantMap>
#include <cmath>
#include <gtest/gtest.h>
#include <optional>

using namespace Tarn::E2E;
using Tarn::Testing::WaitUntil;

namespace {

constexpr int Limit = 60000;
const QString DBusMenu = QStringLiteral("com.canonical.dbusmenu");
const QString Properties = QStringLiteral("org.freedesktop.DBus.Properties");

// One entry of the exported layout with the entries of its submenu, as far as they were asked for.
struct TMenuNode
{
    int id = 0;
    QVariantMap properties;
    QList<TMenuNode> children;

    // The menu pads captions with blanks.
    QString Label() const { return properties.value(QStringLiteral("label")).toString().trimmed(); }
    bool Checked() const { return properties.value(QStringLiteral("toggle-state")).toInt() == 1; }
    bool OpensSubmenu() const
    {
        return properties.value(QStringLiteral("children-display")).toString() == QStringLiteral("submenu");
    }
    const TMenuNode *Child(const QString &label) const
    {
        for (const TMenuNode &child : children) {
            if (child.Label() == label) {
                return &child;
            }
        }
        return nullptr;
    }
    QStringList Labels() const
    {
        QStringList labels;
        for (const TMenuNode &child : children) {
            labels << child.Label();
        }
        return labels;
    }
};

// (ia{sv}av): the entry, its properties, its children each in a variant.
TMenuNode ReadNode(const QDBusArgument &argument)
{
    TMenuNode node;
    argument.beginStructure();
    argument >> node.id;
    argument.beginMap();
    while (!argument.atEnd()) {
        QString key;
        QDBusVariant value;
        argument.beginMapEntry();
        argument >> key >> value;
        argument.endMapEntry();
        QVariant plain = value.variant();
        if (plain.userType() == qMetaTypeId<QDBusArgument>()) {
            QByteArray bytes; // icon-data, an array of bytes
            plain.value<QDBusArgument>() >> bytes;
            plain = bytes;
        }
        node.properties.insert(key, plain);
    }
    argument.endMap();
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        node.children << ReadNode(child.variant().value<QDBusArgument>());
    }
    argument.endArray();
    argument.endStructure();
    return node;
}

// The tray item of one program as a shell reaches it: its menu object on the session bus.
class TExportedMenu
{
public:
    explicit TExportedMenu(qint64 pid) : fBus(QDBusConnection::sessionBus()) { fFound = Find(pid); }

    bool Found() const { return fFound; }

    // The entry at the end of labels, each menu on the way opened as a shell opens it (AboutToShow,
    // then its layout); the top menu for no labels.
    std::optional<TMenuNode> Open(const QStringList &labels) const
    {
        std::optional<TMenuNode> node = Opened(0);
        for (const QString &label : labels) {
            const TMenuNode *child = node ? node->Child(label) : nullptr;
            if (child == nullptr) {
                return std::nullopt;
            }
            TMenuNode entry = *child;
            if (entry.OpensSubmenu()) {
                // A layout asked for below the top carries no properties of its own entry.
                const std::optional<TMenuNode> opened = Opened(entry.id);
                if (!opened) {
                    return std::nullopt;
                }
                entry.children = opened->children;
            }
            node = entry;
        }
        return node;
    }

    bool Click(int id) const
    {
        QDBusMessage event = Call(QStringLiteral("Event"));
        event << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
        return fBus.call(event).type() == QDBusMessage::ReplyMessage;
    }

private:
    QDBusMessage Call(const QString &method) const
    {
        return QDBusMessage::createMethodCall(fService, fMenuPath, DBusMenu, method);
    }

    std::optional<TMenuNode> Opened(int id) const
    {
        QDBusMessage show = Call(QStringLiteral("AboutToShow"));
        show << id;
        fBus.call(show);
        QDBusMessage get = Call(QStringLiteral("GetLayout"));
        get << id << -1 << QStringList();
        const QDBusMessage reply = fBus.call(get);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
            return std::nullopt;
        }
        return ReadNode(reply.arguments().at(1).value<QDBusArgument>());
    }

    QVariant Property(const QString &service, const QString &path, const QString &interface,
                      const QString &name) const
    {
        QDBusMessage get = QDBusMessage::createMethodCall(service, path, Properties, QStringLiteral("Get"));
        get << interface << name;
        const QDBusMessage reply = fBus.call(get);
        return reply.arguments().isEmpty() ? QVariant()
                                           : reply.arguments().first().value<QDBusVariant>().variant();
    }

    // The watcher lists items as "service/path"; the program's is the one whose service it owns.
    bool Find(qint64 pid)
    {
        const QStringList items = Property(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                           QStringLiteral("/StatusNotifierWatcher"),
                                           QStringLiteral("org.kde.StatusNotifierWatcher"),
                                           QStringLiteral("RegisteredStatusNotifierItems"))
                                      .toStringList();
        for (const QString &item : items) {
            const QString service = item.section(u'/', 0, 0);
            if (fBus.interface()->servicePid(service).value() != quint32(pid)) {
                continue;
            }
            const QString path = u'/' + item.section(u'/', 1);
            const QVariant menu =
                Property(service, path, QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Menu"));
            fService = service;
            fMenuPath = menu.value<QDBusObjectPath>().path();
            return !fMenuPath.isEmpty();
        }
        return false;
    }

    QDBusConnection fBus;
    QString fService;
    QString fMenuPath;
    bool fFound = false;
};

class TrayOnStatusNotifier : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(copy.Error().isEmpty()) << copy.Error().toStdString();
        // The web servers are switched in the menu, not started: the menu is what this is about.
        for (const char *module : {"nginx", "php"}) {
            ASSERT_TRUE(copy.Write(QStringLiteral("config/%1/module.ini").arg(QLatin1String(module)),
                                   "[main]\r\n\r\nprofile = default\r\nenabled = 0\r\n"));
        }
    }

    // Starts the program in the session and waits until its item's menu lists the projects.
    void Start()
    {
        QStringList environment = Session();
        environment << QStringLiteral("QT_QPA_PLATFORM=xcb");
        program.emplace(copy.Program(), QStringList(), environment);
        ASSERT_TRUE(program->Started());
        ASSERT_TRUE(WaitUntil(
            [&] {
                menu.emplace(program->Pid());
                return !program->Running() || (menu->Found() && Projects().size() == 3);
            },
            Limit))
            << "the item's menu lists the projects: " << GeneralLog().toStdString();
        ASSERT_TRUE(program->Running()) << program->ErrorOutput().toStdString();
    }

    // What the session's programs get, as the session's own environment names it.
    static QStringList Session()
    {
        QStringList environment;
        for (const char *name : {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "HOME", "XDG_RUNTIME_DIR"}) {
            environment << QLatin1String(name) + u'=' + qEnvironmentVariable(name);
        }
        return environment;
    }

    QStringList Projects() const
    {
        const std::optional<TMenuNode> top = menu->Open({});
        QStringList projects;
        for (const QString &label : top ? top->Labels() : QStringList()) {
            if (label.endsWith(QStringLiteral(".test"))) {
                projects << label;
            }
        }
        return projects;
    }

    QString GeneralLog() const { return ReadText(copy.Path(QStringLiteral("logs/general.log"))); }

    TInstallationCopy copy;
    std::optional<TRunningProgram> program;
    std::optional<TExportedMenu> menu;
};

// The web server that the project's entry names ("Select the web server nginx") and the one checked in
// its list, when both agree; "" otherwise.
QString ChosenServer(const TExportedMenu &menu, const QString &project)
{
    const std::optional<TMenuNode> entry = menu.Open({project});
    static const QRegularExpression caption(QStringLiteral("^Select the web server (\\S+)$"));
    for (const TMenuNode &child : entry ? entry->children : QList<TMenuNode>()) {
        const QRegularExpressionMatch match = caption.match(child.Label());
        if (!match.hasMatch()) {
            continue;
        }
        const std::optional<TMenuNode> list = menu.Open({project, child.Label()});
        const TMenuNode *chosen = list ? list->Child(match.captured(1)) : nullptr;
        return chosen != nullptr && chosen->Checked() ? match.captured(1) : QString();
    }
    return {};
}

TEST_F(TrayOnStatusNotifier, TheShellSeesTheCurrentMenuAfterEveryRebuild)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(Projects(), (QStringList{"demo.test", "web-apache.test", "web-caddy.test"}));
    const std::optional<TMenuNode> modules = menu->Open({"Modules"});
    ASSERT_TRUE(modules);
    EXPECT_TRUE(modules->Child("heartbeat") && modules->Child("heartbeat")->Checked());
    EXPECT_TRUE(modules->Child("php") && !modules->Child("php")->Checked());
    const std::optional<TMenuNode> servers = menu->Open({"Modules", "Web servers"});
    ASSERT_TRUE(servers);
    EXPECT_EQ(servers->Labels(), (QStringList{"apache", "caddy", "nginx"}));

    for (int round = 0; round < 20; ++round) {
        const bool on = round % 2 == 1;
        const QString server = on ? QStringLiteral("nginx") : QStringLiteral("apache");
        const QString was = on ? QStringLiteral("apache") : QStringLiteral("nginx");
        EXPECT_EQ(Cvn(copy, {on ? "on" : "off", "heartbeat"}).first, 0) << round;
        ASSERT_TRUE(WaitUntil(
            [&] {
                const std::optional<TMenuNode> heartbeat = menu->Open({"Modules", "heartbeat"});
                return heartbeat && heartbeat->Checked() == on;
            },
            Limit))
            << "round " << round << ": " << GeneralLog().toStdString();

        // The user picks the other server in the shell's menu.
        const std::optional<TMenuNode> list = menu->Open({"demo.test", "Select the web server " + was});
        const TMenuNode *entry = list ? list->Child(server) : nullptr;
        ASSERT_NE(entry, nullptr) << round << ": " << (list ? list->Labels().join(u',').toStdString() : "");
        ASSERT_TRUE(menu->Click(entry->id));
        ASSERT_TRUE(WaitUntil([&] { return ChosenServer(*menu, "demo.test") == server; }, Limit))
            << "round " << round << ": " << GeneralLog().toStdString();
        ASSERT_TRUE(program->Running()) << program->ErrorOutput().toStdString();
    }
    EXPECT_EQ(Projects().size(), 3);
    EXPECT_FALSE(GeneralLog().contains("ERROR")) << GeneralLog().toStdString();
}

double Luminance(QRgb colour)
{
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(colour)) + 0.7152 * linear(qGreen(colour)) + 0.0722 * linear(qBlue(colour));
}

double Contrast(QRgb a, QRgb b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The share of the icon's drawn pixels that stand out from background by at least 3:1 once the icon
// is laid on it. A glyph in one colour that does not stand out has none; an outlined one has its fill
// or its outline, each a good part of what is drawn.
double ReadableShare(const QImage &icon, QRgb background)
{
    int drawn = 0;
    int readable = 0;
    const QImage image = icon.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            const double alpha = qAlpha(pixel) / 255.0;
            if (alpha < 0.5) {
                continue;
            }
            const auto mix = [&](int ink, int ground) {
                return int(std::lround(alpha * ink + (1 - alpha) * ground));
            };
            const QRgb shown =
                qRgb(mix(qRed(pixel), qRed(background)), mix(qGreen(pixel), qGreen(background)),
                     mix(qBlue(pixel), qBlue(background)));
            ++drawn;
            readable += Contrast(shown, background) >= 3.0 ? 1 : 0;
        }
    }
    return drawn == 0 ? 0 : double(readable) / drawn;
}

// Each of the menu's icon themes, with entries in every state colour: checked, unchecked, folders.
TEST_F(TrayOnStatusNotifier, TheExportedIconsStayReadableOnADarkAndOnALightMenu)
{
    for (const char *theme : {"Default", "Cobalt", "Dualtone"}) {
        ASSERT_TRUE(copy.EditSettings([&](Tarn::AssocArrays::TAssoc &settings) {
            settings["menu"]["icon_theme"].SetVal(QString(theme));
        }));
        ASSERT_NO_FATAL_FAILURE(Start());
        QList<TMenuNode> entries;
        for (const QStringList &path : {QStringList(), QStringList{"Modules"}, QStringList{"demo.test"}}) {
            const std::optional<TMenuNode> node = menu->Open(path);
            ASSERT_TRUE(node) << path.join(u'/').toStdString();
            entries += node->children;
        }
        int icons = 0;
        for (const TMenuNode &entry : entries) {
            const QByteArray data = entry.properties.value(QStringLiteral("icon-data")).toByteArray();
            if (data.isEmpty()) {
                continue;
            }
            const QImage icon = QImage::fromData(data, "PNG");
            ASSERT_FALSE(icon.isNull()) << entry.Label().toStdString();
            ++icons;
            for (const QRgb background : {qRgb(0, 0, 0), qRgb(255, 255, 255)}) {
                const double share = ReadableShare(icon, background);
                EXPECT_GE(share, 0.25) << theme << ": " << entry.Label().toStdString() << " on "
                                       << (background == qRgb(0, 0, 0) ? "black" : "white");
            }
        }
        EXPECT_GE(icons, 10) << theme;
        program.reset();
    }
}

} // namespace
