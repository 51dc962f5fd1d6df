/*
 * Keeps the keys and records of a zr profile as files on a CardOS chip, and leaves the calls that
 * differ between chips to virtual methods. Reads, ciphers and updates hold a Guard and go back to
 * SelectRecordFile before they address a file, because key DFs and records are found by ids below
 * that DF. A new key gets its DF from the base's StoreKeyPair or StoreSecretKey, which call back
 * into InstallInKeyDF to fill it or clear it away. Changes to a record empty its cached copy
 * before they touch the file.
 */
#include "lib/tokens/zr/cardos/cardos_zr_profile.h"

#include "lib/core/conversions.h"
#include "lib/os/cardos/cardos_m4_ecc.h"
#include "lib/os/cardos/cardos_zr_profile.h"
#include "lib/pkcs15/card_files.h"
#include "lib/tokens/zr/cardos/cardos_zr_keys.h"
#include "lib/tokens/zr/zr_profile_pin.h"

namespace tul {
namespace {

using cardos_key_df::kPublicKeyFile;
// File sizes go to the card OS as uint16_t: one byte more, 0x10000, would be cut to 0 by the casts
// in UpdateRecord.
constexpr size_t kMaxFileSize = 0xFFFF;

/// An EC key's environment: that of the API DF restored, and the key of its DF set for signing.
Blob RestoreECEnvironment() {
    return cardos_mse::Restore(cardos_zr::kSecurityEnvironment);
}
Blob SetSignatureKey() {
    return cardos_mse::SetKey(cardos_mse::kSignature, cardos_ec_key_df::kKeyNumber);
}

}  // namespace

// The model is held by reference, as the card OS is, so both have to outlive the profile.
CardOSzrProfile::CardOSzrProfile(CardOS& os, const CardOSzrModel& model) : zrProfile(os), os_(os), model_(model) {}

// Has to run in the constructor of the class being built, not in a base's: keys are made through
// virtual methods, which until then resolve to the base's versions.
void CardOSzrProfile::Load() {
    const Guard guard(*this);
    SelectRecordFile();
    ReadDirectory();
    AddPins<zrProfilePIN>(cardos_zr::kUserPin, cardos_zr::kSoPin, hex2blob(model_.aid));
    LoadKeys();
}

void CardOSzrProfile::SelectRecordFile() {
    os_.SelectApp(hex2blob(model_.aid));
    os_.SelectFile(SelectType::DF, cardos_zr::kDataDF);
}

void CardOSzrProfile::ResetSecurityState() {
    const Guard guard(*this);
    // Selecting the MF leaves the PINs verified; only a reset makes the card forget them.
    GetCardAccess().ResetCard();
    // The reset also lost the selected file, so the path is walked again from the MF.
    os_.SelectMasterFile();
    SelectRecordFile();
}

void CardOSzrProfile::SelectKeyDF(uint16_t keyReference) {
    os_.SelectFile(SelectType::DF, keyReference);
}

// Both commands act on the selected DF, so the key's DF has to be selected first. For an RSA key
// the model's command goes out first and the restore second; for an EC key the restore comes first
// and the key is set after it.
void CardOSzrProfile::SetCipherEnvironment(std::string_view where, bool ecKey) {
    ISCardAccess& card = GetCardAccess();
    // The zr tokens tell a refusal of the first command as Mode SET, with no status, and one of the second as Mode
    // RESTORE, whichever of the two each command is.
    if (!sw::IsSuccess(card.SendAPDU(ecKey ? RestoreECEnvironment() : hex2blob(model_.setEnvironment)))) {
        throw SmartcardException("MSE failure (Mode SET)", where);
    }
    Require(card.SendAPDU(ecKey ? SetSignatureKey() : cardos_key_df::RestoreEnvironment()),
            "MSE failure (Mode RESTORE)", where);
}

std::unique_ptr<IKey> CardOSzrProfile::NewKey(KeyKind kind) {
    if (kind == KeyKind::Private) return MakeRSAKey(0, 0, 0);
    if (kind == KeyKind::Secret) return tulnew<zrProfileBlockCipherKey>(*this);
    return nullptr;
}

std::unique_ptr<IKey> CardOSzrProfile::MakeProfileKey(uint32_t keyType, int32_t usage, uint16_t keyReference,
                                                      size_t index) {
    return keyType == CKK_RSA ? MakeRSAKey(usage, keyReference, index) : nullptr;
}

std::unique_ptr<zrProfileBlockCipher> CardOSzrProfile::NewBlockCipher() {
    return tulnew<CardOSBlockCipher>(*this);
}

std::unique_ptr<zrProfileBlockCipher> CardOSzrProfile::MakeBlockCipher(uint16_t keyReference, size_t index) {
    return tulnew<CardOSBlockCipher>(*this, keyReference, index);
}

void CardOSzrProfile::InstallInKeyDF(uint16_t keyDF, const std::function<void()>& install) {
    try {
        // The install step may run twice: if a leftover holds the id, that is deleted and install
        // starts over, so it must not count on what its first run did.
        pkcs15::OverLeftover(install, [&] {
            DeletePrivateKeyObj(keyDF);
            install();
        });
    } catch (const Exception&) {
        try {
            // The failure may have left the selection inside the new DF, while the deletion starts
            // from its parent.
            SelectRecordFile();
            DeletePrivateKeyObj(keyDF);
        } catch (const Exception&) {
            // The card's first error is the one to report.
        }
        // The inner handler has ended by now, so this rethrows the exception that install raised.
        throw;
    }
}

size_t CardOSzrProfile::GenerateRSAKeyPair(const PrivateKeyInfoRecord& privateInfo,
                                           const PublicKeyInfoRecord& publicInfo, size_t bits) {
    return StoreKeyPair(privateInfo, publicInfo, [&](uint16_t keyDF) {
        InstallInKeyDF(keyDF, [&] { GenerateOnCard(keyDF, bits, publicInfo); });
    });
}

size_t CardOSzrProfile::ImportRSAKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                                         const Blob& modulus, const Blob& d, const Blob& e) {
    return StoreKeyPair(privateInfo, publicInfo,
                        [&](uint16_t keyDF) { InstallInKeyDF(keyDF, [&] { ImportOnCard(keyDF, modulus, d, e); }); });
}

Blob CardOSzrProfile::ReadPublicKeyObj(uint16_t keyReference) {
    const Guard guard(*this);
    if (!FindPrivateKeyIn(keyReference)) return ReadRecord(keyReference);
    SelectRecordFile();
    // The path counts from the record DF: a key in DF 0x0105 gives 01 05 00 01.
    return ReadPublicKeyOnCard(short2blob(keyReference) + short2blob(kPublicKeyFile));
}

std::unique_ptr<IKey> CardOSzrProfile::WriteKey(const IKey& key) {
    const Guard guard(*this);
    const std::string name = createUUID();
    PrivateKeyInfoRecord privateInfo;
    PublicKeyInfoRecord publicInfo;
    privateInfo.label = publicInfo.label = name;
    privateInfo.id = publicInfo.id = Blob(name);
    // V4 takes the primes as they are; M4 the modulus that the base makes of them.
    const size_t index = ImportRSAKeyPairCRT(privateInfo, publicInfo, key.GetBlobParam(KeyParam::PrimeP),
                                             key.GetBlobParam(KeyParam::PrimeQ), key.GetBlobParam(KeyParam::PrivateKey),
                                             key.GetBlobParam(KeyParam::PublicKey));
    std::unique_ptr<IKey> written =
        MakeRSAKey(key_usage::Sign | key_usage::Decrypt, GetDirectoryEntry(index).valueRecord, index);
    // The token's list gets a copy of its own; the caller owns the one returned.
    AddTokenKey(written->Clone());
    return written;
}

size_t CardOSzrProfile::ImportSecretKey(const BlockCipherKeyInfoRecord& info, const Blob& value) {
    const uint8_t algorithm = CardOSSecretKeyAlgorithm(info.cipherName);
    // 0 means that there is no algorithm for this cipher name; it is refused before StoreSecretKey
    // runs, so nothing has been written.
    if (!algorithm) {
        throw SmartcardException("wrong algorithm id", std::string(model_.className) + "::ImportSecretKey");
    }
    return StoreSecretKey(
        info, [&](uint16_t keyDF) { InstallInKeyDF(keyDF, [&] { ImportSecretOnCard(keyDF, algorithm, value); }); });
}

Blob CardOSzrProfile::Encrypt(uint16_t keyReference, const Blob& data) {
    const Guard guard(*this);
    SelectRecordFile();
    SelectKeyDF(keyReference);
    SetCipherEnvironment(std::string(model_.className) + "::Encrypt");
    return os_.Encipher(data);
}

Blob CardOSzrProfile::Decrypt(uint16_t keyReference, const Blob& data) {
    const Guard guard(*this);
    SelectRecordFile();
    SelectKeyDF(keyReference);
    SetCipherEnvironment(std::string(model_.className) + "::Decrypt");
    return os_.Decipher(data);
}

void CardOSzrProfile::DeleteFile(uint16_t fileId) {
    pkcs15::UnlessNotFound([&] {
        CardOSAdminPhase admin(os_);
        os_.DeleteEF(fileId);
        admin.Done();
    });
}

void CardOSzrProfile::DeleteRecord(uint16_t number) {
    const Guard guard(*this);
    CacheRecord(number, {});
    DeleteFile(number);
}

void CardOSzrProfile::DeletePrivateKeyObj(uint16_t keyReference) {
    const Guard guard(*this);
    pkcs15::UnlessNotFound([&] {
        SelectKeyDF(keyReference);
        DeleteFile(kPublicKeyFile);
    });
    // The block above may have ended inside the key's DF; the DF itself is deleted from its
    // parent, as if it were a record.
    SelectRecordFile();
    DeleteRecord(keyReference);
}

void CardOSzrProfile::UpdateRecord(uint16_t number, const Blob& content, bool isPrivate) {
    const Guard guard(*this);
    if (content.size() > kMaxFileSize) throw SmartcardException("not enough memory.", "zrProfile::UpdateRecord");
    // Read before the cache is emptied and the file touched: this copy is what a failed update
    // puts back.
    const Blob old = ReadRecord(number);
    CacheRecord(number, {});
    SelectRecordFile();
    // A file of 100 bytes takes 80 new ones in place; for 120 it is deleted and made again with
    // exactly 120.
    if (os_.GetEFSize(number) < static_cast<int32_t>(content.size())) {
        try {
            DeleteFile(number);
            os_.CreateEF(number, static_cast<uint16_t>(content.size()), isPrivate);
        } catch (const Exception&) {
            // The card has no room for the longer content, or failed on the way: the old content goes back where it
            // was. A file that the card still holds, the old one or the new one, takes it as it is.
            pkcs15::Tolerate([&] {
                pkcs15::OverLeftover([&] { os_.CreateEF(number, static_cast<uint16_t>(old.size()), isPrivate); },
                                     [] {});
                os_.UpdateBinary(number, old, 0);
            });
            // Thrown even if the old content is back, since the update itself did not happen.
            throw;
        }
    }
    OverwriteRecord(number, content, old);
}

}  // namespace tul
