#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lib/os/piv/piv_algorithms.h"
#include "lib/os/piv/piv_pins.h"

/// How NIST SP 800-73 names the keys and data objects of a PIV application.
namespace tul::piv {

/// A data object is named by the last byte of its tag 5F C1 xx, and the discovery object by its whole tag.
namespace object {
inline constexpr uint8_t None = 0x00;
inline constexpr uint8_t CardAuthenticationCertificate = 0x01;
inline constexpr uint8_t CardHolderUniqueId = 0x02;
inline constexpr uint8_t Fingerprints = 0x03;
inline constexpr uint8_t AuthenticationCertificate = 0x05;
inline constexpr uint8_t Security = 0x06;
inline constexpr uint8_t CardCapabilities = 0x07;
inline constexpr uint8_t FacialImage = 0x08;
inline constexpr uint8_t PrintedInformation = 0x09;
inline constexpr uint8_t SignatureCertificate = 0x0A;
inline constexpr uint8_t KeyManagementCertificate = 0x0B;
inline constexpr uint8_t KeyHistory = 0x0C;
inline constexpr uint8_t FirstRetiredCertificate = 0x0D;
inline constexpr uint8_t LastRetiredCertificate = 0x20;
inline constexpr uint8_t IrisImages = 0x21;
inline constexpr uint8_t Discovery = 0x7E;
}  // namespace object

/// The key reference in the high byte and the algorithm in the low one. It is a key's KeyParam::KeyNumber; 0 is no key.
using KeyId = int32_t;

constexpr KeyId MakeKeyId(uint8_t keyReference, uint8_t keyAlgorithm) {
    return keyReference << 8 | keyAlgorithm;
}
constexpr uint8_t ReferenceOf(KeyId id) {
    return static_cast<uint8_t>(id >> 8);
}
constexpr uint8_t AlgorithmOf(KeyId id) {
    return static_cast<uint8_t>(id);
}

/// One of the four places for a key pair that is in use.
struct KeySlot {
    uint8_t reference;
    uint8_t container;  ///< The data object that describes the key.
    /// What a label has to contain to choose this slot. Never translated.
    std::string_view labelWords;
    std::string_view defaultLabel;
};

/// In the order in which they are searched.
inline constexpr KeySlot kKeySlots[] = {
    {reference::Authentication, object::AuthenticationCertificate, "PIV Authentication", "PIV Authentication Key"},
    {reference::Signature, object::SignatureCertificate, "Signature", "Digital Signature Key"},
    {reference::KeyManagement, object::KeyManagementCertificate, "Key Management", "Key Management Key"},
    {reference::CardAuthentication, object::CardAuthenticationCertificate, "Card Authentication",
     "Card Authentication Key"},
};

/// A data object that a user may look at.
struct DataObject {
    uint8_t object;
    std::string_view name;  ///< Never translated.
    bool needsPin = false;
    /// Listed only if the card has it, which is asked once the keys are loaded.
    bool optional = false;
};

/// In the order in which they are listed, the optional ones last.
inline constexpr DataObject kDataObjects[] = {
    {.object = object::CardCapabilities, .name = "Card Capability Container"},
    {.object = object::CardHolderUniqueId, .name = "Card Holder Unique Identifier"},
    {.object = object::Security, .name = "Security Object"},
    {.object = object::Fingerprints, .name = "Card Holder Fingerprint I", .needsPin = true},
    {.object = object::PrintedInformation, .name = "Printed Information", .needsPin = true},
    {.object = object::FacialImage, .name = "Card Holder Facial Image", .needsPin = true},
    {.object = object::Discovery, .name = "Discovery Object"},
    {.object = object::KeyHistory, .name = "Key History Object", .optional = true},
    {.object = object::IrisImages, .name = "Cardholder Iris Images", .needsPin = true, .optional = true},
};

/// Those under which our own applet takes secret keys: four numbers under each of two references.
inline constexpr KeyId kSecretKeyIds[] = {
    MakeKeyId(reference::Administration, 1),     MakeKeyId(reference::Administration, 2),
    MakeKeyId(reference::Administration, 3),     MakeKeyId(reference::Administration, 4),
    MakeKeyId(reference::CardAuthentication, 1), MakeKeyId(reference::CardAuthentication, 2),
    MakeKeyId(reference::CardAuthentication, 3), MakeKeyId(reference::CardAuthentication, 4),
};

/// Null unless the id is that of an RSA key in one of the four slots.
constexpr const KeySlot* FindKeySlot(KeyId id) {
    if (!IsRsaAlgorithm(AlgorithmOf(id))) return nullptr;
    for (const KeySlot& slot : kKeySlots) {
        if (slot.reference == ReferenceOf(id)) return &slot;
    }
    return nullptr;
}

}  // namespace tul::piv
