// The device tree and installed-products files of the simulated machine,
// which tests, tools and users edit, read and then changed by removals in
// place: the first byte chooses the file, the rest is its content.
#include "platform/Devices.h"
#include "platform/FileUtil.h"
#include "platform/Installer.h"
#include "platform/MachineRoot.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string content(reinterpret_cast<const char*>(data) + 1, size - 1);
    // Each read is followed by removals in place (the first entry, then one
    // that is not there, which walks the rest) and a read of what they left.
    if (data[0] % 2 == 0) {
        Platform::WriteFileAtomic(Platform::MachineRoot() / "devices" / "devices.json", content);
        const auto devices = Platform::QueryDevices(Platform::DeviceQuery::OfEnumerator("PCI"));
        if (devices && !devices->empty())
            Platform::RemoveDevice(devices->front().instanceId);
        Platform::RemoveDevice("PCI\\VEN_1701&DEV_7340\\none");
        Platform::QueryDevices(Platform::DeviceQuery::All());
    } else {
        Platform::WriteFileAtomic(Platform::MachineRoot() / "installer" / "products.json", content);
        std::string product;
        Platform::EnumRelatedProducts("{6F0C2B1A-3D4E-4B5F-8A9B-0C1D2E3F4A51}", 0, &product);
        const auto products = Platform::InstalledProducts();
        if (!products.empty())
            Platform::RemoveProduct(products.front().substr(0, products.front().find('\t')));
        Platform::RemoveProduct("{11111111-0000-0000-0000-00000000FFFF}");
        Platform::InstalledProducts();
    }
    return 0;
}
