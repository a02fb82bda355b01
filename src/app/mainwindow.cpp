/*
 * Runs the main loop and the tray of the program from one window. GeneralTimer drives it: while
 * RunState is above 0 each pass does the running work; below 1 a pass hides the windows, lets the
 * scheduler finish and then closes the program. An exit or restart click, a termination signal and
 * the end of the session all go through RequestEnd, which only changes RunState and empties the
 * menu, so the stopping itself happens in later passes. Clicks arrive in Click and are mostly
 * queued as commands. Menus reach the icon through Offer, which hides the difference between the
 * two kinds of tray.
 */
#include "app/mainwindow.h"

#include "api/api.h"
#include "app/starter.h"
#include "app/tray.h"
#include "app/windows.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "menu/menudraw.h"
#include "menu/menuitems.h"
#include "menu/traymenu.h"
#include "platform/signals.h"
#include "process/processcontroller.h"
#include "process/stopper.h"
#include "projects/hostsblock.h"
#include "runtime/handlerguard.h"
#include "runtime/mainpass.h"
#include "tasks/tasks.h"
#include "ui_mainwindow.h"
#include "windows/converterform.h"
#include "windows/logform.h"
#include "windows/settingsform.h"
#include "windows/updatecheck.h"

#include <QApplication>
#include <QMenu>
#include <QSessionManager>
#include <QSystemTrayIcon>
#include <QTimer>

namespace Tarn {

// Set by RunProgram and reset by the destructor, so code that may run after shutdown has to expect
// null.
TCore *Core = nullptr;
int MutexHandle = -1;
std::unique_ptr<Platform::TFileLock> lockfs;
Glyphs::IconFontHandles IconFonts;

namespace {

// All three are in milliseconds; the last one is 4 * 60 * 60 * 1000.
constexpr int GeneralInterval = 300;
constexpr int TaskInterval = 30000;
constexpr int UpdateInterval = 14400000;

// The timer is made stopped, and its owner deletes it. The owner must already exist as a QObject,
// which holds in TCore's initialiser list because the QWidget base is constructed first.
QTimer *MakeTimer(QObject *owner, int interval)
{
    auto *timer = new QTimer(owner);
    timer->setInterval(interval);
    return timer;
}

// Read anew at each running tick, so a changed setting takes effect without a restart. A missing
// tree, section or key counts as off.
bool UseHostsFile()
{
    if (!App || !App->IsSet("settings") || !(*App)["settings"].IsSet("general")) {
        return false;
    }
    TAssoc &general = (*App)["settings"]["general"];
    return general.IsSet("use_hosts_file") && general["use_hosts_file"].Val().ToBool();
}

// Stopping: nothing of the program stays on screen.
void HideAllWindows()
{
    // Popup menus are top-level widgets as well, so a menu that is open at this moment disappears
    // with the windows.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) {
            window->hide();
        }
    }
}

// Shown when hidden, restored when minimised, brought to the front.
void ShowWindow(QWidget *window)
{
    if (window == nullptr) {
        return;
    }
    // show() keeps the minimised state, so a minimised window needs showNormal() to come back.
    if (window->isMinimized()) {
        window->showNormal();
    } else {
        window->show();
    }
    window->raise();
    window->activateWindow();
}

// One tick while running; does nothing until start-up has finished.
void RunningTick()
{
    if (!selfchecked) {
        return;
    }
    // The steps share one guarded call in GeneralTimerTimer: an exception in one of them skips
    // those after it until the next tick.
    if (UseHostsFile()) {
        HOSTS::Update_Hosts();
    }
    ProcessController::SchedulerInSlices();
    API::ApiSchedulerWhenDue();
}

} // namespace

// Makes the timers without starting them and joins the timers, signals and session end to their
// handlers. The children get this window as parent and are freed with it.
TCore::TCore(QWidget *parent)
    : QWidget(parent), GeneralTimer(MakeTimer(this, GeneralInterval)),
      TaskTimer(MakeTimer(this, TaskInterval)), UpdateTimer(MakeTimer(this, UpdateInterval)),
      UpdateCheck(new TUpdateCheck(this)), TrayIcon(new QSystemTrayIcon(this)), CVNMenu(new QMenu(this)),
      CVNSecMenu(new QMenu(this)), EmptyMenu(new QMenu(this)), ExportedMenu(new QMenu(this)),
      fSignals(new Platform::TerminationSignals(this))
{
    CVNMenu->setSeparatorsCollapsible(false);
    ExportedMenu->setSeparatorsCollapsible(false);
    // A D-Bus tray gives the icon's menu a platform menu to export; Qt decides the tray's kind when the
    // icon is made.
    TrayIcon->setContextMenu(ExportedMenu);
    // Must be settled before the first Offer, which uses it to choose between handing the icon a
    // popup and filling ExportedMenu.
    fExported = ExportedMenu->platformMenu() != nullptr;
    Offer(CVNMenu);

    connect(GeneralTimer, &QTimer::timeout, this, &TCore::GeneralTimerTimer);
    // The callback keeps a bare pointer to this window, so the destructor has to take it back.
    MainPass::SetWake([this] { WakePass(); });
    connect(TaskTimer, &QTimer::timeout, this, &TCore::TaskTimerTimer);
    connect(UpdateTimer, &QTimer::timeout, this, &TCore::UpdateTimerTimer);
    connect(fSignals, &Platform::TerminationSignals::received, this, &TCore::EndSession);
    connect(qApp, &QGuiApplication::commitDataRequest, this, &TCore::CommitDataRequest);
    HideInsteadOfClose(this);
}

TCore::~TCore()
{
    // Comes first, so that no later wake calls into a window that is being destroyed.
    MainPass::SetWake({});
    Tray::Unregister(this);
    // RunMessageLoop deletes Core after the loop. With the pointer reset that deletes null and
    // does nothing; left as it was, it would free the window a second time.
    if (Core == this) {
        Core = nullptr;
    }
}

void TCore::Startup()
{
    fStartingUp = true;
    // Resets the flag on each way out of Init, an exception included. A flag left set would make
    // GeneralTimerTimer put off shutdown for ever.
    struct Done
    {
        bool &flag;
        ~Done() { flag = false; }
    } done{fStartingUp};
    Starter::Init();
}

// Stops nothing itself: a state below 1 sends the next pass of GeneralTimerTimer down the exit
// path, so the click or signal that asked returns at once.
void TCore::RequestEnd(std::int64_t state)
{
    RunState = state;
    ClearMenu();
}

void TCore::ClearMenu()
{
    // The tray lets go of the popups' entries before clear() deletes those that the popups own.
    Offer(EmptyMenu);
    CVNMenu->clear();
    CVNSecMenu->clear();
    try {
        if (App && App->IsSet("lang") && (*App)["lang"].IsSet("wait_until_prog_fin")) {
            TrayIcon->setToolTip((*App)["lang"]["wait_until_prog_fin"].Val().ToString());
        }
    } catch (const std::exception &) {
        // the hint is a courtesy; the menu is empty either way
    }
}

QMenu *TCore::FirstMenu()
{
    return CVNMenu;
}

QMenu *TCore::SecondMenu()
{
    return CVNSecMenu;
}

// Names the popup that was offered, also when the icon really holds ExportedMenu.
QMenu *TCore::OfferedMenu()
{
    return fOffered;
}

void TCore::Offer(QMenu *menu)
{
    fOffered = menu;
    if (!fExported) {
        TrayIcon->setContextMenu(menu);
        return;
    }
    // Only removes them: the entries belong to the popups, which free them at their next build.
    ExportedMenu->clear();
    // With null the exported menu simply stays empty.
    if (menu != nullptr) {
        // A shell opens an entry only when it has a submenu, and need not announce that the top menu
        // opens: the entries get their submenus, still empty, and their icons now.
        Menu::MakeWaitingSubmenus(menu);
        Menu::MakePendingGlyphIcons(menu);
        // These are the popup's own QAction objects, not copies, so an entry chosen in the shell
        // triggers the same action as in the popup.
        ExportedMenu->addActions(menu->actions());
    }
}

// Builds and then attaches; SwitchPopup takes only the second step.
void TCore::RebuildMenu()
{
    Menu::InitMenu();
    Menu::AttachBuiltMenu();
}

void TCore::SwitchPopup()
{
    Menu::AttachBuiltMenu();
}

// Unlike ClearMenu this leaves the entries of the two popups alone, so offering one again brings
// them back.
void TCore::ShowEmptyMenu()
{
    Offer(EmptyMenu);
    TrayImages().SetAnimate(true);
}

bool TCore::Animating()
{
    return TrayImages().Animate();
}

void TCore::StopAnimation()
{
    TrayImages().SetAnimate(false);
    TrayImages().SetImageIndex(1);
}

void TCore::SetImageIndex(int index)
{
    TrayImages().SetImageIndex(index);
}

void TCore::UseList(Tray::IconList list)
{
    TrayImages().UseList(list);
}

// Opening a window and asking for exit or restart happen at once; the other handlers only queue a
// command. There is no default case, so compilers can warn when a new Handler value has no branch.
void TCore::Click(Tray::Handler handler, QAction *item)
{
    using Tray::Handler;
    switch (handler) {
    case Handler::MenuCommand:
        return MenuCommand(item);
    case Handler::LogMenuItemClick:
        return ShowWindow(LogWindow());
    case Handler::ConverterMenuItemClick:
        return ShowWindow(ConverterWindow());
    case Handler::PanelMenuItemClick:
        return ShowWindow(SettingsWindow());
    case Handler::RestartMenuItemClick:
        return RestartMenuItemClick();
    case Handler::ExitMenuItemClick:
        return ExitMenuItemClick();
    case Handler::DomainCommand:
        return DomainCommand(item);
    case Handler::DomainOnCommand:
        return DomainOnCommand(item);
    case Handler::DomainOffCommand:
        return DomainOffCommand(item);
    case Handler::OnProjectModules:
        return OnProjectModules(item);
    case Handler::AliasCommand:
        return AliasCommand(item);
    case Handler::ChangeWebServ:
        return ChangeWebServ(item);
    case Handler::ChangePHP:
        return ChangePHP(item);
    case Handler::ChangeNode:
        return ChangeNode(item);
    case Handler::ChangeProfile:
        return ChangeProfile(item);
    case Handler::ModuleCommand:
        return ModuleCommand(item);
    case Handler::AddonCommand:
        return AddonCommand(item);
    case Handler::OffAllModules:
        return OffAllModules(item);
    }
}

// This handler and those down to OnProjectModules differ only in the kind they queue. None does
// the work inside the click. A new one needs its Kind, its Handler value and a case in Click.
void TCore::ChangePHP(QAction *Sender)
{
    TrayCommands::Queue(TrayCommands::Kind::ChangePHP, Sender);
}

void TCore::ChangeWebServ(QAction *Sender)
{
    TrayCommands::Queue(TrayCommands::Kind::ChangeWebServ, Sender);
}

void TCore::ChangeProfile(QAction *Sender)
{
    TrayCommands::Queue(TrayCommands::Kind::ChangeProfile, Sender);
}

void TCore::ChangeNode(QAction *Sender)
{
    TrayCommands::Queue(TrayCommands::Kind::ChangeNode, Sender);
}

void TCore::AliasCommand(QAction *Sender)
{
    TrayCommands::Queue(TrayCommands::Kind::AliasCommand, Sender);
}

void TCore::DomainCommand(QAction *Sender)
{
    TrayCommands::Queue(TrayCommands::Kind::DomainCommand, Sender);
}

void TCore::DomainOnCommand(QAction *Sender)
{
    TrayCommands::Queue(TrayCommands::Kind::DomainOnCommand, Sender);
}

void TCore::DomainOffCommand(QAction *Sender)
{
    TrayCommands::Queue(TrayCommands::Kind::DomainOffCommand, Sender);
}

void TCore::ModuleCommand(QAction *Sender)
{
    TrayCommands::Queue(TrayCommands::Kind::ModuleCommand, Sender);
}

void TCore::AddonCommand(QAction *Sender)
{
    TrayCommands::Queue(TrayCommands::Kind::AddonCommand, Sender);
}

void TCore::MenuCommand(QAction *Sender)
{
    TrayCommands::Queue(TrayCommands::Kind::MenuCommand, Sender);
}

void TCore::OffAllModules(QAction *Sender)
{
    TrayCommands::Queue(TrayCommands::Kind::OffAllModules, Sender);
}

void TCore::OnProjectModules(QAction *Sender)
{
    TrayCommands::Queue(TrayCommands::Kind::OnProjectModules, Sender);
}

// Never shows a hidden window, and does nothing once the program is stopping, when each pass hides
// the windows again.
void TCore::FrontCommand()
{
    if (RunState > 0 && isVisible() && !isActiveWindow()) {
        raise();
        activateWindow();
    }
}

// Restart and exit take the same path; only the value left in RunState tells them apart.
void TCore::RestartMenuItemClick()
{
    RequestEnd(RestartRequested);
}

void TCore::ExitMenuItemClick()
{
    RequestEnd(ExitRequested);
}

// One pass of the main loop. The timer is stopped first and started again at the end, so events
// handled during the work cannot start a second pass, and the interval counts from the end: a pass
// of 2 s is followed by the next 2.3 s after it began.
void TCore::GeneralTimerTimer()
{
    GeneralTimer->stop();
    // Taken before the work, so a wake that arrives during the pass counts for the next one.
    MainPass::TakeWakes();
    // Its destructor reports the end of the pass on every return below.
    struct Ended
    {
        ~Ended() { MainPass::Ended(); }
    } ended;
    if (fStartingUp && RunState < 1) {
        // Start-up handles events while it waits; shutdown runs only once it has returned.
        GeneralTimer->start(GeneralInterval);
        return;
    }
    if (RunState > 0) {
        RunGuarded("GeneralTimerTimer", RunningTick);
        GeneralTimer->start(GeneralInterval);
        return;
    }
    HideAllWindows();
    // When start-up never finished there are no stops to wait for, and shutdown follows in this
    // same pass.
    bool shutDown = !selfchecked;
    if (selfchecked) {
        // Repeated each interval until ready_to_exit is set. The flag is read even if the
        // scheduler failed in this pass.
        RunGuarded("GeneralTimerTimer", ProcessController::Scheduler);
        shutDown = ready_to_exit;
    }
    if (!shutDown) {
        GeneralTimer->start(GeneralInterval);
        return;
    }
    // Set only when Close has returned normally. After Close only this local is read, no member,
    // because shutdown closes the window. The timer stays stopped, so no further pass follows.
    bool closed = false;
    RunGuarded("Tarn.Starter.Close", [&] {
        Starter::Close();
        closed = true;
    });
    if (!closed) {
        // A shutdown that failed half-way must not leave the program running without a way out.
        QCoreApplication::quit();
    }
}

// The queued call moves the pass to the window's own thread and out of the caller's stack,
// whichever thread asked.
void TCore::WakePass()
{
    QMetaObject::invokeMethod(this, &TCore::RunWokenPass, Qt::QueuedConnection);
}

// An inactive timer means that a pass is under way, or that the loop is not switched on; the wake
// is then left to the next pass. A woken pass restarts the timer, so the following tick comes a
// full interval after it.
void TCore::RunWokenPass()
{
    // Only between two ticks of a running program: a pass that ran since the wake has taken it, and
    // the exit path keeps its own pace.
    if (MainPass::WakePending() && RunState > 0 && GeneralTimer->isActive()) {
        GeneralTimerTimer();
    }
}

void TCore::TaskTimerTimer()
{
    // Stopping before the work makes the timer one-shot, even if InitTasks fails or handles
    // events.
    TaskTimer->stop();
    RunGuarded("TaskTimerTimer", Tasks::InitTasks);
}

void TCore::UpdateTimerTimer()
{
    RunGuarded("UpdateTimerTimer", [this] { UpdateCheck->UpdateTimerTimer(*UpdateTimer); });
}

void TCore::EndSession()
{
    RunGuarded("EndSession", [this] {
        // A first SIGTERM finds the program running and asks for the exit; a second one, or a
        // logout during the stops, finds RunState already lowered and takes the other branch.
        if (RunState > 0) {
            RequestEnd(ExitRequested);
        } else {
            Stopper::HurryExit(); // asked again: the user will not wait for the stops any longer
        }
    });
}

void TCore::CommitDataRequest(QSessionManager &manager)
{
    EndSession();
    // Nothing to save: the session manager is told that the program needs no restart of its own.
    manager.setRestartHint(QSessionManager::RestartNever);
}

// Qt's show(), hide() and showNormal() all end here. The widgets are made before the base call, so
// the first display already has them, and only once, since ui stays set.
void TCore::setVisible(bool visible)
{
    if (visible && !ui) {
        ui = std::make_unique<Ui::TCore>();
        ui->setupUi(this);
        connect(ui->Button1, &QPushButton::clicked, this, &TCore::Button1Click);
    }
    QWidget::setVisible(visible);
}

// Connected only after ui has been made, so ui is not null here.
void TCore::Button1Click()
{
    RunGuarded("Button1Click", [this] {
        if (App) {
            ui->Memo1->setPlainText(App->Dump(false, {}, false));
        }
    });
}

} // namespace Tarn
