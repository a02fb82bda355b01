#include "process/moduleconfigs.h"

#include "catalogue/generate.h"
#include "core/assocarrays.h"
#include "core/strutilsex.h"
#include "process/starttask.h"

namespace Tarn::Launcher {

using AssocArrays::TAssoc;

namespace {

// Uncomments the extension lines written "; extension" (one space after the semicolon) of a PHP file.
QString EnableAllExtensions(const QString &text)
{
    using namespace StrUtilsEx;
    const TReplaceFlags flags = rfReplaceAll | rfIgnoreCase;
    return Replace(Replace(text, QStringLiteral("; zend_extension"), QStringLiteral("zend_extension"), flags),
                   QStringLiteral("; extension"), QStringLiteral("extension"), flags);
}

} // namespace

bool GenerateModuleConfigs(StartTaskRecord &task)
{
    TAssoc configs(false);
    ParseInput(configs, task.in.configs);
    if (configs.Count() == 0)
        return true;

    // The web-server host blocks ({caddy_hosts}, {nginx_hosts}, {apache_hosts}) are not filled in here:
    // their placeholders pass to the expansion unchanged.
    Init::GenerationOwner owner = Init::ModuleTemplatesOwner(task.in.ModuleName, task.in.profile);
    if (task.in.enable_all_extensions) {
        owner.expand = [cfg = owner.expand](const QString &text, const QString &Separator, bool Expand,
                                            bool full_replace, const QString &ext) {
            return EnableAllExtensions(cfg(text, Separator, Expand, full_replace, ext));
        };
    }
    const Init::GenerationReport report = [&task](const QString &obj, const QString &reason,
                                                  const char *descrKey) {
        Report(task, obj, Plain(reason), LangKey(descrKey));
    };
    for (const Variant &key : configs.Keys()) {
        const Init::GeneratedFileEntry entry = Init::GeneratedFileEntry::FromNode(configs[key]);
        const Init::GenerationResult result =
            Init::GenerateFromTemplate(key.ToString(), entry, owner, report);
        if (result == Init::GenerationResult::Failed || result == Init::GenerationResult::MissingSource)
            return false;
    }
    return true;
}

} // namespace Tarn::Launcher
