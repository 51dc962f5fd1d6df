#pragma once

#include "lib/cards/token/scard_token.h"
#include "lib/cards/token/token_key.h"
#include "lib/os/acos/acos_os.h"

// What the ACOS layouts with keys, certificates and data in fixed files share: TrustSign and EDU.CARD. Neither card
// makes keys.

namespace tul {

/// The security environment template of an ACOS RSA key for that usage; empty for another usage.
std::string_view AcosRSAEnvironment(int32_t usage);
/// That of an EC key of the corporate profile and of TrustSign, which signs.
inline constexpr std::string_view kAcosECSignEnvironment = "002281b6038401FF";
/// The cards make and take RSA keys with the exponent 65537 alone.
bool IsAcosPublicExponent(const Blob& exponent);
/// DER SEQUENCE { INTEGER modulus, INTEGER 65537 } of the unsigned modulus that the card holds.
Blob AcosRSAPublicKey(const Blob& modulus);
/// Sends the template with the key number in its byte 7. A refusal is "MSE failure" with the card's status.
void SendAcosEnvironment(ISCardAccess& card, std::string_view hexTemplate, int32_t keyNumber, std::string_view where);

/// SELECT of that file id from the current DF: the card's status.
StatusWord AcosSelect(ISCardAccess& card, uint16_t fileId);
/// The same: whether the card answers 9000, or also 9001 if `warningToo`. A card that fails the command (65xx, 6Fxx)
/// throws: it has not told whether the file is there.
bool AcosSelects(ISCardAccess& card, uint16_t fileId, bool warningToo = true);

/// The base of both layouts.
class ACOSFileProfile : public SCardToken {
public:
    /// Makes the layout's directory current.
    virtual void SelectDataPath() {}
    /// The whole content of an EF of the layout; nothing for the id 0.
    virtual Blob ReadEF(uint16_t fileId);
    /// SEQUENCE { modulus, 65537 } of the modulus in that EF.
    Blob ReadPublicKey(uint16_t fileId);

    ACOS& GetACOS() const { return os_; }

protected:
    explicit ACOSFileProfile(ACOS& os) : SCardToken(os), os_(os) {}

    bool Selects(uint16_t fileId, bool warningToo = true) { return AcosSelects(GetCardAccess(), fileId, warningToo); }
    /// Throws that error, with the card's status, unless the SELECT succeeds.
    void Select(uint16_t fileId, std::string_view what, std::string_view where) {
        Require(AcosSelect(GetCardAccess(), fileId), what, where);
    }
    /// The certificate in a file that may be longer: as long as its DER says, or nothing.
    static Blob CertificateIn(const Blob& file);

private:
    ACOS& os_;
};

/// A key of these layouts. The card takes the padding off what it deciphers. DirectoryIndex is the key's place in
/// the layout.
class ACOSFileKey : public TokenKey {
public:
    using TokenKey::GetParam;
    int32_t GetParam(KeyParam id) const override;
    bool NeedsUnpad() const override { return false; }

protected:
    ACOSFileKey(ACOSFileProfile& profile, int32_t usage, int32_t keyNumber, int32_t index)
        : TokenKey(profile, usage, keyNumber), index_(index) {}

    ACOSFileProfile& GetFileProfile() const { return static_cast<ACOSFileProfile&>(token_); }
    /// The RSA key of (n, 65537) in that EF, or that of the certificate.
    IKey* PublicKeyIn(uint16_t fileId) const;

    int32_t index_;
};

}  // namespace tul
