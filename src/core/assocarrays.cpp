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
// table of positions in the entries (linear probing, at most three quarters full) instead of a map of key
// copies: a domain record has dozens of children, and an installation may hold a hundred thousand records.
// A removed child leaves a free place (no child, no key) until the free places outnumber the children;
// then the entries close up. So queues that drop their oldest entries, and maps of a hundred thousand
// domains, remove in constant time.
struct TAssoc::TDict
{
    // A slot holds a position plus one; 0 is a free slot.
    using Slot = std::uint32_t;
    static constexpr std::size_t None = std::size_t(-1);

    std::vector<TAssocEntry> entries;
    std::size_t removed = 0; // free places among the entries
    // Empty while the map is small; else a power of two of slots.
    std::vector<Slot> table;

    std::size_t Count() const { return entries.size() - removed; }
    std::size_t Mask() const { return table.size() - 1; }

    // More than three quarters of the slots in use make the probe runs long.
    static bool Crowded(std::size_t used, std::size_t size) { return used * 4 > size * 3; }

    std::size_t Lookup(QStringView text) const
    {
        if (table.empty()) {
            const auto found = std::find_if(entries.begin(), entries.end(), [&](const TAssocEntry &entry) {
                return entry.Value && KeyIs(entry.Key, text);
            });
            return found == entries.end() ? None : std::size_t(found - entries.begin());
        }
        for (std::size_t slot = HashOf(text) & Mask();; slot = (slot + 1) & Mask()) {
            const Slot found = table[slot];
            if (found == 0 || KeyIs(entries[found - 1].Key, text)) {
                return found == 0 ? None : found - 1;
            }
        }
    }

    void Place(std::size_t position)
    {
        std::size_t slot = HashOfKey(entries[position].Key) & Mask();
        while (table[slot] != 0) {
            slot = (slot + 1) & Mask();
        }
        table[slot] = Slot(position + 1);
    }

    // The index for the children there are: none for a small map.
    void Reindex()
    {
        if (Count() <= WalkLimit) {
            table = {};
            return;
        }
        std::size_t size = 16;
        while (Crowded(Count(), size)) {
            size *= 2;
        }
        table.assign(size, 0);
        for (std::size_t position = 0; position < entries.size(); ++position) {
            if (entries[position].Value) {
                Place(position);
            }
        }
    }

    void Append(const Variant &key, std::unique_ptr<TAssoc> child)
    {
        entries.push_back(TAssocEntry{key, std::move(child)});
        if (!table.empty() && !Crowded(Count(), table.size())) {
            Place(entries.size() - 1);
        } else if (Count() > WalkLimit) {
            Reindex();
        }
    }

    // Frees the slot of the entry at position and moves the entries probed after it back into the gap,
    // so that every entry stays reachable from its home slot without markers of removed ones.
    void Unindex(std::size_t position)
    {
        std::size_t gap = HashOfKey(entries[position].Key) & Mask();
        while (table[gap] != position + 1) {
            gap = (gap + 1) & Mask();
        }
        for (std::size_t next = (gap + 1) & Mask(); table[next] != 0; next = (next + 1) & Mask()) {
            const std::size_t home = HashOfKey(entries[table[next] - 1].Key) & Mask();
            // The entry may fill the gap when its home slot does not lie after the gap up to its slot.
            if (((next - home) & Mask()) >= ((next - gap) & Mask())) {
                table[gap] = table[next];
                gap = next;
            }
        }
        table[gap] = 0;
    }

    void Erase(std::size_t position)
    {
        if (!table.empty()) {
            Unindex(position);
        }
        entries[position] = TAssocEntry{};
        ++removed;
        // Free places at the end are dropped at once; they hold no slot.
        while (!entries.empty() && !entries.back().Value) {
            entries.pop_back();
            --removed;
        }
        if (removed > Count()) {
            CloseUp();
        }
    }

    void CloseUp()
    {
        std::erase_if(entries, [](const TAssocEntry &entry) { return !entry.Value; });
        removed = 0;
        Reindex();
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

TAssoc::TAssoc(bool strictRules) : fDictAndStrict(strictRules ? StrictBit : 0)
{
    static_assert(alignof(TDict) > StrictBit, "the strictness needs a bit the map's address leaves free");
}

TAssoc::~TAssoc()
{
    delete Dict();
}

TAssoc::TDict &TAssoc::MadeDict()
{
    if (Dict() == nullptr) {
        SetDict(new TDict);
    }
    return *Dict();
}

// Frees the map there was.
void TAssoc::SetDict(TDict *dict)
{
    delete Dict();
    fDictAndStrict = reinterpret_cast<std::uintptr_t>(dict) | (fDictAndStrict & StrictBit);
}

void TAssoc::SetStrict(bool strict)
{
    fDictAndStrict = (fDictAndStrict & ~StrictBit) | (strict ? StrictBit : 0);
}

void TAssoc::Fit()
{
    if (TDict *dict = Dict()) {
        if (dict->removed > 0) {
            dict->CloseUp();
        }
        dict->entries.shrink_to_fit();
        for (const TAssocEntry &entry : dict->entries) {
            entry.Value->Fit();
        }
    }
}

TAssoc &TAssoc::Insert(const Variant &Index, std::unique_ptr<TAssoc> child)
{
    TAssoc &added = *child;
    MadeDict().Append(Index, std::move(child));
    return added;
}

TAssoc *TAssoc::Find(QStringView text) const
{
    const TDict *dict = Dict();
    if (dict == nullptr) {
        return nullptr;
    }
    const std::size_t found = dict->Lookup(text);
    return found == TDict::None ? nullptr : dict->entries[found].Value.get();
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
    if (Strict()) {
        throw EError(QStringLiteral("The key \"%1\" does not exist!").arg(text));
    }
    return Insert(Index, std::make_unique<TAssoc>(Strict()));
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

TAssoc *TAssoc::Child(const Variant &Index)
{
    return Find(TKeyText(Index).View());
}

const TAssoc *TAssoc::ChildNamed(const char *Index) const
{
    return Find(TKeyText(Index).View());
}

TAssoc *TAssoc::ChildNamed(const char *Index)
{
    return Find(TKeyText(Index).View());
}

// The child under text that a new one would meet: a strict node raises when there is one.
TAssoc *TAssoc::Present(QStringView text)
{
    TAssoc *child = Find(text);
    if (child != nullptr && Strict()) {
        throw EError(QStringLiteral("The key \"%1\" already exists!").arg(text));
    }
    return child;
}

TAssoc &TAssoc::Add(const Variant &Index)
{
    const TKeyText text(Index);
    if (TAssoc *child = Present(text.View())) {
        return *child;
    }
    return Insert(Index, std::make_unique<TAssoc>(Strict()));
}

TAssoc &TAssoc::AddNamed(const char *Index)
{
    const TKeyText text(Index);
    if (TAssoc *child = Present(text.View())) {
        return *child;
    }
    return Insert(LiteralKey(Index), std::make_unique<TAssoc>(Strict()));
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
        throw EError(QStringLiteral("The key \"%1\" already exists!").arg(text.View()));
    }
    child->Fit();
    return Insert(Index, std::move(child));
}

std::unique_ptr<TAssoc> TAssoc::Copy() const
{
    auto copy = std::make_unique<TAssoc>(Strict());
    copy->fVal = fVal;
    if (Count() > 0) {
        copy->MadeDict().entries.reserve(std::size_t(Count()));
    }
    for (const TAssocEntry &entry : All()) {
        copy->Insert(entry.Key, entry.Value->Copy());
    }
    return copy;
}

bool TAssoc::SameAs(const TAssoc &other) const
{
    if (Strict() != other.Strict() || fVal != other.fVal || Count() != other.Count()) {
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
    TDict *dict = Dict();
    if (dict == nullptr) {
        return;
    }
    const std::size_t found = dict->Lookup(TKeyText(Index).View());
    if (found != TDict::None) {
        dict->Erase(found);
    }
}

void TAssoc::Clear()
{
    SetDict(nullptr);
}

bool TAssoc::IsSet(const Variant &Index) const
{
    return Child(Index) != nullptr;
}

qint32 TAssoc::Count() const
{
    const TDict *dict = Dict();
    return dict != nullptr ? qint32(dict->Count()) : 0;
}

const TAssoc &EmptyNode()
{
    static const TAssoc none(false);
    return none;
}

TAssocChildren TAssoc::All() const
{
    const TDict *dict = Dict();
    if (dict == nullptr) {
        return {};
    }
    const TAssocEntry *first = dict->entries.data();
    return {first, first + dict->entries.size(), dict->Count()};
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
