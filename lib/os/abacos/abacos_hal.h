#pragma once

#include <optional>

#include "lib/cards/card_access.h"

namespace tul {

/// The commands of ABACOS cards, ISO 7816-4 and -9, each sent over a card access. Only 9000 is success: any other
/// status word, 9001 included, is a SmartcardException with that command's own text for it and the status word as its
/// code. References go into P2 as their low five bits, a key's with 80 added.
///
/// The template builders give the FCPs and PUT DATA objects that ABACOS personalisation sends.
class ABACOSHAL {
public:
    // Selection
    static void SelectMF(ISCardAccess& access);
    static void SelectDF(ISCardAccess& access, uint16_t fileId);
    /// Selects an application by its name and gives the life cycle status of its DF (kInitialisation until the DF is
    /// activated), if the card names one.
    static std::optional<uint8_t> SelectApplicationForLifeCycle(ISCardAccess& access, const Blob& name);
    static constexpr uint8_t kInitialisation = 0x03;
    static void SelectEF(ISCardAccess& access, uint16_t fileId);
    static void SelectParentDF(ISCardAccess& access);

    // Files. CREATE FILE, ACTIVATE and DELETE FILE leave the file current.
    /// The current file.
    static void Activate(ISCardAccess& access);
    /// A file of the current DF.
    static void ActivateFID(ISCardAccess& access, uint16_t fileId);
    /// The current EF or, without one, the current DF with all in it.
    static void DeleteFile(ISCardAccess& access);
    static constexpr uint8_t kTypeEF = 0x00;
    static constexpr uint8_t kTypeDF = 0x38;
    /// `type` is kTypeEF or kTypeDF. The FCP goes into a 6F template.
    static void CreateFile(ISCardAccess& access, uint8_t type, const Blob& fcp);
    /// An object whose tag becomes P2 and whose length field, of one byte or 00 hi lo, becomes Lc.
    static void PutData(ISCardAccess& access, const Blob& object);
    /// In pieces of 255 bytes.
    static void UpdateBinary(ISCardAccess& access, const Blob& data, uint16_t offset);
    static Blob ReadBinary(ISCardAccess& access, uint16_t offset, uint8_t le);
    /// With Le 0, the whole file from the offset on, in pieces of 256 bytes.
    static Blob ReadEF(ISCardAccess& access, uint16_t offset, uint8_t le);

    // Secrets
    static void Verify(ISCardAccess& access, uint8_t reference, const Blob& pin);
    /// The status word of a VERIFY without data, never thrown.
    static StatusWord GetRetryCounter(ISCardAccess& access, uint8_t reference);
    static void ChangeReferenceData(ISCardAccess& access, uint8_t reference, const Blob& oldValue,
                                    const Blob& newValue);
    /// P1 01: after the PIN has been verified, the new value alone.
    static void ChangeReferenceDataNew(ISCardAccess& access, uint8_t reference, const Blob& newValue);

    // Keys of the current DF
    static void GenerateAsymmetricKeyPair(ISCardAccess& access, uint8_t keyReference);
    /// The card's public-key template, read with an extended Le.
    static Blob GetPublicKey(ISCardAccess& access, uint8_t keyReference);
    /// Bare RSA with the key of the current security environment: the data go to the card as they are.
    static Blob PerformSecurityOperation(ISCardAccess& access, const Blob& data);

    /// GET DATA 01 `tag`: 80 free memory, 91 the chip's serial number, 93 its production data.
    static Blob GetData(ISCardAccess& access, uint8_t tag);

    /// The ISO 9564 format-2 block of the first 8 characters of a PIN, which must be digits: 2N, the N digits and F.
    /// Digits after the eighth count for nothing; cards personalised so rely on it.
    static Blob createFormat2Pin(std::string_view pin);
    /// SEQUENCE { INTEGER modulus, INTEGER exponent } of GET PUBLIC KEY's template, whose 81 and 82 they are.
    static Blob ParsePublicKey(const Blob& answer);

    // Templates

    /// `access`: the high nibble for update and delete, the low one for read; 1 needs the user authentication of the
    /// environment, 2 is never allowed, anything else always. A size of 0 is refused.
    static Blob createFCP4TransparentEF(uint16_t fileId, uint8_t access, uint8_t environment, uint16_t size);
    static Blob createFCP4KeyDF(uint16_t fileId, uint16_t size);
    /// Files in it are created and deleted after the user authentication of the environment.
    static Blob createFCP4ApplicationDF(uint16_t fileId, const Blob& name, uint16_t size, uint8_t environment);
    static Blob createSETemplate(uint8_t environment, uint8_t pinReference, uint8_t secondReference,
                                 uint8_t keyReference);
    /// A change rule of N other than 0 also lets the authentication of environment N change the PIN.
    static Blob createPinObject(uint8_t reference, uint8_t changeRule, uint8_t retryCounter, uint8_t minLength,
                                uint8_t maxLength, const Blob& value);
    static Blob createRSAGenerationTemplate(uint8_t keyReference, uint16_t bits, uint8_t environment);
    /// Of the private exponent only the key's size goes to the card, which works with p, q and e. The object's
    /// length field is in the form of an Lc.
    static Blob createRSAImportTemplate(uint8_t keyReference, const Blob& p, const Blob& q, const Blob& d,
                                        const Blob& e, uint8_t environment);
    static Blob createKeyObject(uint8_t reference, const Blob& parameters);
    /// Of a big-endian number, cut to 16 bits.
    static uint16_t BitLength(ByteView number);
};

/// The tries that the status word of GetRetryCounter tells: 127 when the PIN holds now, -1 when it tells nothing.
/// A failure of the card (6Fxx, 65xx) is thrown.
int ABACOSRetriesFromSW(StatusWord status);

/// The object classes of MakeABACOSKeyFID: each object has a file of its own, named by its class and a number.
namespace abacos_class {
inline constexpr uint8_t kKey = 1;  ///< A key DF, with both halves of a pair.
inline constexpr uint8_t kData = 4;
inline constexpr uint8_t kCertificate = 8;
/// The numbers 0 to 127, which all classes share.
inline constexpr size_t kNumbers = 128;
}  // namespace abacos_class

/// A0NN: the key DF of key number n is MakeABACOSKeyFID(abacos_class::kKey, n).
constexpr uint16_t MakeABACOSKeyFID(uint8_t objectClass, uint8_t number) {
    return static_cast<uint16_t>(0xA000 | ((objectClass << 7) & 0x0FFF) | (number & 0x7F));
}
constexpr uint8_t ABACOSKeyNumber(uint16_t fileId) {
    return static_cast<uint8_t>(fileId & 0x7F);
}

}  // namespace tul
