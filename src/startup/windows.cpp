/*
 * Creates the auxiliary windows, stores them in their global pointers, makes them hide on a close
 * request and ties their deletion to the end of the application.
 */
#include "startup/windows.h"

#include "startup/closeguard.h"
#include "startup/general.h"
#include "windows/converterform.h"
#include "windows/logform.h"
#include "windows/settingsform.h"
#include "windows/updateform.h"

#include <QCoreApplication>

namespace Tarn {

namespace {

template <typename Window> Window *Create(void (Window::*closeQuery)() = nullptr)
{
    auto *window = new Window;
    std::function<void()> query;
    if (closeQuery != nullptr) {
        // Without a closeQuery the function stays empty; only UpdateForm passes one.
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
    // aboutToQuit comes while the application object still exists, which widgets need even while
    // they are being destroyed.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, DeleteAuxiliaryWindows);
}

} // namespace Tarn
