/*
 * Fills App['lang'] from the program's language file and copies the size-unit words into the
 * global Description. CreateLanguageTable must run first; LoadLanguage stops at the first problem
 * and then leaves Description unchanged.
 */
#include "startup/startup_language.h"

#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/langfile.h"
#include "core/log.h"
#include "startup/startup_langkeys.h"

namespace Tarn::Starter {

namespace {

const QString ReadError = QStringLiteral("Error reading from the language file!");

constexpr const char *SizeUnits[] = {"bytes", "kbytes", "mbytes", "gbytes", "tbytes", "pbytes"};

} // namespace

void CreateLanguageTable()
{
    App->Add("lang");
}

bool LoadLanguage()
{
    const QString failure = Menu::ReadLangFile(root_dir + QStringLiteral("/system/lang"));
    if (!failure.isEmpty()) {
        Log::ErrLog(QString(), QString(), QString(), failure, ReadError);
        return false;
    }
    TAssoc &lang = (*App)["lang"];
    for (const QString &key : RequiredLanguageKeys()) {
        if (!lang.IsSet(key)) {
            Log::ErrLog(QString(), QString(), key, QStringLiteral("Required language variable not found"),
                        ReadError);
            return false;
        }
    }
    for (std::size_t i = 0; i < Description.size(); ++i) {
        // Entry i takes the word of SizeUnits[i], so both keep one order and Description may hold
        // at most six entries.
        Description[i] = lang[SizeUnits[i]].Val().ToString();
    }
    return true;
}

} // namespace Tarn::Starter
