/*
 * Sets up and takes down the globals that a run lives on, and fills the data tree with facts about
 * the installation and the system. CreateDataTree makes App and sets root_dir, and FillConstants
 * reads both. The settings must be in App by then, since the hosts path comes from
 * system_settings. FreeDataTree undoes CreateDataTree, so nothing may use App, Fonts or the
 * scheduler after it.
 */
#include "app/datatree.h"

#include "app/mainwindow.h"
#include "app/settings.h"
#include "catalogue/envparts.h"
#include "core/apptree.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/runonmain.h"
#include "core/utils_files.h"
#include "core/utils_system.h"
#include "glyphs/fonts.h"
#include "glyphs/iconfonts.h"
#include "process/stopper.h"
#include "tasks/cron.h"
#include "tasks/tasks.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>
#include <QSysInfo>

namespace Tarn::Starter {

namespace {

// The length check keeps the file system's root: "/" stays "/", while "/srv/app//" loses both
// slashes.
QString WithoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/')) {
        path.chop(1);
    }
    return path;
}

} // namespace

// Works on the text of the path alone, so links are not resolved: "/srv/app/bin/" is cleaned to
// "/srv/app/bin", and the added ".." gives "/srv/app". An executable in "/bin" gives "/".
QString RootDirOf(const QString &executableDir)
{
    const QString folder = WithoutTrailingSlash(QDir::cleanPath(executableDir));
    return WithoutTrailingSlash(QDir::cleanPath(folder + QStringLiteral("/..")));
}

void ResetGlobals()
{
    ResetRunFlags();
    Stopper::ResetExit();
    AcceptMainCalls();
}

void CreateDataTree(const QString &root)
{
    App = NewAppTree();
    Fonts = std::make_unique<TAssoc>(false);
    Glyphs::InitFonts();
    Tasks::ChronScheduler = new Cron::TCron;
    root_dir = root;

    // The token is registered as a log secret right after it is drawn, before a later step could
    // log it.
    api_hash = NewRandomId();
    Log::AddLogSecret(api_hash);

    (*App)["const"].Add("sys_lang", Utils::OS_GetSysLanguage().toLower());
}

void FreeDataTree()
{
    // The scheduler goes first, while App and Fonts still exist. It is held by a raw pointer, so
    // this delete is what frees it.
    delete Tasks::ChronScheduler;
    Tasks::ChronScheduler = nullptr;
    std::unique_ptr<TAssoc> tree = std::move(App);
    tree.reset();
    std::unique_ptr<TAssoc> glyphs = std::move(Fonts);
    glyphs.reset();
    IconFonts = Glyphs::TakeIconFonts();
    Glyphs::RemoveIconFonts(IconFonts);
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

// Variables are expanded first, so the tests for an empty and an absolute path see the expanded
// text. With root "/srv/app", "etc/hosts" gives "/srv/app/etc/hosts".
QString HostsFilePath(const QString &setting, const QString &root)
{
    const QString path = Env::ExpandEnvStr(setting);
    if (path.isEmpty()) {
        return SystemFolder + QStringLiteral("/hosts");
    }
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : root + u'/' + path);
}

QString SystemDescription()
{
    // WordSize is fixed when the program is built; the other two values are asked of the running
    // system.
    return QStringLiteral("%1, kernel %2, %3-bit Edition")
        .arg(QSysInfo::prettyProductName(), QSysInfo::kernelVersion())
        .arg(QSysInfo::WordSize);
}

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
    constants.Add("disk_type", Utils::IO_GetDiskType(root_dir));
    constants.Add("partition_type", Utils::IO_GetPartitionType(root_dir));
    // The same root path gives the same 64 upper-case hex digits in each run; moving the
    // installation changes them.
    const QByteArray digest = QCryptographicHash::hash(root_dir.toUtf8(), QCryptographicHash::Sha256);
    constants.Add("hash", QString::fromLatin1(digest.toHex()).toUpper());
    AddNamePatterns(constants);
    AddCatalogueLists((*App)["var"]);

    TAssoc &builds = App->Add("win_versions");
    for (const auto &build : WindowsBuilds) {
        builds.Add(build[0], build[1]);
    }

    constants.Add("sysdir", SystemFolder);
    constants.Add("hostsfile",
                  HostsFilePath((*App)["system_settings"]["hosts_file"].Val().ToString(), root_dir));
}

} // namespace Tarn::Starter
