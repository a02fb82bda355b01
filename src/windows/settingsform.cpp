/*
 * Builds the settings window, gives it its texts and help pages, and turns clicks into loads and
 * saves of its tabs. The constructor sets up the controls and connections; SetStartupTexts and
 * LoadHelpPanes then add what depends on the language. Each show event fits the window to its
 * screen and refills the tabs through reset_tabb, which the reset and reload buttons use as well.
 * The ValueLabels table ties sliders to their labels and is read both when the signals are
 * connected and when a label is written.
 */
#include "windows/settingsform.h"

#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/strutilsex.h"
#include "core/utils_files.h"
#include "glyphs/iconfonts.h"
#include "runtime/lang.h"
#include "ui_settingsform.h"
#include "windows/settingsvalues.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QScreen>
#include <QStyleOptionSlider>
#include <QToolTip>
#include <QUrl>
#include <QWindow>
#include <algorithm>

namespace Tarn {

TSettingsForm *SettingsForm = nullptr;

namespace {

constexpr int GlyphPixels = 14;
// The client area of the design, which is also the smallest the window gets where the screen has room.
constexpr QSize DesignSize(1004, 631);

// The entry of folder called name: the exact name first, else the first (in upper-cased order) that
// matches ignoring case; "" when there is none.
QString FindIgnoringCase(const QString &folder, const QString &name, QDir::Filters kind)
{
    const QString exact = folder + u'/' + name;
    const QFileInfo info(exact);
    // The kind is checked too: a file with the wanted name does not end a search for a folder, nor
    // a folder one for a file.
    if (info.exists() && (kind == QDir::Dirs ? info.isDir() : info.isFile())) {
        return exact;
    }
    QStringList matches;
    // Both sides are upper-cased before comparing, so "english" finds "English": each becomes
    // "ENGLISH".
    const QString wanted = AnsiUpperCase(name);
    for (const QString &entry : QDir(folder).entryList(kind | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (AnsiUpperCase(entry) == wanted) {
            matches.append(entry);
        }
    }
    if (matches.isEmpty()) {
        return {};
    }
    std::sort(matches.begin(), matches.end(),
              [](const QString &a, const QString &b) { return AnsiUpperCase(a) < AnsiUpperCase(b); });
    return folder + u'/' + matches.front();
}

// Looks for the folder first and then for the page in it, both ignoring case. The result is empty
// when either is missing; falling back to another language is left to LoadHelpPanes.
QString HelpPage(const QString &helpRoot, const QString &language, const QString &file)
{
    const QString folder = FindIgnoringCase(helpRoot, language, QDir::Dirs);
    return folder.isEmpty() ? QString() : FindIgnoringCase(folder, file, QDir::Files);
}

// The value label of a track bar: the language text of key before or after the position, joined by
// joiner.
struct TValueLabel
{
    QSlider *bar;
    QLabel *label;
    const char *key; // nullptr: the position and the joiner alone
    bool keyFirst;
    const char *joiner;
};

// Rows are filled by position, so they must follow the field order of TValueLabel. A slider
// without a row here gets neither a live label nor a tip while it is dragged, since the
// constructor connects only the bars listed.
QList<TValueLabel> ValueLabels(const Ui::TSettingsForm &ui)
{
    return {
        {ui.autostart_delay, ui.delay_label, "options_launch_delay", true, " "},
        {ui.projects_search_depth, ui.l_depth, "options_depth", true, ": "},
        {ui.log_max_filesize, ui.log_max_filesize_counter, "mbytes", false, " "},
        {ui.max_probation_fails, ui.l_max_probation_fails_counter, nullptr, false, ""},
        {ui.probation, ui.l_probation_counter, "seconds", false, " "},
        {ui.max_shutdown_time, ui.l_max_shutdown_time_counter, "seconds", false, " "},
        {ui.log_max_filesize_modules, ui.l_log_max_filesize_2_counter, "mbytes", false, " "},
        {ui.font_size, ui.px, nullptr, false, "px"},
    };
}

} // namespace

TSettingsForm::TSettingsForm(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::TSettingsForm>())
{
    ui->setupUi(this);
    // A window of its own, not owned by any other window of the program.
    setWindowFlag(Qt::Window);
    // A first fit with what is known now. showEvent repeats it, because the window's frame can be
    // measured only once the window is shown.
    FitScreen();
    ui->BtnReload->setFont(Glyphs::IconFont(Glyphs::IconFace::Solid, GlyphPixels));
    ui->terminal_codepage->addItems(SettingsLists::CodePageItems());
    ui->terminal_codepage_projects->addItems(SettingsLists::CodePageItems());
    ui->time_zone->addItems(SettingsLists::TimeZoneItems());
    // Filling an empty combo box selects its first item; -1 takes that back, so no code page
    // appears chosen before a load selects the stored one.
    ui->terminal_codepage->setCurrentIndex(-1);
    ui->terminal_codepage_projects->setCurrentIndex(-1);
    ui->time_zone->setCurrentIndex(0);

    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (QWidget *memo : {ui->environment_modules, ui->menu_memo, ui->hosts_memo}) {
        memo->setFont(fixed);
    }
    for (QTextBrowser *pane : {ui->general_help, ui->modules_help, ui->env_help, ui->projects_help,
                               ui->menu_help, ui->menu_editor_help}) {
        // On the window's background, in the window's font.
        QPalette colours = pane->palette();
        colours.setColor(QPalette::Base, colours.color(QPalette::Window));
        pane->setPalette(colours);
        pane->setFont(font());
        pane->installEventFilter(this);
    }

    for (const TValueLabel &value : ValueLabels(*ui)) {
        QSlider *bar = value.bar;
        // The lambdas carry the bar because WriteValueLabel finds the label by it. Naming this as
        // the context ends the connection together with the window.
        connect(bar, &QSlider::valueChanged, this, [this, bar] { WriteValueLabel(bar); });
        // sliderMoved comes only while the user drags the thumb, so filling a tab from code pops
        // up no tip.
        connect(bar, &QSlider::sliderMoved, this, [this, bar] { ShowPositionTip(bar); });
    }
    connect(ui->PageControl1, &QTabWidget::currentChanged, this, &TSettingsForm::PageControl1Change);
    connect(ui->reset, &QPushButton::clicked, this, &TSettingsForm::resetClick);
    connect(ui->reset_tab, &QPushButton::clicked, this, &TSettingsForm::reset_tabClick);
    connect(ui->BtnReload, &QToolButton::clicked, this, &TSettingsForm::BtnReloadClick);
    connect(ui->l_save_and_restart, &QPushButton::clicked, this, &TSettingsForm::l_save_and_restartClick);
    connect(ui->save, &QPushButton::clicked, this, &TSettingsForm::saveClick);
    // Closing only hides the window. Edits that were not saved are gone at the next show, which
    // loads the tabs again.
    connect(ui->close_btn, &QPushButton::clicked, this, &QWidget::hide);
}

TSettingsForm::~TSettingsForm()
{
    // Only the window that the global points to clears it, so destroying a second instance leaves
    // the pointer as it is.
    if (SettingsForm == this) {
        SettingsForm = nullptr;
    }
}

void TSettingsForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The native window exists only once the widget has been created on screen, so the connection
    // cannot be made in the constructor. As this runs at every show, UniqueConnection keeps the
    // slot from being connected again and again.
    if (QWindow *window = windowHandle()) {
        connect(window, &QWindow::screenChanged, this, &TSettingsForm::FitScreen, Qt::UniqueConnection);
    }
    FitScreen();
    FormShow();
}

void TSettingsForm::FitScreen()
{
    const QScreen *shown = screen();
    if (shown == nullptr) {
        return;
    }
    const QRect available = shown->availableGeometry();
    // The room for the client area is the free screen area less the window's frame. With 1024 x
    // 600 free and a frame that adds 2 x 30, the room is 1022 x 570, so the minimum size becomes
    // 1004 x 570.
    const QSize room = available.size() - (frameGeometry().size() - size());
    // The minimum is lowered before the resize, because a widget cannot be made smaller than its
    // minimum size.
    setMinimumSize(DesignSize.boundedTo(room));
    if (width() > room.width() || height() > room.height()) {
        resize(size().boundedTo(room));
    }
    // Moved no further than it takes to show the whole window.
    const QRect frame = frameGeometry();
    // The inner min pulls the window back from the right or bottom edge, the outer max from the
    // left or top. On a free area from 0 to 1920, a frame 1010 wide at x 1200 moves to 910. For a
    // frame larger than the area the max wins, which keeps its top left corner visible.
    const QPoint inside(
        std::max(available.x(), std::min(frame.x(), available.x() + available.width() - frame.width())),
        std::max(available.y(), std::min(frame.y(), available.y() + available.height() - frame.height())));
    if (inside != frame.topLeft()) {
        move(inside);
    }
}

bool TSettingsForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        auto *pane = qobject_cast<QTextBrowser *>(watched);
        // The modifiers are tested with a mask and not for equality, so Ctrl+Shift+C copies as
        // well. Returning true ends the handling here; the pane does not see the key press.
        if (pane != nullptr && key->key() == Qt::Key_C && (key->modifiers() & Qt::ControlModifier)) {
            pane->copy();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Loads every tab from the stored files, replacing whatever the controls held. PageControl1Change
// is called by hand because showing the window emits no currentChanged, and the state of the
// buttons depends on the tab in front.
void TSettingsForm::FormShow()
{
    for (int index = 0; index < ui->PageControl1->count(); ++index) {
        reset_tabb(index, true);
    }
    PageControl1Change();
    ui->StatusBar1->show();
}

// Adapts the buttons to the tab in front. The hosts tab has no default copy to go back to, so it
// offers reloading in place of the reset.
void TSettingsForm::PageControl1Change()
{
    const bool hostsTab = ui->PageControl1->currentWidget() == ui->TabSheet9;
    ui->BtnReload->setVisible(hostsTab);
    ui->reset_tab->setEnabled(!hostsTab);
    bool saveAllowed = true;
    if (hostsTab && App != nullptr) {
        const QString hostsfile = (*App)["const"]["hostsfile"].Val().ToString();
        // A hosts file that does not exist leaves Save enabled; only an existing one that cannot
        // be written disables it. On the other tabs Save is enabled in any case.
        saveAllowed = !QFileInfo::exists(hostsfile) || Utils::File_IsWritable(hostsfile);
    }
    ui->save->setEnabled(saveAllowed);
}

// Only the controls change here; the stored files stay as they are until Save. The loop includes
// the hosts tab, which has no defaults and reads the hosts file again, so edits made there are
// dropped.
void TSettingsForm::resetClick()
{
    for (int index = 0; index < ui->PageControl1->count(); ++index) {
        reset_tabb(index, false);
    }
}

void TSettingsForm::reset_tabClick()
{
    reset_tabb(ui->PageControl1->currentIndex(), false);
}

// The button is visible only on the hosts tab, so that is the tab reloaded here, and edits not yet
// saved are replaced by the file's text.
void TSettingsForm::BtnReloadClick()
{
    reset_tabb(ui->PageControl1->currentIndex(), true);
}

// saveClick takes no argument, so the wish to restart travels in restart_btn_pressed. It is taken
// back right after the save, so that a later plain Save asks for no restart.
void TSettingsForm::l_save_and_restartClick()
{
    restart_btn_pressed = true;
    saveClick();
    restart_btn_pressed = false;
}

// Builds the label from the bar's row in ValueLabels. At position 14 font_size gives "14px",
// probation gives "14 " followed by the text of "seconds", and projects_search_depth gives the
// text of "options_depth" followed by ": 14". A bar without a row changes nothing.
void TSettingsForm::WriteValueLabel(const QSlider *bar)
{
    for (const TValueLabel &value : ValueLabels(*ui)) {
        if (value.bar != bar) {
            continue;
        }
        const QString position = QString::number(bar->value());
        const QString joiner = QString::fromLatin1(value.joiner);
        // Lang must not be given a null key, so rows without one use an empty text and show only
        // the position and the joiner.
        const QString text = value.key == nullptr ? QString() : Lang(value.key);
        value.label->setText(value.keyFirst ? text + joiner + position : position + joiner + text);
    }
}

// While the thumb is dragged its position shows in a tip above it.
void TSettingsForm::ShowPositionTip(QSlider *bar)
{
    // The style alone knows where it draws the thumb, and QSlider keeps its own initStyleOption
    // protected, so the option is filled by hand. Range, orientation and position all enter the
    // calculation; one left out would put the tip in the wrong place.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    const QRect thumb =
        bar->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, bar);
    // The tip is placed 24 pixels above the thumb's top edge, level with its centre. It shows
    // sliderPosition, which follows the drag even for a bar whose value changes only on release.
    QToolTip::showText(bar->mapToGlobal(QPoint(thumb.center().x(), thumb.top() - 24)),
                       QString::number(bar->sliderPosition()), bar);
}

// LoadMenu walks this table, so a new row is loaded without further code. The keys must be spelled
// as in the stored settings, show_vertiacal_divider included; a corrected spelling would no longer
// find the stored value.
QList<std::pair<QCheckBox *, const char *>> TSettingsForm::MenuCheckBoxes() const
{
    return {
        {ui->show_tray_icon, "show_tray_icon"},
        {ui->show_icons, "show_icons"},
        {ui->native_rendering, "native_rendering"},
        {ui->show_vertiacal_divider, "show_vertiacal_divider"},
        {ui->do_not_group_single_item, "do_not_group_single_item"},
        {ui->show_addons, "show_addons"},
        {ui->show_addons_in_groups, "show_addons_in_groups"},
        {ui->show_addons_in_submenu, "show_addons_in_submenu"},
        {ui->show_hr_after_addons, "show_hr_after_addons"},
        {ui->show_modules, "show_modules"},
        {ui->show_modules_in_groups, "show_modules_in_groups"},
        {ui->show_modules_in_submenu, "show_modules_in_submenu"},
        {ui->show_hr_after_modules, "show_hr_after_modules"},
        {ui->show_projects, "show_projects"},
        {ui->show_projects_in_groups, "show_projects_in_groups"},
        {ui->show_projects_in_submenu, "show_projects_in_submenu"},
        {ui->show_hr_after_projects, "show_hr_after_projects"},
    };
}

void TSettingsForm::LoadHelpPanes(const QString &root, const QString &language)
{
    const QString helpRoot = root + QStringLiteral("/system/help");
    const std::pair<QTextBrowser *, const char *> panes[] = {
        {ui->general_help, "settings_general.html"},   {ui->modules_help, "settings_modules.html"},
        {ui->env_help, "settings_environment.html"},   {ui->menu_help, "settings_menu.html"},
        {ui->projects_help, "settings_projects.html"}, {ui->menu_editor_help, "settings_menu_template.html"},
    };
    // The fallback is decided page by page, so a partly translated language shows its own pages
    // beside English ones.
    for (const auto &[pane, name] : panes) {
        const QString file = QString::fromLatin1(name);
        QString page = HelpPage(helpRoot, language, file);
        if (page.isEmpty()) {
            page = HelpPage(helpRoot, QStringLiteral("English"), file);
        }
        if (!page.isEmpty()) {
            // Loading by URL, and not as bare text, lets the page's relative links and pictures
            // resolve against its own folder.
            pane->setSource(QUrl::fromLocalFile(page));
        }
    }
}

// Meant to run once per window: the insertItem and addItems calls below add to the lists without
// clearing them, so a second run would double those entries. The texts come from the lang passed
// in, not from Lang().
void TSettingsForm::SetStartupTexts(AssocArrays::TAssoc &lang, const QString &root)
{
    auto text = [&lang](const char *key) { return lang[key].Val().ToString(); };

    const QString keep = text("do_not_change");
    // As item 0 this is what an empty stored code page selects, and "System" moves to second
    // place. Putting it elsewhere would change what an empty setting shows.
    ui->terminal_codepage_projects->insertItem(0, keep);
    ui->terminal_codepage->insertItem(0, keep);

    setWindowTitle(text("options"));
    const std::pair<QWidget *, const char *> pages[] = {
        {ui->TabSheet1, "options_general"},     {ui->TabSheet2, "options_modules"},
        {ui->TabSheet5, "options_environment"}, {ui->TabSheet3, "options_projects"},
        {ui->TabSheet4, "options_menu"},        {ui->TabSheet6, "options_menu_editor"},
    };
    for (const auto &[page, key] : pages) {
        // Captions find their page by widget, so they survive a new tab order in the design.
        // reset_tabb does not: it identifies a tab by its index.
        ui->PageControl1->setTabText(ui->PageControl1->indexOf(page), text(key));
    }
    ui->PageControl1->setTabText(ui->PageControl1->indexOf(ui->TabSheet9),
                                 text("file") + QStringLiteral(" HOSTS"));
    ui->PageControl2->setTabText(ui->PageControl2->indexOf(ui->TabSheet7), text("options_menu_editor_txt"));
    ui->PageControl2->setTabText(ui->PageControl2->indexOf(ui->TabSheet8), text("options_menu_editor_help"));
    ui->StatusPanel0->setText(text("options_status") + QStringLiteral(":  "));
    ui->StatusPanel1->setText(u' ' + text("options_status_normal"));

    const std::pair<QAbstractButton *, const char *> buttons[] = {
        {ui->reset, "options_button_reset_all"},
        {ui->reset_tab, "options_button_reset"},
        {ui->save, "options_button_save"},
        {ui->l_save_and_restart, "options_save_and_restart"},
        {ui->close_btn, "options_button_close"},
        {ui->run_with_profile, "options_run_with_profile"},
        {ui->short_project_title, "options_short_project_title"},
        {ui->use_win_terminal, "options_use_win_terminal"},
        {ui->use_hosts_file, "options_use_hosts_file"},
        {ui->task_scheduler, "options_task_scheduler"},
        {ui->update_check, "options_update_check"},
        {ui->autostart, "options_autostart"},
        {ui->use_system_environment, "options_use_system_env"},
        {ui->keep_active, "options_keep_active"},
        {ui->log_write_title, "options_log_write_title"},
        {ui->silent_mode, "options_silent_mode"},
        {ui->project_enabled, "options_enable"},
        {ui->backend_enabled, "options_enable"},
        {ui->show_tray_icon, "options_show_tray_icon"},
        {ui->show_icons, "options_show_icons"},
        {ui->native_rendering, "options_native_rendering"},
        {ui->show_vertiacal_divider, "options_show_vert_divider"},
        {ui->do_not_group_single_item, "options_dn_group_s_item"},
        {ui->show_projects, "options_show"},
        {ui->show_modules, "options_show"},
        {ui->show_addons, "options_show"},
        {ui->show_projects_in_groups, "options_gr"},
        {ui->show_modules_in_groups, "options_gr"},
        {ui->show_addons_in_groups, "options_gr"},
        {ui->show_projects_in_submenu, "options_submenu"},
        {ui->show_modules_in_submenu, "options_submenu"},
        {ui->show_addons_in_submenu, "options_submenu"},
        {ui->show_hr_after_projects, "options_show_hr_after_proj"},
        {ui->show_hr_after_modules, "options_show_hr_after_mod"},
        {ui->show_hr_after_addons, "options_show_hr_after_add"},
    };
    for (const auto &[button, key] : buttons) {
        button->setText(text(key));
    }
    // The second member is a finished text and not a key, because some captions get an ending such
    // as " (backend)". l_depth and delay_label receive their bare text here; WriteValueLabel adds
    // the position once their tab is loaded.
    const std::pair<QLabel *, QString> labels[] = {
        {ui->l_api_domain, text("options_api_domain")},
        {ui->l_api_ip, text("options_api_ip")},
        {ui->l_api_port, text("options_api_port")},
        {ui->l_language, text("options_language")},
        {ui->l_log_max_filesize, text("options_log_max_filesize")},
        {ui->l_projects_search_path, text("options_projects_spath")},
        {ui->l_depth, text("options_depth")},
        {ui->delay_label, text("options_launch_delay")},
        {ui->l_terminal_ansi_fix, text("options_terminal_ansi_fix")},
        {ui->l_max_probation_fails, text("options_max_probation_fails")},
        {ui->l_probation, text("options_probation")},
        {ui->l_max_shutdown_time, text("options_max_shutdown_time")},
        {ui->l_log_max_filesize_2, text("options_log_max_filesize")},
        {ui->l_terminal_codepage, text("options_terminal_codepage")},
        {ui->l_time_zone, text("options_time_zone")},
        {ui->l_environment, text("options_modules_environment")},
        {ui->l_allowed_system_env_vars, text("options_allow_env_var")},
        {ui->l_list, text("options_list")},
        {ui->l_ip, text("options_ip")},
        {ui->ip_backend_label, text("options_api_ip") + QStringLiteral(" (backend)")},
        {ui->port_backend_label, text("options_api_port") + QStringLiteral(" (backend)")},
        {ui->l_terminal_codepage_2, text("options_terminal_codepage") + u':'},
        {ui->l_start_command, text("options_start_command")},
        {ui->l_environment_2, text("options_def_environment")},
        {ui->l_aliases, text("options_aliases")},
        {ui->l_cert_file, text("options_cert_file")},
        {ui->l_key_file, text("options_key_file")},
        {ui->l_project_dir, text("options_project_dir")},
        {ui->l_public_dir, text("options_public_dir")},
        {ui->l_project_url, text("options_project_url")},
        {ui->l_icon_theme, text("options_icon_theme")},
        {ui->l_font_size, text("options_font_size")},
    };
    for (const auto &[label, caption] : labels) {
        label->setText(caption);
    }
    const std::pair<QGroupBox *, const char *> groups[] = {
        {ui->general_box, "options_general_box"},   {ui->api_box, "options_api"},
        {ui->terminal_box, "options_terminal_box"}, {ui->network_box, "options_network"},
        {ui->projects_box, "options_projects"},     {ui->modules_box, "options_modules"},
        {ui->addons_box, "options_addons"},
    };
    for (const auto &[group, key] : groups) {
        group->setTitle(text(key));
    }
    ui->BtnReload->setToolTip(text("logs_button_reload"));

    // The order is part of the stored format: LoadGeneral selects by number, so 0 is automatic, 1
    // on and 2 off. Reordering the items would give saved settings another meaning.
    ui->terminal_ansi_fix->addItems({text("options_auto"), text("options_on"), text("options_off")});
    ui->terminal_ansi_fix->setCurrentIndex(0);
    FillComboBoxWithFilesByExt(ui->lang, root + QStringLiteral("/system/lang"), QStringLiteral("ini"));
    // A private-use character, which has a picture only in the icon font that the constructor set
    // for this button.
    ui->BtnReload->setText(QString(QChar(0xF01E)));
}

} // namespace Tarn
