/*
 * Places the objects of the zr profile in numbered files on a plusID device and passes PINs and
 * key operations on to PlusID60OS. The directory that the base class keeps is the one source for
 * which numbers are taken: a new object gets the lowest offset that no entry names, and its info
 * and data numbers both follow from that offset. Code that touches files or keys needs the object
 * DF selected first, which SelectRecordFile does. Keys hold no key material here; they refer back
 * to the profile and name their file to the device before use.
 */
#include "lib/tokens/zr/plusid/plusid60_profile.h"

#include <bitset>
#include <typeinfo>

#include "lib/cards/encoding/rsa_key_parts.h"
#include "lib/core/exceptions.h"

namespace tul {
namespace {

using Type = ProfileObjectType;

constexpr int kSelectAttempts = 10;
constexpr uint16_t kInfoRecords = 0x0C00;
constexpr uint16_t kTokenInfoNumber = 0xC002;
constexpr uint16_t kPublicKeyDistance = PlusID60OS::kPublicKeyDistance;

/// The first data record of a kind; 0 for kinds whose objects have none.
uint16_t DataBase(Type type) {
    switch (type) {
        case Type::PrivateKey:
            return PlusID60OS::kFirstPrivateKeyFile;
        case Type::PublicKey:
            return PlusID60OS::kFirstPublicKeyFile;
        case Type::Certificate:
            return PlusID60OS::kFirstCertificateFile;
        case Type::Data:
            return PlusID60OS::kFirstDataFile;
        case Type::Container:
            return PlusID60OS::kFirstContainerFile;
        case Type::SecretKey:
            return PlusID60OS::kFirstSecretKeyFile;
        default:
            return 0;
    }
}

// Keeps the low byte, which carries both the kind's range and k, and puts it under 0C: C065 gives
// 0C65, C045 gives 0C45 and 0083 gives 0C83. The kinds listed in the header differ in that byte,
// so their info records cannot collide.
uint16_t InfoOf(uint16_t data) {
    return static_cast<uint16_t>(kInfoRecords | (data & 0xFF));
}

}  // namespace

bool DetectPlusID60Profile(ISCardOS& os) {
    // An exact type match: a class derived from PlusID60OS is turned down here, although the cast
    // in CreatePlusID60Profile would accept it.
    if (typeid(os) != typeid(PlusID60OS)) return false;
    try {
        return os.GetTokenProfileType() == TokenProfileType::Corporate;
    } catch (const std::exception&) {
        // A probe of the recognition: the slot's DeviceFailureLog tells a card that failed it.
        return false;
    }
}

std::unique_ptr<SCardToken> CreatePlusID60Profile(ISCardOS& os) {
    auto* plusID = dynamic_cast<PlusID60OS*>(&os);
    if (!plusID) throw NullPointerException("plusID token does not reference plusID OS", "PlusID60Profile");
    return tulnew<PlusID60Profile>(*plusID);
}

// Keeps a reference to the OS object, which therefore has to outlive the profile. The order
// matters: the directory is read from the selected DF, and the keys are built from its entries.
PlusID60Profile::PlusID60Profile(PlusID60OS& os) : zrProfile(os), os_(os) {
    const Guard guard(*this);
    SelectRecordFile();
    ReadDirectory();
    LoadKeys();
}

// Starts at the MF, so the result does not depend on what was selected before.
void PlusID60Profile::SelectRecordFile() {
    os_.SelectMF();
    os_.SelectDF(PlusID60OS::kZrProfileDF, kSelectAttempts);
    os_.SelectDF(PlusID60OS::kObjectDF, kSelectAttempts);
}

std::unique_ptr<IKey> PlusID60Profile::NewKey(KeyKind kind) {
    const Lock lock(lock_);
    return tulnew<PlusID60Key>(*this, static_cast<int32_t>(kind));
}

std::unique_ptr<IKey> PlusID60Profile::MakeProfileKey(uint32_t keyType, int32_t usage, uint16_t keyReference,
                                                      size_t index) {
    // A null result means that the entry yields no key object of this class.
    if (keyType != CKK_RSA) return nullptr;
    return tulnew<PlusID60Key>(*this, usage, keyReference, static_cast<int32_t>(index));
}

void PlusID60Profile::ResetSecurityState() {
    const Guard guard(*this);
    os_.LogoutEveryone();
}

void PlusID60Profile::VerifyUserPin(const Blob& pin) {
    const Guard guard(*this);
    os_.LoginUser(pin);
}

void PlusID60Profile::ChangeUserPin(const Blob& oldPin, const Blob& newPin) {
    const Guard guard(*this);
    os_.ChangeUserPinAfterMatch(oldPin, newPin, "PlusID60Profile::ChangeUserPin");
}

void PlusID60Profile::UnlockUserPin(const Blob& soPin, const Blob& newPin) {
    const Guard guard(*this);
    os_.UnlockUserPIN(soPin, newPin);
}

void PlusID60Profile::ChangeSOPin(const Blob& oldPin, const Blob& newPin) {
    const Guard guard(*this);
    os_.ChangeAdminPin(oldPin, newPin);
}

// Tests both record numbers of an entry against the base, so the base alone decides which kind is
// counted. With base 0080, an entry of 0C83 and 0083 sets bit 3 for 0083, while 0C83 lies far
// beyond the 32 offsets and is ignored. Entries marked as failed writes count too, since their
// files may still exist.
std::bitset<PlusID60Profile::kOffsets> PlusID60Profile::UsedOffsets(uint16_t base) const {
    std::bitset<kOffsets> used;
    const auto mark = [&](uint16_t number) {
        if (number >= base && number - base < kOffsets) used.set(number - base);
    };
    for (size_t index = 0; index < kEntryCount; ++index) {
        const ProfileDirectoryEntry entry = GetDirectoryEntry(index);
        if (entry.type == Type::Free) continue;
        mark(entry.infoRecord);
        mark(entry.valueRecord);
    }
    return used;
}

uint16_t PlusID60Profile::FindFreeOffset(uint16_t base) const {
    return LowestFree(UsedOffsets(base));
}

// Throws once all 32 offsets are taken. The error names FindFreeOffset even when
// MakeDirectoryEntry asked.
uint16_t PlusID60Profile::LowestFree(const std::bitset<kOffsets>& used) {
    for (uint16_t offset = 0; offset < kOffsets; ++offset) {
        if (!used.test(offset)) return offset;
    }
    throw SmartcardException("no free file found", "PlusID60Profile::FindFreeOffset");
}

// Reserves nothing: the offset stays free until the entry is stored in the directory, so a caller
// must hold the lock from here until then. The sizes do not matter, because each record gets its
// own file.
ProfileDirectoryEntry PlusID60Profile::MakeDirectoryEntry(Type type, bool isPrivate, size_t /*infoSize*/,
                                                          size_t /*valueSize*/) const {
    if (type == Type::TokenInfo) return {type, 0, kTokenInfoNumber, kNoRecord};
    const uint16_t data = DataBase(type);
    if (data == 0) return {.type = type};
    // A pair's public entry names the private key's file: its own range shows in its info records alone.
    const uint16_t offset = LowestFree(UsedOffsets(data) | UsedOffsets(InfoOf(data)));
    const auto dataRecord = static_cast<uint16_t>(data + offset);
    return {type, static_cast<uint8_t>(isPrivate ? 1 : 0), InfoOf(dataRecord),
            type == Type::Container ? kNoRecord : dataRecord};
}

size_t PlusID60Profile::StorePair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                                  const std::function<void(uint8_t)>& install) {
    const Guard guard(*this);
    SelectRecordFile();
    // Called for its exception alone; the number itself comes from the entry that StoreKeyPair
    // makes.
    FindFreeOffset(PlusID60OS::kFirstPrivateKeyFile);  // Before any command.
    return StoreKeyPair(privateInfo, publicInfo, [&](uint16_t keyFile) {
        SelectRecordFile();
        // The device counts its keys from 0, so file C063 becomes key 3.
        install(static_cast<uint8_t>(keyFile - PlusID60OS::kFirstPrivateKeyFile));
    });
}

size_t PlusID60Profile::GenerateRSAKeyPair(const PrivateKeyInfoRecord& privateInfo,
                                           const PublicKeyInfoRecord& publicInfo, size_t bits) {
    return StorePair(privateInfo, publicInfo, [&](uint8_t number) { os_.GenerateRSAKeyPair(number, bits); });
}

size_t PlusID60Profile::ImportRSAKeyPair(const PrivateKeyInfoRecord& /*privateInfo*/,
                                         const PublicKeyInfoRecord& /*publicInfo*/, const Blob& /*modulus*/,
                                         const Blob& /*d*/, const Blob& /*e*/) {
    os_.ImportRSAKeyPairNoCRT();
}

size_t PlusID60Profile::ImportRSAKeyPairCRT(const PrivateKeyInfoRecord& privateInfo,
                                            const PublicKeyInfoRecord& publicInfo, const Blob& p, const Blob& q,
                                            const Blob& d, const Blob& e) {
    // Computed before StorePair, so that a failure here leaves the device and the directory
    // untouched.
    const RSAKeyParts parts = ComputeRSACRTParams(p, q, d, e);
    return StorePair(privateInfo, publicInfo, [&](uint8_t number) { os_.ImportRSAKeyPair(number, parts); });
}

Blob PlusID60Profile::ReadPublicKeyObj(uint16_t keyReference) {
    const Guard guard(*this);
    SelectRecordFile();
    return os_.ReadPublicKeyObj(keyReference);
}

size_t PlusID60Profile::ImportSecretKey(const BlockCipherKeyInfoRecord& /*info*/, const Blob& /*value*/) {
    throw LogicalException("not implemented", "PlusID60Profile::ImportSecretKey");
}

Blob PlusID60Profile::Encrypt(uint16_t /*keyReference*/, const Blob& /*data*/) {
    throw LogicalException("not implemented", "PlusID60Profile::Encrypt");
}

Blob PlusID60Profile::Decrypt(uint16_t /*keyReference*/, const Blob& /*data*/) {
    throw LogicalException("not implemented", "PlusID60Profile::Decrypt");
}

// Selects no DF itself: DeleteObj does so before it deletes any files.
void PlusID60Profile::DeleteRecord(uint16_t number) {
    if (number == kNoRecord) return;
    const Guard guard(*this);
    // Dropped before the file is deleted, so a failed deletion leaves no stale content in the
    // cache.
    CacheRecord(number, {});
    try {
        os_.DeleteEF(number);
    } catch (const SmartcardException& error) {
        // Lets a deletion be repeated after an interruption, as when DeleteObj runs again on an
        // entry that was marked but not yet freed.
        if (error.code() != sw::FileNotFound) throw;
    }
}

void PlusID60Profile::DeletePublicKeyObj(uint16_t keyReference) {
    // The reference is the private key's file, which the public entry names as well. For C065 the
    // public key's own file is C045.
    DeleteRecord(static_cast<uint16_t>(keyReference - kPublicKeyDistance));
}

// The key

std::unique_ptr<IKey> PlusID60Key::Clone() const {
    return tulnew<PlusID60Key>(*this);
}

PlusID60Profile& PlusID60Key::GetPlusIDProfile() const {
    auto* profile = dynamic_cast<PlusID60Profile*>(&GetProfile());
    if (!profile) {
        throw NullPointerException("plusID token does not reference plusID OS", "PlusID60Profile::SelectDataPath()");
    }
    return *profile;
}

void PlusID60Key::ManageSecurityEnvironment(int32_t /*usage*/) {
    PlusID60Profile& profile = GetPlusIDProfile();
    // The DF comes first, because the key reference set next names a file in it.
    profile.SelectRecordFile();
    profile.GetPlusID().SetKeyReference(static_cast<uint16_t>(keyNumber_));
    profile.GetPlusID().SetRSAKeyStrength(static_cast<size_t>(GetKeySize()));
}

void PlusID60Key::VerifyPIN(const Blob& pin) {
    PlusID60OS& os = GetPlusIDProfile().GetPlusID();
    // Has to precede the login, which takes no PIN of its own.
    os.SetUserPinMode(PlusID60OS::kTwoFactor, pin);
    os.LoginUserBiometric();
}

}  // namespace tul
