/*
 * Puts the loaded language texts and help into the windows that exist. Each form pointer is
 * tested, so a window that was not created is passed over.
 */
#include "startup/startup_windowtexts.h"

#include "core/assocarrays.h"
#include "core/globals.h"
#include "menu/menustyle.h"
#include "windows/converterform.h"
#include "windows/logform.h"
#include "windows/settingsform.h"

#include <QAction>
#include <QMenu>

namespace Tarn::Starter {

namespace {

constexpr int TreeMenuItems = 4;

void AddTreeMenuItems(TAssoc &lang)
{
    const QString caption = lang["logs_open_in_block"].Val().ToString();
    // Numbered from 1, so item 2 shows the caption followed by "2" and carries 2 as its data. The
    // items are appended, so a second call would add four more.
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
    // Depends on general.lang holding the real language.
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
    // The test also covers AddTreeMenuItems, which uses LogForm without checking it.
    if (LogForm != nullptr) {
        LogForm->SetStartupTexts(lang);
        AddTreeMenuItems(lang);
    }
    if (ConverterForm != nullptr) {
        ConverterForm->SetStartupTexts(lang);
    }
}

} // namespace Tarn::Starter
