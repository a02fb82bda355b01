/*
 * Builds and takes apart the texts that carry environment variables: PATH lists, NUL-separated
 * blocks, batch lines and the references inside values. A PATH value goes through
 * PathList_WithoutRootBin and then PathList_RootBinFirst, which together put the bin folder in
 * front once. A block is begun by EnvBlock_Start, grown by EnvBlock_Append and closed by
 * EnvBlock_Finish, in that order. The line builders do not check their input; EnvLine_IsName and
 * EnvLine_CanCarry are the tests for it.
 */
#include "catalogue/envparts.h"

#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/strutilsex.h"

namespace Tarn::Env {

QStringList PathList_Split(const QString &list)
{
    return list.split(PathListSeparator, Qt::SkipEmptyParts);
}

QString PathList_Join(const QStringList &folders)
{
    return folders.join(PathListSeparator);
}

QString PathList_Normalize(const QString &list)
{
    return PathList_Join(PathList_Split(list));
}

namespace {

bool IsRootBin(QString element)
{
    // Trailing slashes are cut so that "/bin/" matches "/bin"; the size test keeps a lone "/" from
    // becoming empty.
    while (element.size() > 1 && element.endsWith(u'/'))
        element.chop(1);
    return element == root_dir + QStringLiteral("/bin") ||
           element.compare(QLatin1String("{root_dir}/bin"), Qt::CaseInsensitive) == 0;
}

} // namespace

QStringList PathList_WithoutRootBin(const QString &list)
{
    QStringList elements = PathList_Split(list);
    elements.removeIf(IsRootBin);
    return elements;
}

QString PathList_RootBinFirst(const QStringList &elements)
{
    // Does not look for the folder among the elements, so a list that still holds it would name it
    // twice.
    return PathList_Join(QStringList{root_dir + QStringLiteral("/bin")} + elements);
}

QString PathList_WithoutSelfReference(const QString &list)
{
    using namespace StrUtilsEx;
    // Taking the reference out leaves its separator behind: "/a:%PATH%" becomes "/a:", and
    // normalizing makes that "/a".
    return PathList_Normalize(
        Replace(list, QStringLiteral("%PATH%"), QString(), rfReplaceAll | rfIgnoreCase));
}

bool EnvBlock_Append(QString &block, const QString &name, const QString &value)
{
    // The tests run before block is touched, so a refused entry leaves it as it was.
    if (name.isEmpty() || name.contains(u'=') || name.contains(QChar(0)) || value.contains(QChar(0)))
        return false;
    block += name + u'=' + value + QChar(0);
    return true;
}

void EnvBlock_Finish(QString &block)
{
    block += QChar(0);
}

QString EnvBlock_Start(const QString &entries)
{
    // Empty text stays empty: a NUL added here would stand before the first entry and end the
    // block at once.
    if (entries.isEmpty() || entries.endsWith(QChar(0)))
        return entries;
    return entries + QChar(0);
}

QString EnvLine_Set(const QString &name, const QString &value)
{
    return QStringLiteral("set \"") + name + u'=' + value + u'"';
}

QString EnvLine_Clear(const QString &name)
{
    return EnvLine_Set(name, QString());
}

QString EnvLine_PathReplace(const QString &value)
{
    return QStringLiteral("if /i not \"%1\"==\"add\" ") + EnvLine_Set(QStringLiteral("PATH"), value);
}

QString EnvLine_PathPrepend(const QString &value)
{
    return QStringLiteral("if /i \"%1\"==\"add\" ") +
           EnvLine_Set(QStringLiteral("PATH"), value + PathListSeparator + QStringLiteral("%PATH%"));
}

bool EnvLine_IsName(const QString &name)
{
    if (name.isEmpty() || name.front().isDigit())
        return false;
    // isLetterOrNumber also accepts letters outside ASCII, hence the extra limit of 0x80.
    for (const QChar c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'_')
            return false;
    return true;
}

bool EnvLine_CanCarry(const QString &value)
{
    for (const QChar c : value)
        if (c == u'"' || c == u'\r' || c == u'\n' || c == QChar(0))
            return false;
    return true;
}

TAssoc *ProgramWideVariables()
{
    TAssoc &modules = (*App)["settings"]["modules"];
    // IsSet comes first so that the node is indexed only when it exists.
    if (!modules.IsSet("environment") || modules["environment"].Count() == 0)
        return nullptr;
    return &modules["environment"];
}

QString WithProgramWideValue(const QString &value, const QString &name, const QString &NAME,
                             TAssoc *programWide)
{
    using namespace StrUtilsEx;
    if (!programWide || !programWide->IsSet(NAME))
        return value;
    return Replace(value, u'%' + name + u'%', (*programWide)[NAME].Val().ToString(),
                   rfReplaceAll | rfIgnoreCase);
}

namespace {

// A name with "=" or a NUL would make the lookup find another variable.
bool IsVariableName(const QString &name)
{
    return !name.isEmpty() && !name.contains(u'=') && !name.contains(QChar(0));
}

} // namespace

// Scans once from left to right and does not expand the inserted values again. With A unset and
// HOME=/h, "%A%HOME%" first keeps "%A", then reads "%HOME%" from the shared percent sign and gives
// "%A/h".
QString ExpandEnvStr(const QString &str)
{
    QString result;
    result.reserve(str.size());
    qsizetype pos = 0;
    while (pos < str.size()) {
        const qsizetype open = str.indexOf(u'%', pos);
        if (open < 0)
            break;
        const qsizetype close = str.indexOf(u'%', open + 1);
        if (close < 0)
            break;
        result += QStringView(str).mid(pos, open - pos);
        const QString name = str.mid(open + 1, close - open - 1);
        if (IsVariableName(name) && qEnvironmentVariableIsSet(name.toLocal8Bit().constData())) {
            result += qEnvironmentVariable(name.toLocal8Bit().constData());
            pos = close + 1;
        } else {
            // Not a reference: keep "%NAME" and let the closing "%" open the next one.
            result += QStringView(str).mid(open, close - open);
            // close is greater than open, so the scan moves forward even for "%%", whose name is
            // empty.
            pos = close;
        }
    }
    // Copies what follows the last pair, including a single "%" without a partner, as in "100%".
    result += QStringView(str).mid(pos);
    return result;
}

} // namespace Tarn::Env
