// Saving the settings window: the autostart entry, system/program.dat, system/menu.dat and the hosts file.

#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/strutilsex.h"
#include "core/utils_files.h"
#include "projects/hostsblock.h"
#include "runtime/lang.h"
#include "ui_settingsform.h"
#include "windows/settingsfile.h"
#include "windows/settingsform.h"
#include "windows/settingsvalues.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <memory>

namespace Tarn {

namespace {

QString Trimmed(const QLineEdit *edit)
{
    return Trim(edit->text());
}

// The subtree is created even for a blank text, so the key is stored with an empty set instead of
// being absent. Doubled separators do no harm: "a  b" split at a blank gives "a", "" and "b", and
// the empty piece is dropped. The separator is literal, so with a blank as separator "a", a tab
// and "b" stay one item.
void AddKeySet(TAssoc &section, const char *key, const QString &text, const QString &separator)
{
    SettingsText::AddKeySetItems(section.Add(key), Trim(text).split(separator));
}

// A code-page list: its first item leaves the console's code page alone and is stored as "".
QString CodePage(const QComboBox *list)
{
    // The comparison is with the translated text, so the list must have been filled under the same
    // language that Lang answers in here. Otherwise the first word of the translated item would be
    // stored as a code page. An item such as "866 (cp866)" is stored as "866".
    return list->currentText() == Lang("do_not_change") ? QString() : SettingsLists::GetTextBeforeSpace(list);
}

// An engine list: its first item is none, stored as "".
QString Engine(const QComboBox *list)
{
    // An index of -1, when nothing is selected, is stored like item 0.
    return list->currentIndex() <= 0 ? QString() : Trim(list->currentText());
}

// Replaces key of target by a copy of what stored holds under it; removes it when stored has none.
void KeepStored(TAssoc &target, TAssoc &stored, const char *key)
{
    // Removing first matters when stored lacks the key: the value taken from the controls must not
    // stay behind in target.
    if (target.IsSet(key)) {
        target.Remove(key);
    }
    if (stored.IsSet(key)) {
        // The copy passes through JSON text, so target keeps no tie to stored, which
        // SaveSettingsFile frees when it returns.
        target.Add(key).FromJSON(stored[key].ToJSON());
    }
}

} // namespace

void TSettingsForm::SaveGeneral(TAssoc &general) const
{
    // This value comes from a member holding JSON text, not from a control. When it is empty the
    // key is left out altogether instead of being written as an empty value.
    if (!terminalCommand.isEmpty()) {
        general.Add("terminal_command").FromJSON(terminalCommand);
    }
    general.Add("autostart_delay", ui->autostart_delay->value());
    general.Add("update_check", ui->update_check->isChecked());
    general.Add("lang", ui->lang->currentText());
    general.Add("keep_active", ui->keep_active->isChecked());
    general.Add("api_domain", Trimmed(ui->api_domain));
    general.Add("api_ip", Trimmed(ui->api_ip));
    // A port edit that was cleared is written as its fallback, here 80, so the file gets a number
    // whatever was typed.
    general.Add("api_port", SettingsText::PortText(ui->api_port->text(), 80));
    general.Add("use_system_environment", ui->use_system_environment->isChecked());
    general.Add("short_project_title", ui->short_project_title->isChecked());
    general.Add("use_win_terminal", ui->use_win_terminal->isChecked());
    // Stored as an index, not as text. ComboBoxIndex also gives back an index for which the list
    // has no item, so saving other settings does not overwrite it with -1.
    general.Add("terminal_ansi_fix", SettingsLists::ComboBoxIndex(ui->terminal_ansi_fix));
    AddKeySet(general, "projects_search_path", ui->projects_search_path->text(), QStringLiteral(";"));
    general.Add("projects_search_depth", ui->projects_search_depth->value());
    general.Add("log_max_filesize", ui->log_max_filesize->value());
    general.Add("task_scheduler", ui->task_scheduler->isChecked());
    general.Add("use_hosts_file", ui->use_hosts_file->isChecked());
    general.Add("run_with_profile", ui->run_with_profile->isChecked());
}

void TSettingsForm::SaveModules(TAssoc &modules) const
{
    modules.Add("silent_mode", ui->silent_mode->isChecked());
    modules.Add("log_write_title", ui->log_write_title->isChecked());
    modules.Add("max_probation_fails", ui->max_probation_fails->value());
    modules.Add("probation", ui->probation->value());
    modules.Add("max_shutdown_time", ui->max_shutdown_time->value());
    // The same key exists in the general section, but there it is fed by another control; the two
    // limits are independent.
    modules.Add("log_max_filesize", ui->log_max_filesize_modules->value());
    modules.Add("terminal_codepage", CodePage(ui->terminal_codepage));
    // "Etc/GMT-3 (UTC+03:00)" is stored as "Etc/GMT-3", while "System" has no blank and is stored
    // whole.
    modules.Add("time_zone", SettingsLists::GetTextBeforeSpace(ui->time_zone));
    AddKeySet(modules, "used_addons_environment", ui->used_addons_environment->text(), QStringLiteral(" "));
    // Names of variables hold no white space: any of it separates them, line breaks included.
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    SettingsText::AddKeySetItems(modules.Add("allowed_system_env_vars"),
                                 ui->allowed_system_env_vars->toPlainText().split(whiteSpace));
    // A map of names to values, edited on a tab of its own. KeepUnreadTabs may therefore replace
    // this entry separately from the rest of the section.
    SettingsText::ParseTextToArray(modules.Add("environment"), Trim(ui->environment_modules->toPlainText()));
}

void TSettingsForm::SaveProjects(TAssoc &projects) const
{
    projects.Add("project_enabled", ui->project_enabled->isChecked());
    projects.Add("terminal_codepage", CodePage(ui->terminal_codepage_projects));
    projects.Add("http_engine", Engine(ui->web_engine));
    projects.Add("node_engine", Engine(ui->node_engine));
    projects.Add("php_engine", Engine(ui->php_engine));
    AddKeySet(projects, "bind_ip", ui->ip->text(), QStringLiteral(" "));
    projects.Add("http_port", SettingsText::PortText(ui->http_port->text(), 80));
    projects.Add("https_port", SettingsText::PortText(ui->https_port->text(), 443));
    projects.Add("tls_enabled", ui->ssl->isChecked());
    projects.Add("backend_ip", Trimmed(ui->upstream_host));
    projects.Add("backend_port", SettingsText::PortText(ui->upstream_port->text(), 3000));
    projects.Add("backend_enabled", ui->backend_enabled->isChecked());
    projects.Add("tls_cert_file", Trimmed(ui->ssl_cert_file));
    projects.Add("tls_key_file", Trimmed(ui->ssl_key_file));
    projects.Add("project_root", Trimmed(ui->project_dir));
    projects.Add("web_root", Trimmed(ui->public_dir));
    AddKeySet(projects, "server_aliases", ui->aliases->text(), QStringLiteral(" "));
    // Unlike the entry of this name in the modules section, this one is a set of blank-separated
    // keys, not a map of names to values.
    AddKeySet(projects, "environment", ui->environment->text(), QStringLiteral(" "));
    projects.Add("app_start_command", Trimmed(ui->start_command));
    projects.Add("base_url", Trimmed(ui->project_url));
}

void TSettingsForm::SaveMenu(TAssoc &menu) const
{
    menu.Add("icon_theme", Trim(ui->icon_theme->currentText()));
    menu.Add("font_size", ui->font_size->value());
    // The pairs of box and key come from MenuCheckBoxes, so a new check box of this tab is saved
    // once it is listed there.
    for (const auto &[box, key] : MenuCheckBoxes()) {
        menu.Add(key, box->isChecked());
    }
}

// Puts back the stored sections of tabs that could not be read, since their controls do not show
// what the file holds. An entry of unread is the reason why its tab failed, or empty when the tab
// was read. Expects tarr to hold the sections as built from the controls.
void TSettingsForm::KeepUnreadTabs(TAssoc &tarr, TAssoc &stored) const
{
    auto unreadTab = [this](int index) { return !unread.at(size_t(index)).isEmpty(); };
    for (const auto &[index, section] : {std::pair{0, "general"}, {3, "projects"}, {4, "menu"}}) {
        if (unreadTab(index)) {
            KeepStored(tarr, stored, section);
        }
    }
    // The environment tab shows a part of the modules section.
    TAssoc controls(true);
    // Taken before the modules section may be replaced below, because that replacement would also
    // overwrite the environment typed in the memo.
    controls.Add("environment").FromJSON(tarr["modules"]["environment"].ToJSON());
    if (unreadTab(1)) {
        KeepStored(tarr, stored, "modules");
    }
    // The section is gone at this point if its tab was unread and the file has none; indexing it
    // is then avoided.
    if (tarr.IsSet("modules")) {
        TAssoc none(true);
        // The environment follows its own tab, whatever happened to the rest of the section. With
        // tab 1 unread and tab 2 read, the section comes from the file and the environment from
        // the memo; with the two swapped it is the other way round. If neither source applies, the
        // empty tree makes KeepStored just remove the entry.
        TAssoc &source = !unreadTab(2) ? controls : stored.IsSet("modules") ? stored["modules"] : none;
        KeepStored(tarr["modules"], source, "environment");
    }
}

QString TSettingsForm::SaveSettingsFile(const QString &path) const
{
    // The file is built anew from these four sections, not patched. A setting that has to survive
    // a save must be added by one of the methods called here.
    TAssoc tarr(true);
    SaveGeneral(tarr.Add("general"));
    SaveModules(tarr.Add("modules"));
    SaveProjects(tarr.Add("projects"));
    SaveMenu(tarr.Add("menu"));
    // The old file is read again only if a tab before MenuEditorTab could not be read; otherwise
    // the controls supply everything.
    if (std::any_of(unread.begin(), unread.begin() + MenuEditorTab,
                    [](const QString &r) { return !r.isEmpty(); })) {
        std::unique_ptr<TAssoc> stored;
        // The empty result of the handler counts as no failure in saveClick. The file is still
        // reported there, because the unread entry that led here is not empty.
        try {
            stored = SettingsFile::ReadSettingsTree(path);
        } catch (const std::exception &) {
            // Nothing of the file can be kept apart from the rest: it stays as it is.
            return {};
        }
        KeepUnreadTabs(tarr, *stored);
    }
    return SettingsFile::WriteUtf8File(path, tarr.ToJSON());
}

// Gives back the error text, empty on success, like the other save steps. The entry's name goes to
// object in either case, so that the caller can name it in the log.
QString TSettingsForm::SaveAutostart(QString *object) const
{
    *object = SettingsAutostart::EntryName();
    return SettingsAutostart::Write(ui->autostart->isChecked());
}

QString TSettingsForm::SaveMenuFile(QString *object)
{
    *object = root_dir + QStringLiteral("/system/menu.dat");
    // A memo that kept its text after a failed read would replace a file it never showed.
    if (!unread.at(MenuEditorTab).isEmpty()) {
        return {};
    }
    QString text = ui->menu_memo->toPlainText();
    // The memo's text separates lines by a bare LF, whatever the file uses. If menuLineEnd is CR
    // LF, "a", LF, "b" is written as "a", CR LF, "b".
    text.replace(u'\n', menuLineEnd);
    return SettingsFile::WriteUtf8File(*object, text);
}

QString TSettingsForm::SaveHostsFile(QString *object)
{
    *object = (*App)["const"]["hostsfile"].Val().ToString();
    // An unedited memo is an old copy: writing it back would drop what was added to the file since.
    if (!ui->hosts_memo->document()->isModified() || !unread.at(HostsTab).isEmpty()) {
        return {};
    }
    // Checked before writability to get a message of its own; a missing hosts file is reported,
    // not created.
    if (!QFileInfo::exists(*object)) {
        return QStringLiteral("the file does not exist");
    }
    if (!Utils::File_IsWritable(*object)) {
        return QStringLiteral("the file cannot be opened for writing");
    }
    const QString error = HOSTS::Save_User_Hosts(ui->hosts_memo->toPlainText(), hostsLatin1);
    if (error.isEmpty()) {
        // Cleared only after success: a failed save is tried again at the next click, while a
        // saved memo is skipped until it is edited again.
        ui->hosts_memo->document()->setModified(false);
    }
    return error;
}

// Runs the four save steps one after the other; a failure is logged and remembered but does not
// stop the later steps. The status line and the restart depend on the outcome of all of them.
void TSettingsForm::saveClick()
{
    if (RunState <= 0 || App == nullptr) {
        return;
    }
    bool error = false;
    auto report = [&error](const QString &object, const QString &failure) {
        if (!failure.isEmpty()) {
            Log::ErrLog(QString(), QString(), object, failure, Lang("err_failed_make_changes"));
            error = true;
        }
    };
    // Reused by three of the steps, so each report has to come before the next step overwrites the
    // name.
    QString object;
    const QString autostartFailure = SaveAutostart(&object);
    report(object, autostartFailure);

    const QString settingsFile = root_dir + QStringLiteral("/system/program.dat");
    report(settingsFile, SaveSettingsFile(settingsFile));
    const QString menuFailure = SaveMenuFile(&object);
    report(object, menuFailure);
    const QString hostsFailure = SaveHostsFile(&object);
    report(object, hostsFailure);

    // What was not saved because its file could not be read is named, never reported as saved.
    QStringList outcome;
    // One general message, however many steps failed; the log holds the object and reason of each.
    if (error) {
        outcome << Lang("err_failed_make_changes");
    }
    QStringList unreadFiles;
    for (int index = 0; index < int(unread.size()); ++index) {
        const QString file = index < MenuEditorTab    ? settingsFile
                             : index == MenuEditorTab ? root_dir + QStringLiteral("/system/menu.dat")
                                                      : (*App)["const"]["hostsfile"].Val().ToString();
        // Several tabs share program.dat, so it is named once: if tabs 0 and 3 are both unread,
        // the reason of tab 0 is logged and tab 3 adds nothing.
        if (!unread.at(size_t(index)).isEmpty() && !unreadFiles.contains(file)) {
            unreadFiles << file;
            Log::ErrLog(QString(), QString(), file, unread.at(size_t(index)), Lang("err_reading_file"));
            outcome << Lang("err_reading_file") + QStringLiteral(": ") + file;
        }
    }
    ui->StatusPanel1->setText(
        u' ' + (outcome.isEmpty() ? Lang("options_status_saved") : outcome.join(QStringLiteral("; "))));
    // A restart would load settings that were not fully saved, so any entry in outcome holds it
    // back. The callback is tested because it may be unset.
    if (restart_btn_pressed && outcome.isEmpty() && RestartRequest) {
        RestartRequest();
    }
}

} // namespace Tarn
