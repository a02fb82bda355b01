#include "api/consolecommands.h"

#include "api/procstart.h"
#include "catalogue/nodeversions.h"
#include "catalogue/placeholders.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "projects/projectspass.h"
#include "runtime/tray.h"

#include <QThreadPool>

namespace Tarn::API {

namespace {

const QString DefaultTerminal = QStringLiteral("x-terminal-emulator -e");

bool Setting(const char *section, const char *key)
{
    TAssoc &settings = (*App)["settings"];
    return settings.IsSet(section) && settings[section].IsSet(key) && settings[section][key].Val().ToBool();
}

QString TerminalLine()
{
    TAssoc &settings = (*App)["settings"];
    const bool set = settings.IsSet("general") && settings["general"].IsSet("terminal_command");
    const QString line = set ? settings["general"]["terminal_command"].Val().ToString().trimmed() : QString();
    return line.isEmpty() ? DefaultTerminal : line;
}

// One argument in the quoting that the command-line splitter undoes: blanks, tabs and quotes inside
// double quotes, a quote as \", the backslashes before a quote or the closing quote doubled.
QString QuoteArgument(const QString &argument)
{
    if (!argument.isEmpty() && !argument.contains(QLatin1Char(' ')) &&
        !argument.contains(QLatin1Char('\t')) && !argument.contains(QLatin1Char('"'))) {
        return argument;
    }
    QString quoted(QLatin1Char('"'));
    qsizetype backslashes = 0;
    for (const QChar c : argument) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted += QString(2 * backslashes + 1, QLatin1Char('\\'));
        } else {
            quoted += QString(backslashes, QLatin1Char('\\'));
        }
        quoted += c;
        backslashes = 0;
    }
    return quoted + QString(2 * backslashes, QLatin1Char('\\')) + QLatin1Char('"');
}

void Finish(TAssoc &entry)
{
    entry["done"].SetVal(true);
    entry["delete"].SetVal(true);
}

void StartConsole(std::int64_t id, const std::optional<QString> &webhost)
{
    const QString env = (*App)["environment_init_proc"].Val().ToString();
    QThreadPool::globalInstance()->start(
        ProcStart(id, {.Cmd = ConsoleCommandLine(webhost), .Folder = root_dir, .Env = env}));
}

void UpdateNode()
{
    (*App)["node"].Clear();
    Init::BuildNodeList();
    Env::InitNVM(QStringLiteral("NVM"));
    Tray::TTray *tray = Tray::Registered();
    if (Setting("menu", "show_tray_icon") && tray != nullptr) {
        tray->BuildMenu();
        tray->SwitchPopup();
    }
}

} // namespace

QString ConsoleCommandLine(const std::optional<QString> &webhost)
{
    QStringList arguments{QStringLiteral("cvn"), QStringLiteral("reset"), QStringLiteral("init")};
    if (webhost) {
        arguments << QStringLiteral("noprint") << QStringLiteral("project") << *webhost;
    }
    QString line = Env::Cfg(QString(), QStringLiteral("/"), TerminalLine(), true, false);
    for (const QString &argument : arguments) {
        line += QLatin1Char(' ') + QuoteArgument(argument);
    }
    return line;
}

void DeriREVCommand(std::int64_t id, TAssoc &entry, const QStringList &pieces)
{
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
        StartConsole(id, (*App)["domains"][what]["webhost"].Val().ToString());
    }
    Finish(entry);
}

} // namespace Tarn::API
