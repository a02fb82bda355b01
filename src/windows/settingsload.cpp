// Filling the tabs of the settings window from the stored files or their defaults.

#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/utils_system.h"
#include "projects/hostsfile.h"
#include "runtime/lang.h"
#include "ui_settingsform.h"
#include "windows/settingsfile.h"
#include "windows/settingsform.h"
#include "windows/settingsvalues.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace Tarn {

namespace {

void ReportUnreadable(const QString &file, const QString &reason)
{
    Log::ErrLog(QString(), QString(), file, reason, Lang(QStringLiteral("err_reading_file")));
}

void Check(QCheckBox *box, TAssoc &section, const char *key)
{
    box->setChecked(section[key].Val().ToBool());
}

// setText leaves the cursor at the end, which would show only the tail of a long value; position 0
// shows its beginning.
void Edit(QLineEdit *edit, TAssoc &section, const char *key)
{
    edit->setText(section[key].Val().ToString());
    edit->setCursorPosition(0);
}

// For settings that hold several entries in one line. The caller names the separator: ";" for the
// project search paths, one blank for the other fields.
void KeySet(QLineEdit *edit, TAssoc &section, const char *key, const QString &separator)
{
    edit->setText(section[key].ToText(separator));
    edit->setCursorPosition(0);
}

// Clearing the modified flag after the text is set makes the loaded text the starting point, so
// that only later typing counts as an edit.
void Memo(QPlainTextEdit *memo, const QString &text)
{
    memo->setPlainText(text);
    memo->moveCursor(QTextCursor::Start);
    memo->document()->setModified(false);
}

// The bar clamps the position to its range; its label is written from where the bar stands, also when
// the position did not change.
void Position(QSlider *bar, TAssoc &section, const char *key)
{
    bar->setValue(section[key].Val().ToInt());
    // setValue emits nothing when the position stays the same, yet the label may still hold the
    // bare caption from SetStartupTexts. Emitting the signal here runs WriteValueLabel in either
    // case.
    emit bar->valueChanged(bar->value());
}

} // namespace

// Chooses the file by tab, lets the matching loader fill the controls and records in unread
// whether they now stand for the stored file. The loaders report their own failures; here the
// reason only decides what a later save may take from the tab.
void TSettingsForm::reset_tabb(int index, bool load)
{
    if (RunState != Running || App == nullptr) {
        return;
    }
    const QString folder =
        root_dir + (load ? QStringLiteral("/system/") : QStringLiteral("/system/default/"));
    QString file = folder + QStringLiteral("program.dat");
    QString failure;
    if (index == MenuEditorTab) {
        file = folder + QStringLiteral("menu.dat");
        failure = LoadMenuFile(file);
    } else if (index == HostsTab) {
        // The folder chosen above plays no part for the hosts file, so load makes no difference to
        // what this tab shows.
        file = (*App)["const"]["hostsfile"].Val().ToString();
        failure = LoadHostsFile(file);
    } else {
        failure = LoadSettingsTab(index, file);
    }
    // currentIndex is -1 when there is no tab, and unread has entries for 0 to 6 only, so the
    // index is checked before it is used.
    if (index < 0 || index >= int(unread.size())) {
        return;
    }
    // Controls that kept what they showed after a failed read of the stored file hold nothing of that
    // file; a missing file has nothing to keep.
    if (failure.isEmpty()) {
        // This also holds after defaults were loaded: the controls then have a complete set of
        // values, and an earlier read failure no longer keeps them from being saved.
        unread[index].clear();
    } else if (load) {
        // Only a failed load of the stored file is recorded. When the defaults cannot be read, the
        // earlier entry stays, because it still describes the stored file.
        unread[index] = QFileInfo::exists(file) ? failure : QString();
    }
}

// Parses the whole file for the one tab asked for. The sections handed to the loaders are
// references into tarr and end with it, so a loader must copy what it wants to keep. Controls are
// filled one after another: when a setting fails, those before it already show the new values and
// those after it the old ones, and the reason returned covers the whole tab.
QString TSettingsForm::LoadSettingsTab(int index, const QString &sfile)
{
    try {
        const std::unique_ptr<TAssoc> tarr = SettingsFile::ReadSettingsTree(sfile);
        switch (index) {
        case 0:
            LoadGeneral((*tarr)["general"]);
            break;
        case 1:
            LoadModules((*tarr)["modules"]);
            break;
        case 2:
            // This tab shows a branch of the same modules section that tab 1 reads; each loads its
            // own part.
            LoadEnvironment((*tarr)["modules"]["environment"]);
            break;
        case 3:
            LoadProjects((*tarr)["projects"]);
            break;
        case 4:
            LoadMenu((*tarr)["menu"]);
            break;
        default:
            break;
        }
    } catch (const std::exception &error) {
        // A missing setting or an unreadable file ends the filling of this tab; the window goes on.
        const QString reason = QString::fromUtf8(error.what());
        ReportUnreadable(sfile, reason);
        return reason;
    }
    return {};
}

void TSettingsForm::LoadGeneral(TAssoc &general)
{
    // Kept as JSON text because the tree it comes from is gone after loading. IsSet is asked
    // first, so a file without this setting gives "" and does not end the loading.
    terminalCommand = general.IsSet("terminal_command") ? general["terminal_command"].ToJSON() : QString();
    // This box shows the desktop's actual entry and not a stored setting, so it is the same after
    // a reset to the defaults.
    ui->autostart->setChecked(SettingsAutostart::IsOn());
    Check(ui->update_check, general, "update_check");
    Check(ui->run_with_profile, general, "run_with_profile");
    Position(ui->autostart_delay, general, "autostart_delay");
    SettingsLists::SetComboBoxItemByValue(ui->lang, general["lang"].Val().ToString());
    Edit(ui->api_domain, general, "api_domain");
    Edit(ui->api_ip, general, "api_ip");
    Edit(ui->api_port, general, "api_port");
    Check(ui->keep_active, general, "keep_active");
    Check(ui->short_project_title, general, "short_project_title");
    Check(ui->use_win_terminal, general, "use_win_terminal");
    // The stored number is the item's index. One outside the list selects nothing but is
    // remembered, so that ComboBoxIndex can give it back.
    SettingsLists::SetComboBoxIndex(ui->terminal_ansi_fix, general["terminal_ansi_fix"].Val().ToInt());
    KeySet(ui->projects_search_path, general, "projects_search_path", QStringLiteral(";"));
    Position(ui->projects_search_depth, general, "projects_search_depth");
    Position(ui->log_max_filesize, general, "log_max_filesize");
    Check(ui->task_scheduler, general, "task_scheduler");
    Check(ui->use_hosts_file, general, "use_hosts_file");
    Check(ui->use_system_environment, general, "use_system_environment");
}

void TSettingsForm::LoadModules(TAssoc &modules)
{
    Check(ui->silent_mode, modules, "silent_mode");
    Check(ui->log_write_title, modules, "log_write_title");
    Position(ui->max_probation_fails, modules, "max_probation_fails");
    Position(ui->probation, modules, "probation");
    Position(ui->max_shutdown_time, modules, "max_shutdown_time");
    Position(ui->log_max_filesize_modules, modules, "log_max_filesize");
    // The stored value is only the part of an item before its first blank: "Etc/GMT-14" selects
    // "Etc/GMT-14 (UTC+14:00)". The same holds for the code pages.
    SettingsLists::SetComboBoxItemByValue2(ui->time_zone, modules["time_zone"].Val().ToString());
    SettingsLists::SetComboBoxItemByValue2(ui->terminal_codepage,
                                           modules["terminal_codepage"].Val().ToString());
    KeySet(ui->used_addons_environment, modules, "used_addons_environment", QStringLiteral(" "));
    Memo(ui->allowed_system_env_vars, modules["allowed_system_env_vars"].ToText(QStringLiteral(" ")));
}

void TSettingsForm::LoadEnvironment(TAssoc &environment)
{
    Memo(ui->environment_modules, SettingsText::EnvironmentLines(environment).join(u'\n'));
}

void TSettingsForm::LoadProjects(TAssoc &projects)
{
    Check(ui->project_enabled, projects, "project_enabled");
    SettingsLists::SetComboBoxItemByValue2(ui->terminal_codepage_projects,
                                           projects["terminal_codepage"].Val().ToString());
    // The lists must be rebuilt before the three selections below, since rebuilding clears them. A
    // stored engine that is no longer among the entries is then added as an item of its own.
    BuildEngineLists();
    SettingsLists::SetComboBoxItemByValue(ui->web_engine, projects["http_engine"].Val().ToString());
    SettingsLists::SetComboBoxItemByValue(ui->node_engine, projects["node_engine"].Val().ToString());
    SettingsLists::SetComboBoxItemByValue(ui->php_engine, projects["php_engine"].Val().ToString());
    KeySet(ui->ip, projects, "bind_ip", QStringLiteral(" "));
    Edit(ui->http_port, projects, "http_port");
    Edit(ui->https_port, projects, "https_port");
    Edit(ui->upstream_host, projects, "backend_ip");
    Edit(ui->upstream_port, projects, "backend_port");
    Check(ui->backend_enabled, projects, "backend_enabled");
    Check(ui->ssl, projects, "tls_enabled");
    Edit(ui->ssl_cert_file, projects, "tls_cert_file");
    Edit(ui->ssl_key_file, projects, "tls_key_file");
    Edit(ui->project_dir, projects, "project_root");
    Edit(ui->public_dir, projects, "web_root");
    KeySet(ui->aliases, projects, "server_aliases", QStringLiteral(" "));
    KeySet(ui->environment, projects, "environment", QStringLiteral(" "));
    Edit(ui->start_command, projects, "app_start_command");
    Edit(ui->project_url, projects, "base_url");
}

// The engines a project can choose: none first, then the installed web servers and PHP engines (known
// once start-up has succeeded) and the Node versions found, each in natural order.
void TSettingsForm::BuildEngineLists()
{
    const QString none = Lang(QStringLiteral("not_use"));
    // The lists are cleared because this runs at every load of the tab. The entry for no engine
    // comes first, as an empty stored value selects item 0.
    for (QComboBox *list : {ui->web_engine, ui->node_engine, ui->php_engine}) {
        list->clear();
        list->addItem(none);
    }
    if (App->IsSet("modules") && Started && (*App)["modules"].Count() > 0) {
        TAssoc &modules = (*App)["modules"];
        for (const Variant &name : modules.AscKeys()) {
            // The two tests are independent, so a module marked as both kinds appears in both
            // lists.
            if (modules[name]["http_engine"].Val().ToBool()) {
                ui->web_engine->addItem(name.ToString());
            }
            if (modules[name]["php_engine"].Val().ToBool()) {
                ui->php_engine->addItem(name.ToString());
            }
        }
    }
    if (App->IsSet("node")) {
        for (const Variant &version : (*App)["node"].AscKeys()) {
            ui->node_engine->addItem(version.ToString());
        }
    }
}

void TSettingsForm::LoadMenu(TAssoc &menu)
{
    SettingsLists::SetComboBoxItemByValue(ui->icon_theme, menu["icon_theme"].Val().ToString());
    Position(ui->font_size, menu, "font_size");
    for (const auto &[box, key] : MenuCheckBoxes()) {
        Check(box, menu, key);
    }
}

// On a read failure the memo and menuLineEnd both stay as they were, so the text and its line
// break still belong together.
QString TSettingsForm::LoadMenuFile(const QString &menufile)
{
    const SettingsFile::TReadText read = SettingsFile::ReadUtf8File(menufile);
    if (!read.error.isEmpty()) {
        ReportUnreadable(menufile, read.error);
        return read.error;
    }
    // The memo holds LF only; the file gets its own line break back when it is saved.
    menuLineEnd = read.text.contains(QStringLiteral("\r\n")) || !read.text.contains(u'\n')
                      ? QStringLiteral("\r\n")
                      : QStringLiteral("\n");
    // One CRLF is enough for CRLF to be chosen, and so is a text without any line break:
    // "a\r\nb\nc" and "" give CRLF, "a\nb" gives LF. A file with mixed breaks therefore ends up
    // with one kind.
    QString text = read.text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Memo(ui->menu_memo, text);
    return {};
}

QString TSettingsForm::LoadHostsFile(const QString &hostsfile)
{
    // Unlike the other tabs, this one is emptied before reading, so after a failure it shows
    // nothing and not an older text. A missing file also gives an empty tab but counts as no
    // failure.
    Memo(ui->hosts_memo, QString());
    hostsLatin1 = false;
    if (!QFile::exists(hostsfile)) {
        return {};
    }
    QFile file(hostsfile);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly)) {
        bytes = file.readAll();
    }
    // One check covers both a failed open and a failed read, since QFile keeps the error of
    // either.
    if (file.error() != QFileDevice::NoError) {
        ReportUnreadable(hostsfile, file.errorString());
        return file.errorString();
    }
    // A file that is not UTF-8 is read as Latin-1, which gives every byte back unchanged on saving.
    const HOSTS::HostsText text = HOSTS::DecodeHostsText(bytes);
    hostsLatin1 = text.latin1;
    Memo(ui->hosts_memo, text.lines.join(u'\n'));
    return {};
}

} // namespace Tarn
