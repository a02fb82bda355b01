/*
 * Checks that the settings, log and converter windows put the right language text on the right
 * control, and that the settings window fills its lists and help panes from files under a root
 * folder. Each test builds its inputs first, hands them to a form that is never shown, and then
 * finds controls by object name to compare what they hold. Because the language texts are
 * capitals, an expected value in mixed case marks text that does not come from the language table.
 * The tests share helpers but no state, since each creates its own table, folder and forms.
 */
#include "core/assocarrays.h"
#include "files.h"
#include "windows/converterform.h"
#include "windows/logform.h"
#include "windows/settingsform.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace Tarn;

namespace {

// Every text is its key in capitals, so each control shows which key it got.
class LanguageTexts
{
public:
    TAssoc Lang{true};

    // Adds the keys to the member table and returns a reference to it, not a copy. The
    // LanguageTexts object therefore has to outlive the use of the result, which is why the tests
    // keep it in a local variable. A second call would add to the same table.
    TAssoc &With(std::initializer_list<const char *> keys)
    {
        for (const char *key : keys) {
            Lang.Add(key, QString::fromLatin1(key).toUpper());
        }
        return Lang;
    }
};

// Reads the visible text of a control without the caller knowing its type. The casts try label,
// button, group box and plain text editor in turn; QAbstractButton covers push buttons, tool
// buttons and check boxes alike. If the name is not found, or the control is of another type, the
// result is a marker such as "<no control reset>". That matches no expected text, so the
// comparison fails with the name in its message instead of dereferencing null.
QString Text(QWidget *window, const char *name)
{
    QObject *control = window->findChild<QObject *>(QString::fromLatin1(name));
    if (auto *label = qobject_cast<QLabel *>(control)) {
        return label->text();
    }
    if (auto *button = qobject_cast<QAbstractButton *>(control)) {
        return button->text();
    }
    if (auto *group = qobject_cast<QGroupBox *>(control)) {
        return group->title();
    }
    if (auto *memo = qobject_cast<QPlainTextEdit *>(control)) {
        return memo->toPlainText();
    }
    return QStringLiteral("<no control %1>").arg(QString::fromLatin1(name));
}

// Returns the entries of a combo box in display order. A missing box gives an empty list, as the
// null check sits in the loop condition, so comparing the result with a full list fails cleanly.
QStringList Entries(QWidget *window, const char *name)
{
    QStringList entries;
    auto *list = window->findChild<QComboBox *>(QString::fromLatin1(name));
    for (int i = 0; list != nullptr && i < list->count(); ++i) {
        entries.append(list->itemText(i));
    }
    return entries;
}

// The keys handed to the settings window. A text expected by the test below can only appear if its
// key is listed here, so a new caption check needs its key added too. At namespace scope the array
// behind the initializer_list lives as long as the list itself, so passing the list by value to
// With stays valid.
const std::initializer_list<const char *> SettingsKeys = {"options",
                                                          "options_general",
                                                          "options_modules",
                                                          "options_environment",
                                                          "options_projects",
                                                          "options_menu",
                                                          "options_menu_editor",
                                                          "file",
                                                          "options_menu_editor_txt",
                                                          "options_menu_editor_help",
                                                          "options_status",
                                                          "options_status_normal",
                                                          "options_button_reset_all",
                                                          "options_button_reset",
                                                          "options_button_save",
                                                          "options_button_close",
                                                          "options_save_and_restart",
                                                          "logs_button_reload",
                                                          "options_general_box",
                                                          "options_api",
                                                          "options_api_domain",
                                                          "options_api_ip",
                                                          "options_api_port",
                                                          "options_language",
                                                          "options_log_max_filesize",
                                                          "options_run_with_profile",
                                                          "options_projects_spath",
                                                          "options_depth",
                                                          "options_launch_delay",
                                                          "options_terminal_box",
                                                          "options_short_project_title",
                                                          "options_use_win_terminal",
                                                          "options_terminal_ansi_fix",
                                                          "options_use_hosts_file",
                                                          "options_task_scheduler",
                                                          "options_update_check",
                                                          "options_autostart",
                                                          "options_use_system_env",
                                                          "options_keep_active",
                                                          "options_max_probation_fails",
                                                          "options_probation",
                                                          "options_max_shutdown_time",
                                                          "options_log_write_title",
                                                          "options_silent_mode",
                                                          "options_terminal_codepage",
                                                          "options_time_zone",
                                                          "options_modules_environment",
                                                          "options_allow_env_var",
                                                          "options_list",
                                                          "options_network",
                                                          "options_enable",
                                                          "options_ip",
                                                          "options_start_command",
                                                          "options_def_environment",
                                                          "options_aliases",
                                                          "options_cert_file",
                                                          "options_key_file",
                                                          "options_project_dir",
                                                          "options_public_dir",
                                                          "options_project_url",
                                                          "options_icon_theme",
                                                          "options_font_size",
                                                          "options_show_tray_icon",
                                                          "options_show_icons",
                                                          "options_native_rendering",
                                                          "options_show_vert_divider",
                                                          "options_dn_group_s_item",
                                                          "options_addons",
                                                          "options_show",
                                                          "options_gr",
                                                          "options_submenu",
                                                          "options_show_hr_after_proj",
                                                          "options_show_hr_after_mod",
                                                          "options_show_hr_after_add",
                                                          "do_not_change",
                                                          "options_auto",
                                                          "options_on",
                                                          "options_off"};

TEST(WindowTexts, SettingsWindowGetsItsCaptionsAndLists)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // The names are out of alphabetical order and mix cases on purpose of the language check
    // further down: it expects sorted names without extension, accepts "German.INI" despite its
    // capitals and leaves out notes.txt. The folder is not created first, so the test relies on
    // WriteBytes to make it.
    for (const char *file : {"Russian.ini", "English.ini", "notes.txt", "German.INI"}) {
        ASSERT_TRUE(Testing::WriteBytes(
            root.path() + QStringLiteral("/system/lang/") + QString::fromLatin1(file), "x"));
    }
    // A directory with a fitting name must not be taken for a language, so "Folder" may not turn
    // up in the list.
    ASSERT_TRUE(QDir().mkpath(root.path() + QStringLiteral("/system/lang/Folder.ini")));
    LanguageTexts texts;
    TSettingsForm form;
    form.SetStartupTexts(texts.With(SettingsKeys), root.path());

    EXPECT_EQ(form.windowTitle(), QStringLiteral("OPTIONS"));
    auto *pages = form.findChild<QTabWidget *>(QStringLiteral("PageControl1"));
    ASSERT_NE(pages, nullptr);
    QStringList captions;
    for (int i = 0; i < pages->count(); ++i) {
        // Joins object name and caption, for example "TabSheet5=OPTIONS_ENVIRONMENT", so one
        // comparison covers the order of the pages as well as their texts. The order is that of
        // the tabs, not of the numbers in the names: TabSheet5 comes third, before TabSheet3.
        captions.append(pages->widget(i)->objectName() + u'=' + pages->tabText(i));
    }
    EXPECT_EQ(captions, QStringList({"TabSheet1=OPTIONS_GENERAL", "TabSheet2=OPTIONS_MODULES",
                                     "TabSheet5=OPTIONS_ENVIRONMENT", "TabSheet3=OPTIONS_PROJECTS",
                                     "TabSheet4=OPTIONS_MENU", "TabSheet6=OPTIONS_MENU_EDITOR",
                                     "TabSheet9=FILE HOSTS"}));
    // A sample of controls, chosen to include texts that are more than the bare key. StatusPanel0
    // adds a colon and two spaces, StatusPanel1 starts with a space, ip_backend_label ends in a
    // fixed "(backend)", and l_terminal_codepage_2 has a colon where l_log_max_filesize_2 has
    // none. The text of BtnReload is written as UTF-8 bytes, which is why the loop converts with
    // fromUtf8.
    const std::pair<const char *, const char *> controls[] = {
        {"StatusPanel0", "OPTIONS_STATUS:  "},
        {"StatusPanel1", " OPTIONS_STATUS_NORMAL"},
        {"reset", "OPTIONS_BUTTON_RESET_ALL"},
        {"l_save_and_restart", "OPTIONS_SAVE_AND_RESTART"},
        {"api_box", "OPTIONS_API"},
        {"ip_backend_label", "OPTIONS_API_IP (backend)"},
        {"l_terminal_codepage_2", "OPTIONS_TERMINAL_CODEPAGE:"},
        {"l_log_max_filesize_2", "OPTIONS_LOG_MAX_FILESIZE"},
        {"backend_enabled", "OPTIONS_ENABLE"},
        {"show_addons_in_submenu", "OPTIONS_SUBMENU"},
        {"show_hr_after_projects", "OPTIONS_SHOW_HR_AFTER_PROJ"},
        {"BtnReload", "\xEF\x80\x9E"},
    };
    for (const auto &[name, text] : controls) {
        EXPECT_EQ(Text(&form, name), QString::fromUtf8(text)) << name;
    }
    // This button shows a symbol instead of words, so its language text has to be checked in the
    // tooltip.
    EXPECT_EQ(form.findChild<QToolButton *>(QStringLiteral("BtnReload"))->toolTip(),
              QStringLiteral("LOGS_BUTTON_RELOAD"));

    // Only the first two entries are compared: a translated one, then the fixed word "System". If
    // the list were shorter, mid would return what there is and the comparison would fail without
    // reading past the end.
    EXPECT_EQ(Entries(&form, "terminal_codepage").mid(0, 2), QStringList({"DO_NOT_CHANGE", "System"}));
    EXPECT_EQ(Entries(&form, "terminal_codepage_projects").mid(0, 2),
              QStringList({"DO_NOT_CHANGE", "System"}));
    // The design selects no code page; the stored value does once the window is shown.
    EXPECT_EQ(form.findChild<QComboBox *>(QStringLiteral("terminal_codepage"))->currentIndex(), -1);
    // front needs at least one entry, so the time zone list must not be empty at this point.
    EXPECT_EQ(Entries(&form, "time_zone").front(), QStringLiteral("System"));
    EXPECT_EQ(Entries(&form, "terminal_ansi_fix"),
              QStringList({"OPTIONS_AUTO", "OPTIONS_ON", "OPTIONS_OFF"}));
    // Of the five names created above, three remain. "System" is put first, outside the
    // alphabetical order of the languages that follow it.
    EXPECT_EQ(Entries(&form, "lang"), QStringList({"System", "English", "German", "Russian"}));
    // Unlike the code page list, this one starts with a selection, namely "System" at index 0.
    EXPECT_EQ(form.findChild<QComboBox *>(QStringLiteral("lang"))->currentIndex(), 0);
    // The test creates no theme files under the root, so these names do not depend on what that
    // folder holds.
    EXPECT_EQ(Entries(&form, "icon_theme"), QStringList({"Cobalt", "Default", "Dualtone"}));
}

// Covers the three outcomes for a help page: present in the chosen language, present only in
// English, and present in neither. The choice is made for each page by itself, so one window can
// show German and English pages side by side.
TEST(WindowTexts, HelpPagesFallBackToEnglishPageByPage)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString help = root.path() + QStringLiteral("/system/help/");
    // The folder is written in lower case while the form is asked for "German", so the lookup has
    // to ignore case even where the file system does not.
    ASSERT_TRUE(
        Testing::WriteBytes(help + QStringLiteral("german/settings_general.html"), "<p>Allgemein</p>"));
    // The same page exists in both languages, so the general pane also shows that the chosen
    // language wins over English.
    ASSERT_TRUE(
        Testing::WriteBytes(help + QStringLiteral("English/settings_general.html"), "<p>General</p>"));
    // Exists in English alone and has a file name in capitals, so this one page tests the fallback
    // and the case-blind file lookup together.
    ASSERT_TRUE(Testing::WriteBytes(help + QStringLiteral("English/SETTINGS_MENU.html"), "<p>Menu</p>"));
    // SetStartupTexts is not called here: the help panes can be loaded without the language table.
    TSettingsForm form;
    form.LoadHelpPanes(root.path(), QStringLiteral("German"));

    // toPlainText drops the markup, so "<p>Menu</p>" is compared as "Menu". The lambda
    // dereferences the result directly, so the pane must exist even when it has no page.
    auto pane = [&form](const char *name) {
        return form.findChild<QTextBrowser *>(QString::fromLatin1(name))->toPlainText();
    };
    EXPECT_EQ(pane("general_help"), QStringLiteral("Allgemein"));
    EXPECT_EQ(pane("menu_help"), QStringLiteral("Menu"));
    // No file was written for this page in either language, and the pane then stays empty instead
    // of showing an error text.
    EXPECT_EQ(pane("modules_help"), QString());
}

// One table serves both windows, since their keys have different prefixes, "logs_" and "idn_".
// Each form picks out its own texts.
TEST(WindowTexts, LogViewerAndConverterGetTheirTexts)
{
    LanguageTexts texts;
    // A reference into the texts object, which is declared first and therefore outlives both
    // forms.
    TAssoc &lang =
        texts.With({"logs_viewer", "logs_button_close", "logs_button_reload", "logs_selector", "logs_lines",
                    "logs_button_refresh", "logs_button_expand", "logs_button_collapse",
                    "logs_button_auto_reload", "logs_button_mode", "logs_empty_log", "logs_empty_drag",
                    "idn_caption", "idn_source_caption", "idn_result_caption", "idn_button_caption"});
    TLogForm logs;
    logs.SetStartupTexts(lang);
    EXPECT_EQ(logs.windowTitle(), QStringLiteral("LOGS_VIEWER"));
    // The values are QString because half of them are single symbols given by code point, which
    // QChar can express directly. Both MemoTopLeft and MemoBottomLeft2 expect "LOGS_EMPTY_DRAG",
    // as one key may serve several controls.
    const std::pair<const char *, QString> controls[] = {
        {"CloseWindow", "LOGS_BUTTON_CLOSE"},  {"num_title", "LOGS_LINES"},
        {"Reload", QString(QChar(0xF2F1))},    {"Collapse", QString(QChar(0xF0D8))},
        {"Expand", QString(QChar(0xF0D7))},    {"AutoReload", QString(QChar(0xF017))},
        {"EyeButton", QString(QChar(0xF06E))}, {"BLFileLabel2", "LOGS_EMPTY_LOG"},
        {"MemoTopLeft", "LOGS_EMPTY_DRAG"},    {"MemoBottomLeft2", "LOGS_EMPTY_DRAG"},
    };
    for (const auto &[name, text] : controls) {
        EXPECT_EQ(Text(&logs, name), text) << name;
    }
    // EyeButton shows a symbol, so its key can be seen only in the tooltip.
    EXPECT_EQ(logs.findChild<QToolButton *>(QStringLiteral("EyeButton"))->toolTip(),
              QStringLiteral("LOGS_BUTTON_MODE"));

    TConverterForm converter;
    converter.SetStartupTexts(lang);
    EXPECT_EQ(converter.windowTitle(), QStringLiteral("IDN_CAPTION"));
    // The button's object name and its key differ: copy_button takes "idn_button_caption", so the
    // names alone do not tell which text belongs where.
    EXPECT_EQ(Text(&converter, "result_title"), QStringLiteral("IDN_RESULT_CAPTION"));
    EXPECT_EQ(Text(&converter, "copy_button"), QStringLiteral("IDN_BUTTON_CAPTION"));
}

} // namespace
