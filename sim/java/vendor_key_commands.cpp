#include "sim/java/vendor_applet.h"

namespace sim::java {
namespace {

enum KeyType : uint8_t { kRsaType = 0x01, kDesType = 0x03, kEcType = 0x05, kAesType = 0x0F };
enum PublicPart : uint8_t { kModulus = 0x01, kExponent = 0x02, kPoint = 0x03 };
enum ImportStep : uint8_t { kBegin = 0x00, kExponentStep = 0x01, kFinish = 0x08 };

/// The answer is too long for one response and waits to be fetched in parts.
constexpr uint16_t kLongAnswerWaits = 0x6AA5;

/// The numbers of import steps 1 to 7.
constexpr Bytes RsaKey::*kImportedParts[] = {&RsaKey::exponent, &RsaKey::modulus, &RsaKey::p, &RsaKey::q,
                                             &RsaKey::qInverse, &RsaKey::dP,      &RsaKey::dQ};

/// The size in bits, then the PINs that guard the key.
size_t TakeKeyDescription(Cursor& in) {
    const size_t bits = in.U16();
    in.Expect({VendorApplet::kUserPin, VendorApplet::kUserPin});
    in.ExpectEnd();
    return bits;
}

size_t CheckedRsaSize(size_t bits) {
    Require(bits >= 512 && bits <= 2048, sw::WrongData);
    return bits;
}

std::string CurveOfSize(size_t bits) {
    if (bits == 192) return "prime192v1";
    Require(bits == 112 || bits == 128 || bits == 160, sw::WrongData);
    return "secp" + std::to_string(bits) + "r1";
}

}  // namespace

void VendorApplet::StoreKey(uint8_t slot, KeySlot key) {
    Require(slot != 0, sw::WrongParameters);
    Require(Keys().contains(slot) || Keys().size() < kMaxKeys, sw::NoMemory);
    key.use = Access::After({kUserPin});
    Keys()[slot] = std::move(key);
}

Answer VendorApplet::GenerateKeyPair(const Command& command) {
    DemandUser();
    Cursor in(command.data);
    const size_t bits = TakeKeyDescription(in);
    if (command.p2 == kRsaType) {
        StoreKey(command.p1, {.rsa = RsaKey::Generate(CheckedRsaSize(bits))});
        return {};
    }
    Require(command.p2 == kEcType, sw::WrongParameters);
    Require(host_.profile.hasEllipticCurves, sw::NotSupported);
    StoreKey(command.p1, {.ec = EcKey::Generate(CurveOfSize(bits))});
    return {};
}

Answer VendorApplet::ImportRsaKey(const Command& command) {
    // Any refusal ends the import.
    std::optional<KeyImport> import = std::exchange(import_, std::nullopt);
    DemandUser();
    const uint8_t step = command.p2;
    Require(command.p1 == kRsaType && step <= kFinish, sw::WrongParameters);
    Cursor in(command.data);
    if (step == kBegin) {
        import_ = KeyImport{.slot = in.U8(), .bits = CheckedRsaSize(TakeKeyDescription(in))};
        import_->key.exponent = Hex("010001");
        return {};
    }

    Require(import.has_value(), sw::ConditionsNotMet);
    const bool skipsExponent = import->lastStep == kBegin && step == kExponentStep + 1;
    Require(step == import->lastStep + 1 || skipsExponent, sw::ConditionsNotMet);
    const size_t modulusSize = (import->bits + 7) / 8;
    if (step != kFinish) {
        Require(!command.data.empty() && command.data.size() <= modulusSize, sw::WrongLength);
        import->key.*kImportedParts[step - 1] = command.data;
        import->lastStep = step;
        import_ = std::move(import);
        return {};
    }

    in.Expect({import->slot});
    in.ExpectEnd();
    const RsaKey& key = import->key;
    Require(key.modulus.size() == modulusSize && key.modulus.front() != 0 && key.IsConsistent(), sw::WrongData);
    StoreKey(import->slot, {.rsa = key});
    return {};
}

Answer VendorApplet::ImportSecretKey(const Command& command) {
    DemandUser();
    Require(command.p2 == kDesType || command.p2 == kAesType, sw::WrongParameters);
    Cursor in(command.data);
    in.Expect({kUserPin});
    const SecretKey key{command.p2 == kAesType ? Cipher::Aes : Cipher::Des, in.TakeCounted()};
    in.ExpectEnd();
    Require(IsKeySize(key.cipher, key.value.size()), sw::WrongData);
    StoreKey(command.p1, {.secret = key});
    return {};
}

Answer VendorApplet::ReadPublicKey(const Command& command) {
    const KeySlot& key = KeyAt(command.p1);
    if (key.ec && command.p2 == kPoint) return key.ec->point;
    Require(key.rsa && (command.p2 == kModulus || command.p2 == kExponent), sw::WrongParameters);
    if (command.p2 == kExponent) return key.rsa->exponent;
    if (key.rsa->modulus.size() < kShortLeMax) return key.rsa->modulus;
    longAnswer_ = key.rsa->modulus;
    return Answer::Status(kLongAnswerWaits);
}

Answer VendorApplet::DeleteKey(const Command& command) {
    DemandUser();
    Require(command.p2 == 0, sw::WrongParameters);
    Require(Keys().erase(command.p1) != 0, sw::ReferenceNotFound);
    return {};
}

}  // namespace sim::java
