// Keys: their directory entries, and the token's list of the objects through which they are used.

#include "lib/cards/encoding/card_values.h"
#include "lib/core/conversions.h"
#include "lib/core/hash.h"
#include "lib/pkcs15/model/fields.h"
#include "lib/pkcs15/pkcs15_block_cipher_key.h"
#include "lib/pkcs15/pkcs15_token.h"
#include "lib/pkcs15/pkcs15_token_key.h"

namespace tul {

using namespace pkcs15;

namespace {

constexpr auto kUnknownKey = "Key iD not found";

// A key whose reference yields no number compares unequal to every byte, so it is never found
// here.
template <class Object>
std::shared_ptr<Object> FindByReference(const PKCS15Directory<Object>& directory, uint8_t reference) {
    return directory.Find([&](const Object& key) { return ReferenceByte(key.keyReference) == reference; });
}

// Counts the objects with the same iD that stand before the entry, which tells apart keys that
// share an iD. With the iDs 45, 46, 45 the third object has rank 1. The entry is recognised by its
// address, so a copy of a listed object has no rank.
template <class Object>
std::optional<size_t> RankIn(const PKCS15Directory<Object>& directory, const PKCS15KeyObject& entry) {
    size_t rank = 0;
    for (const auto& object : directory.GetObjects()) {
        if (object.get() == &entry) return rank;
        if (object->iD == entry.iD) ++rank;
    }
    return std::nullopt;
}

}  // namespace

// Keys are added in the order of their directory entries. FindKeyOfEntry depends on this, as it
// takes the rank of an entry among equal iDs for the rank of its key.
void PKCS15Token::CreateTokenKeys() {
    for (const auto& object : prKDF_.GetObjects()) {
        if (auto key = MakeTokenKey(*object)) AddTokenKey(std::move(key));
    }
    if (!HasSKDF()) return;
    for (const auto& object : sKDF_.GetObjects()) {
        // A secret key whose object can't be taken is left out; the card is not asked here.
        Tolerate([&] {
            // The iD must be set before the key is made: key and entry are later matched by it.
            if (object->iD.empty()) object->iD = Blob(createUUID());
            if (auto key = MakeSecretKey(*object)) AddTokenKey(std::move(key));
        });
    }
}

std::unique_ptr<IKey> PKCS15Token::MakeSecretKey(const PKCS15SecretKeyObject& object) {
    // Without a reference the entry stays in the directory, but no usable key is listed for it.
    if (object.keyReference.empty()) return nullptr;
    return std::make_unique<PKCS15BlockCipherKey>(*this, KeyInfoOf(object));
}

PKCS15KeyInfo PKCS15Token::GetKeyInfo(const PKCS15PrivateKeyObject& object) const {
    PKCS15KeyInfo info = KeyInfoOf(object);
    // Certificate and key belong together by their common iD. The path is what later lets the key
    // read its certificate from the card.
    if (const auto certificate = cDF_.FindByID(object.iD)) info.certificatePath = certificate->valuePath();
    return info;
}

// Finds the key by iD, kind and rank. Private and secret keys share one list and may share an iD,
// so the dynamic type decides the kind. The result is still owned by the list.
IKey* PKCS15Token::FindInKeyList(KeyKind kind, const Blob& iD, size_t rank) {
    const Lock lock(lock_);
    for (const std::unique_ptr<IKey>& key : keys_) {
        const auto* named = dynamic_cast<const PKCS15KeyName*>(key.get());
        const bool isSecret = dynamic_cast<const PKCS15BlockCipherKey*>(key.get()) != nullptr;
        // The rank is counted down only when all the tests before it hold, so other keys don't use
        // it up. For rank 1 the first match lowers it to 0 and the second is returned.
        if (named && named->GetKeyID() == iD && isSecret == (kind == KeyKind::Secret) && rank-- == 0) return key.get();
    }
    return nullptr;
}

PKCS15TokenKey* PKCS15Token::FindTokenKey(const Blob& iD) {
    return dynamic_cast<PKCS15TokenKey*>(FindInKeyList(KeyKind::Private, iD));
}

PKCS15BlockCipherKey* PKCS15Token::FindSecretTokenKey(const Blob& iD) {
    return dynamic_cast<PKCS15BlockCipherKey*>(FindInKeyList(KeyKind::Secret, iD));
}

std::optional<size_t> PKCS15Token::RankOf(const PKCS15KeyObject& entry) const {
    if (const auto rank = RankIn(prKDF_, entry)) return rank;
    if (const auto rank = RankIn(puKDF_, entry)) return rank;
    return RankIn(sKDF_, entry);
}

// An entry of the public key directory leads to the private key of the same iD and rank, since
// only secret entries ask for a secret key. Null if the entry isn't one of the directories' own
// objects.
IKey* PKCS15Token::FindKeyOfEntry(const PKCS15KeyObject& entry) {
    // FindInKeyList takes lock_ again on the same thread, so the lock has to be one that allows
    // this.
    const Lock lock(lock_);
    const std::optional<size_t> rank = RankOf(entry);
    const bool isSecret = dynamic_cast<const PKCS15SecretKeyObject*>(&entry) != nullptr;
    return rank ? FindInKeyList(isSecret ? KeyKind::Secret : KeyKind::Private, entry.iD, *rank) : nullptr;
}

/// Changes an object and, with it, the iD of its key.
template <class Object>
void PKCS15Token::ChangeKey(DirectoryKind kind, Object& key, const Object& changed) {
    // The key must be found before the change, while entry and key still have the same iD. A
    // public entry is left without a key here, or changing it would rename the private key.
    auto* named = kind == DirectoryKind::PuKDF ? nullptr : dynamic_cast<PKCS15KeyName*>(FindKeyOfEntry(key));
    ChangeInDirectory(kind, key, changed);
    if (named) named->SetKeyID(changed.iD);
}

void PKCS15Token::RemoveTokenKey(const PKCS15KeyObject& entry) {
    RemoveTokenKey(FindKeyOfEntry(entry));
}

// The key is moved to removedKeys_ instead of being destroyed, so pointers that callers got from
// the list stay valid. A key that isn't listed changes nothing.
void PKCS15Token::RemoveTokenKey(const IKey* wanted) {
    const auto key =
        std::find_if(keys_.begin(), keys_.end(), [&](const auto& listed) { return listed.get() == wanted; });
    if (key == keys_.end()) return;
    removedKeys_.push_back(std::move(*key));
    keys_.erase(key);
}

void PKCS15Token::RemoveKeyEntry(DirectoryKind kind, const PKCS15KeyObject& entry) {
    // The search needs the entry's rank, which is gone once the entry has left the directory. If
    // the removal throws, the key stays listed along with its entry.
    const IKey* key = FindKeyOfEntry(entry);
    RemoveFromDirectory(kind, entry);
    RemoveTokenKey(key);
}

void PKCS15Token::ReplaceTokenKey(const IKey* old, const PKCS15PrivateKeyObject& entry) {
    for (std::unique_ptr<IKey>& key : keys_) {
        // The new key takes the old one's place in the list, which keeps the ranks of keys with
        // the same iD. The old key lives on in removedKeys_.
        if (key.get() == old) removedKeys_.push_back(std::exchange(key, MakeTokenKey(entry)));
    }
}

void PKCS15Token::RequireKeyDirectories() {
    GetPrKDFPath();
    RequireUnchanged(DirectoryKind::PrKDF);
    if (HasSKDF()) RequireUnchanged(DirectoryKind::SKDF);
}

// Returns the lowest reference from `start` up that none of the three key directories uses. If a
// private key has 1 and a public key 2, a search from 1 gives 3.
uint8_t PKCS15Token::FindFreeKeyRef(uint8_t start) {
    RequireKeyDirectories();
    // The counter is wider than a byte on purpose: a uint8_t would go from 255 back to 0 and the
    // loop would never end when every reference is taken.
    for (unsigned candidate = start; candidate <= UINT8_MAX; ++candidate) {
        const auto reference = static_cast<uint8_t>(candidate);
        // A public key's object still tells of a private key whose own object has been damaged or lost.
        if (FindByReference(puKDF_, reference)) continue;
        if (!FindByReference(prKDF_, reference) && !FindByReference(sKDF_, reference)) return reference;
    }
    Fail("no free key reference", "FindFreeKeyRef");
}

void PKCS15Token::EraseKey(const PKCS15KeyObject& key) {
    EraseValue(key.valuePath());
}

void PKCS15Token::StoreKeyPair(const PKCS15KeyPair& pair) {
    // Tells the handler whether the private key's entry was added. If the count was 2 and is now
    // 3, the last object is the new entry and must go; if it is still 2, the first addition failed
    // and there is no entry to remove.
    const size_t countBefore = prKDF_.GetObjectCount();
    try {
        AddToDirectory(DirectoryKind::PrKDF, pair.privateKey.Export());
        AddToDirectory(DirectoryKind::PuKDF, pair.publicKey.Export());
    } catch (...) {
        // The key goes only after its entry has: an entry without a key would be worse than half a pair.
        Tolerate([&] {
            if (prKDF_.GetObjectCount() > countBefore) {
                RemoveFromDirectory(DirectoryKind::PrKDF, *prKDF_.GetObjects().back());
            }
            EraseKey(pair.privateKey);
        });
        throw;
    }
    // Reached only with both entries stored. It stands outside the try block, so a failure here
    // doesn't undo the pair.
    if (auto key = MakeTokenKey(pair.privateKey)) AddTokenKey(std::move(key));
}

void PKCS15Token::StoreSecretKey(const PKCS15SecretKeyObject& object) {
    try {
        AddToDirectory(DirectoryKind::SKDF, object.Export());
    } catch (...) {
        Tolerate([&] { EraseKey(object); });  // A key without an entry could never be found again.
        throw;
    }
    if (auto key = MakeSecretKey(object)) AddTokenKey(std::move(key));
}

void PKCS15Token::GenerateKeyPairBySize(size_t bits) {
    const AttributeList name = NewKeyName();
    GenerateKeyPair(name, name, bits);
}

void PKCS15Token::GenerateECCKeyPair(size_t /*bits*/) {
    throw SmartcardException("Unsupported function", "GenerateECCKeyPair");
}

void PKCS15Token::DeletePrKey(const Blob& iD) {
    const Guard guard(*this);
    const auto key = prKDF_.FindByID(iD);
    if (!key) Fail(kUnknownKey, layout_.unknownPrivateKey);
    DeletePrKeyEntry(*key);
}

void PKCS15Token::DeletePrKeyEntry(const PKCS15PrivateKeyObject& entry) {
    const Guard guard(*this);
    // This shared pointer keeps the object alive after its removal from the directory; the later
    // erasure still reads the path from it.
    const auto key = prKDF_.FindEntry(&entry);
    if (!key) Fail(kUnknownKey, layout_.unknownPrivateKey);
    // Comes before anything is erased, so a refusal leaves both the key and its entry in place.
    RequireUnchanged(DirectoryKind::PrKDF);
    if (!layout_.erasesKeysAfterEntries) EraseKey(*key);
    RemoveKeyEntry(DirectoryKind::PrKDF, *key);
    // Its object has gone; a key that can't be erased now is reported, though it stays behind unlisted.
    if (layout_.erasesKeysAfterEntries) EraseKey(*key);
}

void PKCS15Token::DeletePuKey(const Blob& iD) {
    const Guard guard(*this);
    const auto key = puKDF_.FindByID(iD);
    if (!key) Fail(kUnknownKey, layout_.unknownPublicKey);
    DeletePuKeyEntry(*key);
}

void PKCS15Token::DeletePuKeyEntry(const PKCS15PrivateKeyObject& entry) {
    const Guard guard(*this);
    const auto key = puKDF_.FindEntry(&entry);
    if (!key) Fail(kUnknownKey, layout_.unknownPublicKey);
    if (layout_.publicKeyFiles) RequireValuePath(key->valuePath(), "DeletePuKey");
    RequireUnchanged(DirectoryKind::PuKDF);
    if (layout_.publicKeyFiles) EraseValue(key->valuePath());
    RemoveFromDirectory(DirectoryKind::PuKDF, *key);
}

void PKCS15Token::DeleteKeyPair(const Blob& iD) {
    const Guard guard(*this);
    // The argument may be part of the key's object, which the deletion frees: the copy is needed.
    const Blob name = iD;  // NOLINT(performance-unnecessary-copy-initialization)
    // The private key goes first: if the iD is unknown, this throws before the public key is
    // touched.
    DeletePrKey(name);
    // A pair may have no public key left; one that stays on the card is a failure to report.
    if (puKDF_.FindByID(name)) DeletePuKey(name);
}

void PKCS15Token::UpdateKeyInfo(const Blob& iD, const AttributeList& attributes, bool isPublic) {
    const Guard guard(*this);
    GetODFentryPath(isPublic ? DirectoryKind::PuKDF : DirectoryKind::PrKDF);
    const auto key = (isPublic ? puKDF_ : prKDF_).FindByID(iD);
    if (!key) Fail(kUnknownKey, "UpdateKeyInfo");
    UpdateKeyEntry(*key, attributes, isPublic);
}

void PKCS15Token::UpdateKeyEntry(const PKCS15PrivateKeyObject& entry, const AttributeList& attributes, bool isPublic) {
    const Guard guard(*this);
    const auto key = (isPublic ? puKDF_ : prKDF_).FindEntry(&entry);
    if (!key) Fail(kUnknownKey, "UpdateKeyInfo");

    // The changes are made on a copy, so the listed object stays as it was if the attributes are
    // refused.
    PKCS15PrivateKeyObject changed = *key;
    // Unless the layout keeps absent attributes, a list without CKA_LABEL also replaces the label,
    // with whatever GetAttribute gives for it.
    if (!layout_.keepsAbsentAttributes || attributes.Has(CKA_LABEL)) changed.label = attributes.GetAttribute(CKA_LABEL);
    UpdateKeyAttributes(attributes, isPublic ? KeyClass::Public : KeyClass::Private, changed);
    ChangeKey(isPublic ? DirectoryKind::PuKDF : DirectoryKind::PrKDF, *key, changed);
}

void PKCS15Token::UpdatePuKeyInfo(const Blob& iD, const AttributeList& attributes) {
    UpdateKeyInfo(iD, attributes, true);
}

void PKCS15Token::ChangeKeyLabel(DirectoryKind kind, PKCS15PrivateKeyObject& key, const Blob& label) {
    PKCS15PrivateKeyObject changed = key;
    changed.label = label;
    // The iD stays the same, so the token's key needs no renaming and ChangeKey isn't used.
    ChangeInDirectory(kind, key, changed);
}

void PKCS15Token::ChangePrivKeyLabel(const Blob& iD, const Blob& label) {
    const Guard guard(*this);
    const auto key = prKDF_.FindByID(iD);
    if (!key) throw SmartcardException(kUnknownKey, "PKCS15Token::ChangePrivKeyLabel");
    ChangeKeyLabel(DirectoryKind::PrKDF, *key, label);
}

void PKCS15Token::ChangePubKeyLabel(const Blob& iD, const Blob& label) {
    const Guard guard(*this);
    // An unknown iD is passed over silently here, while ChangePrivKeyLabel throws for it.
    if (const auto key = puKDF_.FindByID(iD)) ChangeKeyLabel(DirectoryKind::PuKDF, *key, label);
}

// Picks the first name that is available: the iD if a public key object has it and it is
// printable, then the SHA-1 of the certificate as 40 hex digits, then the label. The second may
// read the certificate from the card.
Blob PKCS15Token::GetKeyObjectID(const PKCS15PrivateKeyObject& key) {
    const Lock lock(lock_);
    if (puKDF_.FindByID(key.iD) && IsPrintableBlob(key.iD)) return key.iD;
    const PKCS15TokenKey* tokenKey = FindTokenKey(key.iD);
    const Blob certificate = tokenKey ? tokenKey->GetCertificate() : Blob();
    return certificate.empty() ? key.label : HashToHexID(certificate);
}

Blob PKCS15Token::HashToHexID(const Blob& data) {
    return Blob(blob2hex(Digest("SHA1", data)));
}

std::shared_ptr<PKCS15SecretKeyObject> PKCS15Token::FindSecretKey(const Blob& reference) const {
    const std::optional<uint8_t> number = ReferenceByte(reference);
    return number ? FindByReference(sKDF_, *number) : nullptr;
}

void PKCS15Token::UpdateBlockCipherKeyInfo(const Blob& reference, const BlockCipherKeyInfoRecord& record) {
    const Guard guard(*this);
    const auto key = FindSecretKey(reference);
    if (!key) Fail("Secret key Object not found", "UpdateBlockCipherKeyInfo");
    ChangeSecretKey(*key, record);
}

void PKCS15Token::ChangeSecretKey(PKCS15SecretKeyObject& key, const BlockCipherKeyInfoRecord& record) {
    PKCS15SecretKeyObject changed = key;
    changed.label = Blob(record.label);
    UpdateKeyAttributes(record.attributes, KeyClass::Secret, changed);
    // The attributes may have changed the iD too; ChangeKey passes it on to the listed key.
    ChangeKey(DirectoryKind::SKDF, key, changed);
}

// Returns only if the layout keeps secret keys. The two other cases throw errors of different
// kinds, and the first of them names the operation as className::operation.
void PKCS15Token::RequireSecretKeys(std::string_view operation) const {
    using enum PKCS15Layout::SecretKeys;
    switch (layout_.secretKeys) {
        case Kept:
            return;
        case NotOnThisToken:
            throw LogicalException("secret keys are not supported on this token",
                                   std::string(layout_.className).append("::").append(operation));
        case NotSupported:
            Fail("function not supported.", operation);
    }
}

void PKCS15Token::ImportSecretKey(const BlockCipherKeyInfoRecord& /*record*/, const Blob& /*value*/) {
    // Chooses which error a layout without secret keys reports. A layout that keeps them passes
    // this check and meets the general refusal below, so this version never returns normally.
    RequireSecretKeys("ImportSecretKey");
    Fail("function not supported.", "ImportSecretKey");
}

Blob PKCS15Token::Encrypt(const Blob& /*keyPath*/, uint8_t /*keyReference*/, const Blob& /*data*/) {
    RequireSecretKeys("Encrypt");
    Fail("function not supported.", "Encrypt");
}

Blob PKCS15Token::Decrypt(const Blob& /*keyPath*/, uint8_t /*keyReference*/, const Blob& /*data*/) {
    RequireSecretKeys("Decrypt");
    Fail("function not supported.", "Decrypt");
}

void PKCS15Token::DeleteSecretKey(const Blob& reference) {
    // Checked before the guard is taken and before the search, so an unsupported layout reports
    // that and not a missing object.
    RequireSecretKeys("DeleteSecretKey");
    const Guard guard(*this);
    const auto key = FindSecretKey(reference);
    if (!key) Fail("Data Object not found", "DeleteSecretKey");
    RemoveSecretKey(*key);
}

void PKCS15Token::RemoveSecretKey(const PKCS15SecretKeyObject& key) {
    RequireUnchanged(DirectoryKind::SKDF);
    // The key is erased while its entry still exists: if the card refuses, the entry still names
    // the key and the deletion can be repeated.
    EraseKey(key);
    RemoveKeyEntry(DirectoryKind::SKDF, key);
}

Blob PKCS15Token::EncryptOverload(const Blob& keyPath, uint8_t keyReference, const Blob& data,
                                  std::string_view /*cipher*/) {
    // The cipher name is not used: the request goes on with its other arguments unchanged.
    return Encrypt(keyPath, keyReference, data);
}

Blob PKCS15Token::DecryptOverload(const Blob& keyPath, uint8_t keyReference, const Blob& data,
                                  std::string_view /*cipher*/) {
    return Decrypt(keyPath, keyReference, data);
}

}  // namespace tul
