#include "catalogue/modules.h"

#include "catalogue/catalogfolders.h"
#include "catalogue/descriptors.h"
#include "catalogue/menufile.h"
#include "core/assocarrays.h"
#include "core/error.h"
#include "core/filepool.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/meminifile.h"
#include "core/strutilsex.h"
#include "core/utils.h"
#include "core/valuesyntax.h"
#include "runtime/lang.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <future>
#include <memory>
#include <optional>
#include <vector>

namespace Tarn::Catalogue {
namespace {

const QString Main = QStringLiteral("main");

// A module that fails a check: the report is written and the module is skipped. Its texts are looked
// up when it is reported, on the main thread: the modules' language files add to App['lang'] meanwhile.
struct TModuleRejected
{
    QString reportModule;
    QString obj;
    QString reason; // unless reasonKey names it
    const char *reasonKey = nullptr;
    const char *descrKey = "err_init_module";

    void Report() const
    {
        Log::ErrLog(QString(), reportModule, obj, reasonKey != nullptr ? Lang(reasonKey) : reason,
                    Lang(descrKey));
    }
};

void AddDescriptorFields(TAssoc &module, const TMemIniFile &ini)
{
    auto text = [&](const char *key, const QString &def = QString()) {
        module.Add(key, ini.ReadString(Main, QLatin1String(key), def));
    };
    auto boolean = [&](const char *key) {
        module.Add(key,
                   Utils::IniReadBool(ini.ReadString(Main, QLatin1String(key), QStringLiteral("false"))));
    };
    text("architecture");
    text("category");
    for (const char *key :
         {"php_engine", "http_engine", "exclusive", "fast_stop", "fast_start", "ipv6_support"})
        boolean(key);
    text("ip_separator", QStringLiteral(" "));
    for (const char *key : {"kill_names", "parent_module", "license", "license_type", "license_additional",
                            "license_type_additional"})
        text(key);
    text("min_windows_ver", QStringLiteral("6.1.7601"));
    module.Add("timestamp", ini.ReadInt64(Main, QStringLiteral("timestamp"), 1651770000));
    text("version");
    module.Add("docs_link", ReadDocsLink(ini, QStringLiteral("docs")));
    module.Add("docs_link_additional", ReadDocsLink(ini, QStringLiteral("docs_additional")));
}

// A first start after installation gives every module its user state: the default profile, disabled.
void CreateUserState(const QString &m, const QString &file)
{
    try {
        TMemIniFile ini(file);
        ini.WriteString(Main, QStringLiteral("profile"), QStringLiteral("default"));
        ini.WriteString(Main, QStringLiteral("enabled"), QStringLiteral("0"));
        ini.UpdateFile();
    } catch (const std::exception &error) {
        throw TModuleRejected{m, file, QString::fromUtf8(error.what())};
    }
}

// A lock file left by an earlier run; temp/Corvane.lock is the program's own lock, which a module of
// that name must not release.
void RemoveLockFile(const QString &m)
{
    if (m != QStringLiteral("Corvane"))
        QFile::remove(root_dir + QStringLiteral("/temp/") + m + QStringLiteral(".lock"));
}

// What a module's folders hold: the listing of its corvane_data folder, its descriptor and its user
// state.
struct TModuleFiles
{
    TFixedNames data;
    QString descriptor;
    bool descriptorIsFile = false;
    std::unique_ptr<TMemIniFile> descriptorIni; // nothing when it could not be parsed
    QString userState;
    bool userStateExists = false;
    std::unique_ptr<TMemIniFile> userStateIni; // nothing when it could not be parsed
    QString userStateError;                    // why not

    TModuleFiles(const QString &modulesDir, const QString &m)
        : data(FixedNamePath(modulesDir + u'/' + m, QStringLiteral("corvane_data"))),
          descriptor(data.Path(QStringLiteral("module.ini"))),
          userState(root_dir + QStringLiteral("/config/") + m + QStringLiteral("/module.ini"))
    {
        descriptorIsFile = QFileInfo(descriptor).isFile();
        if (descriptorIsFile)
            descriptorIni = Parsed(descriptor, nullptr);
        userStateExists = QFileInfo::exists(userState);
        if (userStateExists)
            userStateIni = Parsed(userState, &userStateError);
    }

    static std::unique_ptr<TMemIniFile> Parsed(const QString &file, QString *error)
    {
        try {
            return std::make_unique<TMemIniFile>(file);
        } catch (const std::exception &e) {
            if (error != nullptr)
                *error = QString::fromUtf8(e.what());
            return nullptr;
        }
    }
};

void AddUserState(TAssoc &module, const QString &m, const TModuleFiles &files)
{
    const auto rejected = [&](const QString &reason) { return TModuleRejected{m, files.userState, reason}; };
    if (!files.userStateIni)
        throw rejected(files.userStateError);
    try {
        module.Add("enabled", files.userStateIni->ReadInteger(Main, QStringLiteral("enabled"), 0) != 0);
        module.Add("profile",
                   files.userStateIni->ReadString(Main, QStringLiteral("profile"), QStringLiteral("default"))
                       .toLower());
    } catch (const std::exception &error) {
        throw rejected(QString::fromUtf8(error.what()));
    }
}

// What the main thread needs of App to check a module apart from it.
struct TModuleRules
{
    bool strict = true;
    QString profilePattern;
};

// A module read apart from App: its record as far as its own files make it, or why it was rejected.
// Reading touches only the module's own files and record, so the modules are read side by side on a
// pool while the main thread adds them in order.
struct TModuleDraft
{
    QString descriptor;
    bool descriptorIsFile = false;
    std::optional<TFixedNames> data; // the listing of its corvane_data folder
    std::unique_ptr<TAssoc> record;
    std::optional<TModuleRejected> rejected;
    QString withProfile;
};

// The steps of one module that need nothing but its files; a failed check throws TModuleRejected.
void DraftModule(TAssoc &module, const QString &m, TModuleFiles &files, const TModuleRules &rules,
                 QString &withProfile)
{
    const auto unreadable = [&] { return TModuleRejected{m, files.descriptor, {}, "err_md_file_not_read"}; };
    if (!files.descriptorIni)
        throw unreadable();
    AddRunState(module);
    try {
        AddDescriptorFields(module, *files.descriptorIni);
    } catch (const std::exception &) {
        throw unreadable();
    }
    if (module["category"].Val().ToString().isEmpty() || module["architecture"].Val().ToString().isEmpty())
        throw TModuleRejected{m, QString(),
                              QStringLiteral("Architecture or category value in module.ini is empty!")};

    if (!files.userStateExists) {
        CreateUserState(m, files.userState);
        files.userStateIni = TModuleFiles::Parsed(files.userState, &files.userStateError);
    }
    AddUserState(module, m, files);
    const QString profile = module["profile"].Val().ToString();
    if (!Utils::IsValidByPattern(profile, rules.profilePattern))
        throw TModuleRejected{m, profile, {}, "err_invalid_profile_name"};
    withProfile = m + QStringLiteral(" (") + profile + u')';
    if (!Utils::OS_CheckWinSupport(module["min_windows_ver"].Val().ToString()))
        throw TModuleRejected{withProfile, QString(), {}, "err_mod_not_compatible"};
    module.Add("profiles");
}

// Any thread.
TModuleDraft Draft(const QString &modulesDir, const QString &m, const TModuleRules &rules)
{
    RemoveLockFile(m);
    TModuleFiles files(modulesDir, m);
    TModuleDraft draft;
    draft.descriptor = files.descriptor;
    draft.descriptorIsFile = files.descriptorIsFile;
    if (!draft.descriptorIsFile)
        return draft;
    draft.record = std::make_unique<TAssoc>(rules.strict);
    try {
        DraftModule(*draft.record, m, files, rules, draft.withProfile);
    } catch (const TModuleRejected &rejected) {
        draft.rejected = rejected;
        draft.record.reset();
    }
    // The parsed files are freed here, beside the other modules, not by the main thread.
    draft.data = std::move(files.data);
    return draft;
}

// The steps of one module that add to App beyond its record; a failed one throws TModuleRejected.
// Main thread.
void ReadModuleMenus(TAssoc &module, const TModuleDraft &draft)
{
    // What the folder does not hold is not looked for.
    const TFixedNames &data = *draft.data;
    const QString lang = QStringLiteral("lang");
    if (const QString failure = data.Has(lang) ? ReadLangFile(data.Path(lang)) : QString();
        !failure.isEmpty())
        throw TModuleRejected{draft.withProfile, QString(), failure, nullptr, "err_reading_lang_file"};
    const QString menu = QStringLiteral("menu.ini");
    if (const QString failure = data.Has(menu) ? Catalogue::ReadMenuFile(data.Path(menu)) : QString();
        !failure.isEmpty())
        throw TModuleRejected{draft.withProfile, QString(), failure, nullptr, "err_reading_file"};
    if ((*App)["enable_all_modules"].Val().ToBool())
        module["enabled"].SetVal(true);
}

void ListModule(const QString &m, const QString &category)
{
    TAssoc &var = (*App)["var"];
    var["modules_list"].SetVal(var["modules_list"].Val().ToString() + m + u' ');
    var["all_modules"].SetVal(var["all_modules"].Val().ToInt() + 1);
    AddToCategory((*App)["mcats"], category, m);
}

} // namespace

void AddRunState(TAssoc &module)
{
    module.Add("defected", false);
    module.Add("handle", ~quint64(0));
    module.Add("in_use", 0);
    module.Add("probation_fails", 0);
    module.Add("state_time", qint64(946674001000));
    module.Add("log_start", qint64(-1));
    module.Add("need_stop", false);
    module.Add("inited", false);
    module.Add("stop_ips", QString());
    module.Add("tmp_max_probation_fails", QString());
    module.Add("tmp_probation", QString());
    module.Add("tmp_ip", QString());
}

void InitModules()
{
    const QString modulesDir = root_dir + QStringLiteral("/modules");
    if (!QFileInfo(modulesDir).isDir())
        return;
    Log::Log(Lang("init_modules"));
    TAssoc &modules = (*App)["modules"];
    const QString pattern = (*App)["const"]["module_name_pattern"].Val().ToString();

    const TModuleRules rules{modules.Strict(), (*App)["const"]["profile_pattern"].Val().ToString()};

    // Only a module of a valid name has its files read.
    const QStringList names = SubFolders(modulesDir);
    std::vector<std::future<TModuleDraft>> drafts(std::size_t(names.size()));
    TFilePool pool;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString &m = names[i];
        if (Utils::IsValidByPattern(m, pattern))
            drafts[std::size_t(i)] =
                pool.Submit(names.size(), [&modulesDir, &m, &rules] { return Draft(modulesDir, m, rules); });
    }

    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString &m = names[i];
        if (!drafts[std::size_t(i)].valid()) {
            RemoveLockFile(m);
            Log::ErrLog(QString(), m, QString(), Lang("err_invalid_mod_name"), Lang("err_init_module"));
            continue;
        }
        TModuleDraft draft = drafts[std::size_t(i)].get();
        if (!draft.descriptorIsFile) {
            Log::ErrLog(QString(), m, draft.descriptor, Lang("err_failed_file_not_found"),
                        Lang("err_init_module"));
            continue;
        }
        if (draft.rejected) {
            draft.rejected->Report();
            continue;
        }
        TAssoc &module = modules.Adopt(m, std::move(draft.record));
        try {
            ReadModuleMenus(module, draft);
        } catch (const TModuleRejected &rejected) {
            rejected.Report();
            modules.Remove(m);
            continue;
        }
        ListModule(m, module["category"].Val().ToString());
    }
    TAssoc &list = (*App)["var"]["modules_list"];
    list.SetVal(Trim(list.Val().ToString()));
}

} // namespace Tarn::Catalogue
