/*
 * Composes batch lines as plain text, with the PATH forms built on EnvLine_Set; none of the
 * composing functions tests its input, so EnvLine_CanWrite has to be asked beforehand.
 */
#include "catalogue/envlines.h"

#include "catalogue/pathlist.h"

namespace Tarn::Env {

QString EnvLine_Set(const QString &name, const QString &value)
{
    // The opening quote stands before the name, so it does not become part of the value, and an
    // "&" in the value does not end the command.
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

bool EnvLine_CanWrite(const QString &name, const QString &value)
{
    for (const QString *text : {&name, &value})
        for (const QChar c : *text)
            if (c == u'"' || c == u'\r' || c == u'\n' || c == QChar(0))
                return false;
    return true;
}

} // namespace Tarn::Env
