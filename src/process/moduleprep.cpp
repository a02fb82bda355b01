#include "catalogue/catalogfolders.h"
#include "catalogue/profiles.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/meminifile.h"
#include "core/utils_system.h"
#include "core/utils_text.h"
#include "platform/cmdline.h"
#include "platform/handover.h"
#include "process/processcontroller.h"
#include "projects/projectspass.h"
#include "runtime/lang.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QThreadPool>
#include <memory>
#include <utility>

namespace Tarn::ProcessController {

namespace {

TStartHandOver &HandOver()
{
    static TStartHandOver handOver;
    return handOver;
}

void Refuse(qint64 id, const QString &obj, const QString &msg, const char *descrKey, bool notDefect)
{
    Log::AddErr(id, obj, msg, Lang(QLatin1String(descrKey)), notDefect, Log::NoExitCode);
}

void Cancel(qint64 id, const QString &obj, const char *msgKey, bool notDefect)
{
    Refuse(id, obj, Lang(QLatin1String(msgKey)), "command_execution_canceled", notDefect);
}

// The refusal that the start step makes before anything else, as its message key (the condition is
// only stated, not a defect); nullptr when there is none.
const char *EarlyRefusal(const TModuleStep &start)
{
    const bool hasProcess = HandleOf(start.module) != Platform::NoProcess;
    if (start.command == QLatin1String("init") && hasProcess)
        return "err_failed_execute_command";
    if (RunState < 1)
        return "command_processing_stopped";
    if (hasProcess && start.module["enabled"].Val().ToBool())
        return "activation_not_possible";
    return nullptr;
}

// Empties the module's profiles and loads every profile folder of config/<M> anew.
void ReloadProfiles(const TModuleStep &start, const QString &P)
{
    const QString &M = start.M;
    start.module["profiles"].Clear();
    const QString folder = root_dir + QStringLiteral("/config/") + M;
    if (!QFileInfo(folder).isDir()) {
        return;
    }
    QStringList names;
    try {
        names = Catalogue::SubFolders(folder);
    } catch (const EError &e) {
        Log::ErrLog(QString(), Label(M, P), folder, e.Message(), Lang(QStringLiteral("err_init_profile")));
        return;
    }
    const QString pattern = (*App)["const"]["profile_pattern"].Val().ToString();
    for (const QString &name : names) {
        if (Utils::IsValidByPattern(name, pattern)) {
            Catalogue::Initialize(start.module, M, name);
        } else {
            Log::ErrLog(QString(), Label(M, P), name, Lang(QStringLiteral("err_invalid_profile_name")),
                        Lang(QStringLiteral("err_init_profile")));
        }
    }
}

// The profile key that equals name ignoring case, or name itself.
QString LoadedSpelling(TAssoc &profiles, const QString &name)
{
    for (const Variant &key : profiles.Keys()) {
        if (key.ToString().compare(name, Qt::CaseInsensitive) == 0) {
            return key.ToString();
        }
    }
    return name;
}

bool DiffersFrom(const QString &asked, const QString &P)
{
    return !asked.isEmpty() && asked.compare(P, Qt::CaseInsensitive) != 0;
}

// A user's "on" enables the module and an asked-for profile becomes its profile, in the user-state file
// first. False when the file could not be changed (the error is in the entry).
bool RecordUserState(const TModuleStep &start, QString &P, bool enable)
{
    const QString asked = start.entry["profile"].Val().ToString();
    const QString path = root_dir + QStringLiteral("/config/") + start.M + QStringLiteral("/module.ini");
    try {
        TMemIniFile ini(path);
        if (enable) {
            ini.WriteString(QStringLiteral("main"), QStringLiteral("enabled"), QStringLiteral("1"));
            ini.UpdateFile();
        }
        if (DiffersFrom(asked, P)) {
            ini.WriteString(QStringLiteral("main"), QStringLiteral("profile"), asked);
            ini.UpdateFile();
        }
    } catch (const EError &e) {
        Refuse(start.id, path, e.Message(), "err_failed_make_changes", false);
        return false;
    }
    TAssoc &module = start.module;
    if (enable) {
        module["enabled"].SetVal(true);
    }
    if (DiffersFrom(asked, P)) {
        P = asked;
        module["profile"].SetVal(P);
    }
    return true;
}

void CheckServices(const TModuleStep &start, TAssoc &profile)
{
    if (start.entry["error"].Val().ToBool() || !profile.IsSet("services")) {
        return;
    }
    TAssoc &services = profile["services"];
    for (const Variant &key : services.AscKeys()) {
        const QString name = key.ToString();
        const bool wanted = services[name].Val().ToBool();
        const bool running = Utils::OS_CheckService(name);
        if (wanted && !running) {
            Cancel(start.id, name, "err_srv_not_available", false);
        } else if (!wanted && running) {
            Cancel(start.id, name, "err_srv_available", false);
        }
    }
}

// A MySQL server reads the system's and the user's option files before its own unless the first option
// of its command line is --no-defaults or --defaults-file with a file (the server takes either only
// there): a module that starts its server so reads none of them.
bool ReadsSystemOptionFiles(const QString &command)
{
    const QStringList argv = Platform::SplitCommandLine(command);
    if (argv.size() < 2) {
        return true;
    }
    const QString &first = argv.at(1);
    static const QString ownFile = QStringLiteral("--defaults-file=");
    return first != QLatin1String("--no-defaults") &&
           !(first.startsWith(ownFile) && first.size() > ownFile.size());
}

void CheckMySqlOptionFiles(const TModuleStep &start, TAssoc &profile)
{
    const QString bin = root_dir + QStringLiteral("/modules/") + start.M + QStringLiteral("/bin/");
    if ((!QFileInfo::exists(bin + QStringLiteral("mariadbd")) &&
         !QFileInfo::exists(bin + QStringLiteral("mysqld"))) ||
        !ReadsSystemOptionFiles(profile["start_command"].Val().ToString())) {
        return;
    }
    QStringList paths{QStringLiteral("/etc/mysql/my.cnf"), QStringLiteral("/etc/my.cnf")};
    if (const QString home = qEnvironmentVariable("HOME"); QDir::isAbsolutePath(home)) {
        paths << home + QStringLiteral("/.my.cnf");
    }
    for (const QString &path : paths) {
        if (QFileInfo::exists(path)) {
            Cancel(start.id, path, "err_mysql_cnf_bad_place", false);
        }
    }
}

void CheckExclusiveCategory(const TModuleStep &start)
{
    TAssoc &modules = (*App)["modules"];
    const QString category = start.module["category"].Val().ToString();
    for (const Variant &key : modules.AscKeys()) {
        TAssoc &other = modules[key];
        if (key.ToString() != start.M && other["category"].Val().ToString() == category &&
            other["enabled"].Val().ToBool()) {
            Cancel(start.id, QString(), "err_start_mod_twice", false);
        }
    }
}

// What the starts of a pass share. The projects pass that a web or PHP server's start needs runs for the
// first of them only: nothing a start step changes goes into the domains' completion or their console
// files, so running it again for every start gave the same result at the cost of hundreds of files.
// The domains are copied anew once per pass, and the copy the tasks still hold is kept while it equals
// App['domains'], so that the start tasks hold one copy between them instead of one each; it is freed
// once they no longer read it. A copy made in a slice of its own is held here until a start takes it.
struct TPass
{
    std::weak_ptr<const TAssoc> domains;
    std::shared_ptr<const TAssoc> ahead;
    bool noneWithEngines = false; // no copy is needed while the domains stay current
    bool domainsCurrent = false;
    bool projectsCompleted = false;
};

TPass &Pass()
{
    static TPass pass;
    return pass;
}

// A start reads only the domains its module serves as web server or PHP engine: a domain without
// either is left out of the copy.
bool HasEngine(const TAssoc &domain)
{
    return !ChildValue(domain, "http_engine").ToString().isEmpty() ||
           !ChildValue(domain, "php_engine").ToString().isEmpty();
}

// The children of a domain that the start stages read: addresses, domain logs, certificates and server
// blocks. The copy holds only these, under half of each record: with a hundred thousand domains a whole
// copy was a second tree of hundreds of megabytes.
bool ReadByStarts(const Variant &key)
{
    static const QSet<QString> names{
        QStringLiteral("defected"),     QStringLiteral("project_enabled"), QStringLiteral("http_engine"),
        QStringLiteral("php_engine"),   QStringLiteral("webhost"),         QStringLiteral("base_dir"),
        QStringLiteral("web_root"),     QStringLiteral("bind_ip"),         QStringLiteral("dip"),
        QStringLiteral("http_port"),    QStringLiteral("https_port"),      QStringLiteral("tls_enabled"),
        QStringLiteral("host_aliases"), QStringLiteral("tls_cert_file"),   QStringLiteral("tls_key_file"),
        QStringLiteral("envs"),         QStringLiteral("backend_enabled"), QStringLiteral("backend_ip"),
        QStringLiteral("backend_port")};
    const QString *name = key.StringValue();
    return name != nullptr && names.contains(*name);
}

std::unique_ptr<TAssoc> StartView(const TAssoc &domain)
{
    auto view = std::make_unique<TAssoc>(domain.Strict());
    view->SetVal(domain.Val());
    for (const AssocArrays::TAssocEntry &entry : domain.All()) {
        if (ReadByStarts(entry.Key)) {
            view->Adopt(entry.Key, entry.Value->Copy());
        }
    }
    return view;
}

// Whether view holds what StartView would make of domain now.
bool IsStartView(const TAssoc &view, const TAssoc &domain)
{
    if (view.Strict() != domain.Strict() || view.Val() != domain.Val()) {
        return false;
    }
    auto viewed = view.All().begin();
    for (const AssocArrays::TAssocEntry &entry : domain.All()) {
        if (!ReadByStarts(entry.Key)) {
            continue;
        }
        if (viewed == view.All().end() || viewed->Key != entry.Key || !viewed->Value->SameAs(*entry.Value)) {
            return false;
        }
        ++viewed;
    }
    return viewed == view.All().end();
}

std::shared_ptr<const TAssoc> CopyWithEngines(const TAssoc &domains)
{
    auto copy = std::make_shared<TAssoc>(domains.Strict());
    for (const AssocArrays::TAssocEntry &entry : domains.All()) {
        if (HasEngine(*entry.Value)) {
            copy->Adopt(entry.Key, StartView(*entry.Value));
        }
    }
    return copy->Count() > 0 ? copy : nullptr;
}

// Whether copy holds what CopyWithEngines would make of domains now.
bool CopiesEngines(const TAssoc &copy, const TAssoc &domains)
{
    auto copied = copy.All().begin();
    for (const AssocArrays::TAssocEntry &entry : domains.All()) {
        if (!HasEngine(*entry.Value)) {
            continue;
        }
        if (copied == copy.All().end() || copied->Key != entry.Key ||
            !IsStartView(*copied->Value, *entry.Value)) {
            return false;
        }
        ++copied;
    }
    return copied == copy.All().end();
}

std::shared_ptr<const TAssoc> DomainsCopy()
{
    TPass &pass = Pass();
    const TAssoc &domains = (*App)["domains"];
    std::shared_ptr<const TAssoc> copy = pass.domains.lock();
    if (!pass.domainsCurrent || (!copy && !pass.noneWithEngines)) {
        if (!copy || !CopiesEngines(*copy, domains)) {
            copy = CopyWithEngines(domains);
            pass.domains = copy;
        }
        pass.noneWithEngines = !copy;
    }
    pass.domainsCurrent = true;
    return copy;
}

// The copy for a start, which holds it from now on.
std::shared_ptr<const TAssoc> TakeDomainsCopy()
{
    std::shared_ptr<const TAssoc> copy = DomainsCopy();
    Pass().ahead.reset();
    return copy;
}

QString JsonOf(TAssoc &profile, const char *key)
{
    return profile[key].ToJSON();
}

Launcher::StartInputs InputsOf(const TModuleStep &start, TAssoc &profile, const QString &P)
{
    TAssoc &module = start.module;
    TAssoc &settings = (*App)["settings"];
    auto text = [&](const char *key) { return profile[key].Val().ToString(); };
    auto flag = [&](const char *key) { return profile[key].Val().ToBool(); };
    Launcher::StartInputs in;
    in.ModuleName = start.M;
    in.Command = text("start_command");
    in.WinEnv = (*App)["win_allowed_env_proc"].Val().ToString();
    in.Env = text("environment_proc");
    in.ip = text("ip");
    in.additional_ssl_hosts = text("additional_ssl_hosts");
    in.directories = JsonOf(profile, "work_directories");
    in.clean_directories = JsonOf(profile, "clean_directories");
    in.configs = JsonOf(profile, "configs");
    in.profile = P;
    in.root_dir = root_dir;
    in.cmd_dir = text("start_directory");
    in.log_dir = text("log_directory");
    in.domains = TakeDomainsCopy();
    in.domain_pattern = (*App)["const"]["domain_pattern"].Val().ToString();
    in.CmdNum = start.id;
    in.state_time = IntOf(module["state_time"]);
    in.maxfilesize = IntOf(profile["log_max_filesize"]);
    in.log_write_title = flag("log_write_title");
    in.mod_enable = module["enabled"].Val().ToBool();
    in.silent_mode = flag("silent_mode");
    in.enable_all_extensions = (*App)["enable_all_extensions"].Val().ToBool();
    in.ssl_auto_cert = flag("ssl_auto_cert");
    in.use_hosts = SettingOn(QStringLiteral("general"), QStringLiteral("use_hosts_file"));
    in.can_ipv6 = module["ipv6_support"].Val().ToBool();
    in.can_multi = module["ip_separator"].Val().ToString().toLower() != QLatin1String("no");
    in.fast_start = module["fast_start"].Val().ToBool();
    in.http_port = settings["projects"]["http_port"].Val().ToString();
    in.https_port = settings["projects"]["https_port"].Val().ToString();
    return in;
}

void HandOverStart(Launcher::StartInputs inputs)
{
    if (HandOver()) {
        HandOver()(std::move(inputs));
        return;
    }
    Launcher::StartPool().start(Platform::HandedOver(Launcher::Start(std::move(inputs))));
}

} // namespace

void BeginPass()
{
    Pass().domainsCurrent = false;
    Pass().projectsCompleted = false;
    Pass().ahead.reset();
}

namespace {

bool RunsProjectsPass(const TAssoc &module)
{
    const auto flag = [&module](const char *key) {
        const TAssoc *value = module.Child(key);
        return value != nullptr && value->Val().ToBool();
    };
    return !Pass().projectsCompleted && (flag("php_engine") || flag("http_engine"));
}

// The pass's projects pass, once; the domains' text is made anew after it.
void CompleteProjects()
{
    if (!std::exchange(Pass().projectsCompleted, true)) {
        Projects::InitProjects(true);
        Pass().domainsCurrent = false;
    }
}

} // namespace

bool StartHasSharedWork(const TModuleStep &start)
{
    return EarlyRefusal(start) == nullptr && (RunsProjectsPass(start.module) || !Pass().domainsCurrent);
}

void DoSharedStartWork(const TModuleStep &start)
{
    if (RunsProjectsPass(start.module))
        CompleteProjects();
    else
        Pass().ahead = DomainsCopy();
}

void SetStartHandOver(TStartHandOver handOver)
{
    HandOver() = std::move(handOver);
}

void StartStep(const TModuleStep &start, QString P)
{
    TAssoc &module = start.module;
    TAssoc &entry = start.entry;
    const qint64 id = start.id;
    module["in_use"].SetVal(id);
    if (const char *refusal = EarlyRefusal(start)) {
        return Cancel(id, QString(), refusal, true);
    }
    ReloadProfiles(start, P);
    TAssoc &profiles = module["profiles"];
    if (!profiles.IsSet(P)) {
        return Cancel(id, P, "err_mod_profile_not_found", false);
    }
    if (DiffersFrom(entry["profile"].Val().ToString(), P)) {
        if (profiles.Count() > 0) {
            entry["profile"].SetVal(LoadedSpelling(profiles, entry["profile"].Val().ToString()));
        }
        if (!profiles.IsSet(entry["profile"].Val().ToString())) {
            return Cancel(id, entry["profile"].Val().ToString(), "err_mod_profile_not_found", false);
        }
    }
    const bool isInit = start.command == QLatin1String("init");
    const bool system = entry["system"].Val().ToBool();
    if (!system && (!module["enabled"].Val().ToBool() || !entry["profile"].Val().ToString().isEmpty()) &&
        !RecordUserState(start, P, !isInit)) {
        return;
    }
    if (!profiles.IsSet(P)) {
        return Cancel(id, P, "err_mod_profile_not_found", false);
    }
    if (!system) {
        module["defected"].SetVal(false);
        module["probation_fails"].SetVal(0);
    }
    TAssoc &profile = profiles[P];
    module["tmp_max_probation_fails"].SetVal(profile["max_probation_fails"].Val());
    module["tmp_probation"].SetVal(profile["probation"].Val());
    module["tmp_ip"].SetVal(profile["ip"].Val());
    if (RunsProjectsPass(module))
        CompleteProjects();
    CheckServices(start, profile);
    CheckMySqlOptionFiles(start, profile);
    if (module["exclusive"].Val().ToBool() && start.command == QLatin1String("on")) {
        CheckExclusiveCategory(start);
    }
    if (entry["error"].Val().ToBool()) {
        return;
    }
    HandOverStart(InputsOf(start, profile, P));
}

} // namespace Tarn::ProcessController
