/*
 * Generates the configuration files of a module's active profile from templates. Each entry of the
 * profile's configs goes to the catalogue's generator together with an owner, whose expand and
 * fill callbacks are adapted here: expand can switch on PHP extensions, and fill completes the
 * server blocks with the certificate paths. The entries run in turn until one fails; files
 * generated before that are not undone here.
 */
#include "catalogue/generate.h"
#include "core/assocarrays.h"
#include "core/strutilsex.h"
#include "process/serverblocks.h"
#include "process/starttask.h"

namespace Tarn::Launcher {

using AssocArrays::TAssoc;

namespace {

// Uncomments the extension lines written "; extension" (one space after the semicolon) of a PHP file.
QString EnableAllExtensions(const QString &text)
{
    using namespace StrUtilsEx;
    // Two passes are needed because "; zend_extension" does not contain "; extension". ";
    // extension=curl" becomes "extension=curl", while ";extension=curl" stays commented out.
    const TReplaceFlags flags = rfReplaceAll | rfIgnoreCase;
    return Replace(Replace(text, QStringLiteral("; zend_extension"), QStringLiteral("zend_extension"), flags),
                   QStringLiteral("; extension"), QStringLiteral("extension"), flags);
}

// The module certificate pair that the generated files name.
QString ModuleCertFile(const StartTaskRecord &task, const char *fileName)
{
    // With ssl_auto_cert the paths lead to the module's own folder, otherwise to the default pair
    // that modules share.
    if (task.in.ssl_auto_cert)
        return task.in.root_dir + QStringLiteral("/data/ssl/modules/") + task.in.ModuleName + u'/' +
               QLatin1String(fileName);
    return task.in.root_dir + QStringLiteral("/user/ssl/default/") + QLatin1String(fileName);
}

} // namespace

bool GenerateModuleConfigs(StartTaskRecord &task)
{
    TAssoc configs(false);
    ParseInput(configs, task.in.configs);
    if (configs.Count() == 0)
        return true;

    Catalogue::GenerationOwner owner = Catalogue::ModuleTemplatesOwner(task.in.ModuleName, task.in.profile);
    if (task.in.enable_all_extensions) {
        // The capture copies the former expand before the assignment replaces it, so the wrapper
        // does not call itself. Uncommenting comes after the expansion and so also reaches lines
        // the expansion brought in.
        owner.expand = [cfg = owner.expand](const QString &text, const QString &Separator, bool Expand,
                                            bool full_replace, const QString &ext) {
            return EnableAllExtensions(cfg(text, Separator, Expand, full_replace, ext));
        };
    }
    // Holds the task by reference, which is sound because owner does not outlive this call.
    owner.fill = [&task](QString &text, const Catalogue::GeneratedFileEntry &entry) {
        ServerBlockFile file;
        file.separator = entry.directory_separator;
        file.encoding = entry.encoding;
        file.certFile = ModuleCertFile(task, "cert.crt");
        file.keyFile = ModuleCertFile(task, "cert.key");
        return FillServerBlocks(task, file, text);
    };
    const Catalogue::GenerationReport report = [&task](const QString &obj, const QString &reason,
                                                       const char *descrKey) {
        Report(task, obj, Plain(reason), LangKey(descrKey));
    };
    for (const Variant &key : configs.Keys()) {
        const Catalogue::GeneratedFileEntry entry = Catalogue::GeneratedFileEntry::FromNode(configs[key]);
        const Catalogue::GenerationResult result =
            Catalogue::GenerateFromTemplate(key.ToString(), entry, owner, report);
        // A missing template ends the stage just as a failed generation does; any other result
        // moves on to the next entry.
        if (result == Catalogue::GenerationResult::Failed ||
            result == Catalogue::GenerationResult::MissingSource)
            return false;
    }
    return true;
}

} // namespace Tarn::Launcher
