#include "lib/os/sigg/sigg_os.h"

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "lib/cards/apdu_builder.h"
#include "lib/cards/encoding/tlv.h"
#include "lib/cards/os/piece_reads.h"
#include "lib/cards/readers/slot.h"
#include "lib/cards/recognition/atr.h"
#include "lib/core/allocation.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/crypto/emsa/emsa.h"
#include "lib/os/encoded_block.h"

namespace tul {
namespace {

constexpr auto kWhere = "SigGOS::ComputeDigitalSignature";
constexpr uint8_t kAnyLength = 0x00;

/// Walks the data objects of a file as its pieces come in, and tells when the rest can no longer matter.
class DataObjectWalk {
public:
    DataObjectWalk(size_t longestFile, std::span<const uint32_t> wanted)
        : longestFile_(longestFile), missing_(wanted.begin(), wanted.end()), wantsSome_(!wanted.empty()) {}

    bool operator()(ByteView content) {
        while (!ended_ && !HasWanted(content) && content.size() >= next_ + 2) {
            // No object begins with 00 (which the end of the contents, 00 00, has) or FF: what follows is padding.
            if (content[next_] == 0x00 || content[next_] == 0xFF) {
                ended_ = true;
                break;
            }
            // An incomplete header waits for the next piece; an indefinite length is for the whole parse to sort out.
            const auto header = HeaderAt(content);
            if (!header) return ended_;
            if (!header->length) return false;
            if (*header->length > longestFile_) return true;
            next_ += header->size + *header->length;
            std::erase(missing_, header->tag);
        }
        return ended_ || HasWanted(content);
    }

    /// The part of the content that the caller needs: the objects before the padding, or up to the end of the wanted
    /// ones once they are all there.
    size_t NeededSize(ByteView content) const { return ended_ || HasWanted(content) ? next_ : content.size(); }

private:
    /// The header of the object at `next_`; a tag longer than any card's ends the objects.
    std::optional<TLVHeader> HeaderAt(ByteView content) {
        try {
            return ReadTLVHeader(content.subspan(next_), longestFile_);
        } catch (const ASN1Exception&) {
            // Bytes read already, whose header does not parse: the objects end there.
            ended_ = true;
            return std::nullopt;
        }
    }

    /// Whether an object of each wanted tag has come whole.
    bool HasWanted(ByteView content) const { return wantsSome_ && missing_.empty() && content.size() >= next_; }

    const size_t longestFile_;
    std::vector<uint32_t> missing_;
    const bool wantsSome_;
    size_t next_ = 0;
    bool ended_ = false;
};

}  // namespace

Blob SigGOS::ReadDataObjects(uint16_t fileId, std::span<const uint32_t> wanted) {
    const size_t size = DataSizeIn(SelectFile(SelectType::EF, fileId));
    if (size > 0) return ReadSelectedFile(size);
    // A read may pass the offset limit by one block.
    constexpr size_t kLongestFile = 2 * kOffsetLimit;
    DataObjectWalk walk(kLongestFile, wanted);
    Blob content = ReadFromStart(GetCardAccess(), kOffsetLimit, std::ref(walk));
    // The read may have ended at the file's end, without the walk's look at the last piece.
    walk(content);
    content.resize(walk.NeededSize(content));
    return content;
}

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
        // Whatever keeps the application from being selected, the card is no SigG card and gets no token. A probe of
        // the recognition: the slot's DeviceFailureLog tells a card that failed it.
        return false;
    }
}

Blob SigGOS::HashTemplate(const Blob& digestInfo, std::string_view where) {
    return hex2blob("9014") + TakeSha1Hash(digestInfo, where);
}

Blob SigGOS::ComputeDigitalSignature(IEMSAAlg& encoder) {
    Blob block;
    encoder.Read(block, 0);
    return ComputeDigitalSignature(TakeDigestInfo(block, kWhere));
}

Blob SigGOS::ComputeDigitalSignature(const Blob& digestInfo) {
    ISCardAccess& card = GetCardAccess();
    StatusWord status = card.SendAPDU(hex2blob(iso7816::kComputeSignature), digestInfo, kAnyLength);
    if (sw::IsSuccess(status)) return card.GetResponse();
    if (status == sw::SecurityNotSatisfied) throw SmartcardException("Sign error", kWhere, status);

    constexpr size_t kHashSize = 20;
    if (digestInfo.size() < kHashSize) throw SmartcardException("data too small", kWhere);
    status = card.SendAPDU(hex2blob(kHash), HashTemplate(digestInfo, kWhere), kAnyLength);
    if (!sw::IsSuccess(status)) throw SmartcardException("Sign error", kWhere, status);
    status = card.SendAPDU(hex2blob(iso7816::kComputeSignature), {}, kAnyLength);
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
