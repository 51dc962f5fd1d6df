#include "lib/os/sigg/sigg_os.h"

#include "lib/cards/readers/slot.h"
#include "lib/cards/recognition/atr.h"
#include "lib/core/allocation.h"
#include "lib/core/conversions.h"
#include "lib/crypto/emsa/emsa.h"
#include "lib/os/encoded_block.h"

namespace tul {
namespace {

constexpr auto kWhere = "SigGOS::ComputeDigitalSignature";
constexpr uint8_t kAnyLength = 0x00;

}  // namespace

std::string SigGOS::GetName() {
    if (name_.empty()) {
        name_ = GetCardNameByATR(GetCardAccess().GetSlot().GetATR());
        if (name_.empty()) name_ = "SigG OS";
    }
    return name_;
}

bool SigGOS::IsSigGCard() {
    try {
        SelectApp(hex2blob(kApplication));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

Blob SigGOS::ComputeDigitalSignature(IEMSAAlg& encoder) {
    Blob block;
    encoder.Read(block, 0);
    return ComputeDigitalSignature(TakeDigestInfo(block, kWhere));
}

Blob SigGOS::ComputeDigitalSignature(const Blob& digestInfo) {
    ISCardAccess& card = GetCardAccess();
    StatusWord status = card.SendAPDU(hex2blob("002a9e9a"), digestInfo, kAnyLength);
    if (sw::IsSuccess(status)) return card.GetResponse();
    if (status == sw::SecurityNotSatisfied) throw SmartcardException("Sign error", kWhere, status);

    constexpr size_t kHashSize = 20;
    if (digestInfo.size() < kHashSize) throw SmartcardException("data too small", kWhere);
    status = card.SendAPDU(hex2blob("002a90a0"), hex2blob("9014") + TakeSha1Hash(digestInfo, kWhere), kAnyLength);
    if (!sw::IsSuccess(status)) throw SmartcardException("Sign error", kWhere, status);
    status = card.SendAPDU("002a9e9a00");
    if (!sw::IsSuccess(status)) throw SmartcardException("Sign error", kWhere, status);
    return card.GetResponse();
}

Blob SigGOS::Decipher(const Blob& /*cryptogram*/) {
    throw SmartcardException("Not implemented", "SigGOS::Decipher");
}

Blob SigGOS::AgreeKey(const Blob& /*input*/) {
    throw SmartcardException("Not implemented", "SigGOS::AgreeKey");
}

std::unique_ptr<ISCardOS> CreateSigGOS(std::unique_ptr<ISCardAccess> access) {
    return tulnew<SigGOS>(std::move(access));
}

}  // namespace tul
