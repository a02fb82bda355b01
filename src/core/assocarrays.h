#pragma once

// The data tree: every node holds one variant value and owns its children, reached by key. Two keys are one
// key when their text forms are equal (5 and "5"), compared exactly. A strict node refuses to read a
// missing key and to add an existing one; its children inherit the strictness.

#include "core/error.h"
#include "core/variant.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>

namespace Tarn::Json {
struct TValue;
class TReader;
} // namespace Tarn::Json

namespace Tarn::AssocArrays {

class TAssoc;

struct TAssocEntry
{
    Variant Key;                   // as it was added
    std::unique_ptr<TAssoc> Value; // the child
};

// The (key, child) pairs of a node in map order, for walking. The node keeps them in one block, where a
// removed child leaves a free place for a while; the walk steps over those.
class TAssocChildren
{
public:
    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = TAssocEntry;
        using difference_type = std::ptrdiff_t;
        using pointer = const TAssocEntry *;
        using reference = const TAssocEntry &;

        const_iterator() = default;
        const_iterator(const TAssocEntry *at, const TAssocEntry *end) : fAt(at), fEnd(end) { Skip(); }
        reference operator*() const { return *fAt; }
        pointer operator->() const { return fAt; }
        const_iterator &operator++()
        {
            ++fAt;
            Skip();
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator &other) const { return fAt == other.fAt; }

    private:
        void Skip()
        {
            while (fAt != fEnd && !fAt->Value) {
                ++fAt;
            }
        }

        const TAssocEntry *fAt = nullptr;
        const TAssocEntry *fEnd = nullptr;
    };
    using iterator = const_iterator;

    TAssocChildren() = default;
    TAssocChildren(const TAssocEntry *first, const TAssocEntry *last, std::size_t count)
        : fFirst(first), fLast(last), fCount(count)
    {
    }

    const_iterator begin() const { return {fFirst, fLast}; }
    const_iterator end() const { return {fLast, fLast}; }
    bool empty() const { return fCount == 0; }
    std::size_t size() const { return fCount; }
    // Only for a walk that is not empty. The node keeps no free place at the end of its block.
    const TAssocEntry &front() const { return *begin(); }
    const TAssocEntry &back() const { return *(fLast - 1); }

private:
    const TAssocEntry *fFirst = nullptr;
    const TAssocEntry *fLast = nullptr;
    std::size_t fCount = 0;
};
using TAssocKeys = QList<Variant>;

class TAssoc
{
public:
    explicit TAssoc(bool strictRules);
    ~TAssoc();
    TAssoc(const TAssoc &) = delete;
    TAssoc &operator=(const TAssoc &) = delete;

    // The child under Index. Absent: a strict node raises "The key "<k>" does not exist!", a non-strict
    // one creates it.
    TAssoc &GetItem(const Variant &Index);
    TAssoc &operator[](const Variant &Index) { return GetItem(Index); }
    // The same by a literal name, which then needs no text of its own.
    template <std::size_t N> TAssoc &operator[](const char (&Index)[N]) { return ItemNamed(Index); }

    // A new child under Index. Present: a strict node raises "The key "<k>" already exists!", a non-strict
    // one returns the existing child unchanged (the two-argument form then replaces its value).
    TAssoc &Add(const Variant &Index);
    TAssoc &Add(const Variant &Index, const Variant &Value);
    template <std::size_t N> TAssoc &Add(const char (&Index)[N]) { return AddNamed(Index); }
    template <std::size_t N> TAssoc &Add(const char (&Index)[N], const Variant &Value)
    {
        TAssoc &child = AddNamed(Index);
        child.fVal = Value;
        return child;
    }
    // Makes child, a tree built apart, the new child under Index. Raises "The key "<k>" already exists!"
    // when Index is present, strict or not: the subtree would be lost. The subtree is complete then: its
    // maps give back the room they keep for more children.
    TAssoc &Adopt(const Variant &Index, std::unique_ptr<TAssoc> child);

    // A deep copy apart from this tree: values, keys in their order, strictness.
    std::unique_ptr<TAssoc> Copy() const;
    // The same value, strictness and keys in the same order with children that are the same.
    bool SameAs(const TAssoc &other) const;

    // Frees the child with its subtree; a missing key is no error.
    void Remove(const Variant &Index);
    // Frees every child; the node's value and strictness stay.
    void Clear();
    bool IsSet(const Variant &Index) const;
    template <std::size_t N> bool IsSet(const char (&Index)[N]) const { return ChildNamed(Index) != nullptr; }
    // The child under Index, nullptr when absent: one lookup where IsSet and a read would take two.
    const TAssoc *Child(const Variant &Index) const;
    TAssoc *Child(const Variant &Index);
    template <std::size_t N> const TAssoc *Child(const char (&Index)[N]) const { return ChildNamed(Index); }
    template <std::size_t N> TAssoc *Child(const char (&Index)[N]) { return ChildNamed(Index); }

    Variant Val() const { return fVal; }
    void SetVal(const Variant &Value) { fVal = Value; }
    qint32 Count() const;
    bool Strict() const { return (fDictAndStrict & StrictBit) != 0; }

    // Fresh arrays of the child keys: in map order (the order the keys were added), in natural order of
    // their text forms, or in the order of their values as 64-bit integers (raises EError when a key holds
    // no integer).
    TAssocKeys Keys() const;
    TAssocKeys AscKeys() const;
    TAssocKeys DescKeys() const;
    TAssocKeys IntAscKeys() const;
    TAssocKeys IntDescKeys() const;

    // (key, child) pairs in map order, for walking; callers only read the map. An Add or Remove at this
    // node ends the walk (the children themselves stay where they are).
    TAssocChildren All() const;

    // The JSON form of the node and its subtree.
    QString ToJSON() const;
    // Replaces children, strictness and (unless "_type" is "Empty") value by those of JSONStr. Raises
    // EError on a malformed text; the node then has no children and keeps its value and strictness.
    void FromJSON(const QString &JSONStr);
    // Adds the members of a plain JSON object as children, nested objects as nested children, other
    // values as their text. Returns the child of the last member, nullptr when s holds no "{".
    TAssoc *JSONParse(const QString &s);

    // The text forms of the keys in AscKeys order joined by Separator.
    QString ToText(const QString &Separator) const;
    // The indented debug view of the subtree; it begins with a line break.
    QString Dump(bool showTypes, const QString &level, bool last) const;

private:
    struct TDict;

    static constexpr std::uintptr_t StrictBit = 1;

    TDict *Dict() const { return reinterpret_cast<TDict *>(fDictAndStrict & ~StrictBit); }
    TDict &MadeDict();
    void SetDict(TDict *dict);
    void SetStrict(bool strict);
    void Fit();

    TAssoc &Insert(const Variant &Index, std::unique_ptr<TAssoc> child);
    TAssoc *Find(QStringView text) const;
    TAssoc &Missing(const Variant &Index, QStringView text);
    TAssoc *Present(QStringView text);
    TAssoc &ItemNamed(const char *Index);
    TAssoc &AddNamed(const char *Index);
    const TAssoc *ChildNamed(const char *Index) const;
    TAssoc *ChildNamed(const char *Index);
    void ReadNode(Json::TReader &reader);
    void ReadChildren(Json::TReader &reader);
    TAssoc *AddMembers(const Json::TValue &object);
    void AppendJSON(QString &out) const;
    void AppendDump(QString &out, bool showTypes, const QString &level) const;

    Variant fVal;
    // The map (nullptr while there are no children; owned) with the strictness in its lowest bit, which
    // the map's alignment leaves free: the tree has millions of nodes, and a word less makes each one a
    // smaller block.
    std::uintptr_t fDictAndStrict;
};

// The key of a name that lasts as long as the program (a literal): its text is made once per thread and
// shared by every node that has that key.
Variant LiteralKey(const char *name);

// The name of the value's kind ("UString", "Int64", ...), the empty text for an unknown code.
QString BasicVariantType(const Variant &varVar);

// Reads that add nothing, for a tree that other threads read at the same time: the value under key,
// empty when node has none, and the subtree under key, an empty node when it has none.
template <typename Key> Variant ChildValue(const TAssoc &node, const Key &key)
{
    const TAssoc *child = node.Child(key);
    return child != nullptr ? child->Val() : Variant();
}
const TAssoc &EmptyNode();
template <typename Key> const TAssoc &ChildOrEmpty(const TAssoc &node, const Key &key)
{
    const TAssoc *child = node.Child(key);
    return child != nullptr ? *child : EmptyNode();
}

} // namespace Tarn::AssocArrays

namespace Tarn {
using AssocArrays::ChildOrEmpty;
using AssocArrays::ChildValue;
using AssocArrays::TAssoc;
} // namespace Tarn
