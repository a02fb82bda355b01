#include "core/inisections.h"

#include "core/ansistr.h"

#include <utility>

namespace Tarn {

namespace {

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
    if (!fIndex) {
        fIndex.emplace();
        fIndex->reserve(static_cast<qsizetype>(fLines.size()));
        for (qsizetype i = 0; i < static_cast<qsizetype>(fLines.size()); ++i) {
            IndexFirst(*fIndex, fLines[static_cast<std::size_t>(i)].Name, i);
        }
    }
    return fIndex->value(AnsiUpperCase(name), -1);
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
