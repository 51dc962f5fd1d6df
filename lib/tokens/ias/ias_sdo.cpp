#include "lib/tokens/ias/ias_sdo.h"

#include "lib/cards/encoding/rsa_public_key.h"
#include "lib/cards/encoding/tlv.h"
#include "lib/core/conversions.h"
#include "lib/pkcs15/model/fields.h"

namespace tul::ias {
namespace {

constexpr uint8_t kQueryTag = 0x4D;
constexpr uint8_t kTemplateTag = 0x70;
constexpr uint8_t kSdoTag = 0xBF;
constexpr uint8_t kHeaderTag = 0xA0;
constexpr uint8_t kRulesTag = 0xA1;
constexpr uint8_t kContactRuleTag = 0x8C;
constexpr uint8_t kContactlessRuleTag = 0x9C;
constexpr uint8_t kSizeTag = 0x80;
constexpr auto kPublicKeyTag = "7f49";
constexpr auto kPrivateKeyTag = "7f48";
constexpr uint8_t kModulusTag = 0x81;
constexpr uint8_t kExponentTag = 0x82;
enum PrivatePartTag : uint8_t { kPTag = 0x92, kQTag, kQInvTag, kDPTag, kDQTag };
constexpr auto kNoNonRepudiation = "9e0100";
/// In a query, the length that asks for all of an element.
constexpr uint8_t kWhole = 0x80;

/// An element whose tag has several bytes.
Blob Element(const Blob& tag, const Blob& value) {
    return tag.slice(0, tag.size() - 1) + MakeTLV(tag.back(), value);
}

// An access mode byte, and a condition for each of its operations. The last of them, GET DATA, is always allowed.

Blob SixOperations(uint8_t condition) {
    return Blob{0xFB} + Blob(5, condition) + Blob{0x00};
}

Blob FiveOperations(uint8_t condition) {
    return Blob{0xEB} + Blob(4, condition) + Blob{0x00};
}

}  // namespace

Blob Sdo::Tag() const {
    return {kSdoTag, static_cast<uint8_t>(sdoClass), number};
}

Blob Sdo::With(const Blob& content) const {
    return MakeTLV(kTemplateTag, Element(Tag(), content));
}

Blob Sdo::HeaderQuery() const {
    return MakeTLV(kQueryTag, With({kHeaderTag, kWhole}));
}

Blob Sdo::PublicKeyQuery() const {
    return MakeTLV(kQueryTag, With(hex2blob(kPublicKeyTag) + Blob{kWhole}));
}

Blob Sdo::ShortHeader(uint16_t size, uint8_t condition) const {
    const bool isPrivate = sdoClass == SdoClass::PrivateKey;
    const Blob rule = MakeTLV(kContactRuleTag, isPrivate ? SixOperations(condition) : FiveOperations(condition));
    return MakeTLV(kHeaderTag, hex2blob(isPrivate ? kNoNonRepudiation : "") + MakeTLV(kSizeTag, short2blob(size)) +
                                   MakeTLV(kRulesTag, rule));
}

Blob Sdo::FullHeader(uint16_t size, uint8_t condition) const {
    const Blob rule = SixOperations(condition);
    return MakeTLV(kHeaderTag, MakeTLV(kRulesTag, MakeTLV(kContactRuleTag, rule) + MakeTLV(kContactlessRuleTag, rule)) +
                                   MakeTLV(kSizeTag, short2blob(size)) +
                                   hex2blob(sdoClass == SdoClass::PrivateKey ? kNoNonRepudiation : ""));
}

Blob Sdo::KeyContent(const RSAKeyParts& key) const {
    if (sdoClass == SdoClass::PublicKey) {
        return Element(hex2blob(kPublicKeyTag),
                       MakeTLV(kModulusTag, key.UnsignedModulus()) + MakeTLV(kExponentTag, key.publicExponent));
    }
    return Element(hex2blob(kPrivateKeyTag), MakeTLV(kPTag, key.primeP) + MakeTLV(kQTag, key.primeQ) +
                                                 MakeTLV(kQInvTag, key.qInv) + MakeTLV(kDPTag, key.dP) +
                                                 MakeTLV(kDQTag, key.dQ));
}

Blob Sdo::GenerationPreset() const {
    return Element(hex2blob(sdoClass == SdoClass::PublicKey ? kPublicKeyTag : kPrivateKeyTag), hex2blob("800100"));
}

std::unique_ptr<IKey> Sdo::DecodePublicKey(const Blob& answer) const {
    // The number in the tag is one plain byte, whatever BER would make of it.
    const Blob object = answer.empty() ? Blob() : FindTLVValue(answer, kTemplateTag).value_or(Blob());
    const Blob tag = Tag();
    if (object.size() <= tag.size() || object.slice(0, tag.size()) != tag) return nullptr;
    const Blob content = FindTLVValue(Blob{kHeaderTag} + object.slice(tag.size()), kHeaderTag).value_or(Blob());

    Blob modulus;
    Blob exponent;
    pkcs15::ReadFields(BERCoder::Decode(content), {{kModulusTag, modulus}, {kExponentTag, exponent}});
    return modulus.empty() ? nullptr : MakeRSAPublicKey(modulus, exponent);
}

}  // namespace tul::ias
