/*
 * Fills the global App tree with fixed values: empty name lists and a zero count, the module
 * settings, and short English texts under the keys that reports look up. The nodes "var", "const",
 * "settings" and "lang" must already exist, since they are fetched here and not created. The tests
 * search the log for these very texts, so a changed wording has to be changed there too.
 */
#pragma once

// What the module, addon and profile catalogues read of App beyond the placeholder expander's nodes,
// with the language texts of their reports, for the catalogues' tests and benchmarks. Call it after
// FillCatalogueApp.

#include "catalogue_app.h"
#include "core/apptree.h"
#include "core/assocarrays.h"
#include "core/globals.h"

namespace Tarn::Testing {

// Inline because the header may be included by several sources of one program.
inline void FillInstallationApp()
{
    // The lists and the count start out empty, so what a test finds there later was put there by
    // the catalogues.
    TAssoc &var = (*App)["var"];
    var["modules_list"].SetVal(QString());
    var["addons_list"].SetVal(QString());
    var["all_modules"].SetVal(0);
    AddNamePatterns((*App)["const"]);
    (*App)["settings"]["general"].Add("lang", "English");
    // These are the settings for modules, not the top-level "modules" node that holds the module
    // records.
    TAssoc &modules = (*App)["settings"]["modules"];
    modules.Add("log_max_filesize", 10);
    modules.Add("log_write_title", true);
    modules.Add("max_probation_fails", 1);
    modules.Add("probation", 30);
    modules.Add("max_shutdown_time", 5);
    modules.Add("silent_mode", false);
    // Added without a value, unlike the settings above it.
    modules.Add("used_addons_environment");

    TAssoc &lang = (*App)["lang"];
    // Only the first entry names std::pair. The type of the list is deduced from it, and the plain
    // braces after it are converted to the same pair of const char pointers.
    for (const auto &[key, text] : {std::pair{"init_modules", "Initializing modules"},
                                    {"init_extensions", "Initializing extensions"},
                                    {"err_invalid_mod_name", "Invalid module name"},
                                    {"err_init_module", "Failed to initialize the module"},
                                    {"err_init_addon", "Failed to initialize the addon"},
                                    {"err_init_profile", "Failed to initialize the profile"},
                                    {"err_failed_file_not_found", "File not found"},
                                    {"err_md_file_not_read", "The descriptor could not be read"},
                                    {"err_invalid_profile_name", "Invalid profile name"},
                                    {"err_mod_not_compatible", "The module is not compatible"},
                                    {"err_addon_not_compatible", "The addon is not compatible"},
                                    {"err_reading_lang_file", "Error reading the language file"},
                                    {"err_reading_file", "Error reading the file"},
                                    {"err_invalid_ll_val", "Invalid log level"},
                                    {"err_invalid_rll_val", "Invalid query log level"},
                                    {"err_not_installed", "Not installed"},
                                    {"err_not_installed_2", "Install it and try again."},
                                    {"already_exists", "the key already exists"}})
        lang.Add(key, text);
}

} // namespace Tarn::Testing
