/*
 * Decides where the profile's objects go on a card whose files can be emptied but not removed.
 * MakeDirectoryEntry plans an object's numbers by comparing the directory with the files on the
 * card, and UpdateRecord moves a record that has outgrown its file. RSA keys are addressed by
 * number instead: generation and import check that one is free, then pass StorePair a callback
 * that puts the key on the card under the number it is given. The directory in memory decides
 * which numbers are taken, so it has to be read before anything is planned.
 */
#include "lib/tokens/zr/starcos/starcos20_zr_profile.h"

#include "lib/cards/device_failure.h"
#include "lib/cards/encoding/rsa_key_parts.h"
#include "lib/cards/status_words.h"
#include "lib/core/ber_coder.h"
#include "lib/core/conversions.h"
#include "lib/os/starcos/starcos_aids.h"
#include "lib/os/starcos/starcos_key_records.h"
#include "lib/tokens/starcos/starcos_pins.h"
#include "lib/tokens/starcos/starcos_tokens.h"

namespace tul {
namespace {

using Type = ProfileObjectType;

constexpr uint8_t kUserPin = starcos::kZrUserPin.reference;
constexpr uint8_t kSoPin = starcos::kZrSOPin.reference;
// The three ranges have a start but no end of their own: a search for an info file runs on into
// the public numbers if none below 0100 will do.
constexpr uint16_t kFirstInfoFile = 0x0001;
constexpr uint16_t kFirstPublicFile = 0x0100;
constexpr uint16_t kFirstPrivateFile = 0x1000;
constexpr uint16_t kNoFreeFile = 0xFFFF;
constexpr auto kNotSupported = "function not supported.";

Blob Aid() {
    return hex2blob(starcos::kZrAid);
}

/// A value record below the first value file is a key number.
bool IsKeyNumber(uint16_t valueRecord) {
    // Key numbers fit in one byte and so lie below 0100. A public key whose value record is 0100
    // or more has a file of its own.
    return valueRecord != kNoRecord && valueRecord < kFirstPublicFile;
}

// High byte first: 0x1002 becomes 10 02.
Blob FileId(uint16_t number) {
    return Blob{static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number)};
}

}  // namespace

bool DetectStarCOS20zrProfile(ISCardOS& os) {
    return starcos::SelectsApplication<StarCOS20>(os, starcos::kZrAid);
}

std::unique_ptr<SCardToken> CreateStarCOS20zrProfile(ISCardOS& os) {
    return starcos::CreateOn<StarCOS20zrProfile, StarCOS20>(os, "StarCOS20zrProfile");
}

// Reading the directory calls the virtual SelectRecordFile, which reaches this class's version
// only once the base constructor has finished. That is why these steps are here and not in
// zrProfile's constructor.
StarCOS20zrProfile::StarCOS20zrProfile(StarCOS20& os) : zrProfile(os), os_(os) {
    const Guard guard(*this);
    SelectRecordFile();
    ReadDirectory();
    AddPins<StarCOS20zrPIN>(kUserPin, kSoPin, Aid());
    LoadKeys();
}

void StarCOS20zrProfile::SelectRecordFile() {
    os_.SelectApp(Aid());
}

void StarCOS20zrProfile::ResetSecurityState() {
    const Guard guard(*this);
    os_.SelectMasterFile();
    SelectRecordFile();
}

int32_t StarCOS20zrProfile::GetPinRetries(const ITokenPIN& pin) {
    const auto* onCard = dynamic_cast<const SCardPIN*>(&pin);
    // A PIN that is not on the card has no reference to ask for, so -1 is returned without a
    // command.
    if (!onCard) return -1;
    const Guard guard(*this);
    SelectRecordFile();
    return os_.GetKeyInfo(onCard->GetReference());
}

std::unique_ptr<IKey> StarCOS20zrProfile::NewKey(KeyKind /*kind*/) {
    const Lock lock(lock_);
    return tulnew<StarCOS20zrKey>(*this);
}

std::unique_ptr<IKey> StarCOS20zrProfile::MakeProfileKey(uint32_t keyType, int32_t usage, uint16_t keyReference,
                                                         size_t index) {
    // For other key types the caller gets a null pointer and no exception.
    if (keyType != CKK_RSA) return nullptr;
    return tulnew<StarCOS20zrKey>(*this, usage, keyReference, static_cast<int32_t>(index));
}

size_t StarCOS20zrProfile::StorePair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                                     const std::function<void(uint8_t)>& install) {
    const Guard guard(*this);
    // Called for its exception alone; the number used is the one that install receives.
    FindFreeKeyNumber();  // Before any command.
    return StoreKeyPair(privateInfo, publicInfo, [&](uint16_t keyNumber) { install(static_cast<uint8_t>(keyNumber)); });
}

size_t StarCOS20zrProfile::GenerateRSAKeyPair(const PrivateKeyInfoRecord& privateInfo,
                                              const PublicKeyInfoRecord& publicInfo, size_t bits) {
    const Guard guard(*this);
    // Asked ahead of the size check, so a card with no number left reports that first. StorePair
    // asks again.
    FindFreeKeyNumber();
    // The pair's files come before its key, and the card can't remove them again.
    StarCOS20::RequireGeneratedKeyBits(bits);
    return StorePair(privateInfo, publicInfo, [&](uint8_t keyNumber) { os_.GenerateKeyPair(bits, keyNumber); });
}

size_t StarCOS20zrProfile::ImportRSAKeyPairCRT(const PrivateKeyInfoRecord& privateInfo,
                                               const PublicKeyInfoRecord& publicInfo, const Blob& p, const Blob& q,
                                               const Blob& d, const Blob& e) {
    constexpr auto kWhere = "StarCOS20zrProfile::ImportRSAKeyPairCRT";
    const Guard guard(*this);
    FindFreeKeyNumber();
    if (e.size() > starcos::kMaxExponentSize) throw SmartcardException("public exponent size not supported", kWhere);
    const RSAKeyParts parts = ComputeRSACRTParams(p, q, d, e);
    // Rounds up to whole bytes: a modulus of 1017 to 1024 bits counts as 1024, one of 1016 bits is
    // refused.
    if ((parts.modulusBits + 7) / 8 * 8 != starcos::kRSAKeyBits)
        throw SmartcardException("key size not supported", kWhere);
    // A modulus of 129 bytes carries a leading sign octet, which is cut off to give the 128 bytes
    // of the key.
    const Blob modulus = parts.modulus.size() > starcos::kRSAKeyBits / 8 ? parts.modulus.slice(1) : parts.modulus;
    return StorePair(privateInfo, publicInfo, [&](uint8_t keyNumber) {
        os_.WriteRSAPrivateKey(starcos::kRSAKeyBits, keyNumber, modulus, d, parts.publicExponent);
    });
}

Blob StarCOS20zrProfile::ReadPublicKeyObj(uint16_t keyReference) {
    const Guard guard(*this);
    SelectRecordFile();
    // Without the unsigned encoding, a modulus that starts with a byte of 80 or more would read as
    // a negative INTEGER.
    const BERCoder key = BERCoder::Decode(os_.ReadPublicKeyObj(static_cast<uint8_t>(keyReference)));
    // The card gives the numbers without a sign octet.
    return ber::Sequence(ber::UnsignedInteger(key[0].getValue()), ber::UnsignedInteger(key[1].getValue())).Export();
}

size_t StarCOS20zrProfile::ImportSecretKey(const BlockCipherKeyInfoRecord& /*info*/, const Blob& /*value*/) {
    throw SmartcardException(kNotSupported, "StarCOS20zrProfile::ImportSecretKey");
}

Blob StarCOS20zrProfile::Encrypt(uint16_t /*keyReference*/, const Blob& /*data*/) {
    throw SmartcardException(kNotSupported, "StarCOS20zrProfile::Encrypt");
}

Blob StarCOS20zrProfile::Decrypt(uint16_t /*keyReference*/, const Blob& /*data*/) {
    throw SmartcardException(kNotSupported, "StarCOS20zrProfile::Decrypt");
}

ProfileDirectoryEntry StarCOS20zrProfile::MakeDirectoryEntry(Type type, bool isPrivate, size_t infoSize,
                                                             size_t valueSize) const {
    if (type == Type::Free || type > Type::SecretKey) return {.type = type};
    // The token information takes its number from the base class's search, which doesn't look at
    // file sizes.
    if (type == Type::TokenInfo) return {type, isPrivate, GetFreeKeyDF(kNoRecord), kNoRecord};
    // Although const, the method sends commands: FindRecordFile asks for file sizes in the
    // application selected here, and the transaction keeps that selection in place.
    const TransactionGuard transaction(os_.GetCardAccess());
    os_.SelectApp(Aid());
    // With the default size of 0, an existing unlisted file of any length will do.
    const uint16_t info = FindRecordFile(infoSize, kFirstInfoFile, {});
    uint16_t value = kNoRecord;
    if (type == Type::PrivateKey) {
        value = FindFreeKeyNumber();
    } else if (type != Type::Container && valueSize > 0) {
        // The info file is not in the directory yet, so it has to be excluded by hand. An object
        // without value bytes keeps kNoRecord.
        value = FindRecordFile(valueSize, isPrivate ? kFirstPrivateFile : kFirstPublicFile, {info});
    }
    return {type, isPrivate, info, value};
}

// Walks upward and takes the first number that is absent or large enough. For 300 bytes from 0001:
// 0001 is the directory, 0002 is listed, 0003 holds 200 bytes and is passed over, 0004 does not
// exist and is returned.
uint16_t StarCOS20zrProfile::FindRecordFile(size_t size, uint16_t first, std::set<uint16_t> excluded) const {
    excluded.insert(kDirectoryRecord);
    for (size_t index = 0; index < kEntryCount; ++index) {
        const ProfileDirectoryEntry entry = GetDirectoryEntry(index);
        // Key numbers among the value records land in the set too, which merely keeps the files of
        // the same number unused.
        if (entry.type != Type::Free) excluded.insert({entry.infoRecord, entry.valueRecord});
    }
    for (uint16_t number = first; number != kNoFreeFile; ++number) {
        if (excluded.contains(number)) continue;
        int32_t existing = 0;
        try {
            existing = os_.GetFileSize(FileId(number));
        } catch (const SmartcardException& error) {
            // A file that the card refuses to select is free to be made; one that it failed to select may be there.
            if (!IsDeviceFailure(error) && std::string_view(error.what()).starts_with("error select file"))
                return number;
            throw;
        }
        // The sign is tested first, because a negative size would turn into a huge one in the
        // cast.
        if (existing >= 0 && static_cast<size_t>(existing) >= size) return number;
    }
    throw SmartcardException("No free key slot available.", "zrProfile::GetFreeKeyDF");
}

uint8_t StarCOS20zrProfile::FindFreeKeyNumber() const {
    std::set<uint16_t> used;
    // Value records that are files or kNoRecord may be in the set as well; they match no key
    // number and do no harm.
    for (const Type type : {Type::PrivateKey, Type::PublicKey}) {
        for (const size_t index : FindEntries(type)) used.insert(GetDirectoryEntry(index).valueRecord);
    }
    for (uint8_t number = kFirstKeyNumber; number < kFirstKeyNumber + kKeyCount; ++number) {
        if (!used.contains(number)) return number;
    }
    throw SmartcardException("Maximal key number reached", "StarCOS20zrProfile::GenerateRSAKeyPair");
}

void StarCOS20zrProfile::UpdateRecord(uint16_t number, const Blob& content, bool isPrivate) {
    const Guard guard(*this);
    // Content that fits is overwritten in place; the rest of this method is for content that is
    // longer.
    if (content.size() <= ReadRecord(number).size()) return zrProfile::UpdateRecord(number, content, isPrivate);
    for (size_t index = 0; index < kEntryCount; ++index) {
        ProfileDirectoryEntry entry = GetDirectoryEntry(index);
        if (entry.type == Type::Free) continue;
        const bool isInfo = entry.infoRecord == number;
        // A number can be the info file of one entry and the key number of another. A match on a
        // key number is skipped, or the key's entry would be redirected to a file.
        if (!isInfo && (entry.valueRecord != number || IsKeyNumber(number))) continue;
        SelectRecordFile();
        // The old file needs no exclusion: its entry still names it, so the search passes over it.
        const uint16_t moved =
            isInfo ? FindRecordFile(content.size(), kFirstInfoFile, {})
                   : FindRecordFile(content.size(), isPrivate ? kFirstPrivateFile : kFirstPublicFile, {});
        // The entry names the new EF only once that holds the content; an EF that no entry names is free.
        CreateRecord(moved, content, 0, isInfo ? false : isPrivate);
        (isInfo ? entry.infoRecord : entry.valueRecord) = moved;
        SetDirectoryEntry(index, entry);
        // Emptied last, since the old file is the record's listed copy until the entry has been
        // rewritten.
        DeleteRecord(number);
        return;
    }
    // Reached when no entry names the record as a file. The content is too long for it, so the
    // base class refuses with "not enough memory.".
    zrProfile::UpdateRecord(number, content, isPrivate);
}

void StarCOS20zrProfile::DeleteRecord(uint16_t number) {
    if (number == kNoRecord) return;
    const Guard guard(*this);
    // Dropped even if the card then refuses, so a later read shows what the file really holds. No
    // file is selected here; the application must already be current.
    CacheRecord(number, {});
    try {
        os_.DeleteEF(FileId(number));
    } catch (const SmartcardException& error) {
        // A file that is not there holds nothing to empty.
        if (error.code() != sw::FileNotFound) throw;
    }
}

void StarCOS20zrProfile::DeleteFiles(const ProfileDirectoryEntry& entry) {
    if (entry.type == Type::PublicKey && IsKeyNumber(entry.valueRecord)) {
        // The value record is a key number, and used as a file id it could hit another object's
        // info record.
        DeleteRecord(entry.infoRecord);
        return;
    }
    zrProfile::DeleteFiles(entry);
}

std::unique_ptr<IKey> StarCOS20zrKey::Clone() const {
    return tulnew<StarCOS20zrKey>(*this);
}

void StarCOS20zrKey::ManageSecurityEnvironment(int32_t usage) {
    // Selected first, as the key environment is set for a key of this application.
    static_cast<StarCOS20zrProfile&>(GetProfile()).SelectRecordFile();
    starcos::SetKeyEnvironment(token_.GetCardAccess(), usage == key_usage::Sign, static_cast<uint8_t>(keyNumber_),
                               "StarCOS20zrKey::ManageSecurityEnvironment");
}

}  // namespace tul
