#include "core/assocarrays.h"

#include "core/sort.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Tarn::AssocArrays {

namespace {
// Up to this many children are found by a walk; the hash index is built only for larger maps.
constexpr std::size_t WalkLimit = 8;
} // namespace

// Children in the order they were added, found by the text form of their keys.
struct TAssoc::TDict
{
    TAssocChildren entries;
    std::unordered_map<QString, TAssocChildren::iterator> index; // empty while the map is small

    TAssocChildren::iterator Lookup(const QString &text)
    {
        if (index.empty()) {
            return std::find_if(entries.begin(), entries.end(),
                                [&](const TAssocEntry &entry) { return entry.Key.ToString() == text; });
        }
        const auto found = index.find(text);
        return found == index.end() ? entries.end() : found->second;
    }

    void Append(const Variant &key, const QString &text, std::unique_ptr<TAssoc> child)
    {
        entries.push_back(TAssocEntry{key, std::move(child)});
        if (!index.empty()) {
            index.emplace(text, std::prev(entries.end()));
        } else if (entries.size() > WalkLimit) {
            index.reserve(entries.size() * 2);
            for (auto it = entries.begin(); it != entries.end(); ++it) {
                index.emplace(it->Key.ToString(), it);
            }
        }
    }

    void Erase(TAssocChildren::iterator entry, const QString &text)
    {
        index.erase(text);
        entries.erase(entry);
    }
};

TAssoc::TAssoc(bool strictRules) : fStrict(strictRules)
{
}

TAssoc::~TAssoc() = default;

TAssoc &TAssoc::Insert(const Variant &Index, const QString &text, std::unique_ptr<TAssoc> child)
{
    if (!fDict) {
        fDict = std::make_unique<TDict>();
    }
    TAssoc &added = *child;
    fDict->Append(Index, text, std::move(child));
    return added;
}

TAssoc *TAssoc::Find(const QString &text) const
{
    if (!fDict) {
        return nullptr;
    }
    const auto found = fDict->Lookup(text);
    return found == fDict->entries.end() ? nullptr : found->Value.get();
}

TAssoc &TAssoc::GetItem(const Variant &Index)
{
    const QString text = Index.ToString();
    if (TAssoc *child = Find(text)) {
        return *child;
    }
    if (fStrict) {
        throw EError(QStringLiteral("The key \"%1\" does not exist!").arg(text));
    }
    return Insert(Index, text, std::make_unique<TAssoc>(fStrict));
}

TAssoc &TAssoc::Add(const Variant &Index)
{
    const QString text = Index.ToString();
    if (TAssoc *child = Find(text)) {
        if (fStrict) {
            throw EError(QStringLiteral("The key \"%1\" already exists!").arg(text));
        }
        return *child;
    }
    return Insert(Index, text, std::make_unique<TAssoc>(fStrict));
}

TAssoc &TAssoc::Add(const Variant &Index, const Variant &Value)
{
    TAssoc &child = Add(Index);
    child.fVal = Value;
    return child;
}

void TAssoc::Remove(const Variant &Index)
{
    if (!fDict) {
        return;
    }
    const QString text = Index.ToString();
    const auto found = fDict->Lookup(text);
    if (found != fDict->entries.end()) {
        fDict->Erase(found, text);
    }
}

void TAssoc::Clear()
{
    fDict.reset();
}

bool TAssoc::IsSet(const Variant &Index) const
{
    return Find(Index.ToString()) != nullptr;
}

qint32 TAssoc::Count() const
{
    return fDict ? qint32(fDict->entries.size()) : 0;
}

const TAssocChildren &TAssoc::All() const
{
    static const TAssocChildren none;
    return fDict ? fDict->entries : none;
}

TAssocKeys TAssoc::Keys() const
{
    TAssocKeys keys;
    keys.reserve(Count());
    for (const TAssocEntry &entry : All()) {
        keys.append(entry.Key);
    }
    return keys;
}

namespace {

// Each key's rank is made once; the stable sort keeps keys of equal rank in map order.
template <typename MakeRank, typename Less>
TAssocKeys KeysSortedBy(const TAssocChildren &children, bool descending, MakeRank makeRank, Less less)
{
    using Rank = decltype(makeRank(std::declval<const Variant &>()));
    std::vector<std::pair<Rank, const Variant *>> ranked;
    ranked.reserve(children.size());
    for (const TAssocEntry &entry : children) {
        ranked.emplace_back(makeRank(entry.Key), &entry.Key);
    }
    std::stable_sort(ranked.begin(), ranked.end(), [&](const auto &a, const auto &b) {
        return descending ? less(b.first, a.first) : less(a.first, b.first);
    });
    TAssocKeys keys;
    keys.reserve(qsizetype(ranked.size()));
    for (const auto &item : ranked) {
        keys.append(*item.second);
    }
    return keys;
}

TAssocKeys NaturalKeys(const TAssocChildren &children, bool descending)
{
    return KeysSortedBy(
        children, descending, [](const Variant &key) { return key.ToString(); },
        [](const QString &a, const QString &b) { return Sort::NaturalLess(a, b); });
}

TAssocKeys IntegerKeys(const TAssocChildren &children, bool descending)
{
    return KeysSortedBy(
        children, descending, [](const Variant &key) { return key.ToInt64(); },
        [](qint64 a, qint64 b) { return a < b; });
}

} // namespace

TAssocKeys TAssoc::AscKeys() const
{
    return NaturalKeys(All(), false);
}

TAssocKeys TAssoc::DescKeys() const
{
    return NaturalKeys(All(), true);
}

TAssocKeys TAssoc::IntAscKeys() const
{
    return IntegerKeys(All(), false);
}

TAssocKeys TAssoc::IntDescKeys() const
{
    return IntegerKeys(All(), true);
}

} // namespace Tarn::AssocArrays
