/*
 * Queues API commands and carries them out. CMDAdd files a request under a rising id in
 * App["modules_commands"]; ApiScheduler walks that queue, and Dispatch matches the "Api" text of a
 * ready entry against the verb tables and calls the handler that SetVerbHandler registered. The
 * flags "ready", "done" and "delete" lead an entry from queued through run to removable, and its
 * result stays readable for a while before a later pass removes it. ApiSchedulerWhenDue spares the
 * walk while the last pass's findings still hold.
 */
#include "api/dispatcher.h"

#include "api/api.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/quietqueue.h"
#include "core/strutilsex.h"
#include "core/utils_system.h"
#include "runtime/mainpass.h"

#include <array>
#include <limits>
#include <map>
#include <optional>

namespace Tarn::API {

// Returns the id of the new entry, or 0 when nothing was queued: before the program is running
// only system requests are accepted, and an id already in the queue is not overwritten.
std::int64_t CMDAdd(const TCommandRequest &request)
{
    if (RunState < Running && !request.System) {
        return 0;
    }
    // Checked before the increment, so the counter stops at 2147483647 with an exception instead
    // of wrapping to ids that sort before the older ones.
    if (shed_cntr == std::numeric_limits<std::int32_t>::max()) {
        throw EError(QStringLiteral("Integer overflow"));
    }
    const std::int64_t id = ++shed_cntr;
    TAssoc &queue = (*App)["modules_commands"];
    if (queue.IsSet(id)) {
        return 0;
    }
    TAssoc &entry = queue.Add(id);
    entry.Add("Cmd", request.Cmd);
    entry.Add("Folder", request.Folder);
    entry.Add("Param", request.Param);
    entry.Add("Env", request.Env);
    entry.Add("Hide", request.Hide);
    entry.Add("Wait", request.Wait);
    entry.Add("Api", request.api);
    entry.Add("command", request.Command.toLower());
    entry.Add("delete", false);
    entry.Add("done", false);
    entry.Add("error", false);
    entry.Add("error_description", QString());
    entry.Add("error_msg", QString());
    entry.Add("error_not_defect", false);
    entry.Add("error_object", QString());
    entry.Add("error_exit_code", 259u);
    entry.Add("module", request.ModuleName);
    entry.Add("system", request.System);
    entry.Add("result", QString());
    entry.Add("ctime", static_cast<qint64>(Utils::OS_UnixTimeInMs()));
    entry.Add("profile", request.profile);
    // Added after all other fields, because ApiScheduler passes over an entry without "ready" and
    // so does not dispatch one that is half filled.
    entry.Add("ready");
    MainPass::Wake();
    return id;
}

namespace {

// Counted from the entry's creation, not from its end: a command that took longer than this can be
// removed by the next pass after it finishes.
constexpr qint64 RemovalDelayMs = 150000;

// What the last pass of ApiScheduler learnt of the queue.
TQuietQueue &Quiet()
{
    static TQuietQueue quiet;
    return quiet;
}

std::map<ApiVerb, VerbHandler> &Handlers()
{
    static std::map<ApiVerb, VerbHandler> handlers;
    return handlers;
}

// The pointer leads into the map itself, so a handler must not replace or withdraw its own verb
// while it runs. A verb without a handler gives nullptr.
const VerbHandler *HandlerOf(ApiVerb verb)
{
    const auto found = Handlers().find(verb);
    return found == Handlers().end() ? nullptr : &found->second;
}

struct PrefixRow
{
    QString prefix;
    // Pieces of the whole text split at "/", the verb's own name included: "ChangePHP/a/b" has 3.
    qsizetype pieces;
    ApiVerb verb;
};

// The prefix verbs after the listings, in the order they are tested. "status/" stands apart only
// because it is tested before the listings; a prefix row never matches a listing word.
const std::array<PrefixRow, 13> &PrefixRows()
{
    static const std::array<PrefixRow, 13> rows{{
        {QStringLiteral("MenuCommand/"), 2, ApiVerb::MenuCommand},
        {QStringLiteral("DomainCommand/"), 4, ApiVerb::DomainCommand},
        {QStringLiteral("AliasCommand/"), 4, ApiVerb::AliasCommand},
        {QStringLiteral("OnProjectModules/"), 3, ApiVerb::OnProjectModules},
        {QStringLiteral("AddonCommand/"), 3, ApiVerb::AddonCommand},
        {QStringLiteral("ModuleCommand/"), 3, ApiVerb::ModuleCommand},
        {QStringLiteral("ChangeNode/"), 3, ApiVerb::ChangeNode},
        {QStringLiteral("DomainOffCommand/"), 3, ApiVerb::DomainOnOffCommand},
        {QStringLiteral("DomainOnCommand/"), 3, ApiVerb::DomainOnOffCommand},
        {QStringLiteral("ChangePHP/"), 3, ApiVerb::ChangePHP},
        {QStringLiteral("ChangeWebServ/"), 3, ApiVerb::ChangeWebServ},
        {QStringLiteral("ChangeProfile/"), 3, ApiVerb::ChangeProfile},
        {QStringLiteral("DeriREV/"), 2, ApiVerb::DeriREV},
    }};
    return rows;
}

struct ListingRow
{
    QString word;
    const char *node; // the App node whose children let "all" include this listing
    ApiVerb verb;
};

const std::array<ListingRow, 4> &ListingRows()
{
    static const std::array<ListingRow, 4> rows{{
        {QStringLiteral("tasks"), "tasks", ApiVerb::Tasks},
        {QStringLiteral("projects"), "domains", ApiVerb::Projects},
        {QStringLiteral("addons"), "addons", ApiVerb::Addons},
        {QStringLiteral("modules"), "modules", ApiVerb::Modules},
    }};
    return rows;
}

// The position is counted from 1, so 1 means that the prefix stands at the very start.
bool BeginsWith(const QString &text, const QString &prefix)
{
    return StrUtilsEx::Str_PosInt(prefix, text) == 1;
}

bool HasChildren(const char *node)
{
    return App->IsSet(node) && (*App)[node].Count() > 0;
}

void Finish(TAssoc &entry)
{
    entry["done"].SetVal(true);
    entry["delete"].SetVal(true);
}

// Handled leaves the entry in the queue, where its result can be read; Unrecognised makes
// ApiScheduler remove it at once.
enum class Outcome { Handled, Unrecognised };

// A prefix row: the piece count decides between the handler and a bare finish.
Outcome RunPrefixRow(std::int64_t id, TAssoc &entry, const QString &api, qsizetype pieces, ApiVerb verb)
{
    // The handler is looked up before the pieces are counted, so a verb without one is
    // unrecognised whatever its form. With a handler, "MenuCommand/5" has the 2 pieces it needs
    // and runs, while "MenuCommand/5/1" has 3 and is finished without running.
    const VerbHandler *handler = HandlerOf(verb);
    if (!handler) {
        return Outcome::Unrecognised;
    }
    const QStringList parts = api.split(QLatin1Char('/'));
    if (parts.size() != pieces) {
        Finish(entry);
        return Outcome::Handled;
    }
    (*handler)(id, entry, parts);
    return Outcome::Handled;
}

// The listings: one, or for "all" every listing whose node has children, gathered in one entry.
std::optional<Outcome> RunListings(std::int64_t id, TAssoc &entry, const QString &api)
{
    const bool all = api == QLatin1String("all");
    // "all" counts as matched from the start, so it is finished normally even when no node has
    // children.
    bool matched = all;
    for (const ListingRow &row : ListingRows()) {
        if (api == row.word || (all && HasChildren(row.node))) {
            const VerbHandler *handler = HandlerOf(row.verb);
            if (handler) {
                (*handler)(id, entry, {api});
            } else if (!all) {
                // A single listing without a handler is unrecognised, while "all" skips it and
                // goes on with the others.
                return Outcome::Unrecognised;
            }
            matched = true;
        }
    }
    if (!matched) {
        // No value means that the text is no listing word and Dispatch must try the other verbs;
        // Unrecognised would end the search.
        return std::nullopt;
    }
    Finish(entry);
    return Outcome::Handled;
}

// Tests "status/", the listings, the prefixes and last the whole words; the first match decides.
// Only the whole words ignore case: "/GetProjects" is found, but "Tasks" is not taken for the
// listing "tasks".
Outcome Dispatch(std::int64_t id, TAssoc &entry)
{
    const QString api = entry["Api"].Val().ToString();
    if (BeginsWith(api, QStringLiteral("status/"))) {
        return RunPrefixRow(id, entry, api, 2, ApiVerb::Status);
    }
    if (const std::optional<Outcome> listed = RunListings(id, entry, api)) {
        return *listed;
    }
    for (const PrefixRow &row : PrefixRows()) {
        if (BeginsWith(api, row.prefix)) {
            return RunPrefixRow(id, entry, api, row.pieces, row.verb);
        }
    }
    const QString lower = api.toLower();
    const std::array<std::pair<QLatin1String, ApiVerb>, 3> words{{
        {QLatin1String("/getprojects"), ApiVerb::GetProjects},
        {QLatin1String("/getmodules"), ApiVerb::GetModules},
        {QLatin1String("offallmodules"), ApiVerb::OffAllModules},
    }};
    for (const auto &[word, verb] : words) {
        if (lower == word) {
            const VerbHandler *handler = HandlerOf(verb);
            if (!handler) {
                return Outcome::Unrecognised;
            }
            (*handler)(id, entry, {api});
            return Outcome::Handled;
        }
    }
    return Outcome::Unrecognised;
}

// A handler that fails must not hold up the queue: the failure goes into the entry and the log, and the
// entry is finished so that a waiting request answers.
void Fail(std::int64_t id, const QString &message)
{
    Log::ErrLog(QString(), QString(), QString(), message, QString(), false, 259);
    Log::AddErr(id, QString(), message, QString(), false, 259);
    TAssoc &queue = (*App)["modules_commands"];
    // The handler may have removed its entry before it failed, so the entry is looked up again by
    // id.
    if (queue.IsSet(id)) {
        Finish(queue[id]);
    }
}

} // namespace

void SetVerbHandler(ApiVerb verb, VerbHandler handler)
{
    if (handler) {
        Handlers()[verb] = std::move(handler);
    } else {
        // An empty handler is erased rather than stored, so a pointer from HandlerOf can be called
        // without a further check.
        Handlers().erase(verb);
    }
}

void ApiScheduler()
{
    if (RunState < Running || !App->IsSet("modules_commands")) {
        return;
    }
    TAssoc &queue = (*App)["modules_commands"];
    if (queue.Count() == 0) {
        return;
    }
    TQuietQueue &quiet = Quiet();
    quiet.BeginScan(queue);
    // Ascending ids run the commands in the order they were queued.
    for (const Variant &key : queue.IntAscKeys()) {
        // A handler may have changed the run state. The walk then stops halfway, and what it
        // learnt of the queue is dropped because it doesn't cover the remaining entries.
        if (RunState < Running) {
            quiet.Forget();
            return;
        }
        // An earlier handler in this pass may have removed the entry.
        if (!queue.IsSet(key)) {
            continue;
        }
        TAssoc &entry = queue[key];
        if (!entry.IsSet("ready")) {
            quiet.Busy();
            continue;
        }
        // Entries that name a module are passed over: this walk neither runs nor removes them.
        if (!entry["module"].Val().ToString().isEmpty()) {
            continue;
        }
        if (entry["delete"].Val().ToBool()) {
            if (const qint64 ctime = entry["ctime"].Val().ToInt64();
                Utils::OS_UnixTimeInMs() - ctime > RemovalDelayMs) {
                queue.Remove(key);
            } else {
                // The first millisecond at which the test above succeeds: an entry created at 1000
                // is due at 151001, when its age is 150001.
                quiet.Finished(ctime + RemovalDelayMs + 1);
            }
            continue;
        }
        // Still to run, or handed over: whoever runs it marks it for deletion without the queue changing.
        quiet.Busy();
        if (entry["done"].Val().ToBool()) {
            continue;
        }
        const std::int64_t id = key.ToInt64();
        try {
            if (Dispatch(id, entry) == Outcome::Unrecognised) {
                queue.Remove(key);
            }
        } catch (const EError &e) {
            Fail(id, e.Message());
        } catch (const std::exception &e) {
            Fail(id, QString::fromLocal8Bit(e.what()));
        }
    }
    // The node is fetched anew instead of using the reference from above, since a handler may have
    // removed the whole queue.
    quiet.EndScan(App->IsSet("modules_commands") ? &(*App)["modules_commands"] : nullptr);
}

// Meant for frequent calls: a full pass runs only when the queue or the clock has moved beyond
// what the last pass noted. Without a queue the call falls through to ApiScheduler, which returns
// at once.
void ApiSchedulerWhenDue()
{
    if (App->IsSet("modules_commands") &&
        Quiet().Holds((*App)["modules_commands"], Utils::OS_UnixTimeInMs())) {
        return;
    }
    ApiScheduler();
}

} // namespace Tarn::API
