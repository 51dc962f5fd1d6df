#include "lib/tokens/cns/cns_settings.h"

#include "lib/cards/configuration.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/des.h"

namespace tul {
namespace {

constexpr auto kAdminKey = "BSO_ROOT_KAUT";

}  // namespace

Blob ReadCNSAdminKey() {
    const std::string text = ReadRegistryString(kAdminKey).value_or("");
    try {
        return hex2blob(text);
    } catch (const Exception&) {
        // Not hexadecimal: as good as unset.
        return {};
    }
}

Blob LoadCNSAdminKey() {
    Blob key = ReadCNSAdminKey();
    return des::IsTripleDESKey(key) ? key : Blob();
}

bool StoreCNSAdminKey(const Blob& key) {
    return platform::Settings::Get().Write(platform::Scope::User, platform::kProductKey, kAdminKey, blob2hex(key));
}

}  // namespace tul
