/*
 * Reads and edits INI files as lists of lines, keeping no contents between calls. Load turns a
 * file into lines, FindSection narrows them to one section, and KeyLine parses the lines inside
 * it. Changes are made in that list and Save writes all of it back, so comments and blank lines
 * elsewhere survive. TIniFile passes its calls on to these functions and turns a failed change
 * into an exception.
 */
#include "core/privateprofile.h"

#include "core/strutilsex.h"
#include "core/utils_files.h"

#include <QFile>
#include <QHash>

namespace Tarn::PrivateProfile {

namespace {

struct TProfileLines
{
    // False only when the file exists but cannot be opened; a missing file counts as readable and
    // empty, so a writer can create it.
    bool readable = true;
    QStringList lines; // as they stand in the file, without line ends
};

TProfileLines Load(const QString &file)
{
    QFile in(file);
    if (!in.exists()) {
        return {};
    }
    if (!in.open(QIODevice::ReadOnly)) {
        // Writers stop on this instead of going on with an empty list, which Save would put in
        // place of contents never read.
        return {false, {}};
    }
    QString text = QString::fromUtf8(in.readAll());
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    QStringList lines = text.split(QStringLiteral("\n"));
    for (QString &line : lines) {
        if (line.endsWith(u'\r')) {
            line.chop(1);
        }
    }
    // "a\r\nb\r\n" splits into "a", "b" and an empty piece; if that piece stayed, each Save would
    // add a blank line at the end.
    if (!lines.isEmpty() && lines.back().isEmpty()) {
        lines.removeLast(); // the line end of the last line
    }
    return {true, lines};
}

bool Save(const QString &file, const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines) {
        bytes += line.toUtf8();
        bytes += "\r\n";
    }
    return ReplaceFileContents(file, bytes).isEmpty();
}

// The section name of a header line, nothing for any other line.
std::optional<QString> HeaderName(const QString &line)
{
    const QString trimmed = Trim(line);
    if (!trimmed.startsWith(u'[')) {
        return std::nullopt;
    }
    const qsizetype close = trimmed.indexOf(u']');
    // Without a closing bracket the name runs to the end of the line: "[Main" gives "Main", and so
    // does "[Main] x".
    return Trim(QStringView(trimmed).mid(1, close < 0 ? -1 : close - 1));
}

struct TKeyLine
{
    QString name;
    QString value;
};

// The key and value of a line inside a section; nothing for blank and comment lines.
std::optional<TKeyLine> KeyLine(const QString &line)
{
    const QString trimmed = Trim(line);
    if (trimmed.isEmpty() || trimmed.startsWith(u';')) {
        return std::nullopt;
    }
    const qsizetype equals = trimmed.indexOf(u'=');
    if (equals < 0) {
        // A line without "=" still counts as a key, with an empty value.
        return TKeyLine{trimmed, QString()};
    }
    QString value = Trim(QStringView(trimmed).mid(equals + 1));
    // Only one pair of quotes goes. The size check keeps a lone quote from matching itself as both
    // ends.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front()) {
        value = value.mid(1, value.size() - 2);
    }
    return TKeyLine{Trim(QStringView(trimmed).left(equals)), value};
}

bool SameName(const QString &a, const QString &b)
{
    return AnsiUpperCase(a) == AnsiUpperCase(b);
}

// The line range [begin, end) of the first section named `section`, the header at begin; nothing when
// there is no such section.
struct TRange
{
    qsizetype begin;
    qsizetype end;
};

std::optional<TRange> FindSection(const QStringList &lines, const QString &section)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const std::optional<QString> name = HeaderName(lines[i]);
        if (name && SameName(*name, section)) {
            qsizetype end = i + 1;
            // Any line that starts with "[" ends the section. The search returns at the first
            // matching header, so a later section of the same name is not merged in.
            while (end < lines.size() && !HeaderName(lines[end])) {
                ++end;
            }
            return TRange{i, end};
        }
    }
    return std::nullopt;
}

} // namespace

QString GetString(const QString &file, const QString &section, const QString &key, const QString &Default,
                  qsizetype maxLength)
{
    const TProfileLines profile = Load(file);
    const std::optional<TRange> range = FindSection(profile.lines, section);
    if (!range) {
        return Default;
    }
    for (qsizetype i = range->begin + 1; i < range->end; ++i) {
        const std::optional<TKeyLine> line = KeyLine(profile.lines[i]);
        if (line && SameName(line->name, key)) {
            // The first match wins. Quotes are already gone, so they don't count towards
            // maxLength.
            return line->value.left(maxLength);
        }
    }
    return Default;
}

QStringList GetKeyNames(const QString &file, const QString &section)
{
    const TProfileLines profile = Load(file);
    QStringList names;
    if (const std::optional<TRange> range = FindSection(profile.lines, section)) {
        for (qsizetype i = range->begin + 1; i < range->end; ++i) {
            if (const std::optional<TKeyLine> line = KeyLine(profile.lines[i])) {
                names.append(line->name);
            }
        }
    }
    return names;
}

QStringList GetKeyValues(const QString &file, const QString &section, qsizetype maxLength)
{
    const TProfileLines profile = Load(file);
    QStringList values;
    if (const std::optional<TRange> range = FindSection(profile.lines, section)) {
        // Holds the first value of each upper-cased name, since GetString stops there too: a=1
        // followed by A=2 gives 1, 1.
        QHash<QString, QString> first;
        for (qsizetype i = range->begin + 1; i < range->end; ++i) {
            if (const std::optional<TKeyLine> line = KeyLine(profile.lines[i])) {
                const QString name = AnsiUpperCase(line->name);
                auto known = first.constFind(name);
                if (known == first.constEnd()) {
                    known = first.insert(name, line->value.left(maxLength));
                }
                values.append(*known);
            }
        }
    }
    return values;
}

QStringList GetSectionNames(const QString &file)
{
    QStringList names;
    for (const QString &line : Load(file).lines) {
        if (const std::optional<QString> name = HeaderName(line)) {
            names.append(*name);
        }
    }
    return names;
}

namespace {

// Sets or removes key in lines as WriteString describes; false when nothing changed.
bool SetLine(QStringList &lines, const QString &section, const QString &key,
             const std::optional<QString> &value)
{
    const std::optional<TRange> range = FindSection(lines, section);
    if (!range) {
        if (!value) {
            return false;
        }
        lines.append(u'[' + section + u']');
        lines.append(key + u'=' + *value);
        return true;
    }
    // The last line that is not blank, comments included; it starts at the header so that a
    // section without content gets its key right below it.
    qsizetype lastContent = range->begin;
    for (qsizetype i = range->begin + 1; i < range->end; ++i) {
        const std::optional<TKeyLine> line = KeyLine(lines[i]);
        if (line && SameName(line->name, key)) {
            if (value) {
                // Keeps the file's own spelling of the key rather than the caller's; spaces around
                // "=" go.
                lines[i] = line->name + u'=' + *value;
            } else {
                lines.removeAt(i);
            }
            return true;
        }
        if (!Trim(lines[i]).isEmpty()) {
            lastContent = i;
        }
    }
    if (!value) {
        return false;
    }
    // Blank lines before the next header stay below the new key: with the header at 0, a=1 at 1
    // and a blank line at 2, lastContent is 1 and the key goes in at 2.
    lines.insert(lastContent + 1, key + u'=' + *value);
    return true;
}

} // namespace

bool WriteString(const QString &file, const QString &section, const QString &key,
                 const std::optional<QString> &value)
{
    TProfileLines profile = Load(file);
    if (!profile.readable) {
        return false;
    }
    // Removing a key that is not there changes nothing, which counts as success without a write.
    return !SetLine(profile.lines, section, key, value) || Save(file, profile.lines);
}

bool WriteStrings(const QString &file, const QString &section,
                  const QList<std::pair<QString, QString>> &values)
{
    TProfileLines profile = Load(file);
    if (!profile.readable) {
        return false;
    }
    bool changed = false;
    for (const auto &[key, value] : values) {
        // SetLine stands first so that || cannot skip it once changed is true. Each pair sees the
        // edits of those before it, so a section added for the first is found by the second.
        changed = SetLine(profile.lines, section, key, value) || changed;
    }
    return !changed || Save(file, profile.lines);
}

bool EraseSection(const QString &file, const QString &section)
{
    TProfileLines profile = Load(file);
    if (!profile.readable) {
        return false;
    }
    const std::optional<TRange> range = FindSection(profile.lines, section);
    if (!range) {
        return true;
    }
    profile.lines.remove(range->begin, range->end - range->begin);
    return Save(file, profile.lines);
}

} // namespace Tarn::PrivateProfile

namespace Tarn {

namespace {

// The value buffer of the private-profile read holds 2048 characters with its terminator.
constexpr qsizetype MaxValueLength = 2047;

} // namespace

TIniFile::TIniFile(const QString &FileName) : TCustomIniFile(FileName)
{
}

QString TIniFile::ReadString(const QString &Section, const QString &Ident, const QString &Default) const
{
    return PrivateProfile::GetString(FFileName, Section, Ident, Default, MaxValueLength);
}

void TIniFile::WriteString(const QString &Section, const QString &Ident, const QString &Value)
{
    // Comes before any file access, so a refused entry leaves the file as it was.
    CheckEntry(Section, Ident, Value, THeaderLine::Opens);
    if (!PrivateProfile::WriteString(FFileName, Section, Ident, Value)) {
        RaiseWriteError();
    }
}

void TIniFile::ReadSection(const QString &Section, QStringList &Strings) const
{
    Strings = PrivateProfile::GetKeyNames(FFileName, Section);
}

QStringList TIniFile::ReadSectionValues(const QString &Section) const
{
    return PrivateProfile::GetKeyValues(FFileName, Section, MaxValueLength);
}

void TIniFile::ReadSections(QStringList &Strings) const
{
    Strings = PrivateProfile::GetSectionNames(FFileName);
}

void TIniFile::EraseSection(const QString &Section)
{
    if (!PrivateProfile::EraseSection(FFileName, Section)) {
        RaiseWriteError();
    }
}

void TIniFile::DeleteKey(const QString &Section, const QString &Ident)
{
    // No value means removal; a missing key, section or file raises nothing.
    if (!PrivateProfile::WriteString(FFileName, Section, Ident, std::nullopt)) {
        RaiseWriteError();
    }
}

void TIniFile::RaiseWriteError() const
{
    // Also reached when the file could not be opened for reading before a change.
    throw EIniFileException(QStringLiteral("Unable to write to %1").arg(FFileName));
}

} // namespace Tarn
