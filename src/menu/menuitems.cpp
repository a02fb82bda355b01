/*
 * Keeps the menu tree in plain QAction and QMenu objects and stores an entry's extra data on its
 * action: the hint as status tip, the tag as data, the unaltered caption as a dynamic property.
 * Submenus come into being when the first child is appended, or when the menu around them opens if
 * SubmenuWhenShown put them off. Lookup and sorting use the stored caption, not the text that Qt
 * shows.
 */
#include "menu/menuitems.h"

#include "core/sort.h"
#include "menu/menudraw.h"

#include <QAction>
#include <QMenu>
#include <algorithm>

namespace Tarn::Menu {

namespace {

// Needed beside the text because SetCaption expands tabs and doubles "&" there, which could not be
// undone reliably.
constexpr char CaptionProperty[] = "trayCaption";
constexpr int TabWidth = 8;

bool IsGroup(const QAction *item)
{
    return Hint(item).compare(QLatin1String(GroupHint), Qt::CaseInsensitive) == 0;
}

// What an entry does with its submenu once it has one; a child of the entry, so that it goes with it.
class TWaitingSubmenu : public QObject
{
public:
    TWaitingSubmenu(QAction *item, std::function<void(QMenu *)> made) : QObject(item), fMade(std::move(made))
    {
    }
    std::function<void(QMenu *)> fMade;
};

// Uses dynamic_cast because the class has no Q_OBJECT, which qobject_cast needs to tell it from
// other children.
TWaitingSubmenu *WaitingSubmenu(const QAction *item)
{
    for (QObject *child : item->children()) {
        if (auto *waiting = dynamic_cast<TWaitingSubmenu *>(child)) {
            return waiting;
        }
    }
    return nullptr;
}

// Null when the action was created without a menu as its parent.
QMenu *Owner(const QAction *item)
{
    return qobject_cast<QMenu *>(item->parent());
}

QAction *NewSeparator(QMenu *owner)
{
    QAction *separator = CreateMenuItem(owner);
    separator->setSeparator(true);
    return separator;
}

} // namespace

// Pads but does not cut: "ab" to width 5 gets three spaces, while a longer text stays whole.
QString Padded(const QString &text, int minWidth)
{
    return text.leftJustified(minWidth, u' ');
}

QString Hint(const QAction *item)
{
    return item->statusTip();
}

void SetHint(QAction *item, const QString &hint)
{
    item->setStatusTip(hint);
}

// 0 for an entry without a tag, the same as for a tag of 0.
qint64 Tag(const QAction *item)
{
    return item->data().toLongLong();
}

void SetTag(QAction *item, qint64 tag)
{
    item->setData(tag);
}

QString Caption(const QAction *item)
{
    if (item->isSeparator()) {
        return QStringLiteral("-");
    }
    const QVariant caption = item->property(CaptionProperty);
    return caption.isValid() ? caption.toString() : item->text();
}

// "R&D" is stored as it is and shown through the text "R&&D", since a single "&" would mark a
// shortcut letter.
void SetCaption(QAction *item, const QString &caption)
{
    item->setProperty(CaptionProperty, caption);
    item->setText(ShownCaption(caption).replace(u'&', QStringLiteral("&&")));
}

// A tab fills up to the next multiple of 8 and takes at least one space: "ab", tab, "c" puts six
// spaces before the "c", and a tab after eight characters adds eight.
QString ShownCaption(const QString &caption)
{
    QString shown;
    for (const QChar c : caption) {
        if (c == u'\t') {
            shown += QString(TabWidth - shown.size() % TabWidth, u' ');
        } else {
            shown += c;
        }
    }
    return shown;
}

// Each call adds a connection, so binding an item twice would run two commands per click.
void Bind(QAction *item, Tray::Handler handler)
{
    QObject::connect(item, &QAction::triggered, item, [item, handler] {
        // A choice shows what is chosen, not what was clicked: Qt has just flipped it, and the menu built
        // after the command shows the outcome.
        if (item->isCheckable()) {
            item->setChecked(!item->isChecked());
        }
        if (Tray::TTray *tray = Tray::Registered()) {
            tray->Click(handler, item);
        }
    });
}

QAction *CreateMenuItem(QMenu *owner)
{
    return new QAction(owner);
}

void BuildA(bool hr, QMenu *popMenu)
{
    if (hr) {
        popMenu->addAction(NewSeparator(popMenu));
    }
}

void BuildB(bool hr, QAction *item)
{
    if (hr) {
        AppendChild(item, NewSeparator(Owner(item)));
    }
}

// The submenu takes its owner's drawing at this moment; a later change of the owner is not passed
// down. The owner is made its parent because setMenu does not take ownership.
QMenu *Submenu(QAction *item)
{
    QMenu *submenu = item->menu();
    if (submenu == nullptr) {
        QMenu *owner = Owner(item);
        submenu = new QMenu(owner);
        // Qt would otherwise hide leading, trailing and doubled separators.
        submenu->setSeparatorsCollapsible(false);
        ApplyDrawing(submenu, owner != nullptr && HasOwnerDrawing(owner));
        item->setMenu(submenu);
        QObject::connect(submenu, &QMenu::aboutToShow, submenu, [submenu] { MakeWaitingSubmenus(submenu); });
    }
    return submenu;
}

// The callback runs when the menu that holds the item opens, not the submenu itself, as the entry
// must have its submenu by then to be shown with one. Submenu connects this for the menus it
// creates; for others MakeWaitingSubmenus has to be called.
void SubmenuWhenShown(QAction *item, std::function<void(QMenu *)> made)
{
    new TWaitingSubmenu(item, std::move(made));
}

void MakeWaitingSubmenus(QMenu *menu)
{
    for (QAction *entry : menu->actions()) {
        if (TWaitingSubmenu *waiting = WaitingSubmenu(entry)) {
            // Moved out and deleted before the call, so the callback runs once even if it leads
            // back here.
            const std::function<void(QMenu *)> made = std::move(waiting->fMade);
            delete waiting;
            made(Submenu(entry));
        }
    }
}

// The child is shown in the submenu but keeps the parent it was created with.
void AppendChild(QAction *item, QAction *child)
{
    Submenu(item)->addAction(child);
}

QList<QAction *> Children(const QAction *item)
{
    const QMenu *submenu = item->menu();
    return submenu == nullptr ? QList<QAction *>() : submenu->actions();
}

// Looks at direct children only and returns the first match: "&Tools" finds "tools".
QAction *Find(const QAction *item, const QString &text)
{
    const QString wanted = QString(text).remove(u'&');
    for (QAction *child : Children(item)) {
        if (Caption(child).remove(u'&').compare(wanted, Qt::CaseInsensitive) == 0) {
            return child;
        }
    }
    return nullptr;
}

// Sorts the submenus that exist now; one still waiting to be made is passed over.
void SortMenuItems(QAction *item, bool Recursive)
{
    QMenu *submenu = item->menu();
    if (submenu == nullptr || submenu->actions().isEmpty()) {
        return;
    }
    // Each item's rank is read once; items already in order stay where they are, since taking every
    // item out of a menu and adding it again costs the square of the menu's size.
    struct TRanked
    {
        bool group;
        QString caption;
        QAction *action;
    };
    std::vector<TRanked> ranked;
    for (QAction *child : submenu->actions()) {
        ranked.push_back({IsGroup(child), Caption(child), child});
    }
    const auto less = [](const TRanked &a, const TRanked &b) {
        // Entries that are not groups come first, and captions decide within each kind.
        return a.group != b.group ? b.group : NaturalLess(a.caption, b.caption);
    };
    const bool inOrder = std::is_sorted(ranked.begin(), ranked.end(), less);
    if (!inOrder) {
        std::stable_sort(ranked.begin(), ranked.end(), less);
    }
    const bool grouped =
        std::any_of(ranked.begin(), ranked.end(), [](const TRanked &entry) { return entry.group; });
    // Groups get their separator in front, so a level with groups is laid out again.
    if (!inOrder || grouped) {
        for (const TRanked &entry : ranked) {
            // Only takes the action out of the menu; it stays alive and is added again below.
            submenu->removeAction(entry.action);
        }
        bool separated = false;
        for (const TRanked &entry : ranked) {
            if (!separated && entry.group) {
                // Works because the menu is being refilled in order: the separator is appended
                // just before the first group. A level of groups alone therefore begins with a
                // separator.
                BuildB(true, item);
                separated = true;
            }
            submenu->addAction(entry.action);
        }
    }
    if (Recursive) {
        for (QAction *child : submenu->actions()) {
            SortMenuItems(child, true);
        }
    }
}

} // namespace Tarn::Menu
