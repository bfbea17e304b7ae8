#pragma once
// The default simulated machine changed for a test of the real host: more
// GPUs like the first one of its driver file.
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <string>

namespace KxTest {

// Adds to driver/vyxlib.json a GPU like its first one, at this bus, device
// and function, with its own driver key (class subkey 000N) and no display.
inline bool AddGpuLikeTheFirst(int bus, int device, int function)
{
    const auto path = Platform::MachineRoot() / "driver" / "vyxlib.json";
    const auto text = Platform::ReadFile(path);
    if (!text)
        return false;
    QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(*text)).object();
    QJsonArray adapters = root.value(QStringLiteral("adapters")).toArray();
    if (adapters.isEmpty())
        return false;
    QJsonObject gpu = adapters.at(0).toObject();
    const QString serial = QStringLiteral("%1").arg(adapters.size(), 4, 10, QLatin1Char('0'));
    gpu.remove(QStringLiteral("index"));
    gpu.insert(QStringLiteral("bus"), bus);
    gpu.insert(QStringLiteral("device"), device);
    gpu.insert(QStringLiteral("function"), function);
    gpu.insert(QStringLiteral("driverPath"), QStringLiteral("{4d36e968-e325-11ce-bfc1-08002be10318}\\") + serial);
    gpu.insert(QStringLiteral("udid"), gpu.value(QStringLiteral("udid")).toString() + serial);
    gpu.insert(QStringLiteral("displays"), QJsonArray());
    adapters.append(gpu);
    root.insert(QStringLiteral("adapters"), adapters);
    return Platform::WriteFileAtomic(path, QJsonDocument(root).toJson().toStdString());
}

} // namespace KxTest
