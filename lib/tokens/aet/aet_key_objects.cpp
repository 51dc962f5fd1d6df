/*
 * Builds the PKCS#15 objects of an AET key pair, looks up certificates and PIN lengths in the
 * token's lists, and finds and frees StarCOS key numbers. Whether a number is free depends on two
 * sources: the caller's search through the listed objects and the key entries in EF 4601. The
 * functions that work on EF 4601 read it whole first and decide from that copy. None of them
 * selects an application, so the caller does that beforehand.
 */
#include "lib/tokens/aet/aet_key_objects.h"

#include <numeric>
#include <vector>

#include "lib/cards/token/token.h"
#include "lib/core/conversions.h"
#include "lib/os/starcos/starcos_key_records.h"
#include "lib/pkcs15/card_files.h"
#include "lib/pkcs15/model/fields.h"

namespace tul::aet {
namespace {

// BIT STRINGs, each with its count of unused bits in front.
constexpr auto kPrivateFlags = "06C0";    // private, modifiable
constexpr auto kPublicFlags = "0640";     // modifiable
// Ten usage bits need two bytes, with 6 bits unused: 74 is 40 decrypt, 20 sign, 10 signRecover and
// 04 unwrap.
constexpr auto kPrivateUsage = "067400";  // decrypt, sign, signRecover, unwrap
constexpr auto kPublicUsage = "068B00";   // encrypt, wrap, verify, verifyRecover
constexpr auto kPrivateAccess = "03B8";   // sensitive, alwaysSensitive, neverExtractable, local
constexpr auto kPublicAccess = "0308";    // local

Blob ReadKeyEntries(ISCardOS& os) {
    return os.ReadBinary(short2blob(starcos::kKeyHeaderFile));
}

void ClearKeyEntry(ISCardOS& os, const Blob& entries, uint8_t number) {
    // Zeros go over the key components alone, at the offset found in `entries`; the other bytes of
    // the file stay as they are.
    if (!starcos::EntryHoldsKey(entries, number)) return;
    const auto components = starcos::KeyComponentsOf(entries, number);
    os.UpdateBinary(short2blob(starcos::kKeyHeaderFile), Blob(components->size, 0x00),
                    pkcs15::FileSize(components->offset));
}

}  // namespace

SizeRange PinLengthsByLabel(const PKCS15AuthODF& aodf, std::string_view label) {
    const auto firstByte = [](const Blob& length) -> size_t { return length.empty() ? 0 : length.front(); };
    for (size_t i = 0; i < aodf.GetObjectCount(); ++i) {
        const auto object = aodf.At(i);
        const PKCS15PinAttributes* pin = object->GetPinAttributes();
        // An object that has the label but no PIN attributes is passed over, and the search goes
        // on.
        if (object->label == Blob(label) && pin) return {firstByte(pin->minLength), firstByte(pin->storedLength)};
    }
    return {};
}

uint8_t FreeKeyNumber(ISCardOS& os, uint8_t first, const std::function<uint8_t(uint8_t)>& nextUnlisted) {
    const Blob entries = ReadKeyEntries(os);
    // `start` is wider than a byte so that the loop can end: after number 255 it becomes 256,
    // where a uint8_t would wrap to 0. If 84 is unlisted but its entry still holds a key, the
    // search resumes at 85.
    for (unsigned start = first; start <= UINT8_MAX;) {
        const uint8_t number = nextUnlisted(static_cast<uint8_t>(start));
        if (!starcos::EntryHoldsKey(entries, number)) return number;
        start = number + 1U;
    }
    throw SmartcardException("no free key reference", "FindFreeKeyRef");
}

void ClearKeyEntry(ISCardOS& os, uint8_t number) {
    ClearKeyEntry(os, ReadKeyEntries(os), number);
}

void ClearKeyEntries(ISCardOS& os, uint8_t first) {
    const Blob entries = ReadKeyEntries(os);
    // Clearing an entry moves none of the others.
    std::vector<unsigned> numbers(UINT8_MAX + 1U - first);
    // With `first` 84 these are the 172 numbers from 84 to 255.
    std::iota(numbers.begin(), numbers.end(), unsigned{first});
    pkcs15::ForEachReportingFirst(numbers,
                                  [&](unsigned number) { ClearKeyEntry(os, entries, static_cast<uint8_t>(number)); });
}

PKCS15KeyPair DescribeKeyPair(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                              const Blob& keyReference, size_t bits, KeyOrigin origin) {
    PKCS15PrivateKeyObject key;
    key.label = privateAttributes.GetAttribute(CKA_LABEL);
    key.flags = hex2blob(kPrivateFlags);
    key.authId = {kUserAuthId};
    key.iD = privateAttributes.GetAttribute(CKA_ID);
    key.usage = hex2blob(kPrivateUsage);
    key.accessFlags = hex2blob(kPrivateAccess);
    key.keyReference = keyReference;
    key.modulusLength = short2blob(static_cast<uint16_t>(bits));

    // The copy gives the public key the same iD, authId, key reference and modulus length; a
    // CKA_ID in `publicAttributes` is not consulted.
    PKCS15PrivateKeyObject publicKey = key;
    publicKey.label = publicAttributes.GetAttribute(CKA_LABEL);
    publicKey.flags = hex2blob(kPublicFlags);
    publicKey.usage = hex2blob(kPublicUsage);
    publicKey.native = {0x00};
    publicKey.accessFlags = hex2blob(kPublicAccess);
    // This has to follow the constants above, which would otherwise overwrite the access flags of
    // an imported key.
    if (origin == KeyOrigin::Imported) {
        SetKeyAccessFlags(privateAttributes, key);
        SetKeyAccessFlags(publicAttributes, publicKey);
    }
    return {key, publicKey};
}

Blob CertificateOf(PKCS15Token& token, const Blob& keyID) {
    const SCardToken::Guard guard(token);
    for (size_t i = 0; i < token.GetPKCS15CertObjCount(); ++i) {
        const auto object = token.GetPKCS15CertObj(i);
        if (object->iD != keyID) continue;
        Blob value;
        // A key whose certificate the card fails to give has none for now; the next call reads it again.
        pkcs15::TolerateAnswers([&] { value = token.GetCertificateValue(object); });
        // The first match ends the search even when its value could not be read; a later
        // certificate with the same iD is not tried.
        return value;
    }
    return {};
}

int32_t TokenKeyUsage(const PKCS15PrivateKeyObject& object) {
    int32_t usage = 0;
    if (object.usage.size() >= 2) {
        // Byte 0 is the count of unused bits, so the flags start at byte 1: 06 74 00 has both bits
        // and gives 3.
        if (object.usage[1] & PKCS15CommonKeyAttributes::kDecrypt) usage = key_usage::Decrypt;
        if (object.usage[1] & PKCS15CommonKeyAttributes::kSign) usage |= key_usage::Sign;
    }
    return usage != 0 ? usage : key_usage::Sign | key_usage::Decrypt;
}

}  // namespace tul::aet
