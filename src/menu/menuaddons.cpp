/*
 * Fills the addons section of a menu: one entry per addon record, with the menu items that apply
 * to that addon in its submenu. ShowsFor picks the items, AddItemCommand hangs them on the entry,
 * and the entry then goes under the section header or under its category's group. PlaceSection
 * gets the header last, once the loop has filled it.
 */
#include "core/assocarrays.h"
#include "core/globals.h"
#include "menu/menuitems.h"
#include "menu/traymenu.h"
#include "runtime/lang.h"

#include <QAction>

namespace Tarn::Menu {

namespace {

constexpr SectionKeys AddonKeys{"show_addons", "show_addons_in_submenu", "show_hr_after_addons",
                                "show_addons_in_groups"};

// The state time an addon keeps until it was brought up without a defect.
constexpr qint64 NotUpStateTime = 946674001000;

// An empty obj lets the item apply whatever the addon's name is; otherwise obj must equal the name
// exactly, letter case included.
bool ShowsFor(TAssoc &item, const QString &name, const QString &category)
{
    const QString obj = item["obj"].Val().ToString();
    return (obj.isEmpty() || obj == name) && CategoryConditionHolds(item, category) &&
           CommandConditionsHold(item, name);
}

} // namespace

void AddAddons(TBuild &build)
{
    TAssoc *records = SectionRecords("addons");
    if (records == nullptr) {
        return;
    }
    TAssoc &addons = *records;
    TAssoc &acats = (*App)["acats"];
    TAssoc *items = MenuItems("addons");
    QAction *header = build.Entry(Lang("addons"), QStringLiteral("box"));
    build.inserted = false;
    for (const Variant &key : addons.AscKeys()) {
        const QString name = key.ToString();
        TAssoc &addon = addons[key];
        if (addon["state_time"].Val().ToInt64() == NotUpStateTime) {
            build.broken = true;
            continue;
        }
        QAction *entry = build.Entry(name, QStringLiteral("puzzle-piece"));
        const QString category = addon["category"].Val().ToString();
        // IsSet comes first, so a category that acats does not hold is not counted and its addon
        // stays ungrouped.
        const bool grouped =
            acats.IsSet(category) && GroupThreshold(acats[category].Count(), AddonKeys.groups);
        if (items != nullptr) {
            for (const Variant &itemKey : items->AscKeys()) {
                TAssoc &item = (*items)[itemKey];
                if (!ShowsFor(item, name, category)) {
                    continue;
                }
                // The group is asked for only after an item matched, so an addon without items
                // causes no empty group.
                if (grouped) {
                    Group(build, header, category, QStringLiteral("folder"));
                }
                build.inserted = true;
                AddItemCommand(build, entry, item, Tray::Handler::AddonCommand);
            }
        }
        // No item applied: the entry is dropped before it is appended below the header.
        if (Children(entry).isEmpty()) {
            delete entry;
            continue;
        }
        if (grouped) {
            AppendChild(Find(header, build.Format(category)), entry);
        } else {
            AppendChild(header, entry);
        }
    }
    PlaceSection(build, header, AddonKeys, false);
}

} // namespace Tarn::Menu
