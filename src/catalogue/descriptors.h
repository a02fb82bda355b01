#pragma once

// What the descriptors of modules and addons and the profiles' settings files have in common:
// documentation links per language and template sections.

#include <QString>
#include <functional>

namespace Tarn {
class TMemIniFile;
namespace AssocArrays {
class TAssoc;
}
} // namespace Tarn

namespace Tarn::Catalogue {

// The link of the current language (settings.general.lang) in section, else the one of English, else "".
QString ReadDocsLink(const TMemIniFile &ini, const QString &section);

using TPathExpander = std::function<QString(const QString &path)>;

// Adds a GeneratedFileEntry node (comment, directory_separator, encoding, destination, enabled,
// source_dir) under configs for every section of the file, in file order, that has a non-empty
// destination and is not in configs yet. Destination and source_dir pass through expandPath.
void ReadTemplateSections(const TMemIniFile &ini, AssocArrays::TAssoc &configs,
                          const TPathExpander &expandPath);

// Lists name under its category in a category index (mcats, acats), adding what is missing.
void AddToCategory(AssocArrays::TAssoc &index, const QString &category, const QString &name);

// The words of a list setting, cut at every single blank: "" has none, two blanks enclose an empty word.
QStringList SplitWords(const QString &value);

} // namespace Tarn::Catalogue
