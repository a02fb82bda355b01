/*
 * Moves descriptor settings from INI files into the program's TAssoc trees. The functions keep no
 * state of their own: they write into the tree the caller passes, and only add nodes, so repeated
 * calls can gather several files in one tree.
 */
#include "catalogue/descriptors.h"

#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/meminifile.h"
#include "core/valuesyntax.h"

namespace Tarn::Catalogue {

QString ReadDocsLink(const TMemIniFile &ini, const QString &section)
{
    const QString language = (*App)["settings"]["general"]["lang"].Val().ToString();
    const QString link = ini.ReadString(section, language, QString());
    return link.isEmpty() ? ini.ReadString(section, QStringLiteral("English"), QString()) : link;
}

void ReadTemplateSections(const TMemIniFile &ini, TAssoc &configs, const TPathExpander &expandPath)
{
    QStringList sections;
    ini.ReadSections(sections);
    for (const QString &section : sections) {
        const QString destination = ini.ReadString(section, QStringLiteral("destination"), QString());
        // The destination is what makes a section a template. An entry that is already there stays
        // untouched, so of several files read into the same configs, the first to give a section a
        // destination wins.
        if (destination.isEmpty() || configs.IsSet(section))
            continue;
        TAssoc &entry = configs.Add(section);
        entry.Add("comment", ini.ReadString(section, QStringLiteral("comment"), QString()));
        entry.Add("directory_separator",
                  ini.ReadString(section, QStringLiteral("directory_separator"), QStringLiteral("/")));
        entry.Add("encoding", ini.ReadString(section, QStringLiteral("encoding"), QStringLiteral("UTF8")));
        entry.Add("destination", expandPath(destination));
        entry.Add("enabled", Utils::IniReadBool(
                                 ini.ReadString(section, QStringLiteral("enabled"), QStringLiteral("on"))));
        entry.Add("source_dir", expandPath(ini.ReadString(section, QStringLiteral("source_dir"), QString())));
    }
}

void AddToCategory(TAssoc &index, const QString &category, const QString &name)
{
    TAssoc &group = index.IsSet(category) ? index[category] : index.Add(category);
    if (!group.IsSet(name))
        group.Add(name);
}

QStringList SplitWords(const QString &value)
{
    // Splitting an empty string would give one empty word, hence the separate case. "a  b" with
    // two blanks gives "a", "" and "b".
    return value.isEmpty() ? QStringList() : value.split(u' ');
}

} // namespace Tarn::Catalogue
