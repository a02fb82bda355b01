/*
 * Moves settings with old key names to the new ones and supplies a matching table for placeholders
 * in menu texts. RenameLegacySettingKeys goes through the direct children of settings, and
 * RenameInSection rebuilds each section that holds an old key; deeper levels keep their names.
 * Running it again changes nothing, since no new name is itself an old one.
 */
#include "startup/startup_legacykeys.h"

#include "core/assocarrays.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <utility>

namespace Tarn::Starter {

namespace {

const QHash<QString, QString> &LegacySettingKeys()
{
    static const QHash<QString, QString> keys{
        {QStringLiteral("start_command"), QStringLiteral("app_start_command")},
        {QStringLiteral("project_url"), QStringLiteral("base_url")},
        {QStringLiteral("ip"), QStringLiteral("bind_ip")},
        {QStringLiteral("nginx_engine"), QStringLiteral("http_engine")},
        {QStringLiteral("web_engine"), QStringLiteral("http_engine")},
        {QStringLiteral("category"), QStringLiteral("project_category")},
        {QStringLiteral("enabled"), QStringLiteral("project_enabled")},
        {QStringLiteral("project_dir"), QStringLiteral("project_root")},
        {QStringLiteral("public_dir"), QStringLiteral("web_root")},
        {QStringLiteral("aliases"), QStringLiteral("server_aliases")},
        {QStringLiteral("ssl"), QStringLiteral("tls_enabled")},
        {QStringLiteral("ssl_cert_file"), QStringLiteral("tls_cert_file")},
        {QStringLiteral("ssl_key_file"), QStringLiteral("tls_key_file")},
        {QStringLiteral("backend"), QStringLiteral("backend_enabled")},
    };
    return keys;
}

// A tree cannot rename a key in place: the section's children are rebuilt in their order, each from
// its JSON form, under its new name. Old keys whose new name is taken are left out.
bool RenameInSection(TAssoc &section)
{
    const QHash<QString, QString> &legacy = LegacySettingKeys();
    bool renaming = false;
    for (const auto &entry : section.All()) {
        renaming = renaming || legacy.contains(entry.Key.ToString());
    }
    // A section without old keys is left untouched, and false tells the caller that nothing
    // changed.
    if (!renaming) {
        return false;
    }
    // The JSON copies must be complete before Clear, which drops the children they are taken from.
    QList<std::pair<QString, QString>> children;
    for (const auto &entry : section.All()) {
        children.append({entry.Key.ToString(), entry.Value->ToJSON()});
    }
    QSet<QString> present;
    // All names go in before the rebuild, so a new key wins even when it stands after the old one:
    // with ip and then bind_ip, ip is dropped.
    for (const auto &[key, json] : children) {
        present.insert(key);
    }
    section.Clear();
    for (const auto &[key, json] : children) {
        const auto renamed = legacy.constFind(key);
        QString name = key;
        if (renamed != legacy.cend()) {
            if (present.contains(*renamed)) {
                continue;
            }
            name = *renamed;
            // nginx_engine and web_engine both become http_engine; noting the name here lets the
            // first in the section win and drops the second.
            present.insert(name);
        }
        section.Add(name).FromJSON(json);
    }
    return true;
}

} // namespace

const Utils::TReplacements &LegacyMenuPlaceholders()
{
    static const Utils::TReplacements placeholders{
        {QStringLiteral("{start_command}"), QStringLiteral("{app_start_command}")},
        {QStringLiteral("{project_url}"), QStringLiteral("{base_url}")},
        {QStringLiteral("{web_engine}"), QStringLiteral("{http_engine}")},
        {QStringLiteral("{project_dir}"), QStringLiteral("{project_root}")},
        {QStringLiteral("{public_dir}"), QStringLiteral("{web_root}")},
    };
    return placeholders;
}

bool RenameLegacySettingKeys(TAssoc &settings)
{
    bool changed = false;
    for (const auto &entry : settings.All()) {
        // RenameInSection stands left of ||, so it runs for every section; the other way round,
        // the loop would skip the rest after the first change.
        changed = RenameInSection(*entry.Value) || changed;
    }
    return changed;
}

} // namespace Tarn::Starter
