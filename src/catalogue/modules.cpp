#include "catalogue/modules.h"

#include "catalogue/catalogfolders.h"
#include "catalogue/descriptors.h"
#include "catalogue/menufile.h"
#include "core/assocarrays.h"
#include "core/error.h"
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

namespace Tarn::Init {
namespace {

const QString Main = QStringLiteral("main");

// A module that fails a check: the report is written and the module is skipped.
struct TModuleRejected
{
    QString reportModule;
    QString obj;
    QString reason;
    QString descr;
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
    if (QFileInfo::exists(file))
        return;
    try {
        TMemIniFile ini(file);
        ini.WriteString(Main, QStringLiteral("profile"), QStringLiteral("default"));
        ini.WriteString(Main, QStringLiteral("enabled"), QStringLiteral("0"));
        ini.UpdateFile();
    } catch (const std::exception &error) {
        throw TModuleRejected{m, file, QString::fromUtf8(error.what()), Lang("err_init_module")};
    }
}

void AddUserState(TAssoc &module, const QString &m, const QString &file)
{
    try {
        const TMemIniFile ini(file);
        module.Add("enabled", ini.ReadInteger(Main, QStringLiteral("enabled"), 0) != 0);
        module.Add("profile",
                   ini.ReadString(Main, QStringLiteral("profile"), QStringLiteral("default")).toLower());
    } catch (const std::exception &error) {
        throw TModuleRejected{m, file, QString::fromUtf8(error.what()), Lang("err_init_module")};
    }
}

// Steps of one module after its record was created; a failed check throws TModuleRejected.
// data: the listing of the module's corvane_data folder, whose files the module brings.
void ReadModule(TAssoc &module, const QString &m, const QString &descriptor, const TFixedNames &data)
{
    try {
        const TMemIniFile ini(descriptor);
        AddDescriptorFields(module, ini);
    } catch (const std::exception &) {
        throw TModuleRejected{m, descriptor, Lang("err_md_file_not_read"), Lang("err_init_module")};
    }
    if (module["category"].Val().ToString().isEmpty() || module["architecture"].Val().ToString().isEmpty())
        throw TModuleRejected{m, QString(),
                              QStringLiteral("Architecture or category value in module.ini is empty!"),
                              Lang("err_init_module")};

    const QString userState = root_dir + QStringLiteral("/config/") + m + QStringLiteral("/module.ini");
    CreateUserState(m, userState);
    AddUserState(module, m, userState);
    const QString profile = module["profile"].Val().ToString();
    if (!Utils::IsValidByPattern(profile, (*App)["const"]["profile_pattern"].Val().ToString()))
        throw TModuleRejected{m, profile, Lang("err_invalid_profile_name"), Lang("err_init_module")};
    const QString withProfile = m + QStringLiteral(" (") + profile + u')';
    if (!Utils::OS_CheckWinSupport(module["min_windows_ver"].Val().ToString()))
        throw TModuleRejected{withProfile, QString(), Lang("err_mod_not_compatible"),
                              Lang("err_init_module")};
    module.Add("profiles");

    // What the folder does not hold is not looked for.
    const QString lang = QStringLiteral("lang");
    if (const QString failure = data.Has(lang) ? Menu::ReadLangFile(data.Path(lang)) : QString();
        !failure.isEmpty())
        throw TModuleRejected{withProfile, QString(), failure, Lang("err_reading_lang_file")};
    const QString menu = QStringLiteral("menu.ini");
    if (const QString failure = data.Has(menu) ? Menu::ReadMenuFile(data.Path(menu)) : QString();
        !failure.isEmpty())
        throw TModuleRejected{withProfile, QString(), failure, Lang("err_reading_file")};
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

    for (const QString &m : SubFolders(modulesDir)) {
        // temp/Corvane.lock is the program's own lock: a module of that name must not release it.
        if (m != QStringLiteral("Corvane"))
            QFile::remove(root_dir + QStringLiteral("/temp/") + m + QStringLiteral(".lock"));
        if (!Utils::IsValidByPattern(m, pattern)) {
            Log::ErrLog(QString(), m, QString(), Lang("err_invalid_mod_name"), Lang("err_init_module"));
            continue;
        }
        // Reading the module adds no file to its data folder.
        const TFixedNames data(FixedNamePath(modulesDir + u'/' + m, QStringLiteral("corvane_data")));
        const QString descriptor = data.Path(QStringLiteral("module.ini"));
        if (!QFileInfo(descriptor).isFile()) {
            Log::ErrLog(QString(), m, descriptor, Lang("err_failed_file_not_found"), Lang("err_init_module"));
            continue;
        }
        TAssoc &module = modules.Add(m);
        AddRunState(module);
        try {
            ReadModule(module, m, descriptor, data);
        } catch (const TModuleRejected &rejected) {
            Log::ErrLog(QString(), rejected.reportModule, rejected.obj, rejected.reason, rejected.descr);
            modules.Remove(m);
            continue;
        }
        ListModule(m, module["category"].Val().ToString());
    }
    TAssoc &list = (*App)["var"]["modules_list"];
    list.SetVal(Trim(list.Val().ToString()));
}

} // namespace Tarn::Init
