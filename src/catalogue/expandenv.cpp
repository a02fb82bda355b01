#include "catalogue/expandenv.h"

namespace Tarn::Env {
namespace {

// A name with "=" or a NUL would make the lookup find another variable.
bool IsVariableName(const QString &name)
{
    return !name.isEmpty() && !name.contains(u'=') && !name.contains(QChar(0));
}

} // namespace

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
            pos = close;
        }
    }
    result += QStringView(str).mid(pos);
    return result;
}

} // namespace Tarn::Env
