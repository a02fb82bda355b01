#include "api/menuitemcommands.h"

#include "api/consolecommands.h"
#include "api/procstart.h"
#include "catalogue/placeholders.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/valuesyntax.h"
#include "platform/cmdline.h"
#include "platform/handover.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QThreadPool>
#include <optional>

namespace Tarn::API {

namespace {

// Items lie at most this many levels below ".root" (categories, sub-categories, items).
constexpr int RootLevels = 3;

void NoStart(TAssoc &entry)
{
    entry["done"].SetVal(true);
    entry["delete"].SetVal(true);
}

// The number a tag piece writes in decimal; none for anything else.
std::optional<qint64> TagOf(const QString &piece)
{
    static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,18}$"));
    if (!decimal.match(piece).hasMatch()) {
        return std::nullopt;
    }
    return piece.toLongLong();
}

bool Carries(TAssoc &node, qint64 tag)
{
    return node.IsSet("tag") && node["tag"].Val().ToInt64() == tag;
}

bool HasChildren(TAssoc &node)
{
    return node.Count() > 0;
}

TAssoc *MenuLevel(const char *key)
{
    if (!App->IsSet("menu") || !(*App)["menu"].IsSet(key) || !HasChildren((*App)["menu"][key])) {
        return nullptr;
    }
    return &(*App)["menu"][key];
}

// The first item of level (natural key order) that carries tag; entries without a tag are skipped.
TAssoc *ItemIn(TAssoc &level, qint64 tag)
{
    for (const Variant &key : level.AscKeys()) {
        if (Carries(level[key], tag)) {
            return &level[key];
        }
    }
    return nullptr;
}

// Depth first through the category nodes (those without a tag), levels deep at most.
TAssoc *RootItem(TAssoc &level, qint64 tag, int levels)
{
    for (const Variant &key : level.AscKeys()) {
        TAssoc &child = level[key];
        if (child.IsSet("tag")) {
            if (Carries(child, tag)) {
                return &child;
            }
        } else if (levels > 1 && HasChildren(child)) {
            if (TAssoc *found = RootItem(child, tag, levels - 1)) {
                return found;
            }
        }
    }
    return nullptr;
}

// The item's command line with the placeholders of context in each argument on its own.
QString ExpandedCommand(const QString &command, const QString &context, const QString &alias)
{
    QStringList argv = Platform::SplitCommandLine(command);
    bool empty = true;
    for (QString &argument : argv) {
        argument = Env::Cfg(context, QStringLiteral("/"), argument, true, false, QString(), QString(), alias);
        empty = empty && argument.isEmpty();
    }
    return empty ? QString() : Platform::JoinCommandLine(argv);
}

void RunItem(std::int64_t id, TAssoc &entry, TAssoc &item, const QString &context,
             const QString &alias = QString())
{
    const QString folder =
        Env::Cfg(context, QStringLiteral("/"), item["work_directory"].Val().ToString(), true, true);
    const QString command = ExpandedCommand(item["command"].Val().ToString(), context, alias);
    if (command.isEmpty() || !QFileInfo(folder).isDir()) {
        return NoStart(entry);
    }
    // A process has no console of its own on Linux: an item that is not hidden runs in a terminal.
    const QString line = item["hide"].Val().ToBool() ? command : InTerminal(command);
    QThreadPool::globalInstance()->start(Platform::HandedOver(ProcStart(
        id, {.Cmd = line, .Folder = folder, .Env = (*App)["environment_init_proc"].Val().ToString()})));
    entry["done"].SetVal(true);
}

// A domain's item; a domain that is off or defected starts nothing.
void RunDomainItem(std::int64_t id, TAssoc &entry, const QStringList &pieces, const QString &alias)
{
    const QString key = DomainKeyByTag(pieces.at(2));
    const std::optional<qint64> itemTag = TagOf(pieces.at(3));
    if (key.isEmpty() || !itemTag) {
        return NoStart(entry);
    }
    TAssoc &domain = (*App)["domains"][key];
    if (Utils::IsTrueValue(domain["defected"].Val()) ||
        !Utils::IsTrueValue(domain["project_enabled"].Val())) {
        return NoStart(entry);
    }
    TAssoc *level = MenuLevel("projects");
    TAssoc *item = level ? ItemIn(*level, *itemTag) : nullptr;
    if (item == nullptr) {
        return NoStart(entry);
    }
    RunItem(id, entry, *item, key, alias);
}

// An addon's or module's item, found below App['menu'][node] for the record named by the second piece.
void RunObjectItem(std::int64_t id, TAssoc &entry, const QStringList &pieces, const char *node,
                   bool checkState)
{
    const QString name = pieces.at(1);
    const std::optional<qint64> itemTag = TagOf(pieces.at(2));
    TAssoc &records = (*App)[node];
    if (!itemTag || !records.IsSet(name)) {
        return NoStart(entry);
    }
    TAssoc &record = records[name];
    if (checkState && (record["defected"].Val().ToBool() || !record["enabled"].Val().ToBool())) {
        return NoStart(entry);
    }
    TAssoc *level = MenuLevel(node);
    TAssoc *item = level ? ItemIn(*level, *itemTag) : nullptr;
    if (item == nullptr) {
        return NoStart(entry);
    }
    RunItem(id, entry, *item, name);
}

} // namespace

QString DomainKeyByTag(const QString &piece)
{
    const std::optional<qint64> tag = TagOf(piece);
    TAssoc &domains = (*App)["domains"];
    if (tag) {
        for (const Variant &key : domains.AscKeys()) {
            if (Carries(domains[key], *tag)) {
                return key.ToString();
            }
        }
    }
    return {};
}

void MenuCommand(std::int64_t id, TAssoc &entry, const QStringList &pieces)
{
    const std::optional<qint64> tag = TagOf(pieces.at(1));
    TAssoc *root = MenuLevel(".root");
    TAssoc *item = root && tag ? RootItem(*root, *tag, RootLevels) : nullptr;
    if (item == nullptr) {
        return NoStart(entry);
    }
    RunItem(id, entry, *item, QString());
}

void DomainCommand(std::int64_t id, TAssoc &entry, const QStringList &pieces)
{
    RunDomainItem(id, entry, pieces, QString());
}

void AliasCommand(std::int64_t id, TAssoc &entry, const QStringList &pieces)
{
    RunDomainItem(id, entry, pieces, pieces.at(1));
}

void AddonCommand(std::int64_t id, TAssoc &entry, const QStringList &pieces)
{
    RunObjectItem(id, entry, pieces, "addons", true);
}

void ModuleCommand(std::int64_t id, TAssoc &entry, const QStringList &pieces)
{
    // A module's items run in every state of the module.
    RunObjectItem(id, entry, pieces, "modules", false);
}

} // namespace Tarn::API
