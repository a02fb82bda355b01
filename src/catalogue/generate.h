#pragma once

// Generated configuration files: one template section of an INI file describes one file, made from a
// template by expanding its placeholders. The program, every addon and every module profile generate
// their files through GenerateFromTemplate.

#include <QString>
#include <functional>

namespace Tarn::AssocArrays {
class TAssoc;
}

namespace Tarn::Init {

// One template section, as the data tree keeps it under the template's file name.
struct GeneratedFileEntry
{
    QString comment;             // comment prefix of the target format; empty = no banner
    QString directory_separator; // separator for {root_dir} and {root_path} in the content
    QString encoding;            // "ASCII", "ANSI", anything else UTF-8
    QString destination;         // path of the generated file
    bool enabled = true;
    QString source_dir; // folder of the template; empty = the owner's default folder

    // Reads the six children of a GeneratedFileEntry node; raises EError when one is missing.
    static GeneratedFileEntry FromNode(AssocArrays::TAssoc &node);
};

// Expands one text for a file of this owner; the module start task routes it to the main thread.
using TemplateExpander = std::function<QString(const QString &text, const QString &Separator, bool Expand,
                                               bool full_replace, const QString &ext)>;
// Tells the owner about a failure: the object concerned, the reason (may be empty) and the language key
// of the message.
using GenerationReport = std::function<void(const QString &obj, const QString &reason, const char *descrKey)>;

// The owner's row: what differs between program templates, addon files and module files.
struct GenerationOwner
{
    QString context;                    // Cfg context: empty, an addon or a module
    QString defaultSourceDir;           // ends in "/"
    QString bannerKind;                 // "program", "addon", "module"
    bool encodingAsStored = false;      // the program stores its encodings upper-cased already
    bool markForOtherEncodings = false; // the program writes UTF-8 with a mark for unknown names
    bool pathsExpanded = false;         // module entries come with destination and source_dir expanded
    TemplateExpander expand;            // empty: Cfg of the context on this thread
};

GenerationOwner ProgramTemplatesOwner();
GenerationOwner AddonTemplatesOwner(const QString &addon);
GenerationOwner ModuleTemplatesOwner(const QString &module, const QString &profile, TemplateExpander expand);

enum class GenerationResult {
    Written,       // the destination holds the new file
    Disabled,      // a disabled entry: the old file and a stale ".temp" file are gone
    MissingSource, // no template file; the old destination is untouched
    Failed         // reported; the old destination is untouched
};

// Generates the file of the entry `name`: writes "<destination>.temp" and renames it over the
// destination, so the old file stays until the new one is complete. A file that can carry the API token
// or the whole inherited environment is owner-only (0600); any other takes the template's permission bits.
GenerationResult GenerateFromTemplate(const QString &name, const GeneratedFileEntry &entry,
                                      const GenerationOwner &owner, const GenerationReport &report);

} // namespace Tarn::Init
