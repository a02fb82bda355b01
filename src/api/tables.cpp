#include "api/tables.h"

#include "api/consolereply.h"
#include "api/statusreport.h"
#include "core/assocarrays.h"
#include "core/filepool.h"
#include "core/globals.h"
#include "core/strutilsex.h"
#include "platform/process.h"
#include "runtime/lang.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

namespace Tarn::API {

using namespace Console;

namespace {

// The architecture as an 8-wide cell: yellow for a 32-bit "x86" build, plain otherwise.
QString ArchitectureCell(const QString &architecture)
{
    return architecture.toLower() == QLatin1String("x86") ? Cell(Colour::Yellow, architecture, 8)
                                                          : Left(architecture, 8);
}

// The titles in upper case, by the rules of the user's locale.
QString UpperHeading()
{
    const QLocale locale;
    QStringList titles;
    for (const auto &[key, width] :
         {std::pair{"task", 44}, std::pair{"task_table_last", 20}, std::pair{"task_table_next", 19},
          std::pair{"modules_status", 11}, std::pair{"task_table_limit", 13}}) {
        titles << Left(locale.toUpper(Lang(key)), width);
    }
    return Columns(titles);
}

QString TaskStateCell(TAssoc &task)
{
    const bool enabled = task["enabled"].Val().ToBool();
    if (task["defected"].Val().ToBool()) {
        return Cell(Colour::Red, Lang("status_error"), 11);
    }
    if (task["handle"].Val().ToUInt64() != Platform::NoProcess) {
        return Cell(Colour::Green, Lang("task_table_running"), 11);
    }
    if (enabled && !task["stopped"].Val().ToBool()) {
        return Cell(Colour::Green, Lang("task_table_enabled"), 11);
    }
    if (enabled) {
        return Cell(Colour::Grey, Lang("task_table_stop_by_limit"), 11);
    }
    return Cell(Colour::Grey, Lang("task_table_disabled"), 11);
}

QString TaskRow(TAssoc &task, bool last)
{
    const QString lastTime = task["last_time"].Val().ToString();
    const QString lastCell =
        lastTime.isEmpty() ? Cell(Colour::Grey, Lang("task_table_init"), 20) : Left(lastTime, 20);
    const qint64 maxRuns = task["max_runs"].Val().ToInt64();
    const QString limitCell = maxRuns == 0 ? BlankCell(13) : Left(QString::number(maxRuns), 13);
    return CrLf + TreeGlyph(last) +
           Columns({Left(task["name"].Val().ToString(), 40), lastCell,
                    Left(task["next_time"].Val().ToString(), 19), TaskStateCell(task), limitCell});
}

// App['tcats'] anew: one child per project with the number of its tasks.
void CountGroups(TAssoc &tasks, TAssoc &groups)
{
    groups.Clear();
    for (const Variant &key : tasks.AscKeys()) {
        const Variant project = tasks[key]["project"].Val();
        if (groups.IsSet(project)) {
            groups[project].SetVal(groups[project].Val().ToInt64() + 1);
        } else {
            groups.Add(project, qint64(1));
        }
    }
}

} // namespace

void TaskTable(std::int64_t, TAssoc &entry, const QStringList &)
{
    TAssoc &tasks = (*App)["tasks"];
    TAssoc &groups = (*App)["tcats"];
    CountGroups(tasks, groups);
    const AssocArrays::TAssocKeys taskKeys = tasks.AscKeys();
    QString section = UpperHeading() + RuleLine();
    for (const Variant &project : groups.AscKeys()) {
        const qint64 size = groups[project].Val().ToInt64();
        const QString name = project.ToString();
        section += CrLf + Cell(Colour::Cyan, name, 44);
        qint64 row = 0;
        for (const Variant &key : taskKeys) {
            TAssoc &task = tasks[key];
            if (task["project"].Val().ToString() == name) {
                section += TaskRow(task, ++row == size);
            }
        }
    }
    entry["result"].SetVal(entry["result"].Val().ToString() + section);
}

namespace {

QString WithoutPrefix(const QString &text, const QString &prefix)
{
    return StrUtilsEx::Replace(text, prefix, QString(), StrUtilsEx::rfReplaceAll | StrUtilsEx::rfIgnoreCase);
}

// An engine module in the colour of its state; blank when the domain names none that is installed.
QString EngineCell(const TAssoc &modules, const QString &engine, const QString &shown, int width)
{
    const TAssoc *module = engine.isEmpty() ? nullptr : modules.Child(engine);
    if (module == nullptr) {
        return BlankCell(width);
    }
    const Colour colour = !ChildValue(*module, "enabled").ToBool()   ? Colour::Grey
                          : ChildValue(*module, "defected").ToBool() ? Colour::Red
                                                                     : Colour::Green;
    return Cell(colour, shown, width);
}

// The cells that many rows share, made once per table: a table may list a hundred thousand domains,
// most of them with the same engines and states.
struct TSharedCells
{
    const QString error = Cell(Colour::Red, Lang("status_error"), 11);
    const QString enabled = Cell(Colour::Green, Lang("status_enabled"), 11);
    const QString disabled = Cell(Colour::Grey, Lang("status_disabled"), 11);
    const QString present = Marker(true);
    const QString absent = Marker(false);
    const QString noNode = BlankCell(16);
};

// The entries of folders as one run of rows finds them: the domains of a project share its folders. A
// name is looked up with a stat until one is missing; the folder is then listed once, and every later
// name of it is looked up in the listing, however many domains ask.
class TFolderEntries
{
public:
    // The entry of folder named name, an exact match first, then the first one that equals it ignoring
    // case; "" when there is none.
    QString Of(const QString &folder, const QString &name)
    {
        if (folder.isEmpty()) {
            return {};
        }
        const QString exact = folder + QLatin1Char('/') + name;
        auto listing = fListings.constFind(folder);
        if (listing == fListings.cend()) {
            if (fExisting.contains(exact)) {
                return exact;
            }
            if (QFileInfo::exists(exact)) {
                fExisting.insert(exact);
                return exact;
            }
            listing = fListings.insert(folder, ListingOf(folder));
        }
        if (listing->names.contains(name)) {
            return exact;
        }
        const auto folded = listing->byFolded.constFind(name.toCaseFolded());
        return folded == listing->byFolded.cend() ? QString() : folder + QLatin1Char('/') + *folded;
    }

private:
    struct TListing
    {
        QSet<QString> names;
        // The first entry of each case-folded name, in the listing's order.
        QHash<QString, QString> byFolded;
    };

    static TListing ListingOf(const QString &folder)
    {
        TListing listing;
        for (const QString &entry :
             QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            listing.names.insert(entry);
            const QString folded = entry.toCaseFolded();
            if (!listing.byFolded.contains(folded)) {
                listing.byFolded.insert(folded, entry);
            }
        }
        return listing;
    }

    QSet<QString> fExisting;
    QHash<QString, TListing> fListings;
};

// The project's own configuration for the host under .cvn/<server>/<host>.conf.
bool HasCustomConfig(TFolderEntries &entries, const QString &baseDir, const char *server,
                     const QString &webhost)
{
    if (webhost.isEmpty() || webhost.contains(QLatin1Char('/'))) {
        return false; // a name that is no single file name names no file of that folder
    }
    const QString serverFolder =
        entries.Of(entries.Of(baseDir, QStringLiteral(".cvn")), QString::fromLatin1(server));
    const QString file = entries.Of(serverFolder, webhost + QStringLiteral(".conf"));
    return !file.isEmpty() && QFileInfo(file).isFile();
}

// The rows of a run of domains, made by one thread, which touches only these records and reads the
// modules; its own folder listings and engine cells.
class TDomainRows
{
public:
    TDomainRows(const TAssoc &modules, const TSharedCells &cells) : fModules(modules), fCells(cells) {}

    QString Row(const QString &key, TAssoc &domain)
    {
        const QString http = domain["http_engine"].Val().ToString();
        const QString php = domain["php_engine"].Val().ToString();
        const QString node = domain["node_engine"].Val().ToString();
        const QString baseDir = domain["base_dir"].Val().ToString();
        const QString webhost = domain["webhost"].Val().ToString();
        const QString nodeCell =
            node.isEmpty() ? fCells.noNode : Left(WithoutPrefix(node, QStringLiteral("Node-")), 16);
        return CrLf + Columns({Left(key, 44), Engine(http, http, 13),
                               Engine(php, WithoutPrefix(php, QStringLiteral("PHP-")), 8), nodeCell,
                               DomainState(domain), Mark(domain["tls_enabled"].Val().ToBool()),
                               Mark(HasCustomConfig(fEntries, baseDir, "apache", webhost)),
                               Mark(HasCustomConfig(fEntries, baseDir, "nginx", webhost))});
    }

private:
    const QString &Engine(const QString &engine, const QString &shown, int width)
    {
        QString &cell = fEngines[{engine, width}];
        if (cell.isNull()) {
            cell = EngineCell(fModules, engine, shown, width);
        }
        return cell;
    }

    const QString &DomainState(TAssoc &domain) const
    {
        if (domain["defected"].Val().ToBool()) {
            return fCells.error;
        }
        return domain["project_enabled"].Val().ToBool() ? fCells.enabled : fCells.disabled;
    }

    const QString &Mark(bool present) const { return present ? fCells.present : fCells.absent; }

    const TAssoc &fModules;
    const TSharedCells &fCells;
    TFolderEntries fEntries;
    QHash<std::pair<QString, int>, QString> fEngines;
};

// Domains whose rows one thread makes in a row: the first row of a project lists its folder, some ten
// microseconds, so a table of a few hundred projects is already worth sharing among idle threads.
constexpr qsizetype RowsPerRun = 128;

} // namespace

void ProjectTable(std::int64_t, TAssoc &entry, const QStringList &)
{
    TAssoc &domains = (*App)["domains"];
    const TAssoc &modules = (*App)["modules"];
    std::vector<std::pair<QString, TAssoc *>> listed;
    listed.reserve(std::size_t(domains.Count()));
    for (const Variant &key : domains.AscKeys()) {
        listed.emplace_back(key.ToString(), &domains[key]);
    }
    // The rows are made side by side: nothing else runs on the main thread meanwhile, and each run
    // reads only its own records.
    const TSharedCells cells;
    const qsizetype count = qsizetype(listed.size());
    struct TRun
    {
        QString text;
        std::exception_ptr failure;
    };
    std::vector<TRun> runs(std::size_t((count + RowsPerRun - 1) / RowsPerRun));
    TFilePool::Share(qsizetype(runs.size()), [&](qsizetype run) {
        TDomainRows rows(modules, cells);
        TRun &made = runs[std::size_t(run)];
        try {
            for (qsizetype i = run * RowsPerRun; i < std::min(count, (run + 1) * RowsPerRun); ++i) {
                made.text += rows.Row(listed[std::size_t(i)].first, *listed[std::size_t(i)].second);
            }
        } catch (...) {
            // Raised on the main thread, as a row made there raises.
            made.failure = std::current_exception();
        }
    });
    qsizetype length = 0;
    for (const TRun &made : runs) {
        if (made.failure) {
            std::rethrow_exception(made.failure);
        }
        length += made.text.size();
    }
    // The table grows in the entry's own text, each run freed once it is in: a copy of a table of a
    // hundred thousand rows is tens of megabytes.
    QString result = entry["result"].Val().ToString();
    entry["result"].SetVal(QString());
    result += SectionPrefix(result) +
              Heading({{"domains_domain", 44},
                       {"domains_server", 13},
                       {"domains_php", 8},
                       {"domains_node", 16},
                       {"modules_status", 11},
                       {"domains_ssl", 3},
                       {"custom_config_apache", 3},
                       {"custom_config_nginx", 3}}) +
              RuleLine();
    result.reserve(result.size() + length);
    for (TRun &made : runs) {
        result += std::exchange(made.text, {});
    }
    entry["result"].SetVal(result);
}

void AddonTable(std::int64_t, TAssoc &entry, const QStringList &)
{
    const QString result = entry["result"].Val().ToString();
    TAssoc &addons = (*App)["addons"];
    QString section = SectionPrefix(result) +
                      Heading({{"addon", 21},
                               {"modules_status", 21},
                               {"modules_version", 13},
                               {"modules_type", 8},
                               {"modules_category", 15}}) +
                      RuleLine();
    for (const Variant &key : addons.AscKeys()) {
        TAssoc &addon = addons[key];
        const QString status = addon["defected"].Val().ToBool()
                                   ? Cell(Colour::Red, Lang("status_error"), 21)
                                   : Cell(Colour::Grey, Lang("status_initialized"), 21);
        section +=
            CrLf + Columns({Left(key.ToString(), 21), status, Left(addon["version"].Val().ToString(), 13),
                            ArchitectureCell(addon["architecture"].Val().ToString()),
                            Left(addon["category"].Val().ToString(), 15)});
    }
    entry["result"].SetVal(result + section);
}

void ModuleTable(std::int64_t, TAssoc &entry, const QStringList &)
{
    const QString result = entry["result"].Val().ToString();
    TAssoc &modules = (*App)["modules"];
    QString section = SectionPrefix(result) +
                      Heading({{"modules_module", 21},
                               {"modules_status", 21},
                               {"modules_version", 13},
                               {"modules_type", 8},
                               {"modules_category", 16},
                               {"modules_profile", 26}}) +
                      RuleLine();
    for (const Variant &key : modules.AscKeys()) {
        TAssoc &module = modules[key];
        const TModuleStatus status = ModuleStatus(module);
        section += CrLf + Columns({Left(key.ToString(), 21), Cell(status.colour, status.text, 21),
                                   Left(module["version"].Val().ToString(), 13),
                                   ArchitectureCell(module["architecture"].Val().ToString()),
                                   Left(module["category"].Val().ToString(), 16),
                                   Left(module["profile"].Val().ToString(), 26)});
    }
    entry["result"].SetVal(result + section);
}

} // namespace Tarn::API
