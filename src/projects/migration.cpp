/*
 * Brings the files of older projects up to date. A table of current keys and their legacy names is
 * turned into lower-cased lookup rules, and with these the sections of an ini file are cleaned in
 * memory, sorted and written back together. Renaming a single section and replacing placeholders
 * are separate steps that do not use those rules. Ini edits reach the disk through UpdateFile,
 * which is called just when an edit was made.
 */
#include "projects/migration.h"

#include "core/error.h"
#include "core/meminifile.h"
#include "platform/folder.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <optional>

namespace Tarn::Projects {
namespace {

// A path without a slash comes back whole, since lastIndexOf gives -1 and mid then starts at 0.
QString FileNameOf(const QString &path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// Renames the legacy keys of one section and drops the keys nobody knows; true when it changed.
bool CleanSection(TMemIniFile &ini, const QString &section, const QSet<QString> &valid,
                  const QHash<QString, QString> &legacy)
{
    bool changed = false;
    // The names are collected before the loop, so deleting keys and writing current ones does not
    // disturb the walk.
    QStringList names;
    ini.ReadSection(section, names);
    for (const QString &name : names) {
        const QString lower = name.toLower();
        const auto current = legacy.constFind(lower);
        if (current != legacy.constEnd()) {
            const QString value = ini.ReadString(section, name, QString());
            // When two legacy names of one key are present, the one met first wins: nginx_engine
            // writes http_engine, then web_engine finds that key there and is merely deleted.
            if (!ini.ValueExists(section, *current))
                ini.WriteString(section, *current, value);
            ini.DeleteKey(section, name);
            changed = true;
        } else if (!valid.contains(lower)) {
            ini.DeleteKey(section, name);
            changed = true;
        }
    }
    return changed;
}

// Writes the section's keys anew in case-insensitive order when they stand in another.
void SortSection(TMemIniFile &ini, const QString &section)
{
    QStringList names;
    ini.ReadSection(section, names);
    QStringList sorted = names;
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    if (SameOrder(names, sorted))
        return;
    // The values must be read before EraseSection, as they are gone from ini afterwards; the
    // writes then add the keys in sorted order.
    QStringList values;
    for (const QString &name : sorted)
        values << ini.ReadString(section, name, QString());
    ini.EraseSection(section);
    for (qsizetype i = 0; i < sorted.size(); ++i)
        ini.WriteString(section, sorted[i], values[i]);
}

} // namespace

// Keys with an empty list have no legacy name but still belong here: in rules built from this
// table, a key that is absent counts as unknown and CleanSection deletes it from the project file.
void FillIniKeyReplacements(TKeyReplacements &Replacements)
{
    Replacements.insert("app_start_command", {"start_command"});
    Replacements.insert("base_url", {"project_url"});
    Replacements.insert("environment", {});
    Replacements.insert("bind_ip", {"ip"});
    Replacements.insert("http_port", {});
    Replacements.insert("https_port", {});
    Replacements.insert("primary_domain", {});
    Replacements.insert("http_engine", {"nginx_engine", "web_engine"});
    Replacements.insert("node_engine", {});
    Replacements.insert("php_engine", {});
    Replacements.insert("project_category", {"category"});
    Replacements.insert("project_enabled", {"enabled"});
    Replacements.insert("project_root", {"project_dir"});
    Replacements.insert("web_root", {"public_dir"});
    Replacements.insert("server_aliases", {"aliases"});
    Replacements.insert("terminal_codepage", {});
    Replacements.insert("tls_enabled", {"ssl"});
    Replacements.insert("tls_cert_file", {"ssl_cert_file"});
    Replacements.insert("tls_key_file", {"ssl_key_file"});
    Replacements.insert("backend_enabled", {"backend"});
    Replacements.insert("backend_ip", {});
    Replacements.insert("backend_port", {});
}

const Utils::TReplacements &LegacyPlaceholders()
{
    // The braces matter: start_command occurs inside app_start_command, but "{start_command}" does
    // not occur inside "{app_start_command}", so a text already brought up to date holds no legacy
    // form.
    static const Utils::TReplacements table{
        {"{start_command}", "{app_start_command}"},
        {"{project_url}", "{base_url}"},
        {"{web_engine}", "{http_engine}"},
        {"{project_dir}", "{project_root}"},
        {"{public_dir}", "{web_root}"},
    };
    return table;
}

bool SameOrder(const QStringList &a, const QStringList &b)
{
    return a == b;
}

TIniKeyRules IniKeyRules(const TKeyReplacements &Replacements)
{
    TIniKeyRules rules;
    for (auto it = Replacements.constBegin(); it != Replacements.constEnd(); ++it) {
        // Lookups use lower-cased names, while the legacy map keeps the current key as the table
        // spells it, because that spelling is written to the file.
        rules.valid.insert(it.key().toLower());
        for (const QString &name : it.value()) {
            rules.valid.insert(name.toLower());
            rules.legacy.insert(name.toLower(), it.key());
        }
    }
    return rules;
}

void RenameAndCleanIniKeysSmart(const QString &FileName, const TIniKeyRules &Rules,
                                const TReportFailure &report)
{
    TMemIniFile ini(FileName);
    QStringList sections;
    ini.ReadSections(sections);
    bool changed = false;
    // CleanSection stands left of the || so that it still runs for the sections after the first
    // changed one.
    for (const QString &section : sections)
        changed = CleanSection(ini, section, Rules.valid, Rules.legacy) || changed;
    // Its user edits the file by hand: an order of keys alone is no reason to rewrite it (and lose its
    // comments). A file rewritten for a change gets its keys in order.
    if (!changed)
        return;
    for (const QString &section : sections)
        SortSection(ini, section);
    try {
        ini.UpdateFile();
    } catch (const EError &e) {
        report(FileName, e.Message(), "err_failed_make_changes");
    }
}

void RenameIniSection(const QString &IniFilePath, const TReportFailure &report)
{
    // The optional lets the constructor run inside its own try, so a read failure gets a different
    // description from a write failure, while the object outlives that block.
    std::optional<TMemIniFile> read;
    try {
        read.emplace(IniFilePath);
    } catch (const EError &e) {
        report(IniFilePath, e.Message(), "err_reading_file");
        return;
    }
    TMemIniFile &ini = *read;
    try {
        QStringList sections;
        ini.ReadSections(sections);
        // A file with no section or with several is not a plain skeleton copy and is left
        // untouched, without a report.
        if (sections.size() != 1)
            return;
        const QString oldName = sections.first();
        // The project name is the folder two levels above the file: "/srv/shop/conf/tasks.ini"
        // gives "/srv/shop/conf", then "shop", and the section becomes "shop-0".
        const QString cvnDir = IniFilePath.left(IniFilePath.lastIndexOf(u'/'));
        const QString projectName = FileNameOf(cvnDir.left(cvnDir.lastIndexOf(u'/')));
        const QString fileName = FileNameOf(IniFilePath).toLower();
        const bool numbered = fileName == QLatin1String("tasks.ini") || fileName == QLatin1String("menu.ini");
        const QString newName = numbered ? projectName + QStringLiteral("-0") : projectName;

        // A name differing only in letter case counts as the same, so nothing is copied and the
        // section is not erased below.
        const bool sameName = oldName.compare(newName, Qt::CaseInsensitive) == 0;
        if (!sameName) {
            QStringList names;
            ini.ReadSection(oldName, names);
            for (const QString &name : names)
                ini.WriteString(newName, name, ini.ReadString(oldName, name, QString()));
        }
        // The category is compared under the new name, after the copy above, so a value carried
        // over from the old section is seen and corrected. For project "shop" it is
        // "projects\shop".
        const QString category = QStringLiteral("projects\\") + projectName;
        const bool categorised = fileName == QLatin1String("menu.ini") &&
                                 ini.ReadString(newName, "category", QString()) != category;
        if (categorised)
            ini.WriteString(newName, "category", category);
        if (!sameName)
            ini.EraseSection(oldName);
        if (!sameName || categorised)
            ini.UpdateFile();
    } catch (const EError &e) {
        report(IniFilePath, e.Message(), "err_failed_make_changes");
    }
}

void ReplaceWordsInDirFiles(const QString &DirPath, const Utils::TReplacements &Replacements)
{
    // A folder that cannot be opened or listed ends the step quietly.
    const auto folder = Platform::TFolder::Open(DirPath, true);
    const auto entries = folder ? folder->Entries() : std::nullopt;
    if (!entries)
        return;
    for (const Platform::TFolderEntry &entry : *entries) {
        // Regular files only: a link is not rewritten in place of what it points to, a pipe is not read.
        const QString path = DirPath + u'/' + entry.Name;
        if (entry.Kind == Platform::TEntryKind::File && QFileInfo(path).isFile())
            Utils::ReplaceWordsInFile(path, Replacements);
    }
}

} // namespace Tarn::Projects
