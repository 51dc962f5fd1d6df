// The FCPs and PUT DATA objects of ABACOS personalisation. Access conditions are ISO 7816-4 compact attributes: an
// access-mode byte and a condition byte for each of its bits from 7 down: 00 always, FF never, 1N the user
// authentication of security environment N. Files start in the initialisation state (8A 01 03) and are activated last.

#include <algorithm>

#include "lib/cards/encoding/tlv_node.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/abacos/abacos_hal.h"

namespace tul {
namespace {

constexpr uint8_t kAlways = 0x00;
constexpr uint8_t kNever = 0xFF;
constexpr auto kInitialisationState = "8A0103";
constexpr auto kKeyAttributes = "0C80144804 81FF00";
/// Reading the public key (INS 46, P1 83) always; the private-key operation 2A 80 86 after the user authentication.
constexpr auto kKeyRulesStart = "8602468390008703 2A8086";
constexpr uint8_t kSecurityCondition = 0x9E;

uint8_t UserAuthentication(uint8_t environment) {
    return static_cast<uint8_t>(0x10 | (environment & 0x0F));
}

/// A child of `node` with that tag and value.
void Put(TLVNode& node, size_t index, uint8_t tag, ByteView value) {
    TLVNode& child = node.GetChild(index);
    child.SetTag(Blob{tag});
    child.SetValue(value);
}

void PutRaw(TLVNode& node, size_t index, std::string_view hex) {
    node.GetChild(index).SetRaw(hex2blob(hex));
}

TLVNode Node(uint8_t tag) {
    TLVNode node;
    node.SetTag(Blob{tag});
    return node;
}

/// The 8C of a nibble of an EF's access byte.
uint8_t Condition(uint8_t nibble, uint8_t environment) {
    if (nibble == 1) return UserAuthentication(environment);
    if (nibble == 2) return kNever;
    return kAlways;
}

Blob KeyRules(uint8_t environment) {
    return spacedhex2blob(kKeyRulesStart) + Blob{kSecurityCondition, 0x01, UserAuthentication(environment)};
}

TLVNode KeyObjectStart(uint8_t keyReference, uint8_t environment) {
    TLVNode object = Node(0xC7);
    Put(object, 0, 0x83, Blob{static_cast<uint8_t>(0x80 | (keyReference & 0x1F))});
    Put(object, 1, 0x85, spacedhex2blob(kKeyAttributes));
    Put(object, 2, 0xAB, KeyRules(environment));
    return object;
}

Blob SizeParameters(uint16_t bits, uint16_t exponentBits) {
    return short2blob(bits) + short2blob(exponentBits) + short2blob(static_cast<uint16_t>(bits / 2));
}

Blob Integer(const Blob& value) {
    TLVNode node = Node(0x02);
    node.SetValue(value);
    return node.Encode();
}

}  // namespace

Blob ABACOSHAL::createFCP4TransparentEF(uint16_t fileId, uint8_t access, uint8_t environment, uint16_t size) {
    if (size == 0) {
        throw LogicalException("ABACOS does not support 0-sized files", "ABACOSHAL::createFCP4TransparentEF");
    }
    const uint8_t change = Condition(access >> 4, environment);
    const uint8_t read = Condition(access & 0x0F, environment);
    TLVNode fcp = Node(0x62);
    Put(fcp, 0, 0x80, short2blob(size));
    Put(fcp, 1, 0x82, Blob{0x01});
    Put(fcp, 2, 0x83, short2blob(fileId));
    Put(fcp, 3, 0x85, Blob{0x00});
    fcp.GetChild(4).SetTag(Blob{0x88});
    PutRaw(fcp, 5, kInitialisationState);
    // DELETE FILE, TERMINATE, ACTIVATE, DEACTIVATE, WRITE BINARY, UPDATE BINARY, READ BINARY.
    Put(fcp, 6, 0x8C, Blob{0x7F, change, kNever, kAlways, kNever, kNever, change, read});
    return fcp.Encode();
}

Blob ABACOSHAL::createFCP4KeyDF(uint16_t fileId, uint16_t size) {
    TLVNode fcp = Node(0x62);
    Put(fcp, 0, 0x82, Blob{0x38});
    Put(fcp, 1, 0x83, short2blob(fileId));
    PutRaw(fcp, 2, kInitialisationState);
    Put(fcp, 3, 0xC1, short2blob(size));
    Put(fcp, 4, 0x8C, Blob{0x40, kAlways});  // DELETE FILE of the DF itself.
    return fcp.Encode();
}

Blob ABACOSHAL::createFCP4ApplicationDF(uint16_t fileId, const Blob& name, uint16_t size, uint8_t environment) {
    const uint8_t user = UserAuthentication(environment);
    TLVNode fcp = Node(0x62);
    Put(fcp, 0, 0x82, Blob{0x38});
    Put(fcp, 1, 0x83, short2blob(fileId));
    PutRaw(fcp, 2, kInitialisationState);
    Put(fcp, 3, 0xC1, short2blob(size));
    // DELETE FILE (itself), ACTIVATE, CREATE FILE (DF), CREATE FILE (EF), DELETE FILE (child).
    Put(fcp, 4, 0x8C, Blob{0x57, kAlways, kAlways, user, user, user});
    Put(fcp, 5, 0x84, name);
    return fcp.Encode();
}

Blob ABACOSHAL::createSETemplate(uint8_t environment, uint8_t pinReference, uint8_t secondReference,
                                 uint8_t keyReference) {
    constexpr size_t kSize = 13;
    Blob references(kSize, 0x00);
    references[4] = secondReference;
    references[5] = 0xFF;
    references[6] = pinReference;
    references[11] = keyReference;
    TLVNode object = Node(0x7B);
    Put(object, 0, 0x83, Blob{static_cast<uint8_t>(environment & 0x1F)});
    object.GetChild(1).SetTag(Blob{0xAB});
    Put(object, 2, 0x87, references);
    return object.Encode();
}

Blob ABACOSHAL::createPinObject(uint8_t reference, uint8_t changeRule, uint8_t retryCounter, uint8_t minLength,
                                uint8_t maxLength, const Blob& value) {
    const uint8_t user = UserAuthentication(reference);
    const uint8_t ref = reference & 0x1F;
    // VERIFY always; CHANGE REFERENCE DATA with P1 01 after the PIN itself, or also after environment N.
    Blob rules = spacedhex2blob("8602 2000 9000 8602 2401");
    if ((changeRule & 0x0F) != 0) {
        rules += Blob{0xA0,
                      0x06,
                      kSecurityCondition,
                      0x01,
                      user,
                      kSecurityCondition,
                      0x01,
                      static_cast<uint8_t>(0x30 | (changeRule & 0x0F))};
    } else {
        rules += Blob{kSecurityCondition, 0x01, user};
    }
    TLVNode object = Node(0xC8);
    Put(object, 0, 0x83, Blob{ref});
    Put(object, 1, 0x85,
        Blob{static_cast<uint8_t>(retryCounter & 0x1F), ref, 0xFF, static_cast<uint8_t>(minLength & 0x7F),
             static_cast<uint8_t>(maxLength & 0x7F), 0x01, 0x00});
    Put(object, 2, 0xAB, rules);
    Put(object, 3, 0x87, value);
    return object.Encode();
}

Blob ABACOSHAL::createRSAGenerationTemplate(uint8_t keyReference, uint16_t bits, uint8_t environment) {
    constexpr uint16_t kExponentField = 0xFFF4;
    TLVNode object = KeyObjectStart(keyReference, environment);
    Put(object, 3, 0x87, SizeParameters(bits, kExponentField));
    return object.Encode();
}

Blob ABACOSHAL::createRSAImportTemplate(uint8_t keyReference, const Blob& p, const Blob& q, const Blob& d,
                                        const Blob& e, uint8_t environment) {
    if (p.empty() || q.empty() || d.empty() || e.empty()) {
        throw LogicalException("empty key component", "ABACOSHAL::createRSAImportTemplate");
    }
    // The key's size. That of d, as it is written, would be too short for a d whose first byte happens to be 0.
    const auto bytesOf = [](const Blob& number) { return number.size() - (number.front() == 0x00 ? 1 : 0); };
    const auto privateBits = static_cast<uint16_t>(8 * (bytesOf(p) + bytesOf(q)));
    TLVNode object = KeyObjectStart(keyReference, environment);
    Put(object, 3, 0x87, SizeParameters(privateBits, BitLength(e)));
    // The card computes the modulus and the private exponent itself.
    TLVNode& key = object.GetChild(4);
    key.SetTag(Blob{0x30});
    key.GetChild(0).SetRaw(hex2blob("020100"));
    key.GetChild(1).SetRaw(hex2blob("0200"));
    key.GetChild(2).SetRaw(Integer(unsigned2integer(e)));
    key.GetChild(3).SetRaw(hex2blob("0200"));
    key.GetChild(4).SetRaw(Integer(unsigned2integer(p)));
    key.GetChild(5).SetRaw(Integer(unsigned2integer(q)));

    // PUT DATA takes the length field as its Lc: one byte, or 00 and two.
    Blob encoded = object.Encode();
    if (encoded[1] == 0x81) {
        encoded.erase(encoded.begin() + 1);
    } else if (encoded[1] == 0x82) {
        encoded[1] = 0x00;
    }
    return encoded;
}

Blob ABACOSHAL::createKeyObject(uint8_t reference, const Blob& parameters) {
    TLVNode object = Node(0xC7);
    Put(object, 0, 0x83, Blob{static_cast<uint8_t>(reference & 0x1F)});
    Put(object, 1, 0x85, spacedhex2blob("0401 0079 0A81 FF00"));
    Put(object, 2, 0xAB, spacedhex2blob("840182 9000"));  // INS 82 always.
    Put(object, 3, 0x87, parameters);
    return object.Encode();
}

uint16_t ABACOSHAL::BitLength(ByteView number) {
    size_t bits = 8 * number.size();
    for (const uint8_t byte : number) {
        bits -= 8;
        if (byte == 0x00) continue;
        for (uint8_t rest = byte; rest != 0; rest >>= 1) ++bits;
        break;
    }
    if (std::all_of(number.begin(), number.end(), [](uint8_t byte) { return byte == 0x00; })) return 0;
    return static_cast<uint16_t>(bits);
}

}  // namespace tul
