#pragma once

// The main window TCore and the globals that belong with it. The window is never shown in normal
// operation: it owns the timers of the main loop and the tray menus, carries the tray handlers and is
// the tray that the layers below reach through Tray::TTray.

#include "glyphs/iconfonts.h"
#include "platform/filelock.h"
#include "runtime/tray.h"

#include <QWidget>
#include <cstdint>
#include <memory>

class QAction;
class QMenu;
class QSessionManager;
class QSystemTrayIcon;
class QTimer;

namespace Ui {
class TCore;
} // namespace Ui

namespace Tarn {

namespace Platform {
class TerminationSignals;
} // namespace Platform

class TUpdateCheck;

class TCore : public QWidget, public Tray::TTray
{
    Q_OBJECT

public:
    explicit TCore(QWidget *parent = nullptr);
    ~TCore() override;

    // The main loop: every 300 ms, never overlapping; start-up switches it on.
    QTimer *const GeneralTimer;
    // One shot, tasks_timeout seconds after start-up: registers the scheduled tasks.
    QTimer *const TaskTimer;
    // Every 4 h: the update check.
    QTimer *const UpdateTimer;
    TUpdateCheck *const UpdateCheck;

    QSystemTrayIcon *const TrayIcon;
    // The two tray menus that the menu builder fills in turn, and the one shown while the program stops.
    QMenu *const CVNMenu;
    QMenu *const CVNSecMenu;
    QMenu *const EmptyMenu;
    // Under a D-Bus tray (StatusNotifier) the shell draws the menu that the icon exports, and Qt's D-Bus
    // tray does not survive the icon being given another menu object: there the icon holds this menu
    // from start to end, and it shows the entries of the offered popup. Without one (XEmbed) the icon
    // is given the offered popup itself and this menu stays unused.
    QMenu *const ExportedMenu;

    // Runs start-up (Tarn::Starter::Init); ticks that come meanwhile never run shutdown.
    void Startup();

    // Empties the tray menu: from an exit or restart request on it offers nothing.
    void ClearMenu() override;

    // The tray icon and its menus as the layers below use them.
    QMenu *FirstMenu() override;
    QMenu *SecondMenu() override;
    QMenu *OfferedMenu() override;
    void Offer(QMenu *menu) override;
    void RebuildMenu() override;
    void SwitchPopup() override;
    void ShowEmptyMenu() override;
    bool Animating() override;
    void StopAnimation() override;
    void SetImageIndex(int index) override;
    void UseList(Tray::IconList list) override;
    void Click(Tray::Handler handler, QAction *item) override;

    // Tray command handlers: each queues the command text built from the clicked item.
    void ChangePHP(QAction *Sender);
    void ChangeWebServ(QAction *Sender);
    void ChangeProfile(QAction *Sender);
    void ChangeNode(QAction *Sender);
    void AliasCommand(QAction *Sender);
    void DomainCommand(QAction *Sender);
    void DomainOnCommand(QAction *Sender);
    void DomainOffCommand(QAction *Sender);
    void ModuleCommand(QAction *Sender);
    void AddonCommand(QAction *Sender);
    void MenuCommand(QAction *Sender);
    void OffAllModules(QAction *Sender);
    void OnProjectModules(QAction *Sender);

    // Tray click: brings the main window forward when it is shown.
    void FrontCommand();
    void RestartMenuItemClick();
    void ExitMenuItemClick();

    void GeneralTimerTimer();
    // A pass now instead of at the next tick, asked for from any thread by the first of the wakes that
    // the next pass takes (MainPass::Wake).
    void WakePass();
    void TaskTimerTimer();
    void UpdateTimerTimer();

    // The session ends or the program was told to end (SIGTERM, SIGHUP, SIGINT): the exit path.
    void EndSession();

    // The debug view's widgets are made when the window is first shown, which a normal run never does:
    // a text view alone costs some megabytes of code and data.
    void setVisible(bool visible) override;

private:
    // Every request to end the program: the run state, then an empty tray menu.
    void RequestEnd(std::int64_t state);
    void Button1Click();
    void CommitDataRequest(QSessionManager &manager);
    void RunWokenPass();

    std::unique_ptr<Ui::TCore> ui;
    Platform::TerminationSignals *fSignals;
    QMenu *fOffered = nullptr;
    bool fExported = false;
    bool fStartingUp = false;
};

// The main window, created first by the program entry.
extern TCore *Core;

// The single-instance mutex once start-up holds it; -1 (all bits set) until then. It stays held until
// the process ends.
extern int MutexHandle;
// The lock file temp/Corvane.lock, held from start-up to shutdown.
extern std::unique_ptr<Platform::TFileLock> lockfs;
// The three icon fonts that the first glyph drawn registers and shutdown removes (Font1, Font2, Font3).
extern Glyphs::IconFontHandles IconFonts;

} // namespace Tarn
