/*
 * Builds the console's project table and appends it to a command entry's `result`. ProjectTable
 * writes the heading and asks Row for one line per domain. Row combines the domain's record, the
 * state of its engine modules from the shared App tree, and a look on disk for custom server
 * configurations, so building the table costs file system calls for each domain.
 */
#include "api/projecttables.h"
#include "runtime/lang.h"

#include "api/consolereply.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/strutilsex.h"

#include <QDir>
#include <QFileInfo>

namespace Tarn::API {

using namespace Console;

namespace {

QString WithoutPrefix(const QString &text, const QString &prefix)
{
    // Removes the text wherever it occurs, not just at the start, and ignores case: "PHP-8.1"
    // becomes "8.1".
    return StrUtilsEx::Replace(text, prefix, QString(), StrUtilsEx::rfReplaceAll | StrUtilsEx::rfIgnoreCase);
}

// An engine module in the colour of its state; blank when the domain names none that is installed.
QString EngineCell(const QString &engine, const QString &shown, int width)
{
    TAssoc &modules = (*App)["modules"];
    // The lookup needs the full module name; the shortened text in shown would not be found.
    if (engine.isEmpty() || !modules.IsSet(engine)) {
        return BlankCell(width);
    }
    TAssoc &module = modules[engine];
    // Being switched off is tested before a defect, so a defective module that is off shows grey,
    // not red.
    const Colour colour = !module["enabled"].Val().ToBool()   ? Colour::Grey
                          : module["defected"].Val().ToBool() ? Colour::Red
                                                              : Colour::Green;
    return Cell(colour, shown, width);
}

QString StateCell(TAssoc &domain)
{
    // Here the defect comes first: a defective project shows the error even when it is disabled.
    if (domain["defected"].Val().ToBool()) {
        return Cell(Colour::Red, Lang("status_error"), 11);
    }
    return domain["project_enabled"].Val().ToBool() ? Cell(Colour::Green, Lang("status_enabled"), 11)
                                                    : Cell(Colour::Grey, Lang("status_disabled"), 11);
}

// The entry of folder named name, an exact match first, then ignoring case; "" when there is none.
QString EntryOf(const QString &folder, const QString &name)
{
    // Lets calls be nested: a missing folder comes back as "" and passes through the next call as
    // "". Without this test the path would become "/name" and be looked up at the root of the file
    // system.
    if (folder.isEmpty()) {
        return {};
    }
    const QString exact = folder + QLatin1Char('/') + name;
    if (QFileInfo::exists(exact)) {
        return exact;
    }
    // Hidden entries must be listed, because a name with a leading point such as ".cvn" counts as
    // hidden on Unix.
    for (const QString &entry :
         QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0) {
            return folder + QLatin1Char('/') + entry;
        }
    }
    return {};
}

// The project's own configuration for the host under .cvn/<server>/<host>.conf.
bool HasCustomConfig(const QString &baseDir, const char *server, const QString &webhost)
{
    if (webhost.isEmpty() || webhost.contains(QLatin1Char('/'))) {
        return false; // a name that is no single file name names no file of that folder
    }
    // Each level is matched separately, so every folder may differ in case. For base "/p", server
    // "nginx" and host "a.test" the file sought is "/p/.cvn/nginx/a.test.conf".
    const QString serverFolder =
        EntryOf(EntryOf(baseDir, QStringLiteral(".cvn")), QString::fromLatin1(server));
    const QString file = EntryOf(serverFolder, webhost + QStringLiteral(".conf"));
    // A folder that happens to bear the name does not count as a configuration.
    return !file.isEmpty() && QFileInfo(file).isFile();
}

QString Row(const QString &key, TAssoc &domain)
{
    const QString http = domain["http_engine"].Val().ToString();
    const QString php = domain["php_engine"].Val().ToString();
    const QString node = domain["node_engine"].Val().ToString();
    const QString baseDir = domain["base_dir"].Val().ToString();
    const QString webhost = domain["webhost"].Val().ToString();
    // Unlike the other two engines, Node is shown without a colour and without checking that such
    // a module is installed.
    const QString nodeCell =
        node.isEmpty() ? BlankCell(16) : Left(WithoutPrefix(node, QStringLiteral("Node-")), 16);
    // The order and widths of the cells have to follow the heading in ProjectTable.
    return CrLf + Columns({Left(key, 44), EngineCell(http, http, 13),
                           EngineCell(php, WithoutPrefix(php, QStringLiteral("PHP-")), 8), nodeCell,
                           StateCell(domain), Marker(domain["tls_enabled"].Val().ToBool()),
                           Marker(HasCustomConfig(baseDir, "apache", webhost)),
                           Marker(HasCustomConfig(baseDir, "nginx", webhost))});
}

} // namespace

void ProjectTable(std::int64_t, TAssoc &entry, const QStringList &)
{
    const QString result = entry["result"].Val().ToString();
    TAssoc &domains = (*App)["domains"];
    QString section = SectionPrefix(result) +
                      Heading({{"domains_domain", 44},
                               {"domains_server", 13},
                               {"domains_php", 8},
                               {"domains_node", 16},
                               {"modules_status", 11},
                               {"domains_ssl", 3},
                               {"custom_config_apache", 3},
                               {"custom_config_nginx", 3}}) +
                      RuleLine();
    for (const Variant &key : domains.AscKeys()) {
        section += Row(key.ToString(), domains[key]);
    }
    entry["result"].SetVal(result + section);
}

} // namespace Tarn::API
