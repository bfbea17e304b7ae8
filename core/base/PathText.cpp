#include "core/base/PathText.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"

#include "platform/MachineRoot.h"
#include "platform/System.h"
#include "platform/WindowsPath.h"

#include <QStringList>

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
    const Platform::EnvironmentBlock environment = Platform::MachineEnvironment();
    for (const QString& name : pieces) {
        // No variable name holds "=" or a zero character; the environment's
        // lookup would take them for the end of a name.
        if (name.isEmpty() || name.contains(QLatin1Char('=')) || name.contains(QChar(0)))
            continue;
        const auto raw = Platform::FindVariable(environment, name.toStdString());
        if (!raw)
            continue;
        const QString value = QString::fromStdString(*raw);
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

std::optional<std::filesystem::path> ToHostPath(const QString& windowsPath)
{
    return Platform::ResolveWindowsPath(windowsPath.toStdString(), Platform::Drives::Any);
}

std::optional<std::filesystem::path> CanonicalInsideRoot(const QString& windowsPath)
{
    namespace fs = std::filesystem;
    const auto path = ToHostPath(windowsPath);
    std::error_code ec;
    const fs::path real = path ? fs::canonical(*path, ec) : fs::path();
    if (real.empty() || ec)
        return std::nullopt;
    const fs::path root = fs::canonical(Platform::MachineRoot(), ec);
    const fs::path relative = real.lexically_relative(root);
    if (ec || relative.empty() || *relative.begin() == "..")
        return std::nullopt;
    // Spelled from the root as the machine names it (the root itself may be
    // reached through a link).
    return relative == "." ? Platform::MachineRoot() : Platform::MachineRoot() / relative;
}

namespace {

// The type of what the path names, links followed; not_found when it cannot
// be resolved or a link on the way leads out of the machine root.
std::filesystem::file_type TypeInsideRoot(const QString& windowsPath)
{
    std::error_code ec;
    const auto real = CanonicalInsideRoot(windowsPath);
    return real ? std::filesystem::status(*real, ec).type() : std::filesystem::file_type::not_found;
}

} // namespace

bool FileExists(const QString& windowsPath)
{
    return TypeInsideRoot(windowsPath) == std::filesystem::file_type::regular;
}

bool DirExists(const QString& windowsPath)
{
    return TypeInsideRoot(windowsPath) == std::filesystem::file_type::directory;
}

} // namespace PathText
