/*
 * Fills the message table of the run and refuses to go on when it is incomplete.
 * CreateLanguageTable adds the empty table to App, LoadLanguage reads the language file and checks
 * it against RequiredLanguageKeys, and the size units are then copied from the table into the
 * global Description. App and root_dir must be set before, and the general log should be open,
 * since failures are reported there.
 */
#include "app/language.h"

#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "runtime/lang.h"

namespace Tarn::Starter {

namespace {

// Fixed English text, because the table that would hold a translated message is the very thing
// that could not be read or is incomplete when this is shown.
const QString ReadError = QStringLiteral("Error reading from the language file!");

// Language keys, not display texts, in rising order of size. The position matters: entry i names
// the text that LoadLanguage puts into Description[i], so "bytes" fills index 0 and "mbytes" index
// 2. Each of them is also in the list of required keys, so a text exists for it once the check has
// passed.
constexpr const char *SizeUnits[] = {"bytes", "kbytes", "mbytes", "gbytes", "tbytes", "pbytes"};

} // namespace

// Dereferences App, so CreateDataTree must have run. The table is added on its own, ahead of
// LoadLanguage, so that the node is there before any text is read into it.
void CreateLanguageTable()
{
    App->Add("lang");
}

// Works in three steps that build on each other: read the file, check the keys, copy the units. A
// failure in the first two returns at once, so Description keeps its former content and is filled
// only from a table that has passed the check. The caller must stop the start on false, because
// texts read before the failure may already be in the table.
bool LoadLanguage()
{
    // An empty string means success here; otherwise it is the reason, which goes into the log
    // beside the general message. The folder is passed without a file name, since the choice of
    // the language's file is made in ReadLangFile.
    const QString failure = ReadLangFile(root_dir + QStringLiteral("/system/lang"));
    if (!failure.isEmpty()) {
        Log::ErrLog(QString(), QString(), QString(), failure, ReadError);
        return false;
    }
    TAssoc &lang = (*App)["lang"];
    // Stops at the first missing key, so one start reports one key. If a file lacks both "seconds"
    // and "modules", the log names "seconds", which stands earlier in the list; "modules" is
    // reported only at the next start, once "seconds" has been added.
    for (const QString &key : RequiredLanguageKeys()) {
        // Only the presence of the key is tested; the wording and any placeholders in the text are
        // not looked at. Later code relies on this check: TakeLockFile, ReopenLogs and WriteBanner
        // use their texts without asking whether they exist.
        if (!lang.IsSet(key)) {
            Log::ErrLog(QString(), QString(), key, QStringLiteral("Required language variable not found"),
                        ReadError);
            return false;
        }
    }
    // The loop runs over Description, not over SizeUnits, so SizeUnits needs at least as many
    // entries as Description has. Whoever enlarges Description must add the key here and to the
    // required keys too, or the loop would read past the end of the table.
    for (std::size_t i = 0; i < Description.size(); ++i) {
        Description[i] = lang[SizeUnits[i]].Val().ToString();
    }
    return true;
}

// The list is a contract with the language files: a key added here must be added to each of them
// as well, or a start in that language ends with an error. A key that code reads but that is not
// listed here is not checked at start, so a file without it would pass unnoticed. The order only
// decides which missing key is reported first.
QStringList RequiredLanguageKeys()
{
    // One text, as the list is kept: the keys separated by single blanks, checked in this order.
    static const QString keys = QStringLiteral(
        "id datetime_format description bytes kbytes mbytes err_default_domain_text_1 already_exists "
        "err_default_domain_text_2 err_default_domain_title gbytes tbytes pbytes about_silent_mode_1 "
        "err_env_modules_exist addons err_configuration_descr err_configuration about_silent_mode_2 "
        "activate_project activation_not_possible admin_rights_warning_1 admin_rights_warning_2 "
        "apply_mod_env apply_mod_env_again_1 apply_mod_env_again_2 err_reading_file arguments "
        "autorestart calling_help child_processes cli cmd_to_all_warning_1 cmd_to_all_warning_2 "
        "combining_with_bind command command_execution_canceled command_param err_reading_env_file "
        "utilite_oha command_processing_stopped continue control_panel conversion_result "
        "convert_from_to_punycode current_env directory disable_mod err_invalid_domain_config "
        "err_invalid_domain_warning utilite_sqlite3 disabled_mod_note_1 disabled_mod_note_2 "
        "do_not_turn_off custom_config_apache custom_config_nginx domains_domain domains_php "
        "domains_ssl empty_log enable_mod err_task_could_not_stop utilite_geoiplookup "
        "utilite_geoiplookup6 enabling_php env_management err_api_req_failed err_arg_not_specified "
        "err_clear_dns_cache err_dc_file_not_read err_dns_srv_not_available init_extensions "
        "err_invalid_path err_task_not_read err_emb_root_not_found err_emb_serv_not_started "
        "err_env_already_active err_error_in_mod_settings err_failed_change_hosts "
        "err_failed_create_dir err_failed_del_obj err_reading_lang_file task_table_running "
        "err_failed_del_tmp_file err_failed_exec_command err_failed_execute_command "
        "err_failed_gen_key_cert err_failed_gen_root_cert err_failed_make_changes "
        "err_failed_open_log project about_gen_root_cert_2 err_failed_rename_tmp_file "
        "err_failed_save_tmp_file err_failed_set_env_var err_failed_syscall err_failed_to_add_to_log "
        "err_failed_to_create_config err_failed_to_del_log err_not_installed err_failed_to_del_pid "
        "err_failed_to_start_module err_gencert_not_available_1 err_gencert_not_available_2 "
        "err_gencert_not_available_3 err_init_addon err_failed_to_enable_ce err_mysql_cnf_bad_place "
        "err_init_profile err_init_module err_invalid_disk_type err_invalid_domain_chars "
        "err_invalid_domain_name err_invalid_fs_type err_invalid_ll_val not_use show_addons_info "
        "select_node_version utilite_aria2c utilite_bat utilite_brotli utilite_curl utilite_dust "
        "utilite_fd utilite_jq utilite_mmdbinspect utilite_sass utilite_sd utilite_wget utilite_xh "
        "err_not_installed_2 options_save_and_restart err_mime_not_found nvm_uninstall nvm_install_6 "
        "shutting_down_program err_broken_start_env not_set show_all_status err_srv_available "
        "err_task_file_not_read idn_menu_caption seconds task_table_last task_table_next "
        "task_table_times task_table_limit task_table_plan task_table_enabled task_table_disabled "
        "task_table_stop_by_limit task_table_init task_table_zero err_failed_copy_dir "
        "err_invalid_mod_name err_invalid_profile_name show_log_descr_2 show_log_descr_3 "
        "show_log_descr_4 show_log_descr_5 err_invalid_rll_val err_invalid_root_dir "
        "err_ipv6_not_support err_md_file_not_read err_mod_cmd_not_set err_mod_could_not_stop "
        "err_mod_does_not_respond err_mod_invalid_command err_mod_not_compatible "
        "err_mod_profile_not_found err_mod_start_dir_not_found err_task_start_twice "
        "err_mod_start_dir_not_set err_mod_terminated err_multi_ip_not_support "
        "err_failed_file_not_found err_no_env_config err_no_shell_config err_not_found "
        "err_cvn_must_be_started err_invalid_fs_state_2 err_invalid_fs_state err_unknown_arg "
        "err_unknown_command err_unknown_ps_descriptor error exit exit_code exiting_program "
        "free_disk_space_alert free_ram_alert from gen_and_install_root_cert err_host_already_exists "
        "hosts_100k_warning init_env_variables show_tasks init_flag init_modules "
        "err_failed_read_source_file initialize journal launch_cli launch_command launch_shell "
        "launch_shell_descr launch_sp_tool launching_emb_serv memory merge_env message "
        "mod_management mod_successfully_init mod_successfully_launched mod_successfully_stopped "
        "available_utilities mod_suspended module modules addon err_change_dir_failed "
        "modules_category modules_class modules_min_win_ver modules_module modules_profile "
        "modules_status modules_type modules_version network not_enabled number_of_processes "
        "select_web_server object open_in_browser open_in_console open_in_explorer "
        "err_no_start_command other_commands process_pid profile launch_app activate_project_info "
        "do_not_change options_launch_delay err_copy_cacert_failed nvm_management nvm_install_1 "
        "nvm_install_2 nvm_install_3 nvm_install_7 nvm_install_4 nvm_list_1 nvm_list_2 mail_panel "
        "err_start_mod_twice err_cvn_bat_present file err_download_cacert_failed program_version "
        "projects reason reinit reinit_note reset_current_env restart restart_mod restarting_mysql "
        "restarting_program root_dir select_php_version select_profile options_menu_editor "
        "err_delete_cert_failed nvm_node_not_installed nvm_not_installed show_current_env "
        "err_powershell_detect options_use_system_env show_info_about_domains show_log show_mod_info "
        "show_mod_status show_version_info shutdown_not_possible silent_flag sp_tool ssd_flag "
        "starting status status_disabled err_addon_not_compatible status_enabled status_error "
        "status_initialization status_initialized status_not_initialized status_shutdown "
        "status_starting switch_off switch_on switch_profile_note domains_node under_development "
        "unknown_module tld_domains usage_examples usage usage_postgresql version_info "
        "wait_until_prog_fin warning err_invalid_param_value err_invalid_param_message "
        "about_gen_root_cert err_domain_dir_not_found err_project_dir_not_found task "
        "options_aliases_menu options_run_with_profile err_delete_old_cert_failed "
        "err_install_cert_failed task_last_date task_next_date task_scheduler_start "
        "err_parse_domain_data err_task_invalid_plan err_task_start_failed idn_caption "
        "idn_source_caption options_modules options_projects options_menu options_environment "
        "idn_result_caption idn_button_caption upd_caption upd_current_version upd_info_text "
        "upd_stop_notify err_check_update err_srv_not_available show_log_descr domains_server "
        "options_auto options_on options_off options_api_domain options_api_ip options_api_port "
        "options_language options_log_max_filesize options_projects_spath options_depth "
        "options_terminal_box options_short_project_title options_menu_editor_help "
        "options_menu_editor_txt options_use_win_terminal options_terminal_ansi_fix "
        "options_use_hosts_file options_show options_task_scheduler options_update_check options "
        "options_api options_general options_autostart options_keep_active "
        "options_max_probation_fails options_probation options_max_shutdown_time "
        "options_log_write_title options_silent_mode options_terminal_codepage options_time_zone "
        "options_modules_environment options_allow_env_var options_dn_group_s_item "
        "options_icon_theme options_font_size options_native_rendering options_show_icons "
        "options_addons options_show_hr_after_add options_button_reset options_button_reset_all "
        "options_button_save options_button_close options_enable options_network options_engines "
        "options_cert_file options_key_file options_aliases options_def_environment "
        "options_start_command options_project_dir options_public_dir options_project_url "
        "options_show_hr_after_mod options_show_hr_after_proj options_gr options_submenu options_ip "
        "options_show_tray_icon options_show_vert_divider options_general_box options_list "
        "options_status options_status_normal options_status_saved options_status_error "
        "options_status_process logs_viewer logs_selector logs_button_close logs_button_reload "
        "logs_button_auto_reload logs_button_mode logs_button_collapse logs_button_expand "
        "logs_button_refresh logs_empty_log logs_empty_drag logs_lines logs_file_not_found "
        "activate_project_info_2 activate_project_info_3 err_start_check_failed "
        "err_start_check_failed_2 logs_open_in_block modules_all_off project_modules_on project_off "
        "project_on projects_archive projects_list projects_list_empty projects_select");
    // The split keeps empty parts, so the text needs exactly one blank between two keys and none
    // at its end. A doubled blank would add an empty key to the check. A line of the literal that
    // lost its closing blank would join two keys into one, such as
    // "already_existserr_default_domain_text_2", which no file holds. The text is built once, but
    // each call returns a newly split list.
    return keys.split(u' ');
}

} // namespace Tarn::Starter
