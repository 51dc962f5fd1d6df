/*
 * Signs and decrypts with an RSA key on the card in two steps: a security environment names the
 * algorithm and the key, and the command that follows uses them. A signature is first tried with
 * the signature command and, if that is refused, by internal authentication. Both ways of signing,
 * like decryption, end in Run, which sends the data and collects the answer through the token. The
 * environment is state held by the card, so nothing that replaces it may come between the two
 * steps, and signing and decryption hold one token guard over both.
 */
#include "lib/tokens/ias/ias_token_key.h"

#include <typeinfo>

#include "lib/cards/apdu_builder.h"
#include "lib/cards/chaining.h"
#include "lib/cards/device_failure.h"
#include "lib/core/conversions.h"
#include "lib/crypto/emsa/pkcs1v1_5_emsa.h"
#include "lib/tokens/ias/ias_token.h"

namespace tul {
namespace {

using iso7816::kInternalAuthenticate;
using iso7816::kSetAuthenticationKey;

namespace algorithm {
constexpr uint8_t RawSignature = 0x00;
constexpr uint8_t Authentication = 0x02;
constexpr uint8_t SHA1Signature = 0x12;
constexpr uint8_t Decipher = 0x1A;
constexpr uint8_t SHA256Signature = 0x42;
}  // namespace algorithm

constexpr auto kEnvironmentWhere = "IASTokenKey::ManageSecurityEnvironment";
constexpr auto kSignWhere = "IASTokenKey::ComputeDigitalSignature";

// A name other than these three throws before any command is sent, and the catch in SignData sees
// that exception too.
uint8_t SignatureAlgorithm(std::string_view hashName) {
    if (hashName == "SHA1") return algorithm::SHA1Signature;
    if (hashName == "SHA256") return algorithm::SHA256Signature;
    if (hashName == "DummyHash") return algorithm::RawSignature;
    throw SmartcardException("unsupported hash algorithm", kEnvironmentWhere);
}

}  // namespace

IASTokenKey::IASTokenKey(IASToken& token, const PKCS15KeyInfo& info) : PKCS15TokenKey(token, info) {}

std::unique_ptr<IKey> IASTokenKey::Clone() const {
    return tulnew<IASTokenKey>(*this);
}

// The cast needs no check, because the constructor takes nothing but an IASToken.
IASToken& IASTokenKey::GetIASToken() const {
    return static_cast<IASToken&>(token_);
}

std::unique_ptr<IAlgorithm> IASTokenKey::CreateAlgorithm(AlgorithmMode mode) const {
    if (mode != AlgorithmMode::Sign) return PKCS15TokenKey::CreateAlgorithm(mode);
    if (!(usage_ & key_usage::Sign)) throw SmartcardException("unsupported algorithm", "IASTokenKey::CreateAlgorithm");
    return tulnew<IASTokenSignAlg>(CloneKey());
}

void IASTokenKey::VerifyPIN(const Blob& value) {
    token_.VerifyUserPin(value);
}

// The data end with the length of tag 84, so the one-byte key reference still has to follow. For
// Decipher they are 80 01 1A 84 01, the same as in IASToken::Decrypt.
void IASTokenKey::SetEnvironment(std::string_view header, uint8_t algorithm) {
    SetSecurityEnvironment(header, "8001" + blob2hex(Blob{algorithm}) + "8401", "", kEnvironmentWhere);
}

// The usage is compared as a whole, not bit by bit, so whatever is not exactly Sign or Decrypt
// gets the authentication environment. Signing through here is raw; the algorithms that name a
// hash are set only in SignEncoded.
void IASTokenKey::ManageSecurityEnvironment(int32_t usage) {
    const TransactionGuard transaction(token_.GetCardAccess());
    if (usage == key_usage::Sign) return SetEnvironment(iso7816::kSetSignatureKey, algorithm::RawSignature);
    if (usage == key_usage::Decrypt) return SetEnvironment(iso7816::kSetCipherKey, algorithm::Decipher);
    SetEnvironment(kSetAuthenticationKey, algorithm::Authentication);
}

// Takes only what fits in one command, so a longer input must be cut down first, as DecryptData
// does. A status that announces more data is no error here: ReadResponse needs it to fetch the
// rest.
Blob IASTokenKey::Run(std::string_view header, const Blob& data, std::string_view error, std::string_view where) {
    if (data.size() > apdu::kMaxData) throw SmartcardException("unsupported algorithm", where);
    const StatusWord status = token_.GetCardAccess().SendAPDU(hex2blob(header), data);
    if (!sw::HasMoreData(status)) {
        Require(status, status == sw::SecurityNotSatisfied ? "Key usage not allowed" : error, where);
    }
    return GetIASToken().ReadResponse(status);
}

Blob IASTokenKey::ComputeDigitalSignature(const Blob& data) {
    return Run(iso7816::kComputeSignature, data, "Error signing", kSignWhere);
}

// The bytes go to the card exactly as given, under the raw algorithm, and a refusal is not
// followed by internal authentication as in the other overload.
Blob IASTokenKey::SignData(const Blob& hash) {
    const SCardToken::Guard guard(token_);
    ManageSecurityEnvironment(key_usage::Sign);
    return ComputeDigitalSignature(hash);
}

Blob IASTokenKey::SignData(IEMSAAlg& encoder) {
    const SCardToken::Guard guard(token_);
    // The PIN comes before the environment, because VerifyUserPin selects the application again.
    if (!pinValue_.empty()) VerifyPIN(pinValue_);
    Blob encoded;
    encoder.Read(encoded, 0);
    try {
        return SignEncoded(encoder, encoded);
    } catch (const SmartcardException& error) {
        // A card that can't sign the block this way signs it by internal authentication, whose error is reported. One
        // that failed the command (65xx, 6Fxx), or has gone, has not said that it can't.
        if (IsDeviceFailure(error)) throw;
        return InternalAuthenticate(encoder, encoded);
    }
}

Blob IASTokenKey::SignEncoded(const IEMSAAlg& encoder, const Blob& encoded) {
    const auto* pkcs1 = dynamic_cast<const PKCS1V1_5EMSA*>(&encoder);
    const uint8_t signature = SignatureAlgorithm(pkcs1 ? hashName_ : "");
    SetEnvironment(iso7816::kSetSignatureKey, signature);
    // The leading zero fills the block up to the length of the modulus: 127 bytes become 128, as a
    // 1024-bit key needs.
    if (signature == algorithm::RawSignature) return ComputeDigitalSignature(Blob{0x00} + encoded);

    // The card builds the block around the digest itself.
    const size_t digestSize = pkcs1->GetHash().GetDigestSize();
    if (encoded.size() < digestSize) throw SmartcardException("wrong data length", kSignWhere);
    // The digest is the last part of a PKCS #1 v1.5 block, so for SHA-256 the last 32 bytes are
    // sent.
    return ComputeDigitalSignature(encoded.slice(encoded.size() - digestSize));
}

Blob IASTokenKey::InternalAuthenticate(const IEMSAAlg& encoder, const Blob& encoded) {
    SetEnvironment(kSetAuthenticationKey, algorithm::Authentication);
    // The card adds the padding of PKCS #1, so it gets only what follows that.
    const auto paddingSize = static_cast<size_t>(std::find(encoded.begin(), encoded.end(), 0x00) - encoded.begin()) + 1;
    // In 01 FF FF 00 30 31 the first zero is at index 3, so paddingSize is 4 and the card gets 30
    // 31. Zeros further on do no harm, since the padding before the separator has none. If there
    // is no zero, or only the last byte is one, the whole block goes out, as does that of any
    // other encoder, even one derived from PKCS1V1_5EMSA.
    const bool isPadded = typeid(encoder) == typeid(PKCS1V1_5EMSA) && paddingSize < encoded.size();
    return Run(kInternalAuthenticate, isPadded ? encoded.slice(paddingSize) : encoded, "Internal authenticate error",
               kSignWhere);
}

Blob IASTokenKey::DecryptData(const Blob& cryptogram) {
    constexpr auto kWhere = "IASTokenKey::DecryptData";
    constexpr uint8_t kPaddingIndicator = 0x81;
    const SCardToken::Guard guard(token_);
    if (!pinValue_.empty()) VerifyPIN(pinValue_);
    ManageSecurityEnvironment(key_usage::Decrypt);

    // With the indicator in front, a 256-byte cryptogram makes 257 bytes, too many for one short
    // command. The leading pieces therefore go ahead as a chain, and Run sends the remainder,
    // whose answer is the plaintext.
    Blob data = Blob{kPaddingIndicator} + cryptogram;
    Require(
        SendLeadingPieces(token_.GetCardAccess(), ChainedHeader(hex2blob(iso7816::kDecipher)), data, apdu::kMaxData),
        "Sign error", kWhere);
    return Run(iso7816::kDecipher, data, "Decrypt error", kWhere);
}

std::unique_ptr<IKey> IASTokenKey::ReadPublicKey() const {
    IASToken& token = GetIASToken();
    // The two objects of a pair share one number, so the reference of the private key also leads
    // to the public one.
    const ias::Sdo publicKey{ias::SdoClass::PublicKey, ias::KeyNumberOf(GetReferenceByte())};
    token.SelectPKCS15Application();
    return publicKey.DecodePublicKey(token.ReadResponse(token.GetData(publicKey.PublicKeyQuery())));
}

}  // namespace tul
