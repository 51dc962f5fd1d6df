/*
 * Signing and deciphering each hold the token's guard, set the security environment and then pass
 * the data to the token or its card OS. Setting the environment selects the application, presents
 * the held PIN and names the key, in that order. Reading the public key runs apart from this: it
 * takes modulus and exponent from a StarCOS key record or from two card commands that carry the
 * key number.
 */
#include "lib/tokens/aet/java_aet_token_key.h"
#include "lib/cards/apdu_builder.h"

#include "lib/cards/encoding/rsa_public_key.h"
#include "lib/cards/status_words.h"
#include "lib/core/conversions.h"
#include "lib/crypto/emsa/emsa.h"
#include "lib/os/starcos/starcos_key_records.h"
#include "lib/tokens/aet/aet_key_objects.h"
#include "lib/tokens/aet/java_aet_token.h"

namespace tul {
namespace {

using iso7816::kSetAuthenticationKey;
// Tag 84 and length 01 without a value: the one-byte key reference has to follow before the object
// in kRsaPkcs1.
constexpr auto kKeyReference = "8401";
constexpr auto kRsaPkcs1 = "800102";
// Matches neither the signing nor the deciphering usage, so ManageSecurityEnvironment falls
// through to the authentication header.
constexpr int32_t kAuthentication = 8;

constexpr auto kReadModulus = "803Aff0100";  // P1 is the key number
constexpr auto kReadExponent = "803Aff0200";
constexpr auto kUsualExponent = "010001";

}  // namespace

P15JCOPAETTokenKey::P15JCOPAETTokenKey(P15JCOPAETToken& token, const PKCS15KeyInfo& info)
    : PKCS15TokenKey(token, info) {}

std::unique_ptr<IKey> P15JCOPAETTokenKey::Clone() const {
    return tulnew<P15JCOPAETTokenKey>(*this);
}

P15JCOPAETToken& P15JCOPAETTokenKey::GetAETToken() const {
    return static_cast<P15JCOPAETToken&>(token_);
}

Blob P15JCOPAETTokenKey::GetCertificate() const {
    return aet::CertificateOf(GetAETToken(), GetKeyID());
}

void P15JCOPAETTokenKey::VerifyPIN(const Blob& value) {
    token_.VerifyUserPin(pinValue_.empty() ? value : pinValue_);
}

void P15JCOPAETTokenKey::ManageSecurityEnvironment(int32_t usage) {
    const TransactionGuard transaction(token_.GetCardAccess());
    P15JCOPAETToken& token = GetAETToken();
    token.SelectPKCS15Application();
    if (!pinValue_.empty()) token.VerifyUserPin(pinValue_);
    const auto header = usage == key_usage::Sign      ? iso7816::kSetSignatureKey
                        : usage == key_usage::Decrypt ? iso7816::kSetCipherKey
                                                      : kSetAuthenticationKey;
    SetSecurityEnvironment(header, kKeyReference, kRsaPkcs1, "P15JCOPAETTokenKey::ManageSecurityEnvironment");
}

// The security environment presents the key's PIN itself, so these try once: another attempt would present a wrong PIN
// a second time.

Blob P15JCOPAETTokenKey::SignData(IEMSAAlg& encoder) {
    // The environment is state on the card, so the guard has to span both setting it and using it.
    const SCardToken::Guard guard(token_);
    // The layout with StarCOS key records signs by INTERNAL AUTHENTICATE.
    ManageSecurityEnvironment(GetAETToken().HasStarcosKeyFormat() ? kAuthentication : key_usage::Sign);
    return GetAETToken().ComputeDigitalSignature(*encoder.Clone());
}

Blob P15JCOPAETTokenKey::SignData(const Blob& hash) {
    const SCardToken::Guard guard(token_);
    ManageSecurityEnvironment(key_usage::Sign);
    return GetCardOS().ComputeDigitalSignature(hash);
}

Blob P15JCOPAETTokenKey::DecryptData(const Blob& cryptogram) {
    const SCardToken::Guard guard(token_);
    ManageSecurityEnvironment(key_usage::Decrypt);
    return GetAETToken().Decipher(cryptogram);
}

std::unique_ptr<IKey> P15JCOPAETTokenKey::ReadPublicKey() const {
    P15JCOPAETToken& token = GetAETToken();
    token.SelectPKCS15Application();
    ISCardAccess& card = token.GetCardAccess();
    if (token.HasStarcosKeyFormat()) {
        const auto key = starcos::ParsePublicKey(starcos::ReadPublicKey(card, GetReferenceByte()), GetReferenceByte());
        // A record that yields no modulus means no public key, not an error.
        return key.modulus.empty() ? nullptr : MakeRSAPublicKey(key.modulus, key.exponent);
    }
    const auto read = [&](std::string_view command, const char* error) {
        Blob apdu = hex2blob(command);
        // Byte 2 is P1: for key 3, 803Aff0100 goes out as 803A030100.
        apdu[2] = GetReferenceByte();
        Require(card.SendAPDU(apdu), error, "P15JCOPAETTokenKey::GetPublicKey");
        return card.GetResponse();
    };
    const Blob modulus = read(kReadModulus, "Read modulo failed");
    // A refused command has already thrown in Require; an accepted one without data means that
    // there is no key.
    if (modulus.empty()) return nullptr;
    const Blob exponent = read(kReadExponent, "Read public exponent failed");
    // An empty exponent answer is taken as 65537 (010001).
    return MakeRSAPublicKey(modulus, exponent.empty() ? hex2blob(kUsualExponent) : exponent);
}

}  // namespace tul
