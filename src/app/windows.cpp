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

namespace Tarn {

namespace {

template <typename Window> Window *Create(void (Window::*closeQuery)() = nullptr)
{
    auto *window = new Window;
    std::function<void()> query;
    if (closeQuery != nullptr) {
        query = [window, closeQuery] { (window->*closeQuery)(); };
    }
    HideInsteadOfClose(window, query);
    return window;
}

void DeleteAuxiliaryWindows()
{
    delete UpdateForm;
    delete ConverterForm;
    delete LogForm;
    delete SettingsForm;
}

} // namespace

void CreateAuxiliaryWindows()
{
    SettingsForm = Create<TSettingsForm>();
    SettingsForm->RestartRequest = [] { Core->RestartMenuItemClick(); };
    LogForm = Create<TLogForm>();
    ConverterForm = Create<TConverterForm>();
    UpdateForm = Create<TUpdateForm>(&TUpdateForm::FormCloseQuery);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, DeleteAuxiliaryWindows);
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
        const bool closing = can_exit;
        if (closing) {
            window->setAttribute(Qt::WA_DeleteOnClose);
        } else {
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
    window->installEventFilter(new CloseGuard(window, std::move(closeQuery)));
}

} // namespace Tarn

namespace Tarn::Starter {

namespace {

constexpr int TreeMenuItems = 4;

void AddTreeMenuItems(TAssoc &lang)
{
    const QString caption = lang["logs_open_in_block"].Val().ToString();
    for (int n = 1; n <= TreeMenuItems; ++n) {
        QAction *item = LogForm->TreeMenu->addAction(caption + u' ' + QString::number(n));
        item->setStatusTip(QStringLiteral("arrow-up-right-from-square"));
        item->setData(n);
    }
    // Drawn like the tray menu, or natively when the settings ask for it.
    Menu::ApplyDrawing(LogForm->TreeMenu, Menu::OwnerDrawing());
}

} // namespace

void LoadSettingsHelp()
{
    if (SettingsForm != nullptr) {
        SettingsForm->LoadHelpPanes(root_dir, (*App)["settings"]["general"]["lang"].Val().ToString());
    }
}

void FillWindowTexts()
{
    TAssoc &lang = (*App)["lang"];
    if (SettingsForm != nullptr) {
        SettingsForm->SetStartupTexts(lang, root_dir);
    }
    if (LogForm != nullptr) {
        LogForm->SetStartupTexts(lang);
        AddTreeMenuItems(lang);
    }
    if (ConverterForm != nullptr) {
        ConverterForm->SetStartupTexts(lang);
    }
}

} // namespace Tarn::Starter
