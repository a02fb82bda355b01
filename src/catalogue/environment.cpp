/*
 * Turns the variables the process inherited and the configured ones into environments for child
 * processes, and an addon's descriptor into console lines. Prepare_Environment passes its data on
 * through nodes of App: inherited entries fill environment_init_proc and two arrays, configured
 * values then overwrite environment_array, and the allowed part of that array becomes environment
 * and win_allowed_env_proc. BuildAddonEnvironment writes to the addon's record instead, but
 * follows the same PATH rules and uses the same program-wide variables.
 */
#include "catalogue/environment.h"

#include "catalogue/envparts.h"
#include "catalogue/placeholders.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/meminifile.h"
#include "core/strutilsex.h"

#include <QSet>
#include <unistd.h>

extern char **environ;

namespace Tarn::Env {
namespace {

const QString PathName = QStringLiteral("PATH");

// The folders a shell finds its tools in; a PATH that lacks one gets it.
const QStringList StandardFolders = {QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin"),
                                     QStringLiteral("/bin")};

// A folder written with a trailing "/" is the same folder.
bool Holds(const QStringList &folders, const QString &folder)
{
    return std::any_of(folders.begin(), folders.end(), [&](QString element) {
        // The size test keeps the root folder "/" from being cut down to an empty string.
        while (element.size() > 1 && element.endsWith(u'/'))
            element.chop(1);
        return element == folder;
    });
}

void AddPathIfMissing(const QString &folder, QStringList &folders)
{
    if (!Holds(folders, folder))
        folders.prepend(folder);
}

QString CompleteInheritedPath(const QString &path)
{
    QStringList folders = PathList_WithoutRootBin(path);
    // Walked backwards because each missing folder is put in front: a list of just /opt/bin
    // becomes /usr/local/bin, /usr/bin, /bin, /opt/bin. Folders already present keep their place.
    for (auto folder = StandardFolders.crbegin(); folder != StandardFolders.crend(); ++folder)
        AddPathIfMissing(*folder, folders);
    return PathList_RootBinFirst(folders);
}

void SetText(TAssoc &parent, const QString &name, const QString &value)
{
    if (parent.IsSet(name))
        parent[name].SetVal(value);
    else
        parent.Add(name, value);
}

// Records one inherited variable in the start block and, first occurrence only, in the two arrays.
void UpdateEnvironmentVariable(const QString &Name, const QString &Value, QString &initProc)
{
    // The process and the start block get the expanded value, while the two arrays keep the text
    // as written; BuildAllowedEnvironment expands it later. If a name was inherited twice, the
    // block holds both entries and the arrays only the first.
    const QString expanded = Trim(ExpandEnvStr(Value));
    const QString written = Trim(Value);
    if (Name == PathName)
        qputenv("PATH", expanded.toLocal8Bit());
    EnvBlock_Append(initProc, Name, expanded);
    for (const char *array : {"environment_init_array", "environment_array"}) {
        TAssoc &node = (*App)[array];
        if (!node.IsSet(Name))
            node.Add(Name, written);
    }
}

void ReadInheritedEnvironment()
{
    // A snapshot: qputenv of PATH below may move the process's own array.
    QStringList entries;
    // The array ends with a null pointer, and environ itself can be null when the environment has
    // been cleared.
    for (char **entry = environ; entry && *entry; ++entry)
        entries << QString::fromLocal8Bit(*entry);

    QString initProc;
    for (const QString &entry : entries) {
        const qsizetype equals = entry.indexOf(u'=');
        // Skips entries without "=" and those that begin with it, since neither has a name.
        if (equals <= 0)
            continue;
        const QString name = entry.left(equals);
        QString value = entry.mid(equals + 1);
        if (name == PathName)
            value = CompleteInheritedPath(value);
        UpdateEnvironmentVariable(name, value, initProc);
    }
    EnvBlock_Finish(initProc);
    (*App)["environment_init_proc"].SetVal(initProc);
}

// A configured variable replaces the inherited one of the same name in any letter case, under each
// spelling it was inherited with, and is also set under its own upper-case name.
void SetWorkingVariable(const QString &NAME, const QString &value)
{
    TAssoc &working = (*App)["environment_array"];
    // If "Path" was inherited and "PATH" is configured, both keys end up with the configured
    // value.
    for (const Variant &key : working.Keys())
        if (key.ToString().compare(NAME, Qt::CaseInsensitive) == 0)
            working[key].SetVal(value);
    SetText(working, NAME, value);
}

void ApplyConfiguredVariables(QSet<QString> &allowed)
{
    TAssoc *configured = ProgramWideVariables();
    if (!configured)
        return;
    for (const Variant &key : configured->AscKeys()) {
        const QString NAME = AnsiUpperCase(key.ToString());
        // A configured variable is allowed by being configured; it needs no entry in
        // allowed_system_env_vars.
        allowed.insert(NAME);
        QString value = Trim((*configured)[key].Val().ToString());
        const bool isPath = NAME == PathName;
        // The list is rearranged before Cfg runs and normalized only afterwards, when the folders
        // that Cfg fills in are part of the text.
        if (isPath)
            value = PathList_RootBinFirst(PathList_WithoutRootBin(value));
        value = Cfg(QString(), QStringLiteral("/"), value, true, false);
        SetWorkingVariable(NAME, isPath ? PathList_Normalize(value) : value);
    }
}

void BuildAllowedEnvironment(const QSet<QString> &allowed)
{
    TAssoc &working = (*App)["environment_array"];
    TAssoc &environment = (*App)["environment"];
    QString block;
    for (const Variant &key : working.AscKeys()) {
        const QString name = key.ToString();
        const QString value = working[key].Val().ToString();
        // The allowed names are in upper case, so the test ignores case while the variable goes
        // out in its own spelling. Variables with an empty value are not passed on.
        if (value.isEmpty() || !allowed.contains(AnsiUpperCase(name)))
            continue;
        const QString expanded = ExpandEnvStr(value);
        if (!EnvBlock_Append(block, name, expanded)) {
            Log::ErrLog(QString(), QString(), name, QStringLiteral("The value holds a NUL character"),
                        (*App)["lang"]["err_failed_set_env_var"].Val().ToString(), false, Log::NoExitCode);
            continue;
        }
        // Reached only for entries the block has accepted, so a refused variable is not recorded
        // in environment by this call either.
        SetText(environment, name, expanded);
    }
    EnvBlock_Finish(block);
    (*App)["win_allowed_env_proc"].SetVal(block);
}

void BuildInitCommands()
{
    // Reads the array that configured variables do not touch, so these lines restore the inherited
    // values and not the configured ones.
    TAssoc &inherited = (*App)["environment_init_array"];
    QString lines;
    for (const Variant &key : inherited.AscKeys()) {
        const QString name = key.ToString();
        const QString value = inherited[key].Val().ToString();
        // Kept in the environment block either way; only a variable the user can mend is reported.
        if (!EnvLine_IsName(name))
            continue;
        if (!EnvLine_CanCarry(value)) {
            Log::ErrLog(
                QString(), QString(), name,
                QStringLiteral("The value holds a double quote, CR, LF or NUL character, which a batch "
                               "line cannot carry"),
                (*App)["lang"]["err_failed_set_env_var"].Val().ToString(), false, Log::NoExitCode);
            continue;
        }
        lines += EnvLine_Set(name, value) + QStringLiteral("\r\n");
    }
    (*App)["environment_init_cmd"].SetVal(Trim(lines));
}

} // namespace

QString Prepare_Environment()
{
    // The order matters: configured values must find environment_array filled in order to replace
    // inherited ones, and both sources of allowed names must be collected before the block is
    // built from them.
    ReadInheritedEnvironment();

    QSet<QString> allowed;
    ApplyConfiguredVariables(allowed);
    TAssoc &systemVars = (*App)["settings"]["modules"]["allowed_system_env_vars"];
    for (const Variant &key : systemVars.AscKeys())
        allowed.insert(AnsiUpperCase(key.ToString()));

    BuildAllowedEnvironment(allowed);
    BuildInitCommands();
    return QString();
}

} // namespace Tarn::Env

namespace Tarn::Catalogue {
namespace {

const QString Crlf = QStringLiteral("\r\n");
const QString Section = QStringLiteral("environment");
const QString PathName = QStringLiteral("PATH");

QString Expand(const QString &addon, const QString &value)
{
    return Env::Cfg(addon, QStringLiteral("/"), value, false, false);
}

} // namespace

void BuildAddonEnvironment(const QString &addon, const TMemIniFile &descriptor, TAssoc &record)
{
    TAssoc *programWide = Env::ProgramWideVariables();
    TAssoc &environment = record["environment"];
    QString setLines, clearLines;
    QSet<QString> defined;

    QStringList names;
    descriptor.ReadSection(Section, names);
    for (const QString &name : names) {
        const QString NAME = AnsiUpperCase(name);
        QString value = Env::WithProgramWideValue(descriptor.ReadString(Section, NAME, QString()), name, NAME,
                                                  programWide);
        const bool isPath = NAME == PathName;
        if (isPath)
            value = Env::PathList_RootBinFirst(Env::PathList_WithoutRootBin(value));
        const QString expanded = Expand(addon, value);
        if (!environment.IsSet(NAME))
            environment.Add(NAME);
        // Keeps the program-wide loop below from setting the variable again and overriding the
        // addon's value.
        defined.insert(NAME);
        if (!isPath) {
            environment[NAME].SetVal(expanded);
            setLines += Env::EnvLine_Set(NAME, expanded) + Crlf;
        } else {
            // PATH gets two lines, of which one takes effect per call. Without "add" the whole
            // list replaces PATH; with "add" and a part of /opt/x/bin, the second line sets
            // /opt/x/bin:%PATH%.
            setLines += Env::EnvLine_PathReplace(expanded) + Crlf;
            // What "add" prepends: the addon's own folders, without the PATH they are prepended to.
            const QString part = Env::PathList_Normalize(Expand(
                addon,
                Env::PathList_WithoutSelfReference(descriptor.ReadString(Section, PathName, QString()))));
            // For PATH the record keeps only the addon's own folders, unlike the other variables,
            // whose full value is stored.
            environment[PathName].SetVal(part);
            if (!part.isEmpty())
                setLines += Env::EnvLine_PathPrepend(part) + Crlf;
        }
        clearLines += Env::EnvLine_Clear(NAME) + Crlf;
    }

    if (programWide) {
        for (const Variant &key : programWide->AscKeys()) {
            const QString NAME = AnsiUpperCase(key.ToString());
            if (defined.contains(NAME))
                continue;
            // Program-wide values are written as they are stored, without the expansion that the
            // addon's own values get.
            setLines += Env::EnvLine_Set(NAME, (*programWide)[key].Val().ToString()) + Crlf;
            clearLines += Env::EnvLine_Clear(NAME) + Crlf;
        }
    }
    record["environment_cmd"].SetVal(Trim(setLines));
    record["environment_cmd_clear"].SetVal(Trim(clearLines));
}

} // namespace Tarn::Catalogue
