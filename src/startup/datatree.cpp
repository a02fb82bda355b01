/*
 * Builds the App tree that the rest of start-up reads and writes, and works out the root folder
 * and the run's constants. CreateDataTree makes the tree with empty nodes and default values. The
 * settings are to be read into it before FillConstants, which stores what it learns about the
 * program, the system and the root. Both work on the globals App and root_dir, so CreateDataTree
 * comes first: it creates the one and sets the other. RootDirOf and VersionText work on their
 * arguments alone.
 */
#include "startup/datatree.h"

#include "catalogue/envparts.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/utils_files.h"
#include "core/utils_system.h"
#include "glyphs/fonts.h"
#include "glyphs/iconfonts.h"
#include "process/stopper.h"
#include "startup/mainwindow.h"
#include "startup/settings.h"
#include "tasks/cron.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>
#include <QSysInfo>

namespace Tarn::Starter {

namespace {

QString WithoutTrailingSlash(QString path)
{
    // A lone "/" is kept, since the loop stops at one character: "/opt/tarn//" becomes
    // "/opt/tarn", while "/" stays "/".
    while (path.size() > 1 && path.endsWith(u'/')) {
        path.chop(1);
    }
    return path;
}

// The nodes after enable_all_extensions, in the order start-up creates them: true holds a value of its
// own (false or an empty text), false a node that only holds children.
struct TopNode
{
    const char *Key;
    enum { Children, False, EmptyText } Start;
};

constexpr TopNode RemainingNodes[] = {
    {"domains", TopNode::Children},
    {"modules", TopNode::Children},
    {"domains_original", TopNode::Children},
    {"addons", TopNode::Children},
    {"mcats", TopNode::Children},
    {"acats", TopNode::Children},
    {"dcats", TopNode::Children},
    {"tcats", TopNode::Children},
    {"node", TopNode::EmptyText},
    {"modules_commands", TopNode::Children},
    {"tasks", TopNode::Children},
    {"domains_urls", TopNode::Children},
    {"host_queue", TopNode::Children},
    {"templates", TopNode::Children},
    {"menu", TopNode::Children},
    {"dnsfail", TopNode::False},
    {"environment", TopNode::EmptyText},
    {"environment_init_array", TopNode::Children},
    {"environment_init_proc", TopNode::EmptyText},
    {"environment_init_cmd", TopNode::EmptyText},
    {"environment_array", TopNode::Children},
    {"win_allowed_env_proc", TopNode::EmptyText},
    {"menu_settings", TopNode::Children},
    {"system_settings", TopNode::Children},
    {"settings", TopNode::Children},
    {"d_errors", TopNode::Children},
};

// system.dat [main] as App keeps it: texts empty, numbers 0, so every key exists before the file is read.
constexpr const char *SystemTextKeys[] = {"program_id", "mutex",    "last_check_ver", "min_menu_width",
                                          "ignore_ver", "start_ip", "hosts_file",     "update_server"};
constexpr const char *SystemNumberKeys[] = {"tasks_timeout", "last_check", "last_check_time"};
constexpr const char *MenuColourKeys[] = {"icon_default_black", "icon_default_dir",    "icon_default_green",
                                          "icon_default_red",   "icon_cobalt_black",   "icon_cobalt_dir",
                                          "icon_cobalt_green",  "icon_cobalt_red",     "icon_dualtone_black",
                                          "icon_dualtone_dir",  "icon_dualtone_green", "icon_dualtone_red"};

void AddTopNode(const TopNode &node)
{
    switch (node.Start) {
    case TopNode::Children:
        App->Add(node.Key);
        break;
    case TopNode::False:
        App->Add(node.Key, false);
        break;
    case TopNode::EmptyText:
        App->Add(node.Key, QString());
        break;
    }
}

void AddSettingsSections()
{
    TAssoc &settings = (*App)["settings"];
    for (const char *section : {"general", "menu", "modules", "projects"}) {
        settings.Add(section);
    }
    // Goes into the modules section that the loop has just created, so it has to follow the loop.
    settings["modules"].Add("environment");
}

void AddSettingsFileKeys()
{
    TAssoc &system = (*App)["system_settings"];
    for (const char *key : SystemTextKeys) {
        system.Add(key, QString());
    }
    for (const char *key : SystemNumberKeys) {
        system.Add(key, 0LL);
    }
    system.Add("path_check", false);
    TAssoc &colours = (*App)["menu_settings"];
    for (const char *key : MenuColourKeys) {
        colours.Add(key, 0);
    }
}

} // namespace

QString RootDirOf(const QString &executableDir)
{
    // The root is the parent of the executable's folder: "/opt/tarn/bin/" is cleaned to
    // "/opt/tarn/bin", gets "/.." and comes out as "/opt/tarn". Only the text is worked on, so
    // symbolic links are not resolved.
    const QString folder = WithoutTrailingSlash(QDir::cleanPath(executableDir));
    return WithoutTrailingSlash(QDir::cleanPath(folder + QStringLiteral("/..")));
}

// Puts the run flags and counters back to their starting values. can_exit is false again, so a
// close request only hides a window, and ServStarted is false, so CheckInstallation does nothing
// until it is set.
void ResetGlobals()
{
    can_exit = false;
    SBlockCreated = false;
    Started = false;
    selfchecked = false;
    ServStarted = false;
    cntr = 0;
    menu_counter = 100000;
    shed_cntr = 0;
    // The three locks are objects of their own for the whole process.
    ready_to_exit = false;
    ready_to_stop = false;
    Stopper::ResetExit();
}

// Later steps need the nodes of earlier ones: const is added before sys_lang goes into it, and
// RemainingNodes is worked through before the two helpers that fill settings, system_settings and
// menu_settings. Replacing App frees the earlier tree, so no reference into that one may be used
// after this call.
void CreateDataTree(const QString &root)
{
    App = std::make_unique<TAssoc>(true);
    Fonts = std::make_unique<TAssoc>(false);
    Glyphs::InitFonts();
    ChronScheduler = new Cron::TCron;

    App->Add("var");
    App->Add("const");
    root_dir = root;
    App->Add("enable_all_modules", false);
    App->Add("enable_all_extensions", false);
    IconFonts = Glyphs::RegisterIconFonts();
    for (const TopNode &node : RemainingNodes) {
        AddTopNode(node);
    }
    AddSettingsSections();

    // Each call draws a new token and gives it to the log as a secret before the steps that
    // follow.
    api_hash = NewRandomId();
    Log::AddLogSecret(api_hash);

    AddSettingsFileKeys();
    (*App)["const"].Add("sys_lang", Utils::OS_GetSysLanguage().toLower());
}

namespace {

constexpr const char *WindowsBuilds[][2] = {
    {"6.1.7601", "Windows 7 SP1"},     {"6.2.9200", "Windows 8"},         {"6.3.9600", "Windows 8.1"},
    {"10.0.10240", "Windows 10 1507"}, {"10.0.10586", "Windows 10 1511"}, {"10.0.14393", "Windows 10 1607"},
    {"10.0.15063", "Windows 10 1703"}, {"10.0.16299", "Windows 10 1709"}, {"10.0.17134", "Windows 10 1803"},
    {"10.0.17763", "Windows 10 1809"}, {"10.0.18362", "Windows 10 1903"}, {"10.0.18363", "Windows 10 1909"},
    {"10.0.19041", "Windows 10 2004"}, {"10.0.19042", "Windows 10 20H2"}, {"10.0.19043", "Windows 10 21H1"},
    {"10.0.19044", "Windows 10 21H2"}, {"10.0.19045", "Windows 10 22H2"}, {"10.0.22000", "Windows 11 21H2"},
    {"10.0.22621", "Windows 11 22H2"},
};

// The system folder of the platform, below which the hosts file lies by default.
const QString SystemFolder = QStringLiteral("/etc");

} // namespace

QString VersionText(const QString &fileVersion)
{
    static const QRegularExpression number(QStringLiteral("\\d+"));
    QStringList parts;
    for (auto match = number.globalMatch(fileVersion); match.hasNext() && parts.size() < 3;) {
        parts.append(match.next().captured());
    }
    return parts.join(u'.');
}

QString HostsFilePath(const QString &setting, const QString &root)
{
    // Variables are expanded first, so a setting that expands to an absolute path counts as one,
    // and a setting that expands to nothing gives the default. With root "/opt/tarn",
    // "conf/../hosts" becomes "/opt/tarn/hosts".
    const QString path = Env::ExpandEnvStr(setting);
    if (path.isEmpty()) {
        return SystemFolder + QStringLiteral("/hosts");
    }
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : root + u'/' + path);
}

QString SystemDescription()
{
    return QStringLiteral("%1, kernel %2, %3-bit Edition")
        .arg(QSysInfo::prettyProductName(), QSysInfo::kernelVersion())
        .arg(QSysInfo::WordSize);
}

// Needs the tree and root_dir from CreateDataTree. If the settings have not been read yet,
// hosts_file is still the empty text put there by AddSettingsFileKeys, and hostsfile silently
// becomes the default.
void FillConstants()
{
    TAssoc &constants = (*App)["const"];
    constants.Add("starttime", Utils::OS_UnixTimeInMs());
    // No drive letters here: the drive is empty and the path is the whole root, so the two joined
    // still give root_dir.
    constants.Add("root_drive", QString());
    constants.Add("root_path", root_dir);
    constants.Add("version", VersionText(Utils::File_GetVersion(QCoreApplication::applicationFilePath())));
    constants.Add("windows", SystemDescription());
    // CheckVolume reads disk_type and partition_type, so the constants have to be filled before
    // the installation checks.
    constants.Add("disk_type", Utils::IO_GetDiskType(root_dir));
    constants.Add("partition_type", Utils::IO_GetPartitionType(root_dir));
    // The 32-byte digest of the root's UTF-8 text becomes 64 upper-case digits: the same path
    // gives the same hash on every start, a moved installation another one.
    const QByteArray digest = QCryptographicHash::hash(root_dir.toUtf8(), QCryptographicHash::Sha256);
    constants.Add("hash", QString::fromLatin1(digest.toHex()).toUpper());
    // The patterns are anchored at both ends and list lower-case letters only, so upper-case input
    // matches only where the match ignores case. rootpath_pattern has the length range of
    // IsPathValid but does not ask for a leading slash.
    constants.Add("profile_pattern", QStringLiteral("^[a-z\\d\\.\\-\\+_]{1,32}$"));
    constants.Add("domain_pattern", QStringLiteral("^[a-z\\d\\.\\-]{2,63}$"));
    constants.Add("rootpath_pattern", QStringLiteral("^[a-z\\d\\.\\+\\-/_]{2,32}$"));
    constants.Add("module_name_pattern", QStringLiteral("^[a-z\\d\\.\\+\\-_]+$"));
    constants.Add("path_pattern", QStringLiteral("^[a-z\\d\\.\\+\\-/_]+$"));

    TAssoc &lists = (*App)["var"];
    lists.Add("modules_list", QString());
    lists.Add("addons_list", QString());
    lists.Add("all_modules", 0);

    TAssoc &builds = App->Add("win_versions");
    for (const auto &build : WindowsBuilds) {
        builds.Add(build[0], build[1]);
    }

    constants.Add("sysdir", SystemFolder);
    constants.Add("hostsfile",
                  HostsFilePath((*App)["system_settings"]["hosts_file"].Val().ToString(), root_dir));
}

} // namespace Tarn::Starter
