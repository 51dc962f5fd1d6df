#pragma once

#include "lib/os/java/java_card_os.h"

namespace tul {

/// The name of the family, which its token also shows as its label.
inline constexpr std::string_view kActivIdentityName = "ActivIdentity";

/// A Java card with the ActivIdentity PKI applet set. Its private keys work through the selected PKI applet's
/// INS 42, which applies the bare key to a whole block; the rest is the Java card's.
class AIOS : public JavaCardOS {
public:
    explicit AIOS(std::unique_ptr<ISCardAccess> access) : JavaCardOS(std::move(access)) {}

    /// The maker's card, by its historical bytes; kActivIdentityName for any other.
    std::string GetName() override;
    /// By AID it returns nothing, and throws "error select AID" for a refusal.
    Blob SelectFile(SelectType type, const Blob& id) override;
    using JavaCardOS::SelectFile;

    /// Throws: the applet pads nothing itself.
    Blob ComputeDigitalSignature(IEMSAAlg& encoder) override;
    Blob ComputeDigitalSignature(const Blob& block) override;
    Blob Decipher(const Blob& cryptogram) override { return ComputeDigitalSignature(cryptogram); }
    Blob AgreeKey(const Blob& input) override;

    TokenProfileType GetTokenProfileType() override { return TokenProfileType::ActivIdentity; }
    int32_t GetFreeMemory() override { return -1; }
    void SetFreeMemory(const Blob& /*command*/) override {}
    void Erase_Profile(const Blob& /*cardPin*/) override {}
    std::vector<TokenProfileType> GetSupportedProfileTypes() override { return {}; }

private:
    std::string name_;
};

/// The private-key operation of the selected PKI applet on a block of any length: parts of 128 bytes, of which all
/// but the last have P1 80, and their answers joined. A refusal of the last of several parts is thrown in the name of
/// `lastPartWhere`, if one is given.
Blob AppletPrivateKeyOperation(ISCardAccess& card, const Blob& block, std::string_view where,
                               std::string_view lastPartWhere = {});

std::unique_ptr<ISCardOS> CreateAIOS(std::unique_ptr<ISCardAccess> access);

}  // namespace tul
