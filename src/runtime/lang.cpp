#include "runtime/lang.h"

#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/meminifile.h"
#include "core/strutilsex.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace Tarn {

QString GetLocalizedMessage(const QString &Key, const QString &DefaultMsg)
{
    try {
        if (App && App->IsSet("lang") && (*App)["lang"].IsSet(Key)) {
            return (*App)["lang"][Key].Val().ToString();
        }
    } catch (const std::exception &) {
        // a tree that changes under a faulty caller still yields the default
    }
    return DefaultMsg;
}

QString Lang(const QString &key)
{
    return GetLocalizedMessage(key, key);
}

namespace {

// The path of `name` in `folder`: the exact name when it exists, else the first entry (in upper-cased
// ordinal order) whose name matches ignoring case; "" when there is none.
QString FindFile(const QString &folder, const QString &name)
{
    const QString exact = folder + name;
    if (QFileInfo(exact).isFile()) {
        return exact;
    }
    const QString wanted = AnsiUpperCase(name);
    QStringList matches;
    for (const QString &entry : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (AnsiUpperCase(entry) == wanted) {
            matches.append(entry);
        }
    }
    if (matches.isEmpty()) {
        return {};
    }
    std::sort(matches.begin(), matches.end());
    return folder + matches.front();
}

// The key list of [main] loses the blank names at its start and end.
QStringList TrimmedKeys(QStringList keys)
{
    while (!keys.isEmpty() && Trim(keys.front()).isEmpty()) {
        keys.removeFirst();
    }
    while (!keys.isEmpty() && Trim(keys.back()).isEmpty()) {
        keys.removeLast();
    }
    return keys;
}

} // namespace

QString ReadLangFile(const QString &Folder)
{
    const QString language =
        (*App)[QStringLiteral("settings")][QStringLiteral("general")][QStringLiteral("lang")]
            .Val()
            .ToString();
    const QString folder = Folder.endsWith(u'/') ? Folder : Folder + u'/';
    QString file = FindFile(folder, language + QStringLiteral(".ini"));
    if (file.isEmpty()) {
        file = FindFile(folder, QStringLiteral("English.ini"));
    }
    if (file.isEmpty()) {
        return {};
    }
    try {
        const TMemIniFile ini(file);
        QStringList keys;
        ini.ReadSection(QStringLiteral("main"), keys);
        TAssoc &lang = (*App)[QStringLiteral("lang")];
        for (const QString &key : TrimmedKeys(keys)) {
            if (lang.IsSet(key)) {
                return QStringLiteral("%1: %2 - %3")
                    .arg(file, key, lang[QStringLiteral("already_exists")].Val().ToString());
            }
            lang.Add(key, ini.ReadString(QStringLiteral("main"), key, QString()));
        }
    } catch (const std::exception &error) {
        return QStringLiteral("Error reading language file \"%1\": %2")
            .arg(file, QString::fromUtf8(error.what()));
    }
    return {};
}

} // namespace Tarn
