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

// Not noexcept on purpose: the standard library then keeps each key's hash in its node, so that a lookup
// neither hashes the keys it passes in a bucket again nor compares texts whose hashes differ.
struct TTextHash
{
    using is_transparent = void;
    std::size_t operator()(QStringView text) const { return qHash(text); }
};

struct TTextEqual
{
    using is_transparent = void;
    bool operator()(QStringView a, QStringView b) const noexcept { return a == b; }
};

} // namespace

// Children in the order they were added, found by the text form of their keys.
struct TAssoc::TDict
{
    TAssocChildren entries;
    // Empty while the map is small.
    std::unordered_map<QString, TAssocChildren::iterator, TTextHash, TTextEqual> index;

    TAssocChildren::iterator Lookup(QStringView text)
    {
        if (index.empty()) {
            return std::find_if(entries.begin(), entries.end(),
                                [&](const TAssocEntry &entry) { return KeyIs(entry.Key, text); });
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

    void Erase(TAssocChildren::iterator entry, QStringView text)
    {
        if (!index.empty()) {
            index.erase(index.find(text));
        }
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
    return Missing(Index, text.Text());
}

TAssoc &TAssoc::Missing(const Variant &Index, const QString &text)
{
    if (fStrict) {
        throw EError(QStringLiteral("The key \"%1\" does not exist!").arg(text));
    }
    return Insert(Index, text, std::make_unique<TAssoc>(fStrict));
}

TAssoc &TAssoc::ItemNamed(const char *Index)
{
    const TKeyText text(Index);
    if (TAssoc *child = Find(text.View())) {
        return *child;
    }
    return Missing(Variant(Index), text.Text());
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
    return Insert(Index, text.Text(), std::make_unique<TAssoc>(fStrict));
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
    return Insert(Index, text.Text(), std::move(child));
}

void TAssoc::Remove(const Variant &Index)
{
    if (!fDict) {
        return;
    }
    const TKeyText text(Index);
    const auto found = fDict->Lookup(text.View());
    if (found != fDict->entries.end()) {
        fDict->Erase(found, text.View());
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
