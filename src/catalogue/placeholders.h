#pragma once

// The placeholder language of the whole program: {name} placeholders filled from App in the context of a
// module profile, an addon, a domain or of none, then %VAR% references and path separators.

#include <QString>
#include <memory>

namespace Tarn::AssocArrays {
class TAssoc;
} // namespace Tarn::AssocArrays

namespace Tarn::Env {

// Expands str. ModuleName names a module, an addon or a domain key (empty: no context); Separator goes
// into {root_dir} and {root_path} and, with full_replace, replaces every "/" and backslash afterwards.
// Expand runs ExpandEnvStr last. An ext of ".bat" escapes the inserted language texts for the command
// interpreter. profilek picks a module's profile (empty: its active one), alias the host of a domain.
// Reads App, so main thread only; a key that a chosen family needs and App lacks raises EError.
QString Cfg(const QString &ModuleName, const QString &Separator, const QString &str, bool Expand,
            bool full_replace, const QString &ext = QString(), const QString &profilek = QString(),
            const QString &alias = QString());

// The values of the placeholders that every expansion replaces, read on the main thread when made (it
// raises for a key App lacks), for expansions on other threads. Copies share the values.
struct TAlwaysValues;
class TAlwaysSnapshot
{
public:
    TAlwaysSnapshot();
    ~TAlwaysSnapshot();

private:
    friend QString CfgOfDomain(const QString &, AssocArrays::TAssoc &, const QString &, const QString &, bool,
                               bool, const TAlwaysSnapshot *);
    std::shared_ptr<const TAlwaysValues> fValues;
};

// Raised by an expansion on another thread that would have to read what the main thread may change
// meanwhile, or to add to App what it lacks: the main thread expands the text itself.
struct ENeedsMainThread
{
};

// Cfg in the context of the domain key whose record is record, not yet App['domains'][key] (a record
// read ahead). always: the snapshot for an expansion on another thread while App stays as it is; it
// then raises ENeedsMainThread for a text with language placeholders or a key that names a module or
// an addon. nullptr on the main thread, where it expands as Cfg does.
QString CfgOfDomain(const QString &key, AssocArrays::TAssoc &record, const QString &Separator,
                    const QString &str, bool Expand, bool full_replace, const TAlwaysSnapshot *always);

// While one lives, Cfg reads the values of the placeholders that every expansion replaces (the API
// addresses, the module and addon lists, the constants, the start environment, the general switches)
// once, at its first call, instead of at every call: for a reader that expands thousands of values and
// changes none of those. Main thread.
class THoldAlwaysValues
{
public:
    THoldAlwaysValues();
    ~THoldAlwaysValues();
    THoldAlwaysValues(const THoldAlwaysValues &) = delete;
    THoldAlwaysValues &operator=(const THoldAlwaysValues &) = delete;

private:
    bool fOutermost;
};

} // namespace Tarn::Env
