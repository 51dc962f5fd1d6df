/*
 * Generates, imports, reads and deletes the keys in the applet's slots. Commands that change a
 * slot demand the user PIN before they look at their data, while reading a public key demands none
 * here. New keys of every kind pass through `StoreKey`, which sets their access rule and the limit
 * on their number.
 */
#include "sim/java/vendor_applet.h"

namespace sim::java {
namespace {

enum KeyType : uint8_t { kRsaType = 0x01, kEcType = 0x05 };
enum PublicPart : uint8_t { kModulus = 0x01, kExponent = 0x02, kPoint = 0x03 };

// `StoreKey` puts each key under the user PIN, so an order that names another guard is refused.
void CheckGuard(const KeyOrder& order) {
    Require(order.pin == VendorApplet::kUserPin, sw::WrongData);
}

void CheckRsaOrder(const KeyOrder& order) {
    CheckGuard(order);
    Require(order.bits >= 512 && order.bits <= 2048, sw::WrongData);
}

// The 192-bit curve goes by a name of another pattern than the rest: 160 gives secp160r1.
std::string CurveOfSize(size_t bits) {
    if (bits == 192) return "prime192v1";
    Require(bits == 112 || bits == 128 || bits == 160, sw::WrongData);
    return "secp" + std::to_string(bits) + "r1";
}

}  // namespace

void VendorApplet::StoreKey(uint8_t slot, KeySlot key) {
    Require(slot != 0, sw::WrongParameters);
    // Replacing a key works even with all 64 places taken, since the number does not grow.
    Require(Keys().contains(slot) || Keys().size() < kMaxKeys, sw::NoMemory);
    key.use = Access::After({kUserPin});
    PutKey(slot, std::move(key));
}

Answer VendorApplet::GenerateKeyPair(const Command& command) {
    DemandUser();
    Cursor in(command.data);
    // The slot is in P1 and the data holds the rest: 04 00 01 01 orders 1024 bits under PIN 1.
    const KeyOrder order = KeyOrder::Take(command.p1, in);
    in.ExpectEnd();
    if (command.p2 == kRsaType) {
        CheckRsaOrder(order);
        StoreKey(order.slot, {.rsa = RsaKey::Generate(order.bits)});
        return {};
    }
    Require(command.p2 == kEcType, sw::WrongParameters);
    Require(CardProfile().hasEllipticCurves, sw::NotSupported);
    CheckGuard(order);
    StoreKey(order.slot, {.ec = EcKey::Generate(CurveOfSize(order.bits))});
    return {};
}

Answer VendorApplet::ImportRsaKey(const Command& command) {
    DemandUser();
    // The order is checked at the first step, but the slot only when `StoreKey` runs after the
    // last. Slot 0 or a full store is therefore refused at the end of the import.
    if (const auto imported = import_.Step(command, CheckRsaOrder))
        StoreKey(imported->order.slot, {.rsa = imported->key});
    return {};
}

Answer VendorApplet::ImportSecretKey(const Command& command) {
    DemandUser();
    StoreKey(command.p1, {.secret = SecretKeyFrom(command, kUserPin)});
    return {};
}

Answer VendorApplet::ReadPublicKey(const Command& command) {
    const KeySlot& key = KeyAt(command.p1);
    if (key.ec && command.p2 == kPoint) return key.ec->point;
    // Also catches a modulus or exponent asked of an EC key, and a point asked of an RSA key.
    Require(key.rsa && (command.p2 == kModulus || command.p2 == kExponent), sw::WrongParameters);
    if (command.p2 == kExponent) return key.rsa->exponent;
    if (key.rsa->modulus.size() < kShortLeMax) return key.rsa->modulus;
    // Too long for a short answer, so the host gets a status and fetches the modulus with
    // `GetLongAnswer`.
    return AnswerInParts(key.rsa->modulus);
}

Answer VendorApplet::DeleteKey(const Command& command) {
    DemandUser();
    Require(command.p2 == 0, sw::WrongParameters);
    // `erase` returns 0 for an empty slot, which makes deleting twice an error.
    Require(Keys().erase(command.p1) != 0, sw::ReferenceNotFound);
    return {};
}

}  // namespace sim::java
