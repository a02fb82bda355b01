/*
 * Builds the environment of one profile by running four passes over one shared accumulator and
 * then writes three settings of the record. The allowed system variables come first, then the
 * addons, then the profile's own section. This order matters because a later value for a name
 * replaces the earlier one in the block. The last pass adds console lines for program-wide
 * variables that neither an addon nor the profile set. References such as %VAR% stay in the
 * collected texts and are expanded only while the block is written, so the console lines still
 * carry them.
 */
#include "catalogue/descriptors.h"
#include "catalogue/environment.h"
#include "catalogue/envparts.h"
#include "catalogue/placeholders.h"
#include "core/assocarrays.h"
#include "core/error.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/meminifile.h"
#include "core/sort.h"
#include "core/strutilsex.h"
#include "runtime/lang.h"

#include <QHash>
#include <QSet>
#include <algorithm>

namespace Tarn::Catalogue {
namespace {

const QString Crlf = QStringLiteral("\r\n");
const QString Section = QStringLiteral("environment");
const QString PathName = QStringLiteral("PATH");

// Accumulator of the passes. A repeated name replaces its value in vars, so the block holds it
// once, whereas setLines and clearLines only grow: a name set by an addon and again by the profile
// gets two set lines, and the profile's comes last.
struct TProfileEnvironment
{
    QHash<QString, QString> vars; // upper-case name = value, for the block
    QSet<QString> set;            // names the addons or the profile set
    QString setLines;
    QString clearLines;
    QStringList addonPath; // the PATH folders of the addons, in order

    // Besides storing the value, this marks the name as set, which keeps AddProgramWideRemainder
    // from writing a program-wide line after it and so overriding it in the console.
    void Define(const QString &NAME, const QString &value)
    {
        set.insert(NAME);
        vars.insert(NAME, value);
    }
};

// The addon whose name equals word ignoring case; of several, the last in natural order. "" for none.
QString FindAddon(const QString &word)
{
    const QString wanted = AnsiUpperCase(word);
    QString found;
    for (const Variant &key : (*App)["addons"].AscKeys())
        if (AnsiUpperCase(key.ToString()) == wanted)
            found = key.ToString();
    return found;
}

// Lets a prepared variable into the block when its name is program-wide or listed in
// allowedSystemVars. Names are compared and stored in upper case, so the word "Temp" admits "temp"
// and stores "TEMP". A listed name that App's environment lacks adds nothing. The values go
// straight into vars without Define: a program-wide name must stay unmarked so that its console
// lines are still written at the end.
void AddAllowedVariables(TProfileEnvironment &env, TAssoc *programWide, const QString &allowedSystemVars)
{
    QSet<QString> allowed;
    if (programWide)
        for (const Variant &key : programWide->Keys())
            allowed.insert(AnsiUpperCase(key.ToString()));
    for (const QString &word : SplitWords(allowedSystemVars))
        allowed.insert(AnsiUpperCase(word));
    TAssoc &prepared = (*App)["environment"];
    for (const auto &[key, value] : prepared.All()) {
        const QString NAME = AnsiUpperCase(key.ToString());
        if (allowed.contains(NAME))
            env.vars.insert(NAME, value->Val().ToString());
    }
}

void AddAddonVariables(TProfileEnvironment &env, TAssoc *programWide, const QString &M, const QString &P,
                       const QString &settingsFile, const QString &usedAddons)
{
    for (const QString &word : SplitWords(usedAddons)) {
        const QString addon = FindAddon(word);
        if (addon.isEmpty()) {
            // An unknown word is reported and skipped, and the addons after it still contribute.
            Log::ErrLog(QString(), M + QStringLiteral(" (") + P + u')', settingsFile,
                        word + u' ' + Lang("err_not_installed"), Lang("err_not_installed_2"), true);
            continue;
        }
        TAssoc &variables = (*App)["addons"][addon]["environment"];
        for (const Variant &key : variables.AscKeys()) {
            const QString name = key.ToString();
            const QString value = variables[key].Val().ToString();
            // PATH gets no line and no entry of its own here. The folders are collected in the
            // order of usedAddons, for AddProfileVariables to place in front of the profile's
            // PATH.
            if (name == PathName) {
                env.addonPath << Env::PathList_WithoutRootBin(Env::PathList_WithoutSelfReference(value));
                continue;
            }
            // Placeholders are filled in the context of the addon, not of the module that uses it.
            // Expand is false, so %VAR% references remain for the block and the console lines
            // alike.
            const QString expanded =
                Env::Cfg(addon, QStringLiteral("/"),
                         Env::WithProgramWideValue(value, name, name, programWide), false, false);
            env.Define(name, expanded);
            env.setLines += Env::EnvLine_Set(name, expanded) + Crlf;
            env.clearLines += Env::EnvLine_Clear(name) + Crlf;
        }
    }
}

// The line that prepends the profile's folders to the console's PATH. Without folders it keeps PATH as it
// is: an empty element in front would put the current folder on the PATH.
QString PathPrependLine(const QString &folders)
{
    // Only a separator directly behind "PATH= is dropped: with ";" as the separator, "PATH=;
    // becomes "PATH= and the rest of the line stays.
    QString line = Env::EnvLine_PathPrepend(folders);
    if (folders.isEmpty())
        line.replace(QStringLiteral("\"PATH=") + Env::PathListSeparator, QStringLiteral("\"PATH="));
    return line;
}

void AddProfileVariables(TProfileEnvironment &env, TAssoc *programWide, const QString &M, const QString &P,
                         const TMemIniFile &store)
{
    QStringList names;
    store.ReadSection(Section, names);
    // Joined before Cfg runs, so placeholders in the addon folders are filled in the context of M
    // and P, together with those of the profile's own PATH.
    const QString addonPath = Env::PathList_Join(env.addonPath);
    for (const QString &name : names) {
        const QString NAME = AnsiUpperCase(name);
        const QString written = store.ReadString(Section, name, QString());
        QString value = Env::WithProgramWideValue(written, NAME, NAME, programWide);
        const bool isPath = NAME == PathName;
        // The addon folders go in front of the profile's, so a program found in both is taken from
        // the addon. The root bin entry is removed from the joined list first, so that putting it
        // in front does not leave a second one further back.
        if (isPath)
            value = Env::PathList_RootBinFirst(
                Env::PathList_WithoutRootBin(addonPath + Env::PathListSeparator + value));
        value = Env::Cfg(M, QStringLiteral("/"), value, false, false, QString(), P);
        env.Define(NAME, value);
        if (!isPath) {
            env.setLines += Env::EnvLine_Set(NAME, value) + Crlf;
        } else {
            // PATH gets two console lines, one that replaces it with the full value and one that
            // prepends. The prepended list starts again from the text as written, because value
            // already holds the program-wide part and the root bin folder.
            env.setLines += Env::EnvLine_PathReplace(value) + Crlf;
            const QString added = Env::PathList_Normalize(
                Env::Cfg(M, QStringLiteral("/"),
                         Env::PathList_WithoutSelfReference(addonPath + Env::PathListSeparator + written),
                         false, true, QString(), P));
            env.setLines += PathPrependLine(added) + Crlf;
        }
        env.clearLines += Env::EnvLine_Clear(NAME) + Crlf;
    }
}

// Adds console lines only. For the block, the same names were already admitted by
// AddAllowedVariables, with the values App's environment holds. A null programWide means there are
// none.
void AddProgramWideRemainder(TProfileEnvironment &env, TAssoc *programWide)
{
    if (!programWide)
        return;
    for (const Variant &key : programWide->AscKeys()) {
        const QString name = key.ToString();
        if (env.set.contains(AnsiUpperCase(name)))
            continue;
        env.setLines += Env::EnvLine_Set(name, (*programWide)[key].Val().ToString()) + Crlf;
        env.clearLines += Env::EnvLine_Clear(name) + Crlf;
    }
}

// The block begins with the entries that the profile's [main] gives; their last entry is ended here when
// the setting leaves it open, so that it stays apart from the variables that follow.
QString EnvironmentBlock(const TProfileEnvironment &env, const QString &mainEntries)
{
    // The keys of a QHash come in no fixed order, so sorting them is what gives the block its
    // order.
    QStringList names = env.vars.keys();
    std::stable_sort(names.begin(), names.end(),
                     [](const QString &a, const QString &b) { return NaturalLess(a, b); });
    QString block = Env::EnvBlock_Start(mainEntries);
    for (const QString &name : names) {
        const QString value = env.vars.value(name);
        // The test sees the value before expansion: a variable stored empty is left out, while one
        // whose references expand to nothing still goes to EnvBlock_Append.
        if (value.isEmpty())
            continue;
        if (!Env::EnvBlock_Append(block, name, Env::ExpandEnvStr(value)))
            throw EError(QStringLiteral("The environment variable \"%1\" cannot be passed to a process: its "
                                        "name or value holds a character an environment cannot carry")
                             .arg(name));
    }
    Env::EnvBlock_Finish(block);
    return block;
}

} // namespace

// Needs the settings with "auto" already resolved, since allowed_system_env_vars and
// used_addons_environment are split into names here.
void Prepare_ProfileEnvironment(const QString &M, const QString &P, const TMemIniFile &store, TAssoc &record)
{
    TAssoc *programWide = Env::ProgramWideVariables();
    TProfileEnvironment env;
    AddAllowedVariables(env, programWide, record["allowed_system_env_vars"].Val().ToString());
    AddAddonVariables(env, programWide, M, P, store.FileName(),
                      record["used_addons_environment"].Val().ToString());
    AddProfileVariables(env, programWide, M, P, store);
    AddProgramWideRemainder(env, programWide);
    record["environment_cmd"].SetVal(Trim(env.setLines));
    record["environment_cmd_clear"].SetVal(Trim(env.clearLines));
    // The old text is read before it is replaced, as it forms the start of the new block. A second
    // call on the same record would therefore take the finished block for the entries of [main].
    record["environment_proc"].SetVal(EnvironmentBlock(env, record["environment_proc"].Val().ToString()));
}

} // namespace Tarn::Catalogue
