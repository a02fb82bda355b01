#pragma once

// The contents of an in-memory INI store: sections in order of first appearance, each with its key
// lines in file order. Names are found ignoring case (locale upper-casing) and keep the spelling of
// their first appearance; a name that occurs twice is found at its first occurrence.

#include <QHash>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace Tarn {

struct TIniLine
{
    QString Name;
    QString Value;
    bool HasValue = true; // false for a line without "=": a key that is only a name
};

class TSection
{
public:
    explicit TSection(QString name) : fName(std::move(name)) {}

    const QString &Name() const { return fName; }
    const std::vector<TIniLine> &Lines() const { return fLines; }

    // The position of the first line named `name`, -1 when there is none. The index is built on the
    // first lookup, so loading a file costs no hashing of keys.
    qsizetype Find(const QString &name) const;
    void Append(TIniLine line);
    void SetValue(qsizetype position, QString value);
    void Remove(qsizetype position);

private:
    QString fName;
    std::vector<TIniLine> fLines;
    mutable std::optional<QHash<QString, qsizetype>> fIndex;
};

class TSections
{
public:
    qsizetype Count() const { return static_cast<qsizetype>(fSections.size()); }
    TSection &At(qsizetype position) { return *fSections[static_cast<std::size_t>(position)]; }
    const TSection &At(qsizetype position) const { return *fSections[static_cast<std::size_t>(position)]; }

    // The position of the section named `name`, -1 when there is none.
    qsizetype Find(const QString &name) const;
    // Appends a section that Find does not know yet.
    TSection &Append(const QString &name);
    void Remove(qsizetype position);
    void Clear();

private:
    std::vector<std::unique_ptr<TSection>> fSections;
    QHash<QString, qsizetype> fIndex;
};

} // namespace Tarn
