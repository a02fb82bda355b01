/*
 * Reads the addons one folder at a time and files the usable ones. ReadAddon creates the record,
 * fills it from the descriptor and checks the system version; a failure up to there removes the
 * record again. An enabled addon then goes on to its language file, menu file and generated files,
 * where failures only mark it as defected. ListAddon comes last and is reached only without a
 * defect, so the categories and the name list hold enabled, working addons while App['addons']
 * also holds disabled and defected ones.
 */
#include "catalogue/addons.h"

#include "catalogue/catalogfolders.h"
#include "catalogue/descriptors.h"
#include "catalogue/environment.h"
#include "catalogue/generate.h"
#include "catalogue/menufile.h"
#include "catalogue/nodeversions.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/meminifile.h"
#include "core/strutilsex.h"
#include "core/utils.h"
#include "core/valuesyntax.h"
#include "runtime/lang.h"

#include <QFileInfo>

namespace Tarn::Catalogue {
namespace {

const QString Main = QStringLiteral("main");
// Stays in state_time until ListAddon writes the current time, so a disabled or defected addon
// keeps this value.
constexpr qint64 NotInitialised = 946674001000;

void AddMainFields(TAssoc &addon, const TMemIniFile &ini)
{
    auto text = [&](const char *key, const QString &def = QString()) {
        addon.Add(key, ini.ReadString(Main, QLatin1String(key), def));
    };
    auto boolean = [&](const char *key, const char *def) {
        // The default is given as text, so a missing key passes through the same conversion as a
        // written one.
        addon.Add(key, Utils::IniReadBool(ini.ReadString(Main, QLatin1String(key), QLatin1String(def))));
    };
    boolean("enabled", "true");
    boolean("defer", "false");
    text("architecture");
    // This default serves as a real category name: an addon without the key is listed under "Empty
    // value".
    text("category", QStringLiteral("Empty value"));
    text("min_windows_ver", QStringLiteral("6.1.7601"));
    for (const char *key : {"license", "license_type", "license_additional", "license_type_additional"})
        text(key);
    addon.Add("timestamp", ini.ReadInt64(Main, QStringLiteral("timestamp"), 1651770000));
    text("version");
    addon.Add("docs_link", ReadDocsLink(ini, QStringLiteral("docs")));
    addon.Add("docs_link_additional", ReadDocsLink(ini, QStringLiteral("docs_additional")));
}

// Steps 6 to 8 of an addon: false, reported, when the descriptor cannot be read.
bool ReadDescriptor(TAssoc &addon, const QString &a, const QString &descriptor)
{
    // A failure while expanding the environment or reading the template sections is reported just
    // like an unreadable file. The record may be half filled by then, which is why the caller
    // removes it on false.
    try {
        const TMemIniFile ini(descriptor);
        AddMainFields(addon, ini);
        BuildAddonEnvironment(a, ini, addon);
        // The template paths are taken over as they are written in the descriptor.
        ReadTemplateSections(ini, addon["configs"], [](const QString &path) { return path; });
        return true;
    } catch (const std::exception &) {
        Log::ErrLog(QString(), a, descriptor, Lang("err_md_file_not_read"), Lang("err_init_addon"));
        return false;
    }
}

// Generates the addon's files; false after a failure that ends the generation (a missing template
// is only reported).
bool GenerateConfigs(TAssoc &addon, const QString &a, const QString &dataDir)
{
    GenerationOwner owner = AddonTemplatesOwner(a);
    owner.defaultSourceDir = dataDir + QStringLiteral("/templates/");
    const GenerationReport report = [&a](const QString &obj, const QString &reason, const char *descrKey) {
        Log::ErrLog(QString(), a, obj, reason, Lang(descrKey));
    };
    TAssoc &configs = addon["configs"];
    for (const Variant &name : configs.Keys()) {
        const GenerationResult result =
            GenerateFromTemplate(name.ToString(), GeneratedFileEntry::FromNode(configs[name]), owner, report);
        // The first failure ends the loop: later entries are not generated, and files already
        // generated for earlier ones are left in place. Other results let it go on.
        if (result == GenerationResult::Failed)
            return false;
    }
    return true;
}

void ListAddon(TAssoc &addon, const QString &a)
{
    addon["state_time"].SetVal(qint64(Utils::OS_UnixTimeInMs()));
    TAssoc &list = (*App)["var"]["addons_list"];
    const QString names = list.Val().ToString();
    // The names are joined by single spaces without a leading one: an empty list becomes "A", then
    // "A B".
    list.SetVal(names.isEmpty() ? a : names + u' ' + a);
    AddToCategory((*App)["acats"], addon["category"].Val().ToString(), a);
}

void ReadAddon(const QString &addonsDir, const QString &a)
{
    TAssoc &addons = (*App)["addons"];
    const QString dataDir = FixedNamePath(addonsDir + u'/' + a, QStringLiteral("corvane_data"));
    const QString descriptor = FixedNamePath(dataDir, QStringLiteral("addon.ini"));
    // Checked before the record is created, so nothing has to be removed here.
    if (!QFileInfo(descriptor).isFile()) {
        Log::ErrLog(QString(), a, descriptor, Lang("err_failed_file_not_found"), Lang("err_init_addon"));
        return;
    }
    TAssoc &addon = addons.Add(a);
    addon.Add("state_time", NotInitialised);
    addon.Add("defected", false);
    // Created up front, so that the record has these nodes even when the descriptor has no such
    // sections.
    for (const char *node : {"configs", "environment", "environment_cmd", "environment_cmd_clear"})
        addon.Add(node);
    if (!ReadDescriptor(addon, a, descriptor)) {
        addons.Remove(a);
        return;
    }
    // This has to follow ReadDescriptor, which supplies the required version. The record is gone
    // after Remove, so nothing may use addon from there on.
    if (!Utils::OS_CheckWinSupport(addon["min_windows_ver"].Val().ToString())) {
        Log::ErrLog(QString(), a, QString(), Lang("err_addon_not_compatible"), Lang("err_init_addon"));
        addons.Remove(a);
        return;
    }
    // A disabled addon keeps its record with fields and environment, but none of the steps below
    // run for it.
    if (!addon["enabled"].Val().ToBool())
        return;
    if (StrUtilsEx::Str_PosBool(QStringLiteral("NVM"), a))
        Env::InitNVM(a);

    // The three steps below do not depend on each other's success: with a broken language file the
    // menu is still merged and the files are still generated, but the addon is not listed.
    bool defected = false;
    if (const QString failure = ReadLangFile(FixedNamePath(dataDir, QStringLiteral("lang")));
        !failure.isEmpty()) {
        Log::ErrLog(QString(), a, QString(), failure, Lang("err_reading_lang_file"));
        defected = true;
    }
    if (const QString failure = Catalogue::ReadMenuFile(FixedNamePath(dataDir, QStringLiteral("menu.ini")));
        !failure.isEmpty()) {
        Log::ErrLog(QString(), a, QString(), failure, Lang("err_reading_file"));
        defected = true;
    }
    // An addon without template sections skips the generation and is not defected by it.
    if (addon["configs"].Count() > 0 && !GenerateConfigs(addon, a, dataDir))
        defected = true;
    addon["defected"].SetVal(defected);
    if (!defected)
        ListAddon(addon, a);
}

} // namespace

void InitAddons()
{
    const QString addonsDir = root_dir + QStringLiteral("/addons");
    // A missing folder simply means no addons: nothing is logged or reported.
    if (!QFileInfo(addonsDir).isDir())
        return;
    Log::Log(Lang("init_extensions"));
    // ReadAddon deals with the failures it reports by returning, so one bad addon does not keep
    // the next from being read. The folder order also decides the order of names in addons_list.
    for (const QString &a : SubFolders(addonsDir))
        ReadAddon(addonsDir, a);
}

} // namespace Tarn::Catalogue
