// The settings window on a temporary installation: every show reloads the tabs from the stored files,
// Save writes them back whole.

#include "core/assocarrays.h"
#include "core/globals.h"
#include "settings_fixture.h"
#include "unprivileged.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTest>
#include <QTextBrowser>
#include <sys/stat.h>

using namespace Tarn;
using Tarn::Testing::SettingsFixture;

namespace {

// Adds look-ups by object name and text views of controls and settings to the shared fixture, so
// that tests can compare with plain literals. Object names and setting keys are not always the
// same: modules.log_max_filesize belongs to the control log_max_filesize_modules.
class SettingsWindow : public SettingsFixture
{
protected:
    QSlider *Bar(const char *name) const { return Find<QSlider>(name); }
    QString LabelText(const char *name) const { return Find<QLabel>(name)->text(); }
    QLineEdit *Edit(const char *name) const { return Find<QLineEdit>(name); }
    QComboBox *List(const char *name) const { return Find<QComboBox>(name); }
    QPlainTextEdit *Memo(const char *name) const { return Find<QPlainTextEdit>(name); }
    QCheckBox *Box(const char *name) const { return Find<QCheckBox>(name); }
    // Tabs go by position. The tests use 1 for the modules tab and 6 for the hosts tab, so a
    // change in the tab order has to be followed there.
    void ShowTab(int index) const { Find<QTabWidget>("PageControl1")->setCurrentIndex(index); }

    // What a control shows, as the design table writes it.
    QString Shown(const char *name) const
    {
        QWidget *control = Find<QWidget>(name);
        if (auto *box = qobject_cast<QCheckBox *>(control)) {
            return box->isChecked() ? QStringLiteral("true") : QStringLiteral("false");
        }
        if (auto *bar = qobject_cast<QSlider *>(control)) {
            return QString::number(bar->value());
        }
        if (auto *edit = qobject_cast<QLineEdit *>(control)) {
            return edit->text();
        }
        if (auto *memo = qobject_cast<QPlainTextEdit *>(control)) {
            return memo->toPlainText();
        }
        // Whatever gets this far has to be a combo box, because the result of the cast is used
        // unchecked. A control of another kind needs a branch of its own above.
        return qobject_cast<QComboBox *>(control)->currentText();
    }

    // A stored setting as the design table writes it.
    static QString Described(TAssoc &node)
    {
        const Variant value = node.Val();
        const QString type = AssocArrays::BasicVariantType(value);
        // A node of type Empty has no value of its own, so its items are written instead; a set
        // without items becomes "{}".
        if (type == QStringLiteral("Empty")) {
            return u'{' + node.ToText(QStringLiteral(" ")) + u'}';
        }
        // The quotes keep a text apart from a number: http_port is stored as "80" in quotes,
        // font_size as a bare 12.
        if (type == QStringLiteral("UString")) {
            return u'"' + value.ToString() + u'"';
        }
        // Lower case gives booleans the spelling of the table, and numbers are not changed by it.
        return value.ToString().toLower();
    }

    // "section.key" of the stored settings.
    static TAssoc &Setting(TAssoc &tree, const char *setting)
    {
        const QString name = QString::fromLatin1(setting);
        // The name splits at its first point: "general.api_port" leads to the section "general"
        // and, in it, to the key "api_port".
        return tree[name.section(u'.', 0, 0)][name.section(u'.', 1)];
    }

    // The types and values of a tree's settings, key sets as their sorted items.
    static QStringList Flattened(TAssoc &tree)
    {
        QStringList lines;
        for (const Variant &section : tree.AscKeys()) {
            for (const Variant &key : tree[section].AscKeys()) {
                TAssoc &node = tree[section][key];
                // The type is part of the line, so a port stored as a number would differ from the
                // same port stored as text. A line reads like "general.api_port UString 80".
                QStringList value{AssocArrays::BasicVariantType(node.Val()), node.Val().ToString()};
                QStringList children;
                for (const AssocArrays::TAssocEntry &child : node.All()) {
                    children.append(child.Key.ToString() + u'=' + child.Value->Val().ToString());
                }
                // Children and lines are both sorted, so two trees with the same settings in a
                // different order give equal lists.
                children.sort();
                value += children;
                lines.append(section.ToString() + u'.' + key.ToString() + u' ' + value.join(u' '));
            }
        }
        lines.sort();
        return lines;
    }
};

// Every setting with its control, what the control shows in the window's design and what a save
// writes from it: a text in quotes, a key set or map as its items in braces.
struct DesignRow
{
    // Section and key joined by a point, in the form that Setting() takes apart.
    const char *setting;
    // The object name in the form, by which Shown() finds the control.
    const char *control;
    const char *shown;
    // Differs from the shown text where the save converts it: "Auto" is stored as index 0, the
    // dash of an engine list as an empty text, and an empty upstream_port as "3000".
    const char *saved;
};

// Needs one row for each setting that a save writes, because a test compares the number of saved
// keys with the length of this table. The sections have 17 + 11 + 20 + 19 = 67 rows; a new setting
// needs a row here, and the literal 67 in the test of the shipped settings has to change with it.
const DesignRow DesignRows[] = {
    {"general.update_check", "update_check", "true", "true"},
    {"general.run_with_profile", "run_with_profile", "true", "true"},
    {"general.autostart_delay", "autostart_delay", "0", "0"},
    {"general.lang", "lang", "System", "\"System\""},
    {"general.keep_active", "keep_active", "true", "true"},
    {"general.api_domain", "api_domain", "corvane", "\"corvane\""},
    {"general.api_ip", "api_ip", "127.127.127.127", "\"127.127.127.127\""},
    {"general.api_port", "api_port", "80", "\"80\""},
    {"general.use_system_environment", "use_system_environment", "true", "true"},
    {"general.short_project_title", "short_project_title", "true", "true"},
    {"general.use_win_terminal", "use_win_terminal", "false", "false"},
    {"general.terminal_ansi_fix", "terminal_ansi_fix", "Auto", "0"},
    {"general.projects_search_path", "projects_search_path", "{root_dir}/home", "{{root_dir}/home}"},
    {"general.projects_search_depth", "projects_search_depth", "3", "3"},
    {"general.log_max_filesize", "log_max_filesize", "10", "10"},
    {"general.task_scheduler", "task_scheduler", "true", "true"},
    {"general.use_hosts_file", "use_hosts_file", "true", "true"},
    {"modules.silent_mode", "silent_mode", "true", "true"},
    {"modules.log_write_title", "log_write_title", "true", "true"},
    {"modules.max_probation_fails", "max_probation_fails", "1", "1"},
    {"modules.probation", "probation", "30", "30"},
    {"modules.max_shutdown_time", "max_shutdown_time", "0", "0"},
    {"modules.log_max_filesize", "log_max_filesize_modules", "10", "10"},
    {"modules.terminal_codepage", "terminal_codepage", "", "\"\""},
    {"modules.time_zone", "time_zone", "System", "\"System\""},
    {"modules.used_addons_environment", "used_addons_environment", "", "{}"},
    {"modules.allowed_system_env_vars", "allowed_system_env_vars",
     "DBUS_SESSION_BUS_ADDRESS DISPLAY HOME LANG LANGUAGE LC_ALL LOGNAME PATH SHELL TERM TMPDIR TZ USER "
     "WAYLAND_DISPLAY XDG_CONFIG_HOME XDG_DATA_HOME XDG_RUNTIME_DIR",
     "{DBUS_SESSION_BUS_ADDRESS DISPLAY HOME LANG LANGUAGE LC_ALL LOGNAME PATH SHELL TERM TMPDIR TZ USER "
     "WAYLAND_DISPLAY XDG_CONFIG_HOME XDG_DATA_HOME XDG_RUNTIME_DIR}"},
    {"modules.environment", "environment_modules", "", "{}"},
    {"projects.project_enabled", "project_enabled", "true", "true"},
    {"projects.terminal_codepage", "terminal_codepage_projects", "", "\"\""},
    {"projects.http_engine", "web_engine", "\u2014", "\"\""},
    {"projects.node_engine", "node_engine", "\u2014", "\"\""},
    {"projects.php_engine", "php_engine", "\u2014", "\"\""},
    {"projects.bind_ip", "ip", "", "{}"},
    {"projects.http_port", "http_port", "80", "\"80\""},
    {"projects.https_port", "https_port", "443", "\"443\""},
    {"projects.tls_enabled", "ssl", "true", "true"},
    {"projects.tls_cert_file", "ssl_cert_file", "", "\"\""},
    {"projects.tls_key_file", "ssl_key_file", "", "\"\""},
    {"projects.backend_ip", "upstream_host", "", "\"\""},
    {"projects.backend_port", "upstream_port", "", "\"3000\""},
    {"projects.backend_enabled", "backend_enabled", "false", "false"},
    {"projects.project_root", "project_dir", "{base_dir}", "\"{base_dir}\""},
    {"projects.web_root", "public_dir", "{base_dir}", "\"{base_dir}\""},
    {"projects.server_aliases", "aliases", "www.{host}", "{www.{host}}"},
    {"projects.environment", "environment", "System", "{System}"},
    {"projects.app_start_command", "start_command", "", "\"\""},
    {"projects.base_url", "project_url", "https://{host_decoded}", "\"https://{host_decoded}\""},
    {"menu.icon_theme", "icon_theme", "Dualtone", "\"Dualtone\""},
    {"menu.font_size", "font_size", "12", "12"},
    {"menu.show_tray_icon", "show_tray_icon", "true", "true"},
    {"menu.show_icons", "show_icons", "true", "true"},
    {"menu.native_rendering", "native_rendering", "false", "false"},
    {"menu.show_vertiacal_divider", "show_vertiacal_divider", "false", "false"},
    {"menu.do_not_group_single_item", "do_not_group_single_item", "true", "true"},
    {"menu.show_addons", "show_addons", "true", "true"},
    {"menu.show_addons_in_groups", "show_addons_in_groups", "true", "true"},
    {"menu.show_addons_in_submenu", "show_addons_in_submenu", "false", "false"},
    {"menu.show_hr_after_addons", "show_hr_after_addons", "true", "true"},
    {"menu.show_modules", "show_modules", "true", "true"},
    {"menu.show_modules_in_groups", "show_modules_in_groups", "true", "true"},
    {"menu.show_modules_in_submenu", "show_modules_in_submenu", "true", "true"},
    {"menu.show_hr_after_modules", "show_hr_after_modules", "true", "true"},
    {"menu.show_projects", "show_projects", "true", "true"},
    {"menu.show_projects_in_groups", "show_projects_in_groups", "false", "false"},
    {"menu.show_projects_in_submenu", "show_projects_in_submenu", "false", "false"},
    {"menu.show_hr_after_projects", "show_hr_after_projects", "true", "true"},
};

TEST_F(SettingsWindow, TheFormHoldsTheDesignValues)
{
    // Show() is not called first: it would load the stored files and replace the design values
    // that are checked here.
    for (const DesignRow &row : DesignRows) {
        EXPECT_EQ(Shown(row.control), QString::fromUtf8(row.shown)) << row.control;
    }
}

TEST_F(SettingsWindow, WithoutAProgramFileSaveWritesTheDesignValues)
{
    // A file that is missing is treated differently from one that cannot be read. Here the save
    // creates it from the controls, whereas an unreadable file is left as it is.
    ASSERT_TRUE(QFile::remove(Path("system/program.dat")));
    Show();
    Click("save");
    std::unique_ptr<TAssoc> saved = Stored();
    int keys = 0;
    for (const Variant &section : saved->Keys()) {
        // Counting what was saved also catches a key that has no row in the table; the loop over
        // the rows alone would not notice it.
        keys += (*saved)[section].Count();
    }
    EXPECT_EQ(keys, int(std::size(DesignRows)));
    for (const DesignRow &row : DesignRows) {
        EXPECT_EQ(Described(Setting(*saved, row.setting)), QString::fromUtf8(row.saved)) << row.setting;
    }
    EXPECT_EQ(StatusText(), QStringLiteral(" Saved; the changes apply after a restart"));
}

TEST_F(SettingsWindow, ValueLabelsFollowTheBarsWithinTheirRanges)
{
    Show();
    // Positions outside a range check its ends: font size 8 stops at 12 and 60 at 48, probation
    // 101 at 100. The rows run on one form, so a bar starts where an earlier row left it.
    const struct
    {
        const char *bar;
        int set;
        const char *label;
        const char *text;
    } cases[] = {
        {"log_max_filesize", 25, "log_max_filesize_counter", "25 MB"},
        {"font_size", 20, "px", "20px"},
        {"font_size", 8, "px", "12px"},
        {"font_size", 60, "px", "48px"},
        {"max_probation_fails", 7, "l_max_probation_fails_counter", "7"},
        {"max_probation_fails", 0, "l_max_probation_fails_counter", "1"},
        {"max_probation_fails", 11, "l_max_probation_fails_counter", "10"},
        {"projects_search_depth", 0, "l_depth", "Search depth: 0"},
        {"projects_search_depth", 9, "l_depth", "Search depth: 8"},
        {"autostart_delay", 90, "delay_label", "Start delay 60"},
        {"probation", 101, "l_probation_counter", "100 seconds"},
        {"max_shutdown_time", 40, "l_max_shutdown_time_counter", "40 seconds"},
        {"log_max_filesize_modules", -1, "l_log_max_filesize_2_counter", "0 MB"},
    };
    for (const auto &c : cases) {
        Bar(c.bar)->setValue(c.set);
        // The label is read directly after the bar moves, so it has to be written within setValue,
        // without help from the event loop.
        EXPECT_EQ(LabelText(c.label), QString::fromUtf8(c.text)) << c.bar << " " << c.set;
    }
}

TEST_F(SettingsWindow, StoredPositionsAreClampedAndLabelledOnShow)
{
    Store("general", "autostart_delay", 90);
    Store("menu", "font_size", 8);
    Store("modules", "max_probation_fails", 0);
    // 30 is where the design already puts this bar. A slider signals only a change of its value,
    // so the label cannot be left to that signal and the loading has to write it.
    Store("modules", "probation", 30);
    Show();
    // The file holds 90, but the bar ends at 60. The label has to give the position of the bar,
    // not the stored number.
    EXPECT_EQ(Bar("autostart_delay")->value(), 60);
    EXPECT_EQ(LabelText("delay_label"), QStringLiteral("Start delay 60"));
    EXPECT_EQ(LabelText("px"), QStringLiteral("12px"));
    EXPECT_EQ(LabelText("l_max_probation_fails_counter"), QStringLiteral("1"));
    // The design position equals the stored one: the label is written all the same.
    EXPECT_EQ(LabelText("l_probation_counter"), QStringLiteral("30 seconds"));
}

TEST_F(SettingsWindow, SaveWritesEveryKeyWithItsTypeAndAMark)
{
    Show();
    Click("save");
    const QByteArray bytes = ReadBytes(Path("system/program.dat"));
    // The saved file begins with the UTF-8 byte order mark, the bytes EF BB BF.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    std::unique_ptr<TAssoc> saved = Stored();
    TAssoc shipped(true);
    // The shipped settings come from the source tree, so CORVANE_SOURCE_DIR has to be set when the
    // tests run.
    shipped.FromJSON(SettingsFile::ReadUtf8File(qEnvironmentVariable("CORVANE_SOURCE_DIR") +
                                                QStringLiteral("/installation/system/program.dat"))
                         .text);
    // The trees are compared as flattened lines rather than as bytes, so layout and key order of
    // the JSON do not matter, but types and values do.
    const QStringList keys = Flattened(*saved);
    EXPECT_EQ(keys.size(), 67);
    // Showing and saving changes no stored setting.
    EXPECT_EQ(keys, Flattened(shipped));
    EXPECT_EQ(StatusText(), QStringLiteral(" Saved; the changes apply after a restart"));
    EXPECT_EQ(restarts, 0);
}

TEST_F(SettingsWindow, SaveTurnsTheControlsIntoSettings)
{
    Show();
    Edit("projects_search_path")->setText(QStringLiteral("a;; b ;a;A"));
    // "path" and "PATH" are one variable and the first value stays. The line without an equals
    // sign is dropped, and a leading semicolon is part of the name, not the start of a remark, so
    // three variables are left.
    Memo("environment_modules")
        ->setPlainText(QStringLiteral("path = /x\nPATH=y\nno equals sign\nA = b = c\n; c = d"));
    // An emptied field has to save a set without items, not a set with one empty item.
    Edit("aliases")->clear();
    // The port fields show three outcomes: "port" is no number and gives the fallback 80, " 8080 "
    // is trimmed, and "-1" passes as a number. The emptied upstream_port gives 3000.
    Edit("api_port")->setText(QStringLiteral("port"));
    Edit("http_port")->setText(QStringLiteral(" 8080 "));
    Edit("https_port")->setText(QStringLiteral("-1"));
    Edit("upstream_port")->clear();
    Edit("api_domain")->setText(QStringLiteral("  corvane.test \t"));
    // The first item stands for no choice and is stored as an empty text, here and for php_engine
    // below.
    List("terminal_codepage")->setCurrentIndex(0);
    // If a list is not editable, setCurrentText does nothing unless an item has exactly this text,
    // so these strings have to follow the items letter by letter.
    List("terminal_codepage_projects")->setCurrentText(QStringLiteral("65001 (utf-8)"));
    List("time_zone")->setCurrentText(QStringLiteral("Etc/GMT-3 (UTC+03:00)"));
    List("web_engine")->setCurrentText(QStringLiteral("caddy"));
    List("php_engine")->setCurrentIndex(0);
    List("node_engine")->setCurrentText(QStringLiteral("Node-20.11.1"));
    Click("save");

    std::unique_ptr<TAssoc> saved = Stored();
    // These references, and the pointers in the table below, point into the tree that "saved"
    // owns, so it has to outlive them.
    TAssoc &general = (*saved)["general"];
    TAssoc &modules = (*saved)["modules"];
    TAssoc &projects = (*saved)["projects"];
    EXPECT_EQ(general["projects_search_path"].ToText(QStringLiteral("|")), QStringLiteral("a|A|b"));
    EXPECT_EQ(modules["environment"].Count(), 3);
    EXPECT_EQ(modules["environment"]["PATH"].Val().ToString(), QStringLiteral("/x"));
    EXPECT_EQ(modules["environment"]["A"].Val().ToString(), QStringLiteral("b = c"));
    EXPECT_EQ(modules["environment"]["; C"].Val().ToString(), QStringLiteral("d"));
    EXPECT_EQ(projects["server_aliases"].Count(), 0);
    const std::pair<TAssoc *, QString> texts[] = {
        {&general["api_port"], QStringLiteral("80")},
        {&projects["http_port"], QStringLiteral("8080")},
        {&projects["https_port"], QStringLiteral("-1")},
        {&projects["backend_port"], QStringLiteral("3000")},
        {&general["api_domain"], QStringLiteral("corvane.test")},
        {&modules["terminal_codepage"], QString()},
        {&projects["terminal_codepage"], QStringLiteral("65001")},
        {&modules["time_zone"], QStringLiteral("Etc/GMT-3")},
        {&projects["http_engine"], QStringLiteral("caddy")},
        {&projects["php_engine"], QString()},
        {&projects["node_engine"], QStringLiteral("Node-20.11.1")},
    };
    for (const auto &[node, text] : texts) {
        // Ports are saved as texts as well, so a port written as a number fails here even though
        // its digits agree.
        EXPECT_EQ(AssocArrays::BasicVariantType(node->Val()), QStringLiteral("UString"))
            << text.toStdString();
        EXPECT_EQ(node->Val().ToString(), text);
    }
}

// A mend: the allowed variables split at any white space, line breaks included, as no name holds one.
TEST_F(SettingsWindow, MendAllowedVariablesSplitAtLineBreaksToo)
{
    Show();
    // LF, CRLF, a tab and a double blank all separate names. HOME occurs twice and is stored once.
    Memo("allowed_system_env_vars")->setPlainText(QStringLiteral("HOME\nPATH  USER\tHOME\r\nLANG"));
    Click("save");
    // The tree from Stored() lives only until the end of this statement, so no reference into it
    // may be kept.
    EXPECT_EQ((*Stored())["modules"]["allowed_system_env_vars"].ToText(QStringLiteral("|")),
              QStringLiteral("HOME|LANG|PATH|USER"));
}

TEST_F(SettingsWindow, EnginesAreListedFromTheInstallation)
{
    Show();
    // Returns the item texts in list order, so the comparisons below also check that "Do not use"
    // comes first.
    auto items = [this](const char *name) {
        QStringList texts;
        for (int i = 0; i < List(name)->count(); ++i) {
            texts.append(List(name)->itemText(i));
        }
        return texts;
    };
    EXPECT_EQ(items("web_engine"), QStringList({"Do not use", "caddy"}));
    EXPECT_EQ(items("php_engine"), QStringList({"Do not use", "php-fpm"}));
    EXPECT_EQ(items("node_engine"), QStringList({"Do not use", "Node-20.11.1"}));
    // Until start-up has succeeded only the Node versions are known.
    Started = false;
    // The list of PHP engines is empty of engines at this point, so the stored text has no item to
    // select and has to appear exactly as it was stored.
    Store("projects", "php_engine", "PHP-FPM");
    Show();
    EXPECT_EQ(items("web_engine"), QStringList({"Do not use"}));
    EXPECT_EQ(items("node_engine"), QStringList({"Do not use", "Node-20.11.1"}));
    EXPECT_EQ(List("php_engine")->currentText(), QStringLiteral("PHP-FPM"));
}

// A mend: a stored value that no item of its list stands for is kept by a save, where the list's first
// item would overwrite what the user set.
TEST_F(SettingsWindow, MendStoredValuesWithoutAnItemSurviveASave)
{
    // Apart from the theme, these values have no item in their lists. "dualtone" matches
    // "Dualtone" when case is ignored, so the save writes the spelling of the item.
    Store("general", "lang", "German");
    Store("general", "terminal_ansi_fix", 3);
    Store("modules", "time_zone", "America/New_York");
    Store("modules", "terminal_codepage", "28591x");
    Store("projects", "http_engine", "nginx");
    Store("menu", "icon_theme", "dualtone");
    Show();
    // No item has index 3, so nothing is selected. The save must still write 3 and not this -1.
    EXPECT_EQ(List("terminal_ansi_fix")->currentIndex(), -1);
    EXPECT_EQ(List("icon_theme")->currentText(), QStringLiteral("Dualtone"));
    Click("save");
    std::unique_ptr<TAssoc> saved = Stored();
    EXPECT_EQ((*saved)["general"]["lang"].Val().ToString(), QStringLiteral("German"));
    EXPECT_EQ((*saved)["general"]["terminal_ansi_fix"].Val().ToInt(), 3);
    EXPECT_EQ((*saved)["modules"]["time_zone"].Val().ToString(), QStringLiteral("America/New_York"));
    EXPECT_EQ((*saved)["modules"]["terminal_codepage"].Val().ToString(), QStringLiteral("28591x"));
    EXPECT_EQ((*saved)["projects"]["http_engine"].Val().ToString(), QStringLiteral("nginx"));
    EXPECT_EQ((*saved)["menu"]["icon_theme"].Val().ToString(), QStringLiteral("Dualtone"));
    // Once the list has the value, the extra item goes.
    Store("modules", "time_zone", "Etc/GMT");
    Show();
    EXPECT_EQ(List("time_zone")->currentText(), QStringLiteral("Etc/GMT (UTC+00:00)"));
    // The list is back at its own 28 items; with "America/New_York" still in it there would be 29.
    EXPECT_EQ(List("time_zone")->count(), 28);
}

TEST_F(SettingsWindow, CloseAndShowAgainBringsBackTheStoredValues)
{
    Show();
    Edit("api_domain")->setText(QStringLiteral("edited"));
    Box("update_check")->setChecked(true);
    Memo("menu_memo")->setPlainText(QStringLiteral("edited"));
    Click("close_btn");
    EXPECT_FALSE(form->isVisible());
    // Calls the form directly instead of Show(), so the reload has to come from the form being
    // shown again.
    form->show();
    EXPECT_EQ(Edit("api_domain")->text(), QStringLiteral("corvane"));
    // The design has this box ticked and the stored setting has it off. An unticked box therefore
    // proves that the file was read again, not that the design values came back.
    EXPECT_FALSE(Box("update_check")->isChecked());
    EXPECT_TRUE(Memo("menu_memo")->toPlainText().startsWith(QStringLiteral("[Log viewer]\n")));
}

TEST_F(SettingsWindow, ResetLoadsTheDefaultsWithoutWriting)
{
    // This value differs from the default, so the controls tell which of the two sources they were
    // filled from.
    Store("general", "api_domain", "stored.test");
    Show();
    EXPECT_EQ(Edit("api_domain")->text(), QStringLiteral("stored.test"));
    Click("reset_tab");
    EXPECT_EQ(Edit("api_domain")->text(), QStringLiteral("corvane"));
    // The reset changed the controls alone; the file keeps its value until a save.
    EXPECT_EQ((*Stored())["general"]["api_domain"].Val().ToString(), QStringLiteral("stored.test"));
}

TEST_F(SettingsWindow, MenuFileKeepsItsLineBreaks)
{
    // The file starts without a byte order mark. The memo works with LF, and the save turns each
    // LF into CRLF and puts the mark in front.
    WriteBytes(Path("system/menu.dat"), "[A]\r\ncommand = x\r\n");
    Show();
    EXPECT_EQ(Memo("menu_memo")->toPlainText(), QStringLiteral("[A]\ncommand = x\n"));
    Memo("menu_memo")->setPlainText(QStringLiteral("[B]\ncommand = y\n"));
    Click("save");
    EXPECT_EQ(ReadBytes(Path("system/menu.dat")), QByteArray("\xEF\xBB\xBF[B]\r\ncommand = y\r\n"));
}

TEST_F(SettingsWindow, UnreadableSettingsAreReportedAndTheOtherTabsStillLoad)
{
    // The log has to name this file, while the hosts and menu tabs, which come from files of their
    // own, still fill.
    WriteBytes(Path("system/program.dat"), "{ not a tree");
    WriteBytes(Path("data/hosts"), "10.0.0.1 a.test\n");
    Show();
    EXPECT_TRUE(GeneralLog().contains(QStringLiteral("Error reading the file")))
        << GeneralLog().toStdString();
    EXPECT_TRUE(GeneralLog().contains(Path("system/program.dat")));
    // The line break at the end of the hosts file is not shown as an empty last line. The memo of
    // the menu file, by contrast, keeps its last break.
    EXPECT_EQ(Memo("hosts_memo")->toPlainText(), QStringLiteral("10.0.0.1 a.test"));
    EXPECT_FALSE(Memo("menu_memo")->toPlainText().isEmpty());

    // A missing setting ends the filling of its tab only.
    std::unique_ptr<TAssoc> tree = SettingsFile::ReadSettingsTree(Path("system/default/program.dat"));
    (*tree)["general"].Remove("api_ip");
    // WriteUtf8File returns an error text, and an empty one means success.
    ASSERT_EQ(SettingsFile::WriteUtf8File(Path("system/program.dat"), tree->ToJSON()), "");
    // Has to follow the write above, which replaces the whole file.
    Store("menu", "font_size", 30);
    Show();
    EXPECT_TRUE(GeneralLog().contains(QStringLiteral("\"api_ip\" does not exist")));
    // The menu section is intact, so its tab shows the stored 30 although the general tab stopped
    // at api_ip.
    EXPECT_EQ(Bar("font_size")->value(), 30);
}

// A settings file that cannot be read gives the window nothing to save from: it stays byte for byte,
// while the menu file is saved, and the status bar and the log name the file.
TEST_F(SettingsWindow, AnUnreadableSettingsFileIsKeptAndNamedAsNotSaved)
{
    // Read before the loop overwrites the file, because the cases are made from it.
    const QByteArray shipped = ReadBytes(Path("system/program.dat"));
    const struct
    {
        const char *name;
        QByteArray bytes;
        // Set where the content is good and only the file mode prevents reading.
        bool unreadable;
    } cases[] = {
        {"truncated", shipped.left(shipped.size() / 2), false},
        {"not UTF-8", "\xEF\xBB\xBF{\"_type\":\"Empty\",\"x\xFF\"", false},
        {"not readable by the user", shipped, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(Path("system/program.dat"), c.bytes);
        // Goes back to "[A]" for each case, so that a "[B]" afterwards was written by this round.
        WriteBytes(Path("system/menu.dat"), "[A]\r\n");
        Testing::GiveToUnprivileged(root);
        // Root can read a file whatever its mode, so mode 0 has an effect only without privileges.
        // The outcome comes back as one text: the status, a bar and the bytes of the menu file.
        const QString status = Testing::RunUnprivileged([&, this] {
            if (c.unreadable) {
                chmod(QFile::encodeName(Path("system/program.dat")).constData(), 0);
            }
            Show();
            Edit("api_domain")->setText(QStringLiteral("typed.test"));
            Memo("menu_memo")->setPlainText(QStringLiteral("[B]\n"));
            // Takes the button that would restart after a complete save, so that the check for no
            // restart means something.
            Click("l_save_and_restart");
            // Latin-1 turns each byte into one character, so the byte order mark appears as the
            // three characters EF BB BF in the expected text.
            return StatusText() + u'|' + QString::fromLatin1(ReadBytes(Path("system/menu.dat")));
        });
        // Gives the mode back, so that the file can be read for the comparison and written by the
        // next case.
        chmod(QFile::encodeName(Path("system/program.dat")).constData(), 0644);
        EXPECT_EQ(ReadBytes(Path("system/program.dat")), c.bytes);
        EXPECT_EQ(status, QStringLiteral(" Error reading the file: ") + Path("system/program.dat") +
                              QStringLiteral("|\xEF\xBB\xBF[B]\r\n"));
        EXPECT_EQ(restarts, 0);
        EXPECT_TRUE(GeneralLog().contains(QStringLiteral("Error reading the file")));
    }
    // A reset that finds no defaults either leaves the controls as they were: still nothing to save.
    WriteBytes(Path("system/program.dat"), shipped.left(10));
    ASSERT_TRUE(QFile::remove(Path("system/default/program.dat")));
    Show();
    // A reset that finds the defaults makes a tab fit to be saved again. This one finds none, so
    // the save after it must still leave the ten bytes alone.
    Click("reset");
    Click("save");
    EXPECT_EQ(ReadBytes(Path("system/program.dat")), shipped.left(10));
}

TEST_F(SettingsWindow, ASettingMissingFromItsSectionKeepsThatSectionAsStored)
{
    // Serves as the expected state later on, so the tree is changed before it is written and not
    // touched afterwards. project_category has no control and a normal save drops it; if it
    // survives, the section was kept as stored and not rebuilt.
    std::unique_ptr<TAssoc> tree = Stored();
    (*tree)["general"].Remove("api_ip");
    (*tree)["general"].Add("project_category", QStringLiteral("kept with its section"));
    // The environment tab shows a part of the modules section and loads on its own.
    (*tree)["modules"].Remove("probation");
    ASSERT_EQ(SettingsFile::WriteUtf8File(Path("system/program.dat"), tree->ToJSON()), "");
    Show();
    // One edit for each part: the texts and bars of the general and modules tabs must be given up,
    // while the environment memo and the font size must be saved.
    Edit("api_domain")->setText(QStringLiteral("typed.test"));
    Bar("max_probation_fails")->setValue(5);
    Memo("environment_modules")->setPlainText(QStringLiteral("A = 1"));
    Bar("font_size")->setValue(30);
    Click("save");
    std::unique_ptr<TAssoc> saved = Stored();
    EXPECT_EQ(Flattened(*saved).filter(QStringLiteral("general.")),
              Flattened(*tree).filter(QStringLiteral("general.")));
    // The lookahead leaves out modules.environment, which is saved from its own tab. The other
    // keys must equal the stored ones, so the 5 set for max_probation_fails must not appear.
    EXPECT_EQ(Flattened(*saved).filter(QRegularExpression(QStringLiteral("^modules\\.(?!environment)"))),
              Flattened(*tree).filter(QRegularExpression(QStringLiteral("^modules\\.(?!environment)"))));
    EXPECT_EQ((*saved)["modules"]["environment"]["A"].Val().ToString(), QStringLiteral("1"));
    EXPECT_EQ((*saved)["menu"]["font_size"].Val().ToInt(), 30);
    // Parts of the file were saved, yet the status still names it, because two sections were not
    // taken from the controls.
    EXPECT_EQ(StatusText(), QStringLiteral(" Error reading the file: ") + Path("system/program.dat"));

    // Once the tab has loaded again, it is saved from its controls.
    Click("reset_tab");
    ShowTab(1);
    Click("reset_tab");
    Click("save");
    saved = Stored();
    EXPECT_TRUE((*saved)["general"].IsSet("api_ip"));
    EXPECT_TRUE((*saved)["modules"].IsSet("probation"));
    EXPECT_EQ(StatusText(), QStringLiteral(" Saved; the changes apply after a restart"));
}

TEST_F(SettingsWindow, TheTerminalCommandOutlivesASave)
{
    // Neither of the two added keys has a control. The save carries terminal_command over from the
    // stored tree and lets the other go.
    std::unique_ptr<TAssoc> tree = Stored();
    (*tree)["general"].Add("terminal_command", QStringLiteral("xterm -e"));
    (*tree)["general"].Add("project_category", QStringLiteral("dropped"));
    ASSERT_EQ(SettingsFile::WriteUtf8File(Path("system/program.dat"), tree->ToJSON()), "");
    Show();
    Click("save");
    std::unique_ptr<TAssoc> saved = Stored();
    TAssoc &general = (*saved)["general"];
    EXPECT_EQ(general["terminal_command"].Val(), Variant(QStringLiteral("xterm -e")));
    EXPECT_FALSE(general.IsSet("project_category"));
}

TEST_F(SettingsWindow, FailedWriteReportsAndDoesNotRestart)
{
    // The settings have to load before the file is replaced. Otherwise the save would hold them
    // back as unreadable and never reach the failing write.
    Show();
    // A folder in the file's place: the temporary file cannot be renamed over it.
    ASSERT_TRUE(QFile::remove(Path("system/program.dat")));
    ASSERT_TRUE(QDir().mkpath(Path("system/program.dat/x")));
    Click("l_save_and_restart");
    EXPECT_EQ(restarts, 0);
    EXPECT_EQ(StatusText(), QStringLiteral(" Failed to save the changes"));
    EXPECT_TRUE(GeneralLog().contains(QStringLiteral("Failed to save the changes")));

    ASSERT_TRUE(QDir(Path("system/program.dat")).removeRecursively());
    // No new show is needed: a failed write leaves the controls loaded, so the same form can save
    // once the folder is gone.
    Click("save");
    EXPECT_EQ(restarts, 0) << "a plain save never restarts";
    EXPECT_EQ(StatusText(), QStringLiteral(" Saved; the changes apply after a restart"));
    Click("l_save_and_restart");
    EXPECT_EQ(restarts, 1);
}

TEST_F(SettingsWindow, NothingHappensOnceTheProgramStops)
{
    Show();
    // Taken after the show, so the comparison covers just what happens from the stop onwards.
    const QByteArray before = ReadBytes(Path("system/program.dat"));
    const QString status = StatusText();
    RunState = ExitRequested;
    // The stored value is off, so a save that went through would change the file.
    Box("update_check")->setChecked(true);
    Click("save");
    EXPECT_EQ(ReadBytes(Path("system/program.dat")), before);
    EXPECT_EQ(StatusText(), status);
}

TEST_F(SettingsWindow, AutostartEntryIsWrittenAndRemoved)
{
    // The box has no row in the table of settings: its state is whether this entry exists.
    const QString entry = Path("config/autostart/corvane.desktop");
    Show();
    EXPECT_FALSE(Box("autostart")->isChecked());
    Box("autostart")->setChecked(true);
    Click("save");
    const QString text = QString::fromUtf8(ReadBytes(entry));
    // The quotes keep a program path with blanks together as one argument, with "delay" as the
    // next one.
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"") + QCoreApplication::applicationFilePath() +
                              QStringLiteral("\" delay\n")))
        << text.toStdString();
    // Showing the window again takes the box from the entry that the save has just written.
    Show();
    EXPECT_TRUE(Box("autostart")->isChecked());
    // A reset takes the box from the entry, not from the defaults.
    Click("reset");
    EXPECT_TRUE(Box("autostart")->isChecked());

    Box("autostart")->setChecked(false);
    Click("save");
    EXPECT_FALSE(QFileInfo::exists(entry));

    // A mutex name that can name a file names the entry.
    (*App)["system_settings"]["mutex"].SetVal(QStringLiteral("corvane-demo"));
    Box("autostart")->setChecked(true);
    Click("save");
    EXPECT_TRUE(QFileInfo::exists(Path("config/autostart/corvane-demo.desktop")));

    // An entry that cannot be replaced is reported, leaves no temporary copy, and the settings are saved.
    ASSERT_TRUE(QFile::remove(Path("config/autostart/corvane-demo.desktop")));
    // A folder that holds another stands where the entry belongs, so the new entry cannot take its
    // place.
    ASSERT_TRUE(QDir().mkpath(Path("config/autostart/corvane-demo.desktop/x")));
    // Flips whatever is set, so the last check can tell that the settings were written in spite of
    // the failed entry.
    const bool updateCheck = !Box("update_check")->isChecked();
    Box("update_check")->setChecked(updateCheck);
    Click("save");
    EXPECT_EQ(StatusText(), QStringLiteral(" Failed to save the changes"));
    // Hidden names are listed too, so that a temporary file starting with a dot would be found.
    // The folder made above is the one name expected.
    EXPECT_EQ(
        QDir(Path("config/autostart")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{"corvane-demo.desktop"});
    EXPECT_EQ((*Stored())["general"]["update_check"].Val(), Variant(updateCheck));
}

TEST_F(SettingsWindow, UneditedHostsTabLeavesTheHostsFileAlone)
{
    Show();
    // The program adds a host name while the window is open.
    WriteBytes(Path("data/hosts"), "127.0.0.1 localhost\n127.0.0.2 added.test\n");
    Click("save");
    // The memo still holds the text from the show. Writing it back would lose the line of
    // added.test, so a memo without edits must not be written.
    EXPECT_EQ(ReadBytes(Path("data/hosts")), QByteArray("127.0.0.1 localhost\n127.0.0.2 added.test\n"));
}

TEST_F(SettingsWindow, EditedHostsTabKeepsLatin1BytesAndTheProgramBlock)
{
    // E9 on its own is "é" in Latin-1 but not valid UTF-8. The file has to be read and written
    // byte for character, or this line would be damaged.
    WriteBytes(Path("data/hosts"), "127.0.0.1 caf\xE9\n"
                                   "# CORVANE: START OF THE LIST\n"
                                   "127.0.1.10 one.test\n"
                                   "# CORVANE: END OF THE LIST\n");
    Show();
    ShowTab(6);
    // The address with its blank takes 10 characters and "café" 4, which makes 14.
    EXPECT_EQ(Memo("hosts_memo")->toPlainText().left(14), QStringLiteral("127.0.0.1 caf\u00E9"));
    // The program's block gains a name after the memo was read.
    WriteBytes(Path("data/hosts"), "127.0.0.1 caf\xE9\n"
                                   "# CORVANE: START OF THE LIST\n"
                                   "127.0.1.10 one.test\n"
                                   "127.0.1.11 two.test\n"
                                   "# CORVANE: END OF THE LIST\n");
    // The memo was filled before two.test was added, so its own copy of the block is out of date
    // at the save.
    Memo("hosts_memo")->appendPlainText(QStringLiteral("10.0.0.9 mine.test"));
    Click("save");
    const QByteArray bytes = ReadBytes(Path("data/hosts"));
    // The single byte has to return unchanged, not as the two bytes of its UTF-8 form.
    EXPECT_TRUE(bytes.contains("127.0.0.1 caf\xE9\n")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("10.0.0.9 mine.test\n"));
    EXPECT_TRUE(bytes.contains("127.0.1.10 one.test\n"));
    // The save takes the lines between the two marks from the file as it is now, and the lines
    // outside them from the memo.
    EXPECT_TRUE(bytes.contains("127.0.1.11 two.test\n"));
    EXPECT_EQ(StatusText(), QStringLiteral(" Saved; the changes apply after a restart"));
}

TEST_F(SettingsWindow, EditedHostsTabWithoutAFileIsAFailure)
{
    Show();
    ASSERT_TRUE(QFile::remove(Path("data/hosts")));
    // The edit is what makes the save turn to the hosts file; an untouched tab would leave it
    // alone and nothing would fail.
    Memo("hosts_memo")->insertPlainText(QStringLiteral("10.0.0.9 mine.test\n"));
    Click("l_save_and_restart");
    // The save does not create a hosts file that has gone. Nothing else is made to fail here, so
    // this alone holds back the restart.
    EXPECT_FALSE(QFileInfo::exists(Path("data/hosts")));
    EXPECT_EQ(StatusText(), QStringLiteral(" Failed to save the changes"));
    EXPECT_EQ(restarts, 0);
}

TEST_F(SettingsWindow, HostsTabButtonsFollowTheHostsFile)
{
    Show();
    Testing::GiveToUnprivileged(root);
    // Mode 0444 refuses writing, but not to root, so the states are read in an unprivileged run.
    ASSERT_EQ(chmod(QFile::encodeName(Path("data/hosts")).constData(), 0444), 0);
    const QString states = Testing::RunUnprivileged([this] {
        // isHidden tells whether the button itself was hidden, while isVisible would also depend
        // on the windows around it.
        auto state = [this] {
            return QStringLiteral("save=%1 reset_tab=%2 reload=%3 ")
                .arg(Find<QAbstractButton>("save")->isEnabled())
                .arg(Find<QAbstractButton>("reset_tab")->isEnabled())
                .arg(!Find<QAbstractButton>("BtnReload")->isHidden());
        };
        // Three states are joined: the tab in front after the show, the hosts tab, and the modules
        // tab. The third shows that the buttons recover when the hosts tab is left.
        QString seen = state();
        ShowTab(6);
        seen += state();
        ShowTab(1);
        return seen + state();
    });
    EXPECT_EQ(states, QStringLiteral("save=1 reset_tab=1 reload=0 save=0 reset_tab=0 reload=1 "
                                     "save=1 reset_tab=1 reload=0 "));
    // Shown again on the hosts tab after the file became writable.
    ASSERT_EQ(chmod(QFile::encodeName(Path("data/hosts")).constData(), 0644), 0);
    ShowTab(6);
    // The hosts tab is already in front, so no tab change follows and the show itself has to look
    // at the file again.
    Show();
    EXPECT_TRUE(Find<QAbstractButton>("save")->isEnabled());
    // This button stays off on the hosts tab even when the file can be written; only the save
    // button follows the mode.
    EXPECT_FALSE(Find<QAbstractButton>("reset_tab")->isEnabled());
}

TEST_F(SettingsWindow, CtrlCCopiesFromAHelpPane)
{
    auto *pane = Find<QTextBrowser>("general_help");
    // Replaces the help with a known text, so the expected clipboard does not depend on the help
    // that was loaded.
    pane->setPlainText(QStringLiteral("help text"));
    pane->selectAll();
    for (const Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(Qt::ControlModifier),
          Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier)}) {
        // Emptied for each round, so that the text copied by the first shortcut cannot pass for
        // the second.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(pane, Qt::Key_C, modifiers);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("help text")) << int(modifiers);
    }
    QGuiApplication::clipboard()->clear();
    // The text is still selected, so an empty clipboard shows that C without Ctrl copies nothing.
    QTest::keyClick(pane, Qt::Key_C);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
}

} // namespace
