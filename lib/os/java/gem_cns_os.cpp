#include "lib/os/java/gem_cns_os.h"

#include "lib/core/allocation.h"
#include "lib/core/conversions.h"
#include "lib/pkcs15/card_files.h"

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

namespace {

/// Whether a failure of the profile probe counts as the card's word that the applet or its file is not there: any
/// failure does, but to a strict probe only a missing file.
bool TellsAbsence(const GemCNSOS& os, const Exception& failure) {
    if (!os.ProbesStrictly()) return true;
    const auto* cardError = dynamic_cast<const SmartcardException*>(&failure);
    return cardError && pkcs15::IsMissingFile(*cardError);
}

}  // namespace

TokenProfileType GemCNSOS::GetTokenProfileType() {
    const Guard guard(*this);
    try {
        commands_.SelectApplet();
    } catch (const Exception& failure) {
        if (!TellsAbsence(*this, failure)) throw;
        return TokenProfileType::Unknown;
    }
    try {
        commands_.SelectRecordFile();
        return commands_.HoldsTokenInformation() ? TokenProfileType::GemaltoCNS : TokenProfileType::Empty;
    } catch (const Exception& failure) {
        if (!TellsAbsence(*this, failure)) throw;
        return TokenProfileType::Empty;
    }
}

std::unique_ptr<ISCardOS> CreateGemCNSOS(std::unique_ptr<ISCardAccess> access) {
    return tulnew<GemCNSOS>(std::move(access));
}

}  // namespace tul
