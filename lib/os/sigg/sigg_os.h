#pragma once

#include <span>

#include "lib/cards/apdu_builder.h"
#include "lib/cards/os/iso7816_os.h"

namespace tul {

/// A signature card with the SigG application, whichever its chip: the last resort of the recognition. It signs a
/// DigestInfo, or has the card hash first where it wants that, and does nothing else with keys.
class SigGOS : public ISO7816OS {
public:
    static constexpr std::string_view kApplication = "D27600006601";
    /// PSO COMPUTE DIGITAL SIGNATURE and PSO HASH, which the steps in a card's information file name too.
    static constexpr std::string_view kHash = iso7816::kHashFromTemplate;

    /// The data of PSO HASH: the SHA-1 hash in the DigestInfo, in its template.
    static Blob HashTemplate(const Blob& digestInfo, std::string_view where);

    explicit SigGOS(std::unique_ptr<ISCardAccess> cardAccess) : ISO7816OS(std::move(cardAccess)) {}

    /// The card's name in the table of ATRs, else "SigG OS".
    std::string GetName() override;
    Blob ComputeDigitalSignature(IEMSAAlg& encoder) override;
    /// Where the card refuses the DigestInfo for another reason than a missing PIN, PSO HASH of its SHA-1 hash and a
    /// signature over that.
    Blob ComputeDigitalSignature(const Blob& digestInfo) override;
    Blob Decipher(const Blob& cryptogram) override;
    Blob AgreeKey(const Blob& input) override;

    /// Whether the SigG application is there.
    bool IsSigGCard();
    /// ReadBinary of a file of BER data objects, such as EF 2F02 and the information file. Where the selection gives no
    /// size, the file is read only until its objects end (00 00) or one of them cannot end within any file: what
    /// follows changes nothing in how they parse, and a card may answer every block with success past the end. With
    /// `wanted`, for a caller that takes only the first object of each of these tags, it ends also once they have all
    /// come whole, and the content ends with them.
    Blob ReadDataObjects(uint16_t fileId, std::span<const uint32_t> wanted = {});

private:
    std::string name_;
};

std::unique_ptr<ISCardOS> CreateSigGOS(std::unique_ptr<ISCardAccess> access);

}  // namespace tul
