/*
 * Creates the auxiliary windows and brings them and the start-up texts together in whichever order
 * they arrive. A start-up step first records its value in Given() and then applies it to a window
 * that exists; the accessors create a missing window and replay what has been recorded by then.
 * Windows are made through Create, which attaches the close filter and arranges their deletion
 * when the application quits.
 */
#include "app/windows.h"

#include "app/mainwindow.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "menu/menudraw.h"
#include "windows/converterform.h"
#include "windows/logform.h"
#include "windows/settingsform.h"
#include "windows/updateform.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QWidget>
#include <optional>

namespace Tarn {

namespace {

constexpr int TreeMenuItems = 4;

// What start-up has given the windows so far, for those made later.
struct TStartupTexts
{
    // An empty optional means that start-up has not come to this step yet, which differs from an
    // empty language or a grouping of false. ownerDrawing counts only once filled is true.
    std::optional<QString> helpLanguage;
    bool filled = false;
    bool ownerDrawing = true;
    std::optional<bool> logGrouping;
};

TStartupTexts &Given()
{
    static TStartupTexts given;
    return given;
}

void DeleteAuxiliaryWindows()
{
    delete UpdateForm;
    delete ConverterForm;
    delete LogForm;
    delete SettingsForm;
}

template <typename Window> Window *Create(void (Window::*closeQuery)() = nullptr)
{
    static const bool cleanup =
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, DeleteAuxiliaryWindows);
    Q_UNUSED(cleanup);
    auto *window = new Window;
    std::function<void()> query;
    // Without a member function the query stays empty and the filter skips it. The captured window
    // pointer stays good because the filter holding the query is a child of that window.
    if (closeQuery != nullptr) {
        query = [window, closeQuery] { (window->*closeQuery)(); };
    }
    HideInsteadOfClose(window, query);
    return window;
}

void FillSettingsTexts()
{
    SettingsForm->SetStartupTexts((*App)["lang"], root_dir);
}

void FillLogTexts()
{
    TAssoc &lang = (*App)["lang"];
    LogForm->SetStartupTexts(lang);
    const QString caption = lang["logs_open_in_block"].Val().ToString();
    // Each call appends four more items, so this may run only once for a log window. An item
    // carries its number both in its text and as its data.
    for (int n = 1; n <= TreeMenuItems; ++n) {
        QAction *item = LogForm->TreeMenu->addAction(caption + u' ' + QString::number(n));
        item->setStatusTip(QStringLiteral("arrow-up-right-from-square"));
        item->setData(n);
    }
    // Drawn like the tray menu, or natively when the settings asked for it.
    Menu::ApplyDrawing(LogForm->TreeMenu, Given().ownerDrawing);
}

void FillConverterTexts()
{
    ConverterForm->SetStartupTexts((*App)["lang"]);
}

} // namespace

void CreateUpdateWindow()
{
    UpdateForm = Create<TUpdateForm>(&TUpdateForm::FormCloseQuery);
}

TSettingsForm *SettingsWindow()
{
    if (SettingsForm == nullptr) {
        SettingsForm = Create<TSettingsForm>();
        // Core is looked up when the request is made, not when the window is created.
        SettingsForm->RestartRequest = [] { Core->RestartMenuItemClick(); };
        if (Given().helpLanguage) {
            SettingsForm->LoadHelpPanes(root_dir, *Given().helpLanguage);
        }
        if (Given().filled) {
            FillSettingsTexts();
        }
    }
    return SettingsForm;
}

TLogForm *LogWindow()
{
    if (LogForm == nullptr) {
        LogForm = Create<TLogForm>();
        if (Given().filled) {
            FillLogTexts();
        }
        // This tests whether a value was given, not the value itself, so a recorded false is
        // applied too.
        if (Given().logGrouping) {
            LogForm->group = *Given().logGrouping;
        }
    }
    return LogForm;
}

TConverterForm *ConverterWindow()
{
    if (ConverterForm == nullptr) {
        ConverterForm = Create<TConverterForm>();
        if (Given().filled) {
            FillConverterTexts();
        }
    }
    return ConverterForm;
}

namespace {

class CloseGuard : public QObject
{
public:
    CloseGuard(QWidget *window, std::function<void()> closeQuery)
        : QObject(window), fCloseQuery(std::move(closeQuery))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Close) {
            return false;
        }
        auto *window = static_cast<QWidget *>(watched);
        // Read once, so that the chosen branch and the returned value agree even if the close
        // query changes can_exit.
        const bool closing = can_exit;
        if (closing) {
            // Set only now, because the window must survive the earlier requests that merely hide
            // it. The deletion is deferred by Qt, so the close query below still finds the window
            // alive.
            window->setAttribute(Qt::WA_DeleteOnClose);
        } else {
            // A close event starts out accepted, and the filter keeps it from the window's own
            // handler by returning true. Without ignore() Qt would take the request as granted.
            event->ignore();
            window->hide();
        }
        if (fCloseQuery) {
            fCloseQuery();
        }
        return !closing;
    }

private:
    std::function<void()> fCloseQuery;
};

} // namespace

void HideInsteadOfClose(QWidget *window, std::function<void()> closeQuery)
{
    // Installing a filter does not transfer ownership; the guard is freed as the window's child.
    window->installEventFilter(new CloseGuard(window, std::move(closeQuery)));
}

} // namespace Tarn

namespace Tarn::Starter {

void LoadSettingsHelp()
{
    Given().helpLanguage = (*App)["settings"]["general"]["lang"].Val().ToString();
    if (SettingsForm != nullptr) {
        SettingsForm->LoadHelpPanes(root_dir, *Given().helpLanguage);
    }
}

void FillWindowTexts()
{
    // Both values must be recorded before the windows are filled, since FillLogTexts reads
    // ownerDrawing from Given().
    Given().filled = true;
    Given().ownerDrawing = Menu::OwnerDrawing();
    if (SettingsForm != nullptr) {
        FillSettingsTexts();
    }
    if (LogForm != nullptr) {
        FillLogTexts();
    }
    if (ConverterForm != nullptr) {
        FillConverterTexts();
    }
}

void SetLogGrouping(bool group)
{
    Given().logGrouping = group;
    if (LogForm != nullptr) {
        LogForm->group = group;
    }
}

} // namespace Tarn::Starter
