/*
 * Answers both verbs through one helper, which writes the node's JSON and finishes the entry in
 * the same call.
 */
#include "api/listcommands.h"

#include "core/assocarrays.h"
#include "core/globals.h"

namespace Tarn::API {

namespace {

void NodeAsJson(const char *node, TAssoc &entry)
{
    // The node is tested for existence before it is indexed.
    const bool filled = App->IsSet(node) && (*App)[node].Count() > 0;
    entry["result"].SetVal(filled ? (*App)[node].ToJSON() : QStringLiteral("{}"));
    entry["done"].SetVal(true);
    entry["delete"].SetVal(true);
}

} // namespace

void ProjectsList(std::int64_t, TAssoc &entry, const QStringList &)
{
    NodeAsJson("domains", entry);
}

void ModulesList(std::int64_t, TAssoc &entry, const QStringList &)
{
    NodeAsJson("modules", entry);
}

} // namespace Tarn::API
