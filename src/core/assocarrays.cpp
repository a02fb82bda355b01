#include "core/assocarrays.h"

#include "core/sort.h"

#include <QHashFunctions>
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Tarn::AssocArrays {

namespace {

// Up to this many children are found by a walk; the hash index is built only for larger maps.
constexpr std::size_t WalkLimit = 8;

// The text form of a key. Strings, integers and short ASCII literals need no new text: the passes
// look children up by integer ids and literal names many times a second.
class TKeyText
{
public:
    explicit TKeyText(const Variant &key)
    {
        if (key.IsInteger()) {
            const bool negative = key.Type() != varUInt64 && key.ToInt64() < 0;
            quint64 rest = key.Type() == varUInt64 ? key.ToUInt64()
                           : negative              ? 0 - quint64(key.ToInt64())
                                                   : quint64(key.ToInt64());
            char16_t *end = fBuffer + sizeof fBuffer / sizeof *fBuffer;
            char16_t *first = end;
            do {
                *--first = char16_t(u'0' + rest % 10);
                rest /= 10;
            } while (rest != 0);
            if (negative) {
                *--first = u'-';
            }
            fView = QStringView(first, end);
        } else {
            fOwned = key.ToString();
            fView = fOwned;
        }
    }

    explicit TKeyText(const char *literal)
    {
        const std::size_t length = std::strlen(literal);
        const bool ascii = std::all_of(literal, literal + length, [](char c) { return uchar(c) < 0x80; });
        if (ascii && length <= sizeof fBuffer / sizeof *fBuffer) {
            std::copy(literal, literal + length, fBuffer);
            fView = QStringView(fBuffer, qsizetype(length));
        } else {
            fOwned = QString::fromUtf8(literal, qsizetype(length));
            fView = fOwned;
        }
    }

    TKeyText(const TKeyText &) = delete;
    TKeyText &operator=(const TKeyText &) = delete;

    QStringView View() const { return fView; }
    QString Text() const { return fOwned.isNull() ? fView.toString() : fOwned; }

private:
    char16_t fBuffer[32];
    QString fOwned;
    QStringView fView;
};

bool KeyIs(const Variant &key, QStringView text)
{
    // Most keys are strings; comparing them as they are saves a copy per compared key.
    if (const QString *string = key.StringValue()) {
        return QStringView(*string) == text;
    }
    return TKeyText(key).View() == text;
}

std::size_t HashOf(QStringView text)
{
    return qHash(text);
}

std::size_t HashOfKey(const Variant &key)
{
    if (const QString *string = key.StringValue()) {
        return HashOf(*string);
    }
    return HashOf(TKeyText(key).View());
}

} // namespace

// Children in the order they were added, found by the text form of their keys. The index is an open
// table of list positions (linear probing, at most three quarters full) instead of a map of key copies: a
// domain record has dozens of children, and an installation may hold a hundred thousand records.
struct TAssoc::TDict
{
    using Position = TAssocChildren::iterator;

    TAssocChildren entries;
    // Empty while the map is small; else a power of two of slots, entries.end() where none is.
    std::vector<Position> table;

    std::size_t Mask() const { return table.size() - 1; }

    // More than three quarters of the slots in use make the probe runs long.
    static bool Crowded(std::size_t used, std::size_t size) { return used * 4 > size * 3; }

    Position Lookup(QStringView text)
    {
        if (table.empty()) {
            return std::find_if(entries.begin(), entries.end(),
                                [&](const TAssocEntry &entry) { return KeyIs(entry.Key, text); });
        }
        for (std::size_t slot = HashOf(text) & Mask();; slot = (slot + 1) & Mask()) {
            const Position found = table[slot];
            if (found == entries.end() || KeyIs(found->Key, text)) {
                return found;
            }
        }
    }

    void Place(Position entry)
    {
        std::size_t slot = HashOfKey(entry->Key) & Mask();
        while (table[slot] != entries.end()) {
            slot = (slot + 1) & Mask();
        }
        table[slot] = entry;
    }

    void Rebuild(std::size_t size)
    {
        table.assign(size, entries.end());
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            Place(it);
        }
    }

    void Append(const Variant &key, std::unique_ptr<TAssoc> child)
    {
        entries.push_back(TAssocEntry{key, std::move(child)});
        if (!table.empty() && !Crowded(entries.size(), table.size())) {
            Place(std::prev(entries.end()));
        } else if (entries.size() > WalkLimit) {
            std::size_t size = table.empty() ? 16 : table.size();
            while (Crowded(entries.size(), size)) {
                size *= 2;
            }
            Rebuild(size);
        }
    }

    // Removes the slot of entry and moves the entries probed after it back into the gap, so that
    // every entry stays reachable from its home slot without markers of removed ones.
    void Unindex(Position entry)
    {
        std::size_t gap = HashOfKey(entry->Key) & Mask();
        while (table[gap] != entry) {
            gap = (gap + 1) & Mask();
        }
        for (std::size_t next = (gap + 1) & Mask(); table[next] != entries.end();
             next = (next + 1) & Mask()) {
            const std::size_t home = HashOfKey(table[next]->Key) & Mask();
            // The entry may fill the gap when its home slot does not lie after the gap up to its slot.
            if (((next - home) & Mask()) >= ((next - gap) & Mask())) {
                table[gap] = table[next];
                gap = next;
            }
        }
        table[gap] = entries.end();
    }

    void Erase(Position entry)
    {
        if (!table.empty()) {
            Unindex(entry);
        }
        entries.erase(entry);
    }
};

Variant LiteralKey(const char *name)
{
    // By address, checked against the text: a name given in a buffer may change.
    thread_local std::unordered_map<const char *, QString> made;
    QString &text = made[name];
    if (text.isNull() || text != QLatin1String(name)) {
        text = QString::fromUtf8(name);
    }
    return Variant(text);
}

TAssoc::TAssoc(bool strictRules) : fStrict(strictRules)
{
}

TAssoc::~TAssoc() = default;

TAssoc &TAssoc::Insert(const Variant &Index, std::unique_ptr<TAssoc> child)
{
    if (!fDict) {
        fDict = std::make_unique<TDict>();
    }
    TAssoc &added = *child;
    fDict->Append(Index, std::move(child));
    return added;
}

TAssoc *TAssoc::Find(QStringView text) const
{
    if (!fDict) {
        return nullptr;
    }
    const auto found = fDict->Lookup(text);
    return found == fDict->entries.end() ? nullptr : found->Value.get();
}

TAssoc &TAssoc::GetItem(const Variant &Index)
{
    const TKeyText text(Index);
    if (TAssoc *child = Find(text.View())) {
        return *child;
    }
    return Missing(Index, text.View());
}

TAssoc &TAssoc::Missing(const Variant &Index, QStringView text)
{
    if (fStrict) {
        throw EError(QStringLiteral("The key \"%1\" does not exist!").arg(text));
    }
    return Insert(Index, std::make_unique<TAssoc>(fStrict));
}

TAssoc &TAssoc::ItemNamed(const char *Index)
{
    const TKeyText text(Index);
    if (TAssoc *child = Find(text.View())) {
        return *child;
    }
    return Missing(LiteralKey(Index), text.View());
}

const TAssoc *TAssoc::Child(const Variant &Index) const
{
    return Find(TKeyText(Index).View());
}

const TAssoc *TAssoc::ChildNamed(const char *Index) const
{
    return Find(TKeyText(Index).View());
}

TAssoc &TAssoc::Add(const Variant &Index)
{
    const TKeyText text(Index);
    if (TAssoc *child = Find(text.View())) {
        if (fStrict) {
            throw EError(QStringLiteral("The key \"%1\" already exists!").arg(text.Text()));
        }
        return *child;
    }
    return Insert(Index, std::make_unique<TAssoc>(fStrict));
}

TAssoc &TAssoc::AddNamed(const char *Index)
{
    const TKeyText text(Index);
    if (TAssoc *child = Find(text.View())) {
        if (fStrict) {
            throw EError(QStringLiteral("The key \"%1\" already exists!").arg(text.View()));
        }
        return *child;
    }
    return Insert(LiteralKey(Index), std::make_unique<TAssoc>(fStrict));
}

TAssoc &TAssoc::AddNamed(const char *Index, const Variant &Value)
{
    TAssoc &child = AddNamed(Index);
    child.fVal = Value;
    return child;
}

TAssoc &TAssoc::Add(const Variant &Index, const Variant &Value)
{
    TAssoc &child = Add(Index);
    child.fVal = Value;
    return child;
}

TAssoc &TAssoc::Adopt(const Variant &Index, std::unique_ptr<TAssoc> child)
{
    const TKeyText text(Index);
    if (Find(text.View()) != nullptr) {
        throw EError(QStringLiteral("The key \"%1\" already exists!").arg(text.Text()));
    }
    return Insert(Index, std::move(child));
}

std::unique_ptr<TAssoc> TAssoc::Copy() const
{
    auto copy = std::make_unique<TAssoc>(fStrict);
    copy->fVal = fVal;
    for (const TAssocEntry &entry : All()) {
        copy->Insert(entry.Key, entry.Value->Copy());
    }
    return copy;
}

bool TAssoc::SameAs(const TAssoc &other) const
{
    if (fStrict != other.fStrict || fVal != other.fVal || Count() != other.Count()) {
        return false;
    }
    const TAssocChildren &mine = All();
    return std::equal(mine.begin(), mine.end(), other.All().begin(),
                      [](const TAssocEntry &a, const TAssocEntry &b) {
                          return a.Key == b.Key && a.Value->SameAs(*b.Value);
                      });
}

void TAssoc::Remove(const Variant &Index)
{
    if (!fDict) {
        return;
    }
    const TKeyText text(Index);
    const auto found = fDict->Lookup(text.View());
    if (found != fDict->entries.end()) {
        fDict->Erase(found);
    }
}

void TAssoc::Clear()
{
    fDict.reset();
}

bool TAssoc::IsSet(const Variant &Index) const
{
    return Child(Index) != nullptr;
}

qint32 TAssoc::Count() const
{
    return fDict ? qint32(fDict->entries.size()) : 0;
}

const TAssoc &EmptyNode()
{
    static const TAssoc none(false);
    return none;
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
    const auto before = [&](const auto &a, const auto &b) {
        return descending ? less(b.first, a.first) : less(a.first, b.first);
    };
    // Queues are added to in the order of their ids, so their keys are mostly in order already.
    if (!std::is_sorted(ranked.begin(), ranked.end(), before)) {
        std::stable_sort(ranked.begin(), ranked.end(), before);
    }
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
