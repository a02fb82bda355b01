/*
 * Builds the start state of a run from constant tables. NewAppTree creates the top-level nodes
 * first and then fills three of them, because a strict node raises when a missing key is read or
 * an existing one is added. The other functions are separate steps: two add start entries to a
 * node the caller passes in, and one sets the run globals and touches no tree.
 */
#include "core/apptree.h"

#include "core/assocarrays.h"
#include "core/globals.h"

#include <QString>

namespace Tarn {

namespace {

// A node either holds only children or a value of its own to start with.
struct TopNode
{
    const char *Key;
    enum { Children, False, EmptyText } Start;
};

// The table order becomes the map order, which walks, Keys and ToJSON follow and SameAs compares.
// A key listed twice would make the strict tree raise while it is built.
constexpr TopNode TopNodes[] = {
    {"var", TopNode::Children},
    {"const", TopNode::Children},
    {"enable_all_modules", TopNode::False},
    {"enable_all_extensions", TopNode::False},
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

constexpr const char *SettingsSections[] = {"general", "menu", "modules", "projects"};

// system.dat [main] as App keeps it: texts empty, numbers 0, so every key exists before the file is read.
constexpr const char *SystemTextKeys[] = {"program_id", "mutex",    "last_check_ver", "min_menu_width",
                                          "ignore_ver", "start_ip", "hosts_file",     "update_server"};
constexpr const char *SystemNumberKeys[] = {"tasks_timeout", "last_check", "last_check_time"};
constexpr const char *MenuColourKeys[] = {"icon_default_black", "icon_default_dir",    "icon_default_green",
                                          "icon_default_red",   "icon_cobalt_black",   "icon_cobalt_dir",
                                          "icon_cobalt_green",  "icon_cobalt_red",     "icon_dualtone_black",
                                          "icon_dualtone_dir",  "icon_dualtone_green", "icon_dualtone_red"};

// The switch has no default, so a new Start value needs its own case; without one the node would
// not be added and its first strict read would raise.
void AddTopNode(TAssoc &app, const TopNode &node)
{
    switch (node.Start) {
    case TopNode::Children:
        app.Add(node.Key);
        break;
    case TopNode::False:
        app.Add(node.Key, false);
        break;
    case TopNode::EmptyText:
        app.Add(node.Key, QString());
        break;
    }
}

} // namespace

std::unique_ptr<TAssoc> NewAppTree()
{
    // Every node added below inherits this strictness, so a misspelt key raises on reading instead
    // of quietly making a node.
    auto app = std::make_unique<TAssoc>(true);
    for (const TopNode &node : TopNodes) {
        AddTopNode(*app, node);
    }
    TAssoc &settings = (*app)["settings"];
    for (const char *section : SettingsSections) {
        settings.Add(section);
    }
    // Needs "modules" in SettingsSections, or this read would raise.
    settings["modules"].Add("environment");

    TAssoc &system = (*app)["system_settings"];
    for (const char *key : SystemTextKeys) {
        system.Add(key, QString());
    }
    for (const char *key : SystemNumberKeys) {
        system.Add(key, 0LL);
    }
    system.Add("path_check", false);
    TAssoc &colours = (*app)["menu_settings"];
    for (const char *key : MenuColourKeys) {
        colours.Add(key, 0);
    }
    return app;
}

void ResetRunFlags()
{
    can_exit = false;
    Started = false;
    selfchecked = false;
    ServStarted = false;
    cntr = 0;
    menu_counter = 100000;
    shed_cntr = 0;
    // Counts on instead of starting over, so successive runs in one process have different
    // numbers.
    ++RunNumber;
    // The three locks are objects of their own for the whole process.
    ready_to_exit = false;
    ready_to_stop = false;
}

// On a strict node a second call raises at the first key; a non-strict node gets its values set
// back.
void AddCatalogueLists(TAssoc &var)
{
    var.Add("modules_list", QString());
    var.Add("addons_list", QString());
    var.Add("all_modules", 0);
}

// The classes list lowercase letters only. "my_site" fits profile_pattern but not domain_pattern,
// which has no underscore and needs 2 to 63 characters; the last two patterns set no upper length.
void AddNamePatterns(TAssoc &constants)
{
    constants.Add("profile_pattern", QStringLiteral("^[a-z\\d\\.\\-\\+_]{1,32}$"));
    constants.Add("domain_pattern", QStringLiteral("^[a-z\\d\\.\\-]{2,63}$"));
    constants.Add("rootpath_pattern", QStringLiteral("^[a-z\\d\\.\\+\\-/_]{2,32}$"));
    constants.Add("module_name_pattern", QStringLiteral("^[a-z\\d\\.\\+\\-_]+$"));
    constants.Add("path_pattern", QStringLiteral("^[a-z\\d\\.\\+\\-/_]+$"));
}

} // namespace Tarn
