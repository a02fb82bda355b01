/*
 * Presents autostart entries as the values of the current user's Run key. Each operation checks
 * the key with IsRunKey before it touches an entry; for another key Read gives nothing, and Write
 * and Delete return a result with KeyOpened false. Read joins an entry's arguments into one
 * command line and Write splits such a line again, so the quoting here must agree with
 * SplitCommandLine.
 */
#include "platform/autostart_linux.h"
#include "platform/cmdline.h"
#include "platform/registry.h"

namespace Tarn::Platform {
namespace {

bool IsRunKey(TRegistryHive hive, const QString &key)
{
    static const QString run = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
    QString path = key;
    while (path.startsWith(QLatin1Char('\\'))) {
        path.remove(0, 1);
    }
    return hive == TRegistryHive::CurrentUser && path.compare(run, Qt::CaseInsensitive) == 0;
}

// An argument in the form SplitCommandLine reads back unchanged.
QString QuoteCommandLineArgument(const QString &argument)
{
    // An empty argument needs quotes too, or it would vanish between two blanks.
    if (!argument.isEmpty() && !argument.contains(QLatin1Char(' ')) &&
        !argument.contains(QLatin1Char('\t')) && !argument.contains(QLatin1Char('"'))) {
        return argument;
    }
    QString quoted = QStringLiteral("\"");
    qsizetype backslashes = 0;
    for (const QChar c : argument) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote: there they are doubled and the quote escaped.
        const qsizetype repeat = c == QLatin1Char('"') ? 2 * backslashes + 1 : backslashes;
        // For a\"b one backslash was counted before the quote, so three are written, then the
        // quote: a\\\"b. Before an ordinary character the count is unchanged.
        quoted += QString(repeat, QLatin1Char('\\'));
        quoted += c;
        backslashes = 0;
    }
    quoted += QString(2 * backslashes, QLatin1Char('\\'));
    return quoted + QLatin1Char('"');
}

// The Run key's values are command lines; the desktop keeps them as autostart entries.
class TAutostartRegistry final : public TRegistry
{
public:
    std::optional<TRegistryValue> Read(TRegistryHive hive, const QString &key,
                                       const QString &name) const override
    {
        if (!IsRunKey(hive, key)) {
            return std::nullopt;
        }
        const std::optional<QStringList> command = ReadAutostart(name);
        if (!command) {
            return std::nullopt;
        }
        // first() needs a list that is not empty: an entry that is present must hold at least its
        // program.
        QStringList parts{QLatin1Char('"') + command->first() + QLatin1Char('"')};
        for (qsizetype i = 1; i < command->size(); ++i) {
            parts.append(QuoteCommandLineArgument(command->at(i)));
        }
        return TRegistryValue{TRegistryValue::TKind::Text, parts.join(QLatin1Char(' ')), 0};
    }

    TRegistryWrite Write(TRegistryHive hive, const QString &key, const QString &name,
                         const TRegistryValue &value) override
    {
        if (!IsRunKey(hive, key)) {
            return {};
        }
        if (value.Kind != TRegistryValue::TKind::Text) {
            return {true, QStringLiteral("an autostart entry holds a command line, not a number")};
        }
        return {true, WriteAutostart(name, SplitCommandLine(value.Text))};
    }

    TRegistryWrite Delete(TRegistryHive hive, const QString &key, const QString &name) override
    {
        if (!IsRunKey(hive, key)) {
            return {};
        }
        return {true, RemoveAutostart(name)};
    }
};

} // namespace

TRegistry &SystemRegistry()
{
    static TAutostartRegistry registry;
    return registry;
}

} // namespace Tarn::Platform
