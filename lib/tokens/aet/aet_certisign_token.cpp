#include "lib/tokens/aet/aet_certisign_token.h"

#include "lib/cards/encoding/rsa_key_parts.h"
#include "lib/cards/status_words.h"
#include "lib/os/starcos/starcos_key_records.h"

namespace tul {
namespace {

constexpr auto kGenerate = "004600ff";  // P2 is the key number; the data the size in bits
// As the Java card's own size check words it.
constexpr auto kBadKeySize = "Import key pair failed: bad key size";
constexpr auto kKeySizeWhere = "PKCS15JCOPToken::ImportRSAKeyPair";

constexpr aet::PackedForm kForm{.cut = aet::TableCut::LeadingObjects,
                                .certificateWhere = "AETcertisignToken::WriteCertificate",
                                .dataWhere = "PKCS15StarCOS20AETToken::WriteData",
                                .byPathWhere = "AETcertisignToken::DeleteData",
                                .shortFirstIndex = true};

}  // namespace

bool DetectAETcertisignToken(ISCardOS& os) {
    try {
        auto* java = dynamic_cast<JavaCardOS*>(&os);
        return java && java->HasAETProfile();
    } catch (const Exception&) {
        // A probe of the recognition: the slot's DeviceFailureLog tells a card that failed it.
        return false;
    }
}

std::unique_ptr<SCardToken> CreateAETcertisignToken(ISCardOS& os) {
    return tulnew<AETcertisignToken>(RequireJavaCardOS(os, "CreateAETcertisignToken"));
}

AETcertisignToken::AETcertisignToken(JavaCardOS& os) : PackedValues(os, kLayout, true) {}

const aet::PackedForm& AETcertisignToken::Form() const {
    return kForm;
}

Blob AETcertisignToken::ReadPart(uint16_t file, uint16_t offset, uint16_t length) {
    if (length > INT16_MAX) return {};
    return GetJavaCardOS().ReadBinaryPart(file, offset, static_cast<int16_t>(length));
}

uint16_t AETcertisignToken::ValueFileSize(uint16_t file) {
    SelectPKCS15Application();
    return SelectFile(short2blob(file));
}

int32_t AETcertisignToken::GetFreePublicMemory() {
    return FreeMemoryOf(aet::kPublicValues);
}

int32_t AETcertisignToken::GetFreePrivateMemory() {
    return FreeMemoryOf(aet::kPrivateValues);
}

int32_t AETcertisignToken::FreeMemoryOf(uint16_t file) {
    const Guard guard(*this);
    int32_t free = 0;
    pkcs15::Tolerate([&] {
        SelectPKCS15Application();
        // Its entries have the form of the area table's, with an area of each file.
        const Blob listing = GetCardOS().ReadBinary(short2blob(starcos::kUnusedSpaceFile));
        for (const aet::FreeArea& area : aet::ListedAreas(listing, aet::TableCut::LeadingObjects)) {
            if (area.file == file) free += area.length;
        }
    });
    return free;
}

int32_t AETcertisignToken::GetPinRetries(uint8_t reference) {
    return starcos::PinTriesLeft(GetCardAccess(), reference);
}

PKCS15KeyPlace AETcertisignToken::PlaceOfSlot(uint8_t reference) const {
    return {.keyReference = {0x00, reference}, .pinId = aet::kUserAuthId};
}

// The card is issued with the records of EF 4601 made, and a key's record is written over its number's one. The walk
// over the file steps by each record's own one-byte lengths, so a record that wraps them, or that is longer or shorter
// than the one it replaces, would run over the next record or leave the walk inside the old one: the keys past it
// would be lost. Such a key is refused as a size that the card does not take, before anything is written; the Java
// card itself would take any size from 512 to 2048 bits.
void AETcertisignToken::RequireRecordLengths(size_t bits) {
    if (!starcos::FitsKeyRecordLengths(bits)) throw SmartcardException(kBadKeySize, kKeySizeWhere);
}

uint16_t AETcertisignToken::PlaceKeyRecord(uint8_t number, size_t bits) {
    const Blob headers = ReadKeyHeaders();
    if (!starcos::KeyRecordFits(headers, number, bits)) throw SmartcardException(kBadKeySize, kKeySizeWhere);
    return pkcs15::FileSize(starcos::KeyRecordOffset(headers, number));
}

Blob AETcertisignToken::ReadKeyHeaders() {
    SelectPKCS15Application();
    return GetCardOS().ReadBinary(short2blob(starcos::kKeyHeaderFile));
}

KeyLimits AETcertisignToken::NextKeyPairLimits() {
    const Guard guard(*this);
    const uint8_t number = FindFreeSlot();
    const Blob headers = ReadKeyHeaders();
    const std::span<const size_t> listed = kKeyLimits.offeredRSABits;
    std::vector<size_t> taken;
    for (size_t i = 0; i < listed.size(); ++i) {
        if (starcos::FitsKeyRecordLengths(listed[i]) && starcos::KeyRecordFits(headers, number, listed[i])) {
            taken.push_back(i);
        }
    }
    // A record has one size; where the layout lists none that it takes, the token's own check tells the caller.
    if (taken.size() != 1) return kKeyLimits;
    const size_t bits = listed[taken.front()];
    return {.rsaBits = SizeRange{bits, bits}, .offeredRSABits = listed.subspan(taken.front(), 1)};
}

void AETcertisignToken::WriteKeyRecord(const Blob& record, uint16_t offset) {
    GetCardOS().UpdateBinary(short2blob(starcos::kKeyHeaderFile), record, offset);
}

uint8_t AETcertisignToken::FindFreeSlot() {
    SelectPKCS15Application();
    return aet::FreeKeyNumber(GetCardOS(), starcos::kFirstKeyNumber,
                              [this](uint8_t start) { return FindFreeKeyRef(start); });
}

void AETcertisignToken::FreeKeyHeader(uint8_t number) {
    SelectPKCS15Application();
    aet::ClearKeyEntry(GetCardOS(), number);
}

void AETcertisignToken::EraseKey(const PKCS15KeyObject& key) {
    if (const auto number = ReferenceByte(key.keyReference)) FreeKeyHeader(*number);
}

uint8_t AETcertisignToken::GenerateKeyPair(size_t bits) {
    const Guard guard(*this);
    CheckKeySize(bits);
    RequireRecordLengths(bits);
    const uint8_t number = FindFreeSlot();
    const uint16_t offset = PlaceKeyRecord(number, bits);
    WriteKeyRecord(starcos::BuildKeyHeader(bits, number, {}, {}), offset);

    Blob header = hex2blob(kGenerate);
    header[3] = number;
    Require(GetCardAccess().SendAPDU(header, short2blob(static_cast<uint16_t>(bits))), "Generate key pair failed",
            "AETcertisignToken::GenerateKeyPair");
    const Blob answer = starcos::ReadPublicKey(GetCardAccess(), number);
    try {
        WriteKeyRecord(starcos::BuildGeneratedKeyHeader(answer, bits, number), offset);
    } catch (...) {
        pkcs15::Tolerate([&] { FreeKeyHeader(number); });
        throw;
    }
    return number;
}

void AETcertisignToken::ImportRSAKeyPairCRT(const AttributeList& privateAttributes,
                                            const AttributeList& /*publicAttributes*/, const Blob& p, const Blob& q,
                                            const Blob& d, const Blob& e) {
    const Guard guard(*this);
    const RSAKeyParts key = ComputeRSACRTParams(p, q, d, e);
    RequireRecordLengths(key.modulusBits);
    // The record has four bytes for it.
    if (key.publicExponent.size() > starcos::kMaxExponentSize)
        Fail("public exponent size not supported", "ImportRSAKeyPairCRT");

    const uint8_t number = FindFreeSlot();
    const uint16_t offset = PlaceKeyRecord(number, key.modulusBits);
    const PKCS15KeyPair pair =
        aet::DescribeKeyPair(privateAttributes, privateAttributes, PlaceOfSlot(number).keyReference, key.modulusBits,
                             aet::KeyOrigin::Imported);
    try {
        WriteKeyRecord(starcos::BuildKeyHeader(key.modulusBits, number, key.UnsignedModulus(), key.publicExponent),
                       offset);
        starcos::CreatePrivateKeyBody(GetCardAccess(), number, starcos::BuildCrtPrivateKeyBody(key));
        AddToDirectory(DirectoryKind::PrKDF, pair.privateKey.Export());
    } catch (...) {
        pkcs15::Tolerate([&] { FreeKeyHeader(number); });
        throw;
    }
    if (auto tokenKey = MakeTokenKey(pair.privateKey)) AddTokenKey(std::move(tokenKey));
}

void AETcertisignToken::DeleteAll() {
    const Guard guard(*this);
    PackedValues::DeleteAll();
    SelectPKCS15Application();
    aet::ClearKeyEntries(GetCardOS(), starcos::kFirstKeyNumber);
}

}  // namespace tul
