#include "lib/os/installed_values.h"

#include "lib/core/conversions.h"

namespace tul {

Blob InstalledSerialNumber(ISCardOS& os, const Blob& serialNumber) {
    return InstalledSerialNumber(serialNumber, [&] { return os.GetSerialNumber(); });
}

Blob InstalledSerialNumber(const Blob& serialNumber, const std::function<Blob()>& read) {
    constexpr size_t kDigits = 16;
    if (!serialNumber.empty()) return serialNumber;
    const std::string digits = blob2hex(read());
    return Blob(std::string_view(digits).substr(0, kDigits));
}

Blob InstalledLabel(ISCardOS& os, const Blob& label, std::string_view suffix) {
    return label.empty() ? InstalledLabel(label, os.GetName(), suffix) : label;
}

Blob InstalledLabel(const Blob& label, std::string_view name, std::string_view suffix) {
    return label.empty() ? Blob(std::string(name) + std::string(suffix)) : label;
}

}  // namespace tul
