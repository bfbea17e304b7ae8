#include "core/base/PathText.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"

#include <QStringList>

#include <cstdlib>

namespace PathText {

QString JoinPath(const QString& directory, const QString& tail)
{
    QString head = directory.trimmed().replace(QLatin1Char('/'), QLatin1Char('\\'));
    QString rest = tail.trimmed().replace(QLatin1Char('/'), QLatin1Char('\\'));
    while (head.endsWith(QLatin1Char('\\')))
        head.chop(1);
    if (!rest.startsWith(QLatin1Char('\\')))
        rest.prepend(QLatin1Char('\\'));
    return head + rest;
}

int ExpandEnvironmentVariables(QString& text)
{
    if (!text.contains(QLatin1Char('%')))
        return 0;
    const QStringList pieces = text.split(QLatin1Char('%'), Qt::KeepEmptyParts);
    for (const QString& name : pieces) {
        // No variable name holds "=" or a zero character; the environment's
        // lookup would take them for the end of a name.
        if (name.isEmpty() || name.contains(QLatin1Char('=')) || name.contains(QChar(0)))
            continue;
        const char* raw = std::getenv(name.toUtf8().constData());
        if (!raw)
            continue;
        const QString value = QString::fromUtf8(raw);
        if (value.size() > MaxVariableLength) {
            Log::Warning(ComponentId::Utilities,
                         QStringLiteral("Environment variable %1 is longer than %2 characters; left unexpanded")
                             .arg(name)
                             .arg(MaxVariableLength));
            continue;
        }
        text.replace(QLatin1Char('%') + name + QLatin1Char('%'), value, Qt::CaseSensitive);
    }
    return 0;
}

} // namespace PathText
