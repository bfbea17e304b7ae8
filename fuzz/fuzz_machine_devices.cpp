// The device tree and installed-products files of the simulated machine,
// which tests, tools and users edit: the first byte chooses the file, the
// rest is its content.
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
    if (data[0] % 2 == 0) {
        Platform::WriteFileAtomic(Platform::MachineRoot() / "devices" / "devices.json", content);
        Platform::QueryDevices(Platform::DeviceQuery::OfEnumerator("PCI"));
    } else {
        Platform::WriteFileAtomic(Platform::MachineRoot() / "installer" / "products.json", content);
        std::string product;
        Platform::EnumRelatedProducts("{6F0C2B1A-3D4E-4B5F-8A9B-0C1D2E3F4A51}", 0, &product);
        Platform::InstalledProducts();
    }
    return 0;
}
