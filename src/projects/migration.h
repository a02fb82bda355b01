#pragma once

// Project files of older layouts: legacy key names in project.ini, legacy placeholders in the other
// project files, and skeleton files whose single section still has its fixed name. They are brought up
// to date in place before a project is read.

#include "core/utils_encoding.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

namespace Tarn::Projects {

// Where a step puts a failure that it reports instead of raising: the log entry's object and message,
// and the language key of its description.
using TReportFailure = std::function<void(const QString &obj, const QString &msg, const char *descrKey)>;

// Current key of a project.ini section -> the legacy names that stand for it.
using TKeyReplacements = QMap<QString, QStringList>;

// Adds the 22 keys of a domain section with their legacy names.
void FillIniKeyReplacements(TKeyReplacements &Replacements);

// The legacy placeholders and their current forms, in the order they are replaced.
const Utils::TReplacements &LegacyPlaceholders();

// True when both lists hold the same texts in the same order, case included.
bool SameOrder(const QStringList &a, const QStringList &b);

// What the replacements make of a key, lower-cased: the known keys, and each legacy name's current key.
// Derived once for all the files a pass brings up to date.
struct TIniKeyRules
{
    QSet<QString> valid;
    QHash<QString, QString> legacy;
};
TIniKeyRules IniKeyRules(const TKeyReplacements &Replacements);

// Renames legacy keys (a present current key wins), removes unknown keys and sorts every section's
// keys ignoring case; writes the file only when something changed. A failed write is reported; a file
// that cannot be read raises EError.
void RenameAndCleanIniKeysSmart(const QString &FileName, const TIniKeyRules &Rules,
                                const TReportFailure &report);

// Names the single section of a file copied from the skeleton after the project folder (with "-0" for
// tasks.ini and menu.ini; menu.ini also gets its category). Reports every failure, never raises.
void RenameIniSection(const QString &IniFilePath, const TReportFailure &report);

// Replaces the legacy placeholders in every file directly inside DirPath; nothing when it does not
// exist. A file that cannot be read or written raises EError.
void ReplaceWordsInDirFiles(const QString &DirPath, const Utils::TReplacements &Replacements);

} // namespace Tarn::Projects
