/*
 * Sets up the state that the later steps of start-up build on. ResetGlobals puts the flags and
 * counters back, then CreateDataTree makes App and creates its nodes from the tables here. Parents
 * come before children: the top-level nodes are added first, then the sections of settings and the
 * keys of system_settings and menu_settings. The values are placeholders until the settings files
 * are read.
 */
#include "startup/startup_tree.h"

#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/utils_system.h"
#include "glyphs/fonts.h"
#include "glyphs/iconfonts.h"
#include "process/stopper.h"
#include "startup/general.h"
#include "startup/randomid.h"
#include "tasks/cron.h"

#include <QDir>

namespace Tarn::Starter {

namespace {

QString WithoutTrailingSlash(QString path)
{
    // The length test keeps "/" itself from being cut down to an empty path.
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

// The settings, system_settings and menu_settings nodes listed here are the parents that
// AddSettingsSections and AddSettingsFileKeys fill afterwards.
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
// These and the text keys match what ReadProgramState sets from [main]; a new state key needs a
// place in both.
constexpr const char *SystemNumberKeys[] = {"tasks_timeout", "last_check", "last_check_time"};
// The same twelve names as in the MenuColours table, whose colours replace the zeros set here.
constexpr const char *MenuColourKeys[] = {"icon_default_black", "icon_default_dir",    "icon_default_green",
                                          "icon_default_red",   "icon_cobalt_black",   "icon_cobalt_dir",
                                          "icon_cobalt_green",  "icon_cobalt_red",     "icon_dualtone_black",
                                          "icon_dualtone_dir",  "icon_dualtone_green", "icon_dualtone_red"};

void AddTopNode(const TopNode &node)
{
    // The three kinds differ in what Add is given: no value, false or an empty text.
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
    // A child of modules, so it has to follow the loop that creates that section.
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
    // False only until system.dat is read, where a missing path_check counts as on.
    system.Add("path_check", false);
    TAssoc &colours = (*App)["menu_settings"];
    for (const char *key : MenuColourKeys) {
        colours.Add(key, 0);
    }
}

} // namespace

QString RootDirOf(const QString &executableDir)
{
    // Cleaned before ".." is appended: "/opt/app/bin/" becomes "/opt/app/bin", then
    // "/opt/app/bin/.." and finally "/opt/app". The path is worked out as text, so the folder need
    // not exist and links are not resolved.
    const QString folder = WithoutTrailingSlash(QDir::cleanPath(executableDir));
    return WithoutTrailingSlash(QDir::cleanPath(folder + QStringLiteral("/..")));
}

void ResetGlobals()
{
    // Covers a start within the same process too, where these would still hold the values of the
    // run before.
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

void CreateDataTree(const QString &root)
{
    // Comes first, since every later Add goes into this tree. Assigning a new one destroys an
    // earlier tree, so references into that one must not be kept.
    App = std::make_unique<TAssoc>(true);
    // Created before InitFonts, which fills the glyph table.
    Fonts = std::make_unique<TAssoc>(false);
    Glyphs::InitFonts();
    ChronScheduler = new Cron::TCron;

    App->Add("var");
    App->Add("const");
    // The path helpers of the later steps, such as SystemSettingsFile and LockFilePath, build on
    // root_dir, so it is set before any of them runs.
    root_dir = root;
    App->Add("enable_all_modules", false);
    App->Add("enable_all_extensions", false);
    IconFonts = Glyphs::RegisterIconFonts();
    for (const TopNode &node : RemainingNodes) {
        AddTopNode(node);
    }
    AddSettingsSections();

    // Drawn afresh for each run and made known to the log at once, before a later step could write
    // it there.
    api_hash = NewRandomId();
    Log::AddLogSecret(api_hash);

    AddSettingsFileKeys();
    (*App)["const"].Add("sys_lang", Utils::OS_GetSysLanguage().toLower());
}

} // namespace Tarn::Starter
