// IASToken: RSA keys in security data objects, and secret keys in the applet's slots.

#include "lib/cards/apdu_builder.h"
#include "lib/cards/chaining.h"
#include "lib/core/conversions.h"
#include "lib/os/java/java_card_os.h"
#include "lib/os/sized_read.h"
#include "lib/pkcs15/model/fields.h"
#include "lib/tokens/ias/ias_token.h"
#include "lib/tokens/ias/ias_token_key.h"

namespace tul {

using ias::Sdo;
using ias::SdoClass;

namespace {

constexpr auto kPutData = iso7816::kPutDataObject;
constexpr auto kGenerateKeyPair = "00470000";
// Tag 80 with the algorithm, then tag 84 with its length only; Decrypt appends the key reference.
constexpr auto kAlgorithmAndKey = "80011a8401";

// Set in the references that FindFreeKeyReference hands out: object number 3 is addressed as 0x83.
// The sets of taken and reserved keys hold the bare number.
constexpr uint8_t kLocalReference = 0x80;
constexpr uint8_t kUserPinId = 0xC1;

constexpr auto kGenerateFailed = "Generate key pair failed";
constexpr auto kCreateFailed = "Create SDO failed";
constexpr auto kGenerateWhere = "IASToken::GenerateKeyPair";

/// What fills the objects on cards that create none without a key, until one is generated.
RSAKeyParts PlaceholderKey(size_t size) {
    // For a 2048-bit key, size is 256, which gives five parts of 128 bytes, one of 256 and the
    // exponent 65537. The lengths fit a real key, but the values make no usable one.
    const Blob half(size / 2, 0xFF);
    return {half, half, half, half, half, Blob(size, 0xFF), hex2blob("010001")};
}

}  // namespace

std::unique_ptr<IKey> IASToken::MakeTokenKey(const PKCS15PrivateKeyObject& object) {
    // Without a reference no command could name the key, so there is no key object for such an
    // entry.
    if (object.keyReference.empty()) return nullptr;
    PKCS15KeyInfo info = GetKeyInfo(object);
    // Replaces whatever usage the entry states, so the check in IASTokenKey::CreateAlgorithm
    // passes; a use that the card forbids shows only in the status of the command.
    info.usage = key_usage::Sign | key_usage::Decrypt;
    return tulnew<IASTokenKey>(*this, info);
}

uint8_t IASToken::FindFreeSlot() {
    return FindFreeKeyRef(kLocalReference | 1);
}

PKCS15KeyPlace IASToken::PlaceOfSlot(uint8_t reference) const {
    return {.keyReference = {reference}, .pinId = kUserPinId};
}

// Picks the lowest number that no directory lists, that is not reserved, and whose public object
// is either absent or of the right size. For 2048 bits (size 256), with number 1 listed, number 2
// holding an object of size 128 and number 3 absent, it returns reference 0x83 with exist false.
// Nothing is written here, so the number is not taken until a key is stored or reserved under it.
IASToken::KeyObjects IASToken::FindFreeKeyReference(size_t bits) {
    constexpr uint8_t kSizeTag = 0x80;
    RequireKeyDirectories();
    std::set<uint8_t> taken = reservedKeyNumbers_;
    const auto take = [&](const auto& directory) {
        for (const auto& key : directory.GetObjects()) {
            if (const auto reference = ReferenceByte(key->keyReference)) taken.insert(ias::KeyNumberOf(*reference));
        }
    };
    take(prKDF_);
    take(puKDF_);  // It still tells of a private key whose own object has been damaged or lost.
    take(sKDF_);

    const auto size = static_cast<uint16_t>(bits / 8);
    const uint8_t first = GetJavaCardOS().GetCardType() == java_type::Morpho ? 0 : 1;
    for (uint8_t number = first; number <= ias::kLastKeyNumber; ++number) {
        if (taken.contains(number)) continue;
        const Sdo publicKey{SdoClass::PublicKey, number};
        const StatusWord status = GetData(publicKey.HeaderQuery());
        // Only the public object is looked at, so exist says nothing about the private one;
        // PrepareGeneration and PutKey ask for that themselves.
        const bool exists = sw::IsSuccessOrMoreData(status);
        if (exists && ScanFileSize(ReadResponse(status), kSizeTag) != size) continue;
        return {
            static_cast<uint8_t>(kLocalReference | number), {SdoClass::PrivateKey, number}, publicKey, size, exists};
    }
    throw SmartcardException("Maximal key number reached", kGenerateWhere);
}

// Data too long for one command go in pieces of 127 bytes: 300 bytes make 127, 127 and 46. The
// status is returned and not thrown, because callers take some refusals as a sign of what kind of
// card this is.
StatusWord IASToken::PutDataChained(const Blob& data) {
    constexpr size_t kPieceSize = 127;
    const Blob header = hex2blob(kPutData);
    if (data.size() <= apdu::kMaxData) return GetCardAccess().SendAPDU(header, data);
    const StatusWord status = SendInPieces(GetCardAccess(), ChainedHeader(header), header, data, kPieceSize);
    // A card that refuses a piece may keep open the chain of those it took, and refuse the next command as one outside
    // it. Selecting the application, with which every operation begins, ends the chain.
    if (!sw::IsSuccessOrMoreData(status)) pkcs15::Tolerate([this] { SelectPKCS15Application(); });
    // Still the refusal itself, whatever became of the selection above.
    return status;
}

// Creates an object with its size and access condition but no key. WrongData in answer marks a
// card that wants header and key together, and sends the callers to PutWholeObjects.
StatusWord IASToken::PutShortHeader(const Sdo& sdo, uint16_t size) {
    return PutDataChained(sdo.With(sdo.ShortHeader(size, accessConditionByte_)));
}

// The public object goes first and is left out if it exists, so a run that was cut short is
// completed by the next one that picks the same number.
void IASToken::PutWholeObjects(const KeyObjects& objects, const RSAKeyParts& key) {
    const auto put = [&](const Sdo& sdo) {
        Require(PutDataChained(sdo.With(sdo.FullHeader(objects.size, accessConditionByte_) + sdo.KeyContent(key))),
                kCreateFailed, kGenerateWhere);
    };
    // A card that was pulled between the two has the public object alone.
    if (!objects.exist) put(objects.publicKey);
    put(objects.privateKey);
}

// Brings the pair to the point where the card can generate into it, from any of three states. With
// neither object, both are created and preset; with the public one alone, only the private one is;
// with both, nothing is written.
void IASToken::PrepareGeneration(const KeyObjects& objects) {
    const auto preset = [&](const Sdo& sdo) {
        const StatusWord status = PutDataChained(sdo.With(sdo.GenerationPreset()));
        // A card that doesn't know the preset is taken to do without it.
        if (status != sw::FunctionNotSupported) Require(status, kGenerateFailed, kGenerateWhere);
    };
    if (!objects.exist) {
        const StatusWord status = PutShortHeader(objects.publicKey, objects.size);
        if (status == sw::WrongData) return PutWholeObjects(objects, PlaceholderKey(objects.size));
        Require(status, kCreateFailed, kGenerateWhere);
    }
    if (!sw::IsSuccessOrMoreData(GetData(objects.privateKey.HeaderQuery()))) {
        const StatusWord status = PutShortHeader(objects.privateKey, objects.size);
        // WrongData means a card that wants whole objects only if the public object was there
        // before. Otherwise this card has just accepted a short header for it, and the refusal is
        // a real error.
        if (objects.exist && status == sw::WrongData) return PutWholeObjects(objects, PlaceholderKey(objects.size));
        Require(status, "Create DOCP SDO failed", kGenerateWhere);
        preset(objects.privateKey);
    }
    if (!objects.exist) preset(objects.publicKey);
}

uint8_t IASToken::GenerateKeyPair(size_t bits) {
    constexpr uint8_t kTemplateTag = 0x70;
    const Guard guard(*this);
    CheckKeySize(bits);
    // If the card refuses number 1 with ConditionsNotSatisfied, that number is reserved and the
    // next round tries another, say 2, and returns 0x82. Each round rules out one more number, so
    // the loop ends at the latest when FindFreeKeyReference throws. The reservation outlasts the
    // call, which spares later calls the same refusal.
    for (;;) {
        const KeyObjects objects = FindFreeKeyReference(bits);
        PrepareGeneration(objects);
        const StatusWord status =
            GetCardAccess().SendAPDU(hex2blob(kGenerateKeyPair), MakeTLV(kTemplateTag, objects.privateKey.Tag()));
        if (status != sw::ConditionsNotSatisfied) {
            Require(status, kGenerateFailed, kGenerateWhere);
            return objects.reference;
        }
        reservedKeyNumbers_.insert(objects.privateKey.number);
    }
}

uint8_t IASToken::GenerateECCKeyPairOnCard(size_t /*bits*/) {
    throw SmartcardException("Unsupported function", "GenerateECCKeyPair");
}

void IASToken::GenerateKeyPair(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                               size_t bits) {
    constexpr auto kAccessFlags = "04b0";  // sensitive, always sensitive, never extractable
    const Guard guard(*this);
    // The key is generated before anything is written to the directories, so a failure on the card
    // leaves no entry for a key that isn't there.
    const PKCS15KeyPlace place = PlaceOfSlot(GenerateKeyPair(bits));
    PKCS15KeyPair pair = DescribeGeneratedKeyPair(NameOnly(privateAttributes), NameOnly(publicAttributes), place, bits);
    // As a DER bit string, 04 counts the unused bits at the end, which leaves 1011 of B0: bits 0,
    // 2 and 3.
    pair.privateKey.accessFlags = hex2blob(kAccessFlags);
    pair.publicKey.accessFlags = pair.privateKey.accessFlags + Blob{0x00};
    pair.publicKey.authId = pair.privateKey.authId;
    StoreRSAKeyPair(pair);
}

// Fills the public object and then the private one, creating each where it is missing. On a card
// that wants whole objects, PutWholeObjects takes over with the real key in place of the
// placeholder.
void IASToken::PutKey(const KeyObjects& objects, const RSAKeyParts& key) {
    const auto require = [](StatusWord status) {
        Require(status, "Import key pair failed", "IASToken::ImportRSAKeyPairCRT");
    };
    if (!objects.exist && PutShortHeader(objects.publicKey, objects.size) == sw::WrongData) {
        return PutWholeObjects(objects, key);
    }
    require(PutDataChained(objects.publicKey.With(objects.publicKey.KeyContent(key))));
    // An import that failed half-way has left the public object alone.
    if (!objects.exist || !sw::IsSuccessOrMoreData(GetData(objects.privateKey.HeaderQuery()))) {
        const StatusWord status = PutShortHeader(objects.privateKey, objects.size);
        if (objects.exist && status == sw::WrongData) return PutWholeObjects(objects, key);
        // When the public object was missing, the private one was not asked for, so it may turn
        // out to be there already. It is then simply filled.
        if (status != sw::FileExists) require(status);
    }
    require(PutDataChained(objects.privateKey.With(objects.privateKey.KeyContent(key))));
}

void IASToken::ImportRSAKeyPairCRT(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                                   const Blob& p, const Blob& q, const Blob& d, const Blob& e) {
    const Guard guard(*this);
    const RSAKeyParts key = ComputeRSACRTParams(p, q, d, e);
    // Checked before the first write, because the size decides which object is used and an object
    // keeps its size.
    CheckKeySize(key.modulusBits);
    const KeyObjects objects = FindFreeKeyReference(key.modulusBits);
    PutKey(objects, key);
    StoreRSAKeyPair(
        DescribeImportedKeyPair(privateAttributes, publicAttributes, PlaceOfSlot(objects.reference), key.modulusBits));
}

void IASToken::StoreRSAKeyPair(PKCS15KeyPair pair) {
    for (PKCS15PrivateKeyObject* key : {&pair.privateKey, &pair.publicKey}) {
        // The reference is stored as a DER integer, which is signed: 83 alone would be negative,
        // 00 83 is not.
        key->keyReference = Blob{0x00} + key->keyReference;
        key->keyInfoReference.clear();
    }
    StoreKeyPair(pair);
}

void IASToken::EraseKey(const PKCS15KeyObject& key) {
    if (dynamic_cast<const PKCS15SecretKeyObject*>(&key)) return PKCS15JCOPToken::EraseKey(key);
    const std::optional<uint8_t> reference = ReferenceByte(key.keyReference);
    // An entry without a reference names nothing on the card, so there is nothing to erase.
    if (!reference) return;
    SelectPKCS15Application();
    // Only our own applet has the command; other makers' cards keep their keys. A key that our applet refuses to
    // delete stays on the card, and so must its entry.
    const StatusWord status = GetApplet().TryDeleteKey(*reference);
    if (status == sw::InstructionNotSupported || status == sw::ClassNotSupported || status == sw::FileNotFound ||
        status == sw::ReferenceNotFound) {
        return;
    }
    Require(status, "delete key pair failed", "JavaCardzrProfileToken::DeletePrivateKeyObj");
}

void IASToken::DeleteAll() {
    const Guard guard(*this);
    PKCS15JCOPToken::DeleteAll();
    // Reached only if the deletion went through; the numbers refused before may then be tried
    // again.
    reservedKeyNumbers_.clear();
}

// The reference alone names the key, so the path is ignored. For reference 0x83 the environment is
// 80 01 1A 84 01 83. Unlike IASTokenKey::DecryptData, this adds no padding indicator and does no
// chaining, so the data must fit in one command as they are.
Blob IASToken::Decrypt(const Blob& /*keyPath*/, uint8_t keyReference, const Blob& data) {
    const Guard guard(*this);
    ISCardAccess& card = GetCardAccess();
    SelectPKCS15Application();
    Require(card.SendAPDU(hex2blob(iso7816::kSetCipherKey), hex2blob(kAlgorithmAndKey) + Blob{keyReference}),
            "MSE failure (Mode RESTORE)", "IASTokenKey::ManageSecurityEnvironment");
    Require(card.SendAPDU(hex2blob(iso7816::kDecipher), data), "decipher error", "JavaCardzrProfileToken::Decrypt");
    return card.GetResponse();
}

}  // namespace tul
