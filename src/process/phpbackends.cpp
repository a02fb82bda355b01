#include "process/phpbackends.h"

#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/runonmain.h"
#include "core/utils_text.h"
#include "process/starttask.h"

#include <QSet>
#include <thread>

namespace Tarn::Launcher {

using AssocArrays::TAssoc;

namespace {

// A queued command of the module that no pass has taken yet: its profiles may not be read yet (a start
// reads them), so the module cannot tell its backend before that command has run.
bool HasWaitingCommand(const QString &phpModule)
{
    if (!App->IsSet("modules_commands"))
        return false;
    for (const AssocArrays::TAssocEntry &entry : (*App)["modules_commands"].All()) {
        const TAssoc &command = *entry.Value;
        if (ChildValue(command, "module").ToString() == phpModule && !ChildValue(command, "delete").ToBool())
            return true;
    }
    return false;
}

PhpBackendAnswer Ask(const QString &phpModule)
{
    PhpBackendAnswer answer;
    if (!App->IsSet("modules") || !(*App)["modules"].IsSet(phpModule)) {
        answer.state = PhpBackendAnswer::CannotServe;
        return answer;
    }
    TAssoc &module = (*App)["modules"][phpModule];
    if (module["in_use"].Val().ToInt64() != 0 || HasWaitingCommand(phpModule))
        return answer;
    const QString profileName = module["profile"].Val().ToString();
    if (!module["profiles"].IsSet(profileName)) {
        answer.state = PhpBackendAnswer::CannotServe;
        return answer;
    }
    TAssoc &profile = module["profiles"][profileName];
    if (!profile.IsSet("ip") || !profile.IsSet("port"))
        return answer;
    // The profile's own list, not {ip}: that is joined by the module's ip_separator, which may not be
    // a space.
    answer.address = profile["ip"].Val().ToString().section(u' ', 0, 0);
    answer.port = profile["port"].Val().ToString();
    if (!answer.address.isEmpty())
        answer.state = PhpBackendAnswer::Answered;
    return answer;
}

// Asks until the module answers, the questions are used up or the program stops.
PhpBackendAnswer WaitForAnswer(const QString &phpModule)
{
    PhpBackendAnswer answer;
    for (int asked = 0; RunState >= Running;) {
        ++asked;
        RunOnMain([&] { answer = AskPhpBackend(phpModule); });
        if (answer.state != PhpBackendAnswer::Busy || asked >= PhpBackendQuestions)
            break;
        std::this_thread::sleep_for(PhpBackendPause);
    }
    return answer;
}

QString EntryOf(const PhpBackendAnswer &answer)
{
    QString address = WithoutZone(answer.address);
    if (Utils::IsIP6(address))
        address = u'[' + address + u']';
    return address + u' ' + answer.port;
}

} // namespace

PhpBackendAnswer AskPhpBackend(const QString &phpModule)
{
    try {
        return Ask(phpModule);
    } catch (const std::exception &) {
        return {};
    }
}

PhpBackendMap FillPhpBackends(const QStringList &engines)
{
    PhpBackendMap map;
    QSet<QString> unanswered;
    for (const QString &php : engines) {
        if (php.isEmpty() || map.contains(php) || unanswered.contains(php))
            continue;
        const PhpBackendAnswer answer = WaitForAnswer(php);
        if (answer.state == PhpBackendAnswer::Answered)
            map.insert(php, EntryOf(answer));
        else
            unanswered.insert(php);
    }
    return map;
}

} // namespace Tarn::Launcher
