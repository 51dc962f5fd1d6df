#include "lib/os/java/gem_cns_os.h"

#include "lib/core/allocation.h"
#include "lib/core/conversions.h"

namespace tul {

GemCNSOS::GemCNSOS(std::unique_ptr<ISCardAccess> access)
    : JavaCardOS(std::move(access)), commands_(GetCardAccess(), cns_applet::Gemalto) {}

Blob GemCNSOS::SelectFile(SelectType type, const Blob& id) {
    return commands_.SelectFile(type, id);
}

void GemCNSOS::CreateEF(const Blob& fileId, uint16_t size, bool isPrivate) {
    if (fileId.size() != 2)
        throw SmartcardException("error create EF. Perhaps not enough memory", "GemCNSOS::CreateEF");
    commands_.CreateEF(blob2short(fileId), size, isPrivate);
}

TokenProfileType GemCNSOS::GetTokenProfileType() {
    const Guard guard(*this);
    try {
        commands_.SelectApplet();
    } catch (const Exception&) {
        return TokenProfileType::Unknown;
    }
    try {
        commands_.SelectRecordFile();
        return commands_.HoldsTokenInformation() ? TokenProfileType::GemaltoCNS : TokenProfileType::Empty;
    } catch (const Exception&) {
        return TokenProfileType::Empty;
    }
}

std::unique_ptr<ISCardOS> CreateGemCNSOS(std::unique_ptr<ISCardAccess> access) {
    return tulnew<GemCNSOS>(std::move(access));
}

}  // namespace tul
