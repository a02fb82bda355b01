/*
 * Builds detached domain records and works out which installed components each domain needs. A new
 * record starts with placeholder values. CompleteHostModules turns its environment and engine
 * names into the host_modules list, and AddDomainRecord hands the record to App, which owns it
 * from then on. Lookups into App go through TDomainReads, so the same code serves direct reading
 * and reading ahead. Reports queued while reading ahead reach d_errors and the log only when
 * WriteReports runs.
 */
#include "projects/domainrecord.h"

#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/valuesyntax.h"
#include "projects/idn.h"
#include "runtime/lang.h"

#include <QSet>
#include <utility>

namespace Tarn::Projects {

QString DomainKeyOf(const QString &host)
{
    const QString lower = host.toLower();
    if (!lower.contains(QLatin1String("xn--")))
        return lower;
    try {
        return PunnyCodeToIDN(lower);
    } catch (const EError &) {
        return lower;
    }
}

std::unique_ptr<TAssoc> NewDomainRecord(const QString &host, const QString &baseDir, const QString &webhost,
                                        bool superdefect, bool strict)
{
    auto record = std::make_unique<TAssoc>(strict);
    // Holds its place as the first key; AddDomainRecord puts the real number in.
    record->Add("tag", 0);
    record->Add("realhost", host);
    record->Add("base_dir", baseDir);
    record->Add("webhost", webhost);
    record->Add("superdefect", superdefect);
    record->Add("defected", false);
    record->Add("php_engine", "auto");
    record->Add("http_engine", "auto");
    record->Add("node_engine", "auto");
    record->Add("envs", QString());
    record->Add("host_modules");
    record->Add("host_aliases");
    record->Add("dip", QString());
    record->Add("project_category", QString());
    record->Add("primary_domain", QString());
    return record;
}

TAssoc &AddDomainRecord(const QString &key, std::unique_ptr<TAssoc> record)
{
    // The tag is set before Adopt, while Count still leaves the new record out: with three domains
    // present it becomes 3.
    TAssoc &domains = (*App)["domains"];
    (*record)["tag"].SetVal(domains.Count());
    return domains.Adopt(key, std::move(record));
}

void AppendListEntry(TAssoc &list, const QString &value)
{
    // Count is a free key only while the list has no gaps. With keys 0 and 2 left after a removal
    // it would give 2, which is taken.
    list.Add(list.Count(), value);
}

namespace {

bool IsEngineModule(const TAssoc &modules, const QString &name)
{
    const TAssoc *module = modules.Child(name);
    auto flag = [&](const char *key) {
        const TAssoc *value = module->Child(key);
        return value != nullptr && Utils::IsTrueValue(value->Val());
    };
    // The null test has to come first, because flag dereferences module.
    return module != nullptr && (flag("php_engine") || flag("http_engine"));
}

// Kept apart from the record: a key added to it for a while would leave the record's map grown.
void AddComponent(TAssoc &record, QSet<QString> &added, const QString &name)
{
    // The comparison is exact, but names arrive in their installed spelling, so "Redis redis" in
    // an environment yields one entry when either form is installed.
    if (added.contains(name))
        return;
    AppendListEntry(record["host_modules"], name);
    added.insert(name);
}

} // namespace

TInstalledNames::TInstalledNames(const TAssoc &installed)
{
    fSpellings.reserve(installed.Count());
    for (const AssocArrays::TAssocEntry &entry : installed.All()) {
        const QString key = entry.Key.ToString();
        const QString lower = key.toLower();
        if (!fSpellings.contains(lower)) // the first of keys alike but for case wins
            fSpellings.insert(lower, key);
    }
}

QString TInstalledNames::Spelling(const QString &name) const
{
    return fSpellings.value(name.toLower(), name);
}

// The spellings are copied, so components installed later need a new TInstalled to be matched
// without regard to case.
TInstalled::TInstalled() : modules((*App)["modules"]), addons((*App)["addons"]), node((*App)["node"])
{
}

void ReportMissingComponent(const QString &key, const QString &name)
{
    TAssoc &errors = (*App)["d_errors"];
    if (!errors.IsSet(key))
        errors.Add(key, QString());
    // Only the last name is remembered per domain: missing A, A, B, A gives three log entries, for
    // A, B and A.
    if (errors[key].Val().ToString() == name)
        return;
    errors[key].SetVal(name);
    Log::ErrLog(QString(), QString(), key, name + u' ' + Lang("err_not_installed"),
                Lang("err_parse_domain_data"));
}

// The main thread reads by the data tree's own rules, which add a missing key to a node that is not
// strict; the nodes of App are not const.
const TAssoc &TDomainReads::At(const TAssoc &node, const Variant &key) const
{
    return fAlways == nullptr ? const_cast<TAssoc &>(node)[key] : Existing(node.Child(key));
}

const TAssoc &TDomainReads::Existing(const TAssoc *child)
{
    if (child == nullptr)
        throw Env::ENeedsMainThread();
    return *child;
}

void TDomainReads::Report(std::function<void()> report)
{
    if (fAlways == nullptr)
        report();
    else
        fReports.append(std::move(report));
}

void TDomainReads::WriteReports()
{
    // The list is emptied before the first report runs, so a second call writes nothing twice.
    for (const std::function<void()> &report : std::exchange(fReports, {}))
        report();
}

void CompleteHostModules(const QString &key, TAssoc &record, const TInstalled &installed, TDomainReads &reads)
{
    const TAssoc &modules = reads.At(*App, "modules");
    const TAssoc &addons = reads.At(*App, "addons");
    const TAssoc &node = reads.At(*App, "node");
    // Same order as installedIn below: Node, HTTP, PHP.
    const QString engines[] = {record["node_engine"].Val().ToString(), record["http_engine"].Val().ToString(),
                               record["php_engine"].Val().ToString()};

    // Starting from an empty list keeps a repeated call from doubling entries. In contrast,
    // defected is only ever raised here, not reset.
    record["host_modules"].Clear();
    QSet<QString> added;

    // Pieces are separated by single blanks; an empty piece (two blanks in a row) names nothing.
    for (QString s : record["environment"].Val().ToString().split(u' ', Qt::SkipEmptyParts)) {
        // A lookup that finds nothing passes the name on unchanged. When several nodes hold the
        // name in different case, the last match decides: Node, then modules, then addons.
        s = installed.addons.Spelling(s);
        s = installed.modules.Spelling(s);
        s = installed.node.Spelling(s);
        // Engines and Node versions count only through the domain's own engine keys.
        if (IsEngineModule(modules, s) || node.IsSet(s))
            continue;
        const QString upper = s.toUpper();
        // The domain's own engines are left to the loop at the end, which lists them and reports a
        // missing one.
        if (upper == engines[0].toUpper() || upper == engines[1].toUpper() || upper == engines[2].toUpper())
            continue;
        if (upper != QLatin1String("SYSTEM") && !modules.IsSet(s) && !addons.IsSet(s)) {
            // Key and name are captured by copy, since a kept report runs after this loop has
            // ended.
            reads.Report([key, s] { ReportMissingComponent(key, s); });
            record["defected"].SetVal(true);
            // A missing component stays out of host_modules, unlike a missing engine, which is
            // still listed.
            continue;
        }
        AddComponent(record, added, s);
    }

    const TAssoc &general = reads.At(reads.At(*App, "settings"), "general");
    if (Utils::IsTrueValue(reads.At(general, "use_system_environment").Val()) &&
        !added.contains(QStringLiteral("System")))
        AddComponent(record, added, QStringLiteral("System"));

    const TAssoc *const installedIn[] = {&node, &modules, &modules};
    for (int i = 0; i < 3; ++i) {
        if (engines[i].isEmpty())
            continue;
        // The engine name is looked up as it stands, so "auto" counts as missing unless a key has
        // that name.
        if (!installedIn[i]->IsSet(engines[i])) {
            reads.Report([key, name = engines[i]] { ReportMissingComponent(key, name); });
            record["defected"].SetVal(true);
        }
        AppendListEntry(record["host_modules"], engines[i]);
    }
}

} // namespace Tarn::Projects
