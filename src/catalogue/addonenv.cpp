/*
 * Turns an addon's [environment] section into a table of expanded values and two blocks of console
 * lines, one that sets the variables and one that clears them. The addon's own variables come
 * first and are remembered by upper-case name; the second loop then adds the program-wide ones
 * that were not among them. PATH alone is treated apart, with one line that replaces it and
 * another that prepends to it.
 */
#include "catalogue/addonenv.h"

#include "catalogue/envparts.h"
#include "catalogue/placeholders.h"
#include "core/ansistr.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/meminifile.h"

#include <QSet>

namespace Tarn::Init {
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
        // Spellings that differ only in case, such as Path and PATH, share one entry of the table.
        if (!environment.IsSet(NAME))
            environment.Add(NAME);
        defined.insert(NAME);
        if (!isPath) {
            environment[NAME].SetVal(expanded);
            setLines += Env::EnvLine_Set(NAME, expanded) + Crlf;
        } else {
            setLines += Env::EnvLine_PathReplace(expanded) + Crlf;
            // What "add" prepends: the addon's own folders, without the PATH they are prepended to.
            const QString part = Env::PathList_Normalize(Expand(
                addon,
                Env::PathList_WithoutSelfReference(descriptor.ReadString(Section, PathName, QString()))));
            // For PATH the table holds only this part, not the full list used in the replacing
            // line. If nothing of the addon's own is left, the entry is empty and no prepending
            // line is written.
            environment[PathName].SetVal(part);
            if (!part.isEmpty())
                setLines += Env::EnvLine_PathPrepend(part) + Crlf;
        }
        clearLines += Env::EnvLine_Clear(NAME) + Crlf;
    }

    // These variables go into the console lines only, unexpanded, and not into the addon's table.
    // If the addon defines FOO and the program-wide ones are foo and BAR, only BAR is added.
    if (programWide) {
        for (const Variant &key : programWide->AscKeys()) {
            const QString NAME = AnsiUpperCase(key.ToString());
            if (defined.contains(NAME))
                continue;
            setLines += Env::EnvLine_Set(NAME, (*programWide)[key].Val().ToString()) + Crlf;
            clearLines += Env::EnvLine_Clear(NAME) + Crlf;
        }
    }
    // Trimming drops the line break after the last line; with no variables at all both texts are
    // empty.
    record["environment_cmd"].SetVal(Trim(setLines));
    record["environment_cmd_clear"].SetVal(Trim(clearLines));
}

} // namespace Tarn::Init
