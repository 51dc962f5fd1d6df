// zrProfile: key pairs, secret keys and the key list.

#include <vector>

#include "lib/cards/device_failure.h"
#include "lib/math/integer.h"
#include "lib/tokens/zr/zr_profile.h"
#include "lib/tokens/zr/zr_profile_block_cipher.h"
#include "lib/tokens/zr/zr_profile_key.h"

namespace tul {
namespace {

using Type = ProfileObjectType;

// A directory index identifies a key only together with its application: index 4 may exist in two
// of them. A key that is not a zrProfileKey counts as belonging to application 0, which matches
// LoadKeys, where block cipher keys are added for that application alone.
bool HasIndex(const IKey& key, uint8_t application, size_t index) {
    const auto* profileKey = dynamic_cast<const zrProfileKey*>(&key);
    if ((profileKey ? profileKey->GetApplication() : 0) != application) return false;
    try {
        return key.GetParam(KeyParam::DirectoryIndex) == static_cast<int32_t>(index);
    } catch (const Exception&) {
        return false;  // A key that is not in the directory.
    }
}

/// For cleaning up after a failure, which is the one that the caller has to hear of.
void Quietly(const std::function<void()>& cleanUp) {
    // The callers use this inside a catch block and then rethrow. Because a failure of the
    // clean-up is caught here, their `throw;` still passes on the first exception.
    try {
        cleanUp();
    } catch (const Exception&) {
        // What is left is what a failure of the write leaves (docs/pulled-cards.md).
    }
}

}  // namespace

void zrProfile::LoadKeys() {
    const Guard guard(*this);
    // Visits the whole directory and does not stop at an unused entry, since deletions can leave
    // gaps before later keys.
    for (size_t index = 0; index < kEntryCount; ++index) {
        const ProfileDirectoryEntry entry = GetDirectoryEntry(index);
        try {
            if (entry.type == Type::PrivateKey) {
                AddProfileKey(GetKeyUsage(ReadPrivateKeyInfo(index).attributes), entry.valueRecord, index);
            } else if (entry.type == Type::SecretKey && CurrentApplication() == 0) {
                AddBlockCipherKey(MakeBlockCipher(entry.valueRecord, index));
            }
        } catch (const Exception& error) {
            // One damaged entry must not lock the user out of the other keys; a card that fails tells nothing of it.
            if (IsDeviceFailure(error)) throw;
        }
    }
}

// The default for a profile without private key objects: AddProfileKey takes null as nothing to
// add, so such entries are skipped without an error.
std::unique_ptr<IKey> zrProfile::MakeProfileKey(uint32_t /*keyType*/, int32_t /*usage*/, uint16_t /*keyReference*/,
                                                size_t /*index*/) {
    return nullptr;
}

// The key type comes from the info record, not from the directory entry, which says only that this
// is a private key. A record that cannot be read therefore throws, and LoadKeys decides whether to
// go on.
void zrProfile::AddProfileKey(int32_t usage, uint16_t keyReference, size_t index) {
    const Lock lock(lock_);
    if (auto key = MakeProfileKey(ReadPrivateKeyInfo(index).keyType, usage, keyReference, index)) {
        AddTokenKey(std::move(key));
    }
}

// A record that sets neither attribute counts as usable for both, so the key is not left without a
// purpose. With CKA_DECRYPT alone the result is Decrypt, without Sign.
int32_t zrProfile::GetKeyUsage(const AttributeList& attributes) const {
    const int32_t usage = (attributes.GetBoolAttribute(CKA_SIGN) ? key_usage::Sign : 0) |
                          (attributes.GetBoolAttribute(CKA_DECRYPT) ? key_usage::Decrypt : 0);
    return usage != 0 ? usage : key_usage::Sign | key_usage::Decrypt;
}

// Takes the key out of the list in memory and leaves the card alone. An index without a listed key
// is no error, as LoadKeys may have skipped a damaged entry.
void zrProfile::RemoveKey(size_t index) {
    const Lock lock(lock_);
    const auto key = std::find_if(keys_.begin(), keys_.end(),
                                  [&](const auto& key) { return HasIndex(*key, CurrentApplication(), index); });
    if (key != keys_.end()) keys_.erase(key);
}

size_t zrProfile::GenerateRSAKeyPair(const PrivateKeyInfoRecord& /*privateInfo*/,
                                     const PublicKeyInfoRecord& /*publicInfo*/, size_t /*bits*/) {
    return 0;
}

size_t zrProfile::GenerateECKeyPair(const PrivateKeyInfoRecord& /*privateInfo*/,
                                    const PublicKeyInfoRecord& /*publicInfo*/, size_t /*bits*/) {
    return 0;
}

size_t zrProfile::ImportRSAKeyPair(const PrivateKeyInfoRecord& /*privateInfo*/,
                                   const PublicKeyInfoRecord& /*publicInfo*/, const Blob& /*modulus*/,
                                   const Blob& /*d*/, const Blob& /*e*/) {
    throw SmartcardException("ImportRSAKeyPair not supported", "");
}

// For profiles that import by modulus: the primes are multiplied and not passed on. The length
// follows from the bits, so a product of 1023 bits gives (1023 + 7) / 8 = 128 bytes, and padding
// in the primes does not lengthen it.
size_t zrProfile::ImportRSAKeyPairCRT(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                                      const Blob& p, const Blob& q, const Blob& d, const Blob& e) {
    const Integer modulus = Integer::FromOctetString(p) * Integer::FromOctetString(q);
    return ImportRSAKeyPair(privateInfo, publicInfo, modulus.GetOctetString((modulus.BitLength() + 7) / 8), d, e);
}

// Stores a pair in one of three orders and returns the private key's index in each. By default the
// key is installed first, then the private entry is written, then the public one. InstallsKeysLast
// is asked before ListsPublicKeyFirst, because the variant that it selects handles both listing
// orders itself.
size_t zrProfile::StoreKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                               const KeyInstaller& install, std::optional<uint16_t> keyReference) {
    const Guard guard(*this);
    // Both entries are secured before the key is made; otherwise a full directory would show only
    // after the card had already been changed.
    RequireFreeEntries(2);
    if (InstallsKeysLast()) return StoreKeyPairBeforeKey(privateInfo, publicInfo, install, keyReference);
    if (ListsPublicKeyFirst()) return StoreKeyPairPublicFirst(privateInfo, publicInfo, install, keyReference);
    const size_t index = StoreKey(Type::PrivateKey, privateInfo.Export(), install, keyReference);
    try {
        WritePublicKeyEntry(publicInfo, GetDirectoryEntry(index).valueRecord);
    } catch (const Exception&) {
        // The private key is already complete on the card here, so it is deleted as an object
        // through its entry.
        Quietly([&] { DeleteObj(index); });
        throw;
    }
    return index;
}

// Writes both entries and their records before the key exists, then installs the key in the file
// that they name. A failed installation must therefore take both entries back.
size_t zrProfile::StoreKeyPairBeforeKey(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                                        const KeyInstaller& install, std::optional<uint16_t> keyReference) {
    SelectRecordFile();
    const Blob info = privateInfo.Export();
    const bool publicFirst = ListsPublicKeyFirst();
    const Blob firstRecord = publicFirst ? publicInfo.Export() : info;
    // The key file is chosen beside the info record of the entry that comes first.
    ProfileDirectoryEntry first =
        MakeDirectoryEntry(publicFirst ? Type::PublicKey : Type::PrivateKey, !publicFirst, firstRecord.size());
    // `value_or` evaluates its argument in any case, so NewKeyReference runs even when the caller
    // has passed a reference; only its result is then dropped.
    const uint16_t keyFile = keyReference.value_or(NewKeyReference(first));
    first.valueRecord = publicFirst ? PublicKeyRecordOf(keyFile) : keyFile;
    // The first write stands outside the try block because WriteKeyEntry cleans up after itself.
    // From here on the list holds each finished entry, and a failure deletes them newest first.
    std::vector<size_t> written{WriteKeyEntry(first, firstRecord)};
    try {
        if (publicFirst) {
            // Made only after the public entry is written, so that the choice of an info record
            // takes that entry into account. The key file chosen above then replaces the proposed
            // value record.
            ProfileDirectoryEntry privateKey = MakeDirectoryEntry(Type::PrivateKey, true, info.size());
            privateKey.valueRecord = keyFile;
            written.push_back(WriteKeyEntry(privateKey, info));
        } else {
            written.push_back(WritePublicKeyEntry(publicInfo, keyFile));
        }
        install(keyFile);
    } catch (const Exception&) {
        Quietly([&] {
            for (auto entry = written.rbegin(); entry != written.rend(); ++entry) DeleteObj(*entry);
        });
        throw;
    }
    return publicFirst ? written.back() : written.front();
}

size_t zrProfile::StoreKeyPairPublicFirst(const PrivateKeyInfoRecord& privateInfo,
                                          const PublicKeyInfoRecord& publicInfo, const KeyInstaller& install,
                                          std::optional<uint16_t> keyReference) {
    SelectRecordFile();
    const Blob info = privateInfo.Export();
    // The key file is the one that the private key's entry would name now; its entry takes the next info record.
    const uint16_t keyFile =
        keyReference.value_or(NewKeyReference(MakeDirectoryEntry(Type::PrivateKey, true, info.size())));
    // Outside any try block: if the installation throws, this method has written no entry that it
    // would have to take back.
    install(keyFile);
    size_t publicKey = 0;
    try {
        publicKey = WritePublicKeyEntry(publicInfo, keyFile);
    } catch (const Exception&) {
        // No directory entry names the key yet, so DeleteObj has nothing to work from and the key
        // file is deleted by its reference. The record file is selected anew, as the failed write
        // may have left another file selected.
        Quietly([&] {
            SelectRecordFile();
            DeletePrivateKeyObj(keyFile);
        });
        throw;
    }
    ProfileDirectoryEntry privateKey = MakeDirectoryEntry(Type::PrivateKey, true, info.size());
    privateKey.valueRecord = keyFile;
    try {
        return WriteKeyEntry(privateKey, info);
    } catch (const Exception&) {
        // WriteKeyEntry has by now handed the private key's entry to DeleteFiles, so the public
        // entry is what remains to be removed.
        Quietly([&] { DeleteObj(publicKey); });
        throw;
    }
}

// The entry's value record is computed from the private key's reference, and no value is written
// here. GetPublicKeyRecNr later recognises the two halves of a pair by this same relation.
size_t zrProfile::WritePublicKeyEntry(const PublicKeyInfoRecord& info, uint16_t keyReference) {
    const Blob record = info.Export();
    ProfileDirectoryEntry publicKey = MakeDirectoryEntry(Type::PublicKey, false, record.size());
    publicKey.valueRecord = PublicKeyRecordOf(keyReference);
    return WriteKeyEntry(publicKey, record);
}

size_t zrProfile::StoreSecretKey(const BlockCipherKeyInfoRecord& info, const KeyInstaller& install) {
    const Guard guard(*this);
    RequireFreeEntries(1);
    return StoreKey(Type::SecretKey, info.Export(), install);
}

// Installs the key before an entry names it, so a failed installation leaves no entry pointing to
// a missing key. A private key's value record is the given or a new key reference; a secret key
// keeps the one from MakeDirectoryEntry.
size_t zrProfile::StoreKey(Type type, const Blob& info, const KeyInstaller& install,
                           std::optional<uint16_t> keyReference) {
    SelectRecordFile();
    ProfileDirectoryEntry entry = MakeDirectoryEntry(type, true, info.size());
    if (type == Type::PrivateKey) entry.valueRecord = keyReference.value_or(NewKeyReference(entry));
    install(entry.valueRecord);
    return WriteKeyEntry(entry, info);
}

// Shared by all the ways of storing a key. On failure it removes the files of the entry that it
// was given, so its callers undo only what they wrote in addition.
size_t zrProfile::WriteKeyEntry(const ProfileDirectoryEntry& entry, const Blob& info) {
    const size_t index = GetFreeRecNr();
    try {
        // The entry comes last: one without its record would fail every search for a key. And the record is cached,
        // so that nothing can keep a key that is on the card out of the key list.
        CreateRecord(entry.infoRecord, info, 0, false);
        ReadRecord(entry.infoRecord);
        SetDirectoryEntry(index, entry);
    } catch (const Exception&) {
        Quietly([&] {
            SelectRecordFile();
            DeleteFiles(entry);
        });
        throw;
    }
    return index;
}

// Accepts either half's number: the private key file itself or the public key record derived from
// it. Gives an empty result when no private key matches.
std::optional<size_t> zrProfile::FindPrivateKeyIn(uint16_t keyReference) const {
    for (const size_t index : FindEntries(Type::PrivateKey)) {
        const uint16_t keyFile = GetDirectoryEntry(index).valueRecord;
        if (keyFile == keyReference || PublicKeyRecordOf(keyFile) == keyReference) return index;
    }
    return {};
}

// For a public key that brings its own value, unlike WritePublicKeyEntry. The size is checked
// before the lock is taken and a record is chosen.
size_t zrProfile::WritePublicKey(const PublicKeyInfoRecord& info, const Blob& value) {
    CheckedRecordSize(value.size());
    const Lock lock(lock_);
    const Blob record = info.Export();
    return WriteInfoData(MakeDirectoryEntry(Type::PublicKey, false, record.size(), value.size()), record, value);
}

// Several public keys can share the private key's id. The one whose value record belongs to this
// key file wins; failing that, the first with the id. If entries 5 and 7 have the id and only 7
// names the right record, the result is 7; if neither does, it is 5. An index that is no private
// key ends in the same exception as a missing partner.
size_t zrProfile::GetPublicKeyRecNr(size_t index) {
    const Lock lock(lock_);
    std::optional<size_t> found;
    if (const ProfileDirectoryEntry privateKey = GetDirectoryEntry(index); privateKey.type == Type::PrivateKey) {
        const Blob id = ReadPrivateKeyInfo(index).id;
        for (const size_t candidate : FindEntries(Type::PublicKey)) {
            if (ReadPublicKeyInfo(candidate).id != id) continue;
            if (GetDirectoryEntry(candidate).valueRecord == PublicKeyRecordOf(privateKey.valueRecord)) return candidate;
            if (!found) found = candidate;
        }
    }
    if (!found) throw SmartcardException("wrong record number.", "zrProfile::GetPublicKeyRecNr");
    return *found;
}

// The public key is looked up first, because the search needs the private key's entry and id,
// which are gone after the first deletion. A private key without a partner makes the lookup throw
// before anything is deleted.
void zrProfile::DeleteKeyPair(size_t index) {
    const Guard guard(*this);
    const size_t publicKey = GetPublicKeyRecNr(index);
    DeleteObj(index);
    DeleteObj(publicKey);
}

std::unique_ptr<zrProfileBlockCipher> zrProfile::NewBlockCipher() {
    return tulnew<zrProfileBlockCipher>(*this);
}

std::unique_ptr<zrProfileBlockCipher> zrProfile::MakeBlockCipher(uint16_t keyReference, size_t index) {
    return tulnew<zrProfileBlockCipher>(*this, keyReference, index);
}

// Ownership of the cipher passes to the new key object, and that object passes to the token's key
// list.
void zrProfile::AddBlockCipherKey(std::unique_ptr<zrProfileBlockCipher> cipher) {
    AddTokenKey(tulnew<zrProfileBlockCipherKey>(*this, std::move(cipher)));
}

}  // namespace tul
