/*
 * Handles "DeriREV/...": it switches the tray's icons, rebuilds the Node list or opens a console
 * in a terminal. A console's command line is put together from the terminal setting and separately
 * quoted arguments, then started through the global thread pool. The App tree is read on the
 * calling thread before the job is handed over.
 */
#include "api/consolecommands.h"

#include "api/procstart.h"
#include "catalogue/nodeversions.h"
#include "catalogue/placeholders.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "platform/cmdline.h"
#include "platform/handover.h"
#include "projects/projectspass.h"
#include "runtime/tray.h"

#include <QThreadPool>

namespace Tarn::API {

namespace {

const QString DefaultTerminal = QStringLiteral("x-terminal-emulator -e");

bool Setting(const char *section, const char *key)
{
    // A missing section or key reads as false.
    TAssoc &settings = (*App)["settings"];
    return settings.IsSet(section) && settings[section].IsSet(key) && settings[section][key].Val().ToBool();
}

QString TerminalLine()
{
    TAssoc &settings = (*App)["settings"];
    const bool set = settings.IsSet("general") && settings["general"].IsSet("terminal_command");
    const QString line = set ? settings["general"]["terminal_command"].Val().ToString().trimmed() : QString();
    // A setting of nothing but spaces is empty after trimming and gives the default as well.
    return line.isEmpty() ? DefaultTerminal : line;
}

void Finish(TAssoc &entry)
{
    entry["done"].SetVal(true);
    entry["delete"].SetVal(true);
}

void StartConsole(std::int64_t id, const std::optional<QString> &webhost)
{
    const QString env = (*App)["environment_init_proc"].Val().ToString();
    QThreadPool::globalInstance()->start(Platform::HandedOver(
        ProcStart(id, {.Cmd = ConsoleCommandLine(webhost), .Folder = root_dir, .Env = env})));
}

void UpdateNode()
{
    (*App)["node"].Clear();
    // The old list is cleared before this call and the menu is rebuilt last, so that it is made
    // from the new list.
    Projects::BuildNodeList();
    Env::InitNVM(QStringLiteral("NVM"));
    Tray::TTray *tray = Tray::Registered();
    if (Setting("menu", "show_tray_icon") && tray != nullptr) {
        tray->RebuildMenu();
    }
}

} // namespace

QString InTerminal(const QString &commandLine)
{
    // Only the terminal line goes through the expansion. The command is appended afterwards, so a
    // %NAME% inside a project's webhost stays literal text.
    return Env::Cfg(QString(), QStringLiteral("/"), TerminalLine(), true, false) + QLatin1Char(' ') +
           commandLine;
}

QString ConsoleCommandLine(const std::optional<QString> &webhost)
{
    // Three arguments without a webhost, six with one. Joining them as a list keeps a webhost
    // containing a space a single argument.
    QStringList arguments{QStringLiteral("cvn"), QStringLiteral("reset"), QStringLiteral("init")};
    if (webhost) {
        arguments << QStringLiteral("noprint") << QStringLiteral("project") << *webhost;
    }
    return InTerminal(Platform::JoinCommandLine(arguments));
}

void DeriREVCommand(std::int64_t id, TAssoc &entry, const QStringList &pieces)
{
    // "DeriREV/update_node" splits into two pieces and gives "update_node". With any other number
    // of pieces the text is empty and no branch below applies.
    const QString what = pieces.size() == 2 ? pieces.at(1) : QString();
    if (what == QLatin1String("update_menu")) {
        Tray::TTray *tray = Tray::Registered();
        if (Setting("menu", "show_tray_icon") && tray != nullptr) {
            tray->UseList(Tray::IconList::Red);
        }
    } else if (what == QLatin1String("update_node")) {
        UpdateNode();
    } else if (what == QLatin1String("-cli-")) {
        StartConsole(id, std::nullopt);
    } else if (!what.isEmpty() && (*App)["domains"].IsSet(what)) {
        // The fixed words are tested first, so a domain named like one of them cannot be opened
        // here. An unknown name starts nothing.
        StartConsole(id, (*App)["domains"][what]["webhost"].Val().ToString());
    }
    // Runs for every outcome, unknown words included; the entry does not wait for a console to
    // close.
    Finish(entry);
}

} // namespace Tarn::API
