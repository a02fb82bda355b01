#pragma once

// The in-memory INI store through which every settings file of the installation is read and written,
// UTF-8, in the aligned form: one blank line after each header and between sections, and " = " after
// every key padded to one width for the whole file. A store lives within one routine: created (which
// loads the file), read or changed, UpdateFile when changed. Nothing reaches the disk without
// UpdateFile. One thread per store, except that several may read different sections of it at once.

#include "core/customini.h"

#include <QHash>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace Tarn {

// The contents of an in-memory INI store: sections in order of first appearance, each with its key
// lines in file order. Names are found ignoring case (locale upper-casing) and keep the spelling of
// their first appearance; a name that occurs twice is found at its first occurrence.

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

    // The position of the first line named `name`, -1 when there is none. A small section is walked;
    // a larger one's index is built on the first lookup, so loading a file costs no hashing of keys.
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

class TMemIniFile : public TCustomIniFile
{
public:
    // Loads the file when it exists (a missing file gives an empty store). Raises EError when the file
    // cannot be read or is not valid UTF-8.
    explicit TMemIniFile(const QString &FileName);

    // The first line of Ident in Section; Default when the section or key is missing, the key has no
    // "=", or the value is empty.
    QString ReadString(const QString &Section, const QString &Ident, const QString &Default) const override;
    // As ReadString, but an empty value is returned as it is: Default means the key is absent.
    QString ReadEString(const QString &Section, const QString &Ident, const QString &Default) const;
    // Replaces the value of the first line of Ident, else appends a line (and the section when missing).
    // Raises EError for an entry that would read back differently (see CheckEntry).
    void WriteString(const QString &Section, const QString &Ident, const QString &Value) override;
    void ReadSection(const QString &Section, QStringList &Strings) const override;
    void ReadSections(QStringList &Strings) const override;
    void EraseSection(const QString &Section) override;
    void DeleteKey(const QString &Section, const QString &Ident) override;
    // Writes the whole store in the aligned form, replacing the file atomically. Raises EError when the
    // file cannot be written; the store and Modified() then stay as they were.
    void UpdateFile() override;
    bool ValueExists(const QString &Section, const QString &Ident) const override;

    bool Modified() const { return FModified; }

private:
    // The lines of the file that UpdateFile writes, without line ends.
    QStringList AlignedLines() const;
    void LoadValues();
    void SetStrings(const QString &text);
    const TIniLine *FindLine(const QString &Section, const QString &Ident) const;

    TSections FSections;
    bool FModified = false;
};

} // namespace Tarn
