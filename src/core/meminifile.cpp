#include "core/meminifile.h"

#include "core/error.h"
#include "core/strutilsex.h"
#include "core/utils_files.h"
#include "platform/syserror.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Tarn {

namespace {

constexpr qsizetype MaxKeyWidth = 25;
const QByteArray Utf8Bom("\xEF\xBB\xBF");

// Calls visit with each line of text, as a view into it; lines end at CR LF, LF or CR.
template <typename Visit> void ForEachLine(QStringView text, Visit visit)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' || text[i] == u'\n') {
            visit(text.mid(start, i - start));
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    if (start < text.size()) {
        visit(text.mid(start));
    }
}

QStringList SplitLines(QStringView text)
{
    QStringList lines;
    ForEachLine(text, [&lines](QStringView line) { lines.append(line.toString()); });
    return lines;
}

QStringView TrimRight(QStringView text)
{
    while (!text.isEmpty() && text.back().unicode() <= 0x20) {
        text.chop(1);
    }
    return text;
}

QStringView TrimLeft(QStringView text)
{
    while (!text.isEmpty() && text.front().unicode() <= 0x20) {
        text = text.mid(1);
    }
    return text;
}

} // namespace

TMemIniFile::TMemIniFile(const QString &FileName) : TCustomIniFile(FileName)
{
    LoadValues();
}

void TMemIniFile::LoadValues()
{
    // Read with the system's calls: projects, modules and their menus are read on every start by the
    // thousand, and a file object's metadata queries cost as much again.
    const int fd = ::open(QFile::encodeName(FFileName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return;
        }
        throw EError(QStringLiteral("Cannot open file \"%1\". %2")
                         .arg(FFileName, Platform::SystemErrorMessage(errno)));
    }
    const auto fail = [&](const char *what, int code) {
        ::close(fd);
        throw EError(QStringLiteral("Cannot %1 file \"%2\". %3")
                         .arg(QLatin1String(what), FFileName, Platform::SystemErrorMessage(code)));
    };
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        fail("read", errno);
    }
    if (S_ISDIR(st.st_mode)) {
        fail("open", EISDIR);
    }
    // A regular file is read up to the size it had when opened, anything else until it ends.
    QByteArray bytes;
    bytes.resize(qsizetype(st.st_size) + 1);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            bytes.resize(bytes.size() * 2);
        }
        const ssize_t got = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            fail("read", errno);
        }
        if (got == 0) {
            break;
        }
        filled += got;
        if (S_ISREG(st.st_mode) && filled < bytes.size() && filled == qsizetype(st.st_size)) {
            break;
        }
    }
    ::close(fd);
    bytes.truncate(filled);
    if (bytes.startsWith(Utf8Bom)) {
        bytes.remove(0, Utf8Bom.size());
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        throw EError(QStringLiteral("Cannot read file \"%1\": it is not valid UTF-8 text").arg(FFileName));
    }
    SetStrings(text);
}

void TMemIniFile::SetStrings(const QString &text)
{
    FSections.Clear();
    TSection *current = nullptr; // null before the first header and inside a repeated section
    // Lines are views into text: only names and values become texts of their own.
    ForEachLine(text, [&](QStringView raw) {
        const QStringView line = TrimmedView(raw);
        if (line.isEmpty() || line.startsWith(u';')) {
            return;
        }
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            const QString name = Trim(line.mid(1, line.size() - 2));
            // The first occurrence of a section wins; a repeated one is dropped with all its lines.
            current = FSections.Find(name) < 0 ? &FSections.Append(name) : nullptr;
            return;
        }
        if (current == nullptr) {
            return;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0) {
            current->Append({line.toString(), QString(), false});
        } else {
            current->Append(
                {TrimRight(line.left(equals)).toString(), TrimLeft(line.mid(equals + 1)).toString(), true});
        }
    });
    FModified = false;
}

const TIniLine *TMemIniFile::FindLine(const QString &Section, const QString &Ident) const
{
    const qsizetype sectionAt = FSections.Find(Section);
    if (sectionAt < 0) {
        return nullptr;
    }
    const TSection &section = FSections.At(sectionAt);
    const qsizetype lineAt = section.Find(Ident);
    return lineAt < 0 ? nullptr : &section.Lines()[static_cast<std::size_t>(lineAt)];
}

QString TMemIniFile::ReadString(const QString &Section, const QString &Ident, const QString &Default) const
{
    const TIniLine *line = FindLine(Section, Ident);
    return line == nullptr || !line->HasValue || line->Value.isEmpty() ? Default : line->Value;
}

QString TMemIniFile::ReadEString(const QString &Section, const QString &Ident, const QString &Default) const
{
    const TIniLine *line = FindLine(Section, Ident);
    return line == nullptr || !line->HasValue ? Default : line->Value;
}

void TMemIniFile::WriteString(const QString &Section, const QString &Ident, const QString &Value)
{
    CheckEntry(Section, Ident, Value, THeaderLine::OpensAndCloses);
    const qsizetype sectionAt = FSections.Find(Section);
    TSection &section = sectionAt < 0 ? FSections.Append(Section) : FSections.At(sectionAt);
    const qsizetype lineAt = section.Find(Ident);
    if (lineAt < 0) {
        section.Append({Ident, Value, true});
    } else {
        section.SetValue(lineAt, Value);
    }
    FModified = true;
}

void TMemIniFile::ReadSection(const QString &Section, QStringList &Strings) const
{
    Strings.clear();
    const qsizetype sectionAt = FSections.Find(Section);
    if (sectionAt < 0) {
        return;
    }
    for (const TIniLine &line : FSections.At(sectionAt).Lines()) {
        Strings.append(line.Name);
    }
}

void TMemIniFile::ReadSections(QStringList &Strings) const
{
    Strings.clear();
    for (qsizetype i = 0; i < FSections.Count(); ++i) {
        Strings.append(FSections.At(i).Name());
    }
}

void TMemIniFile::EraseSection(const QString &Section)
{
    const qsizetype sectionAt = FSections.Find(Section);
    if (sectionAt >= 0) {
        FSections.Remove(sectionAt);
        FModified = true;
    }
}

void TMemIniFile::DeleteKey(const QString &Section, const QString &Ident)
{
    const qsizetype sectionAt = FSections.Find(Section);
    if (sectionAt < 0) {
        return;
    }
    TSection &section = FSections.At(sectionAt);
    const qsizetype lineAt = section.Find(Ident);
    if (lineAt >= 0) {
        section.Remove(lineAt);
        FModified = true;
    }
}

bool TMemIniFile::ValueExists(const QString &Section, const QString &Ident) const
{
    return FindLine(Section, Ident) != nullptr;
}

QStringList TMemIniFile::AlignedLines() const
{
    qsizetype width = 1;
    for (qsizetype i = 0; i < FSections.Count(); ++i) {
        for (const TIniLine &line : FSections.At(i).Lines()) {
            if (line.HasValue) {
                width = std::max(width, line.Name.size());
            }
        }
    }
    width = std::min(width, MaxKeyWidth);

    QStringList lines;
    for (qsizetype i = 0; i < FSections.Count(); ++i) {
        const TSection &section = FSections.At(i);
        lines.append(u'[' + section.Name() + u']');
        lines.append(QString());
        for (const TIniLine &line : section.Lines()) {
            lines.append(line.HasValue ? line.Name.leftJustified(width) + QStringLiteral(" = ") + line.Value
                                       : line.Name);
        }
        lines.append(QString());
    }
    // The text as a whole loses its outer blanks: no blank lines after the last section, and no
    // trailing blank after a last " = ".
    return SplitLines(Trim(lines.join(QStringLiteral("\r\n"))));
}

void TMemIniFile::UpdateFile()
{
    QByteArray bytes = Utf8Bom;
    for (const QString &line : AlignedLines()) {
        bytes += line.toUtf8();
        bytes += "\r\n";
    }
    const QString failure = ReplaceFileContents(FFileName, bytes);
    if (!failure.isEmpty()) {
        throw EError(QStringLiteral("Cannot create file \"%1\". %2").arg(FFileName, failure));
    }
    FModified = false;
}

namespace {

// Up to this many lines are found by a walk; the index is built only for larger sections.
constexpr std::size_t WalkLimit = 8;

// Enters a name only when it is not known yet, so a repeated name keeps its first position.
void IndexFirst(QHash<QString, qsizetype> &index, const QString &name, qsizetype position)
{
    const QString key = AnsiUpperCase(name);
    if (!index.contains(key)) {
        index.insert(key, position);
    }
}

} // namespace

qsizetype TSection::Find(const QString &name) const
{
    const QString key = AnsiUpperCase(name);
    // Most sections hold a line or two, and a project file may hold a hundred thousand of them: an
    // index for each would take more memory than its lines.
    if (fLines.size() <= WalkLimit) {
        for (std::size_t i = 0; i < fLines.size(); ++i) {
            // The upper case keeps the length, so only names of the same length can match.
            if (fLines[i].Name.size() == key.size() && AnsiUpperCase(fLines[i].Name) == key) {
                return static_cast<qsizetype>(i);
            }
        }
        return -1;
    }
    if (!fIndex) {
        fIndex.emplace();
        fIndex->reserve(static_cast<qsizetype>(fLines.size()));
        for (qsizetype i = 0; i < static_cast<qsizetype>(fLines.size()); ++i) {
            IndexFirst(*fIndex, fLines[static_cast<std::size_t>(i)].Name, i);
        }
    }
    return fIndex->value(key, -1);
}

void TSection::Append(TIniLine line)
{
    if (fIndex) {
        IndexFirst(*fIndex, line.Name, static_cast<qsizetype>(fLines.size()));
    }
    fLines.push_back(std::move(line));
}

void TSection::SetValue(qsizetype position, QString value)
{
    TIniLine &line = fLines[static_cast<std::size_t>(position)];
    line.Value = std::move(value);
    line.HasValue = true;
}

void TSection::Remove(qsizetype position)
{
    fLines.erase(fLines.begin() + position);
    // Rebuilt on the next lookup, so a later copy of a repeated name becomes the one that is found.
    fIndex.reset();
}

qsizetype TSections::Find(const QString &name) const
{
    return fIndex.value(AnsiUpperCase(name), -1);
}

TSection &TSections::Append(const QString &name)
{
    fIndex.insert(AnsiUpperCase(name), Count());
    fSections.push_back(std::make_unique<TSection>(name));
    return *fSections.back();
}

void TSections::Remove(qsizetype position)
{
    fIndex.remove(AnsiUpperCase(At(position).Name()));
    fSections.erase(fSections.begin() + position);
    for (auto it = fIndex.begin(); it != fIndex.end(); ++it) {
        if (it.value() > position) {
            --it.value();
        }
    }
}

void TSections::Clear()
{
    fSections.clear();
    fIndex.clear();
}

} // namespace Tarn
