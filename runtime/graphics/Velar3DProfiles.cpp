// Applications' own 3D profiles in the driver's profile store.
#include "runtime/graphics/Velar3DRuntime.h"

namespace Runtime {

// The result is empty for any arguments, so a caller may loop over it without a check.
std::vector<VelarAppProfile> Velar3DRuntime::GetApplications(const QString&)
{
    return {};
}

QHash<QString, QString> Velar3DRuntime::SearchApplicationProfile(const QString&, const QString&, const QString&)
{
    return {};
}

// Each call hands the caller a new default-built profile to own; the pointer is not null, whatever
// the arguments.
std::unique_ptr<VelarAppProfile> Velar3DRuntime::GetApplicationProfile(const QString&, const QString&)
{
    return std::make_unique<VelarAppProfile>();
}

int Velar3DRuntime::CreateApplicationProfile(const QString&, const QString&, const VelarAppProfile&, bool)
{
    return -1;
}

int Velar3DRuntime::RemoveApplication(const QString&, const QString&)
{
    return -1;
}

// The text parameter is left unwritten along with the -1, so check the result before using it.
int Velar3DRuntime::GetValueForGpu(const QString&, int, QString&)
{
    return -1;
}

QString Velar3DRuntime::MultiValueText(const QHash<int, QString>&, const std::vector<int>&)
{
    return {};
}

// Name and key are the same text, so this and KeyToPropertyName undo each other.
QString Velar3DRuntime::PropertyNameToKey(const QString& name)
{
    return name;
}

QString Velar3DRuntime::KeyToPropertyName(const QString& key)
{
    return key;
}

void Velar3DRuntime::FreeApplicationRecord(VyxApplicationRecord*)
{
}

} // namespace Runtime
