/*
 * Turns messages into entries of three logs, builds framed error reports, and shows start-up
 * failures. Log, SLog and WLog pass through WriteEntry, which swallows whatever TLogger::Write
 * raises. ErrLog and SErrLog first build one multi-line text with FormatLogMessage and hand it on
 * as a single entry. AddErr writes to the command table in App instead of a log. Logline and
 * DebugLog bypass TLogger::Write, so they mask secrets themselves.
 */
#include "core/log.h"

#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/strutilsex.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace Tarn::Log {

TLogger &Logger = *new TLogger;
TLogger &SchedulerLogger = *new TLogger;
// Every API request writes a line: written behind, once the request's reply is out.
TLogger &WebLogger = *new TLogger(TLogger::Writing::Behind);

namespace {

// Never destroyed: Logline may run on a pool thread while the process exits.
const QString &Rule = *new QString(77, QChar(0x2014));
const QString &CrLf = *new QString(QStringLiteral("\r\n"));

// Guards DebugBox, which one thread may set while another reports.
std::mutex DebugBoxLock;
TDebugBox DebugBox;

void WriteEntry(TLogger &logger, const QString &msg)
{
    try {
        // Only the ends are trimmed: inner line breaks stay, so a framed report remains one entry.
        logger.Write(Trim(msg).remove(QChar(0)));
    } catch (...) {
        // A log that cannot be written loses the entry; reporting must never fail its caller.
    }
}

// The message table once the language file has given the report's labels (its `warning` text), else
// null: the labels are then English.
TAssoc *ReportLabels()
{
    if (!App || !App->IsSet(QStringLiteral("lang"))) {
        return nullptr;
    }
    TAssoc &lang = (*App)[QStringLiteral("lang")];
    const bool loaded =
        lang.IsSet(QStringLiteral("warning")) && !lang[QStringLiteral("warning")].Val().ToString().isEmpty();
    return loaded ? &lang : nullptr;
}

// A label missing from a partly read language file falls back to English: a report must not fail.
QString Label(TAssoc *lang, const QString &key, const QString &english)
{
    // Only a missing key falls back; a key that is present with an empty text gives an empty
    // label.
    return lang != nullptr && lang->IsSet(key) ? (*lang)[key].Val().ToString() : english;
}

QString OneLine(const QString &text)
{
    QString line = Trim(text);
    // The pair goes first, so "a\r\nb" becomes "a b" with one blank; replacing the single
    // characters first would leave two.
    line.replace(CrLf, QStringLiteral(" "));
    line.replace(u'\r', u' ');
    line.replace(u'\n', u' ');
    return line;
}

void SetField(TAssoc &entry, const QString &key, const Variant &value)
{
    if (entry.IsSet(key)) {
        entry[key].SetVal(value);
    } else {
        entry.Add(key, value);
    }
}

} // namespace

void Log(const QString &msg)
{
    WriteEntry(Logger, msg);
}

void SLog(const QString &msg)
{
    WriteEntry(SchedulerLogger, msg);
}

void WLog(const QString &msg)
{
    WriteEntry(WebLogger, msg);
}

QString FormatLogMessage(const QString &cmd, const QString &ModuleName, const QString &domen,
                         const QString &task, const QString &obj, const QString &msg, const QString &descr,
                         bool not_defect, std::uint32_t exit_code)
{
    // Taken once, so all lines of a report carry the same stamp even when the second changes
    // meanwhile.
    const QString t = Logger.TimeStamp();
    TAssoc *lang = ReportLabels();
    // The first line has no stamp here because TLogger::Write puts one and a blank before the
    // entry, which lines it up with the closing rule.
    QString text = u'+' + Rule + CrLf;
    text += t + QStringLiteral(" | ") +
            (not_defect ? Label(lang, QStringLiteral("warning"), QStringLiteral("WARNING"))
                        : Label(lang, QStringLiteral("error"), QStringLiteral("ERROR"))) +
            CrLf;
    text += t + QStringLiteral(" |") + Rule + CrLf;
    auto field = [&](bool set, const char *key, const char *english, const QString &value) {
        if (set) {
            text += t + QStringLiteral(" | ") + Label(lang, QLatin1String(key), QLatin1String(english)) +
                    QStringLiteral(": ") + value + CrLf;
        }
    };
    field(!cmd.isEmpty(), "command", "Command", cmd);
    field(!ModuleName.isEmpty(), "module", "Module", ModuleName);
    field(!domen.isEmpty(), "project", "Project", domen);
    field(!task.isEmpty(), "task", "Task", task);
    field(!obj.isEmpty(), "object", "Object", obj);
    // Zero is a real exit code and is printed as "Exit code: 0"; only NoExitCode drops the line.
    field(exit_code != NoExitCode, "exit_code", "Exit code", QString::number(exit_code));
    // The names cross over here: descr is shown as the message, and msg as the reason, folded to
    // one line.
    field(!descr.isEmpty(), "message", "Message", descr);
    field(!msg.isEmpty(), "reason", "Reason", OneLine(msg));
    // No line end here, since TLogger::Write adds it.
    text += t + QStringLiteral(" +") + Rule;
    return text;
}

void ErrLog(const QString &cmd, const QString &ModuleName, const QString &obj, const QString &msg,
            const QString &descr, bool not_defect, std::uint32_t exit_code)
{
    Log(FormatLogMessage(cmd, ModuleName, QString(), QString(), obj, msg, descr, not_defect, exit_code));
}

void SErrLog(const QString &cmd, const QString &domen, const QString &task, const QString &obj,
             const QString &msg, const QString &descr, bool not_defect, std::uint32_t exit_code)
{
    SLog(FormatLogMessage(cmd, QString(), domen, task, obj, msg, descr, not_defect, exit_code));
}

void AddErr(std::int64_t cmd_number, const QString &obj, const QString &msg, const QString &descr,
            bool not_defect, std::uint32_t exit_code)
{
    if (!App || !App->IsSet(QStringLiteral("modules_commands"))) {
        return;
    }
    TAssoc &commands = (*App)[QStringLiteral("modules_commands")];
    if (!commands.IsSet(Variant(static_cast<long long>(cmd_number)))) {
        return;
    }
    TAssoc &entry = commands[Variant(static_cast<long long>(cmd_number))];
    // Empty texts are stored too, so a second failure of the same command leaves nothing of the
    // first.
    SetField(entry, QStringLiteral("error_object"), obj);
    SetField(entry, QStringLiteral("error_msg"), msg);
    SetField(entry, QStringLiteral("error_description"), descr);
    SetField(entry, QStringLiteral("error_not_defect"), not_defect);
    SetField(entry, QStringLiteral("error_exit_code"), static_cast<unsigned int>(exit_code));
    SetField(entry, QStringLiteral("error"), true);
}

QString Logline(const QString &msg)
{
    return MaskSecrets(Rule + CrLf + Logger.TimeStamp() + u' ' + Trim(msg) + CrLf + Rule + CrLf);
}

bool HasDisplay()
{
    auto set = [](const char *name) {
        // A variable that is set but empty counts as unset.
        const char *value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // Checked before the display variables: with DISPLAY=":0" and the platform "offscreen" the
    // answer is still false. Comparing the start also accepts a platform name followed by options.
    if (platform.startsWith("offscreen") || platform.startsWith("minimal")) {
        return false;
    }
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

void DebugLog(const QString &msg)
{
    const QString masked = MaskSecrets(msg);
    TDebugBox box;
    {
        // The box is copied under the lock and called after its release, so a box that stays open
        // does not block SetDebugLogBox, and may even call it without a deadlock.
        std::lock_guard guard(DebugBoxLock);
        box = DebugBox;
    }
    // A failed start ends with 1 also when a box showed it: a script that started the program sees it.
    ProcessExitCode = 1;
    if (box && HasDisplay() && ::isatty(STDERR_FILENO) == 0) {
        box(masked);
        return;
    }
    const QByteArray text = ('\n' + masked + '\n').toLocal8Bit();
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
    std::fflush(stderr);
}

void SetDebugLogBox(TDebugBox box)
{
    // An empty function is allowed: it removes the box, and DebugLog then writes to stderr.
    std::lock_guard guard(DebugBoxLock);
    DebugBox = std::move(box);
}

} // namespace Tarn::Log
