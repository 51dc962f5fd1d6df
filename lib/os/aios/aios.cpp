#include "lib/os/aios/aios.h"

#include "lib/cards/apdu_builder.h"
#include "lib/cards/readers/slot.h"
#include "lib/core/allocation.h"
#include "lib/core/conversions.h"

namespace tul {
namespace {

constexpr size_t kPart = 128;

struct KnownCard {
    std::string_view historicalBytes;
    std::string_view name;
};

constexpr KnownCard kKnownCards[] = {
    {"0031c06477e30300829000", "Oberthur CosmopolIC 64K V5.2"},
    {"ae01030000", "Axalto Cyberflex Access 64K V2c"},
    {"8073002113574a544861314700", "Giesecke & Devrient SmartCafe Expert 64K"},
};

}  // namespace

Blob AppletPrivateKeyOperation(ISCardAccess& card, const Blob& block, std::string_view where,
                               std::string_view lastPartWhere) {
    Blob result;
    size_t done = 0;
    while (block.size() - done > kPart) {
        Require(card.SendAPDU(hex2blob("00428000"), block.slice(done, kPart), 0x00), "Error signing", where);
        result += card.GetResponse();
        done += kPart;
    }
    const std::string_view lastWhere = done > 0 && !lastPartWhere.empty() ? lastPartWhere : where;
    Require(card.SendAPDU(hex2blob("00420000"), block.slice(done), 0x00), "Error signing", lastWhere);
    return result + card.GetResponse();
}

std::string AIOS::GetName() {
    if (!name_.empty()) return name_;
    const std::string historicalBytes = blob2hex(GetCardAccess().GetSlot().GetHistoricalBytes());
    name_ = kActivIdentityName;
    for (const KnownCard& card : kKnownCards) {
        if (card.historicalBytes == historicalBytes) name_ = card.name;
    }
    return name_;
}

Blob AIOS::SelectFile(SelectType type, const Blob& id) {
    if (type != SelectType::Application) return SCardOS::SelectFile(type, id);
    Require(GetCardAccess().SendAPDU(hex2blob(iso7816::kSelectByName), id), "error select AID", "AIOS::SelectFile");
    return {};
}

Blob AIOS::ComputeDigitalSignature(IEMSAAlg& /*encoder*/) {
    throw SmartcardException("function not supported.", "AIOS::ComputeDigitalSignature");
}

Blob AIOS::ComputeDigitalSignature(const Blob& block) {
    // The card OS names the last part of a block in parts after the key that asks for it.
    return AppletPrivateKeyOperation(GetCardAccess(), block, "AIOS::ComputeDigitalSignature", "AITokenKey::Sign");
}

Blob AIOS::AgreeKey(const Blob& /*input*/) {
    throw SmartcardException("function not supported.", "AIOS::AgreeKey");
}

std::unique_ptr<ISCardOS> CreateAIOS(std::unique_ptr<ISCardAccess> access) {
    return tulnew<AIOS>(std::move(access));
}

}  // namespace tul
