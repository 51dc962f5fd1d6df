#pragma once

#include "lib/cards/os/scard_os.h"

namespace tul {

/// STARCOS 3.x in its ISO 7816-4 dialect: files made from FCP templates that name access-rule records, key files that
/// DELETE FILE removes, PINs counted by VERIFY, signatures made by deciphering the padded block.
class StarCOS30 : public SCardOS {
public:
    explicit StarCOS30(std::unique_ptr<ISCardAccess> cardAccess);

    using SCardOS::CreateEF;
    using SCardOS::DeleteEF;
    using SCardOS::SelectFile;

    /// The last 8 bytes of GET DATA DF20, kept once read.
    Blob GetSerialNumber() override;
    std::string GetName() override { return "STARCOS 3.0"; }
    /// The whole padded block with its leading 00, deciphered.
    Blob ComputeDigitalSignature(IEMSAAlg& encoder) override;
    Blob ComputeDigitalSignature(const Blob& block) override;
    /// PSO DECIPHER, in a chain of 250-byte parts when one command cannot hold it.
    Blob Decipher(const Blob& cryptogram) override;
    Blob AgreeKey(const Blob& input) override;

    /// Asks for no control information, and so returns none.
    Blob SelectFile(SelectType type, const Blob& id) override;
    /// The content of a public-key EF of the current DF, read only as far as its key goes: the card tells no file's
    /// size.
    Blob ReadPublicKeyFile(uint16_t fileId);
    /// A record of the current EF by its number; empty if there is no such record.
    Blob ReadRecord(uint8_t number) override;
    /// An EF of the current DF, or DF and EF as a 4-byte path.
    void DeleteEF(const Blob& fileId) override;
    /// A transparent EF in the current DF, under access rule 04 when private and 03 when not.
    void CreateEF(const Blob& fileId, uint16_t size, bool isPrivate) override;

    /// A PKCS#15 application whose ODF is not the installer's is another layout's; so is one whose ODF the card fails
    /// to give. A card whose MF is still being made holds no profile, whatever its files (Unknown, as a blank card):
    /// the installers make the MF anew and activate it last, and no issuer leaves a card so open.
    TokenProfileType GetTokenProfileType() override;
    /// The same on the card's own words only: its ODF missing, or other than the installer's; Empty while its MF is
    /// being made. A card that fails the reading throws its error.
    TokenProfileType GetTokenProfileTypeStrictly();
    /// Whether the MF's life cycle status is that of creation, in which the card enforces no access rule.
    bool IsMasterFileBeingMade();
    /// Tag 85 of the PKCS#15 DF's control parameters, else of the MF's.
    int32_t GetFreeMemory() override;
    /// Deletes the master file after the card PIN.
    void Erase_Profile(const Blob& cardPin) override;
    std::vector<TokenProfileType> GetSupportedProfileTypes() override;
    SizeRange GetPinLengthRange(TokenProfileType profile, ProfileParameterKind kind) override;

    /// Personalises an emptied card with a PKCS#15 application, the given PINs and the retry counter of the user PIN.
    void Install_PKCS15(const Blob& serialNumber, const Blob& cardPin, const Blob& soPin, const Blob& userPin,
                        std::string_view label, uint16_t retryCounter);
    /// The same with the zr application; an empty label names the card.
    void Install_zrProfile(const Blob& serialNumber, const Blob& cardPin, const Blob& soPin, const Blob& userPin,
                           std::string_view label, uint16_t retryCounter);

    /// The tries left: 0 when blocked, -1 when the card does not say, as for a PIN that is verified. A failure of the
    /// card (6Fxx, 65xx) is thrown.
    int32_t GetPinRetryCounter(uint8_t reference);
    /// Whether the current DF or the MF has a PIN of that reference, verified or not. A failure of the card (6Fxx,
    /// 65xx) is thrown.
    bool HasPin(uint8_t reference);

private:
    /// Of a card with a PKCS#15 application: ours or another layout's, as GetTokenProfileType or, strictly, as
    /// GetTokenProfileTypeStrictly tells them.
    TokenProfileType PKCS15Layout(bool strictly);
    /// VERIFY without data.
    StatusWord AskPinState(uint8_t reference);

    Blob serialNumber_;
};

std::unique_ptr<ISCardOS> CreateStarCOS30(std::unique_ptr<ISCardAccess> access);

}  // namespace tul
