#pragma once

// The domain record: one node of App['domains'] per section of a project's project.ini, under the
// domain key (the section name in lower case, in its Unicode form), and the components it needs.

#include "catalogue/placeholders.h"
#include "core/assocarrays.h"

#include <QHash>
#include <QList>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>

namespace Tarn::Projects {

using AssocArrays::TAssoc;

// The section name in lower case; a name with punycode labels in its Unicode form, or lower-cased as
// it is when it cannot be decoded.
QString DomainKeyOf(const QString &host);

// A domain record apart from App, with the keys every record holds from the start, in their order: tag,
// realhost, base_dir, webhost, superdefect, defected, the three engines ("auto"), envs, host_modules,
// host_aliases, dip, project_category and primary_domain. strict: that of App['domains']. Any thread.
std::unique_ptr<TAssoc> NewDomainRecord(const QString &host, const QString &baseDir, const QString &webhost,
                                        bool superdefect, bool strict);
// Adds record as App['domains'][key], its tag the number of records before it. Raises the data tree's
// error when the key exists.
TAssoc &AddDomainRecord(const QString &key, std::unique_ptr<TAssoc> record);

// Appends value to a list node under the next integer key (0, 1, 2, ...).
void AppendListEntry(TAssoc &list, const QString &value);

// The components a domain needs (host_modules): the installed modules and addons its environment
// names, "System", and its three engines. A component that is not installed makes the domain
// defected and is reported once while it stays the last one reported for the domain.

// The keys of one node of installed things (modules, addons, Node versions) by their lower-case form.
// Built once for a pass over the domains, so that a lookup costs one probe instead of a walk over
// every key lower-cased.
class TInstalledNames
{
public:
    explicit TInstalledNames(const AssocArrays::TAssoc &installed);

    // name in the spelling of the first key that equals it without regard to case; name itself when
    // none does.
    QString Spelling(const QString &name) const;

private:
    QHash<QString, QString> fSpellings;
};

// The installed names the domain records refer to, as App['modules'], App['addons'] and App['node']
// hold them when this is made. Main thread.
struct TInstalled
{
    TInstalled();

    TInstalledNames modules;
    TInstalledNames addons;
    TInstalledNames node;
};

// How the readers of a domain reach App and report what they find. On the main thread they read and
// report at once. Read ahead, on another thread while App stays as it is, they only read what exists
// (what is missing raises Env::ENeedsMainThread: the main thread then reads the domain itself) and keep
// their reports for the main thread, which writes them in order once it adds the domain.
class TDomainReads
{
public:
    TDomainReads() = default;
    explicit TDomainReads(const Env::TAlwaysSnapshot &always) : fAlways(&always) {}

    // The values of the placeholders of every expansion when reading ahead, else nullptr.
    const Env::TAlwaysSnapshot *Always() const { return fAlways; }
    // node[key] on the main thread; ahead, node's existing child key.
    const TAssoc &At(const TAssoc &node, const Variant &key) const;
    template <std::size_t N> const TAssoc &At(const TAssoc &node, const char (&key)[N]) const
    {
        return fAlways == nullptr ? const_cast<TAssoc &>(node)[key] : Existing(node.Child(key));
    }
    void Report(std::function<void()> report);
    // The reports kept while reading ahead, in order. Main thread.
    void WriteReports();

private:
    // The child read ahead; raises when there is none.
    static const TAssoc &Existing(const TAssoc *child);

    const Env::TAlwaysSnapshot *fAlways = nullptr;
    QList<std::function<void()>> fReports;
};

// Rebuilds record's host_modules from its environment and engines: the environment's components in
// list order (engines and Node versions left out), "System" when the settings ask for it, then the
// Node, HTTP and PHP engines, installed or not. Sets defected for each missing component.
void CompleteHostModules(const QString &key, AssocArrays::TAssoc &record, const TInstalled &installed,
                         TDomainReads &reads);

// The missing-component report for domain key: written when App['d_errors'][key] changes to name.
void ReportMissingComponent(const QString &key, const QString &name);

} // namespace Tarn::Projects
