// The operations of a TPM user that drive the TPM: the password, and the making and wrapping of keys.

#include <functional>

#include "lib/core/conversions.h"
#include "lib/math/integer.h"
#include "lib/tpm/tpm_key_kinds.h"
#include "lib/tpm/tpm_store_layout.h"
#include "lib/tpm/tpm_user.h"
#include "lib/tpm/tss_token.h"
#include "lib/tpm/tss_token_key.h"
#include "platform/protected_files.h"

namespace tul {
namespace {

constexpr size_t kSealedSize = 30;
constexpr uint8_t kSealedByte = 0x01;
constexpr uint32_t kStoreKeyFlags = tss::key_flag::TypeLegacy | tss::key_flag::Authorization;

uint32_t KeySizeToTSSFlag(int32_t bits) {
    if (const auto flag = TpmSizeFlag(bits)) return *flag;
    throw Exception("Unsupported key size", "TSSToken::GenerateRSAKeyPair");
}

Blob WithoutLeadingZero(Blob number) {
    if (!number.empty() && number.front() == 0) number.erase(number.begin());
    return number;
}

/// Only 65537: the TPM makes every key with it.
void RequireExponent(const Blob& exponent) {
    if (WithoutLeadingZero(exponent) != Blob{0x01, 0x00, 0x01}) {
        throw Exception("Unsupported Public exponent", "TPMUser::GenerateRSAKeyPair");
    }
}

void RequireRecordExponent(const PublicKeyInfoRecord& publicInfo) {
    const Blob exponent = publicInfo.attributes.GetAttribute(CKA_PUBLIC_EXPONENT);
    if (!exponent.empty()) RequireExponent(exponent);
}

/// An object handle of the TSS, closed when this goes.
class TssObject {
public:
    TssObject(const TSSToken& token, tss::Flag type, tss::Flag flags) : token_(token) {
        token_.Tss().Context_CreateObject(token_.Context(), type, flags, &handle_);
    }
    ~TssObject() {
        if (handle_) token_.Tss().Context_CloseObject(token_.Context(), handle_);
    }
    TssObject(const TssObject&) = delete;
    TssObject& operator=(const TssObject&) = delete;

    tss::Handle get() const { return handle_; }
    tss::Handle Release() { return std::exchange(handle_, 0); }

private:
    const TSSToken& token_;
    tss::Handle handle_ = 0;
};

/// Runs its action when it goes, however the scope ends.
class OnExit {
public:
    explicit OnExit(std::function<void()> action) : action_(std::move(action)) {}
    ~OnExit() { action_(); }
    OnExit(const OnExit&) = delete;
    OnExit& operator=(const OnExit&) = delete;

private:
    std::function<void()> action_;
};

/// A key that the TSS has loaded, unloaded when this goes.
class LoadedKey {
public:
    LoadedKey(const tss::EntryPoints& tss, tss::Handle key) : tss_(tss), key_(key) {}
    ~LoadedKey() { tss_.Key_UnloadKey(key_); }
    LoadedKey(const LoadedKey&) = delete;
    LoadedKey& operator=(const LoadedKey&) = delete;

    tss::Handle get() const { return key_; }

private:
    const tss::EntryPoints& tss_;
    tss::Handle key_;
};

Blob KeyBlobOf(const TSSToken& token, tss::Handle key, const char* where) {
    uint8_t* blob = nullptr;
    uint32_t size = 0;
    if (token.Tss().GetAttribData(key, tss::attribute::KeyBlob, tss::attribute::KeyBlobWhole, &size, &blob) !=
        tss::kSuccess) {
        throw Exception("Error Tspi_GetAttribData", where);
    }
    Blob bytes(ByteView(blob, size));
    token.Tss().Context_FreeMemory(token.Context(), blob);
    if (bytes.size() > TPMKeyRecord::kMaxBlob) throw Exception("Key blob too large", where);
    return bytes;
}

/// PKCS #1 v1.5 signatures over a DER DigestInfo and PKCS #1 v1.5 enciphering, as far as the key's type has them: a
/// signing key only signs and a binding key only enciphers, and the TPM refuses to make one with the other scheme.
void SetSchemes(const tss::EntryPoints& tss, tss::Handle key, uint32_t initFlags) {
    const uint32_t type = initFlags & tss::key_flag::TypeMask;
    if (type != tss::key_flag::TypeBind) {
        tss.SetAttribUint32(key, tss::attribute::KeyInfo, tss::attribute::KeyInfoSignatureScheme, tss::kSchemePkcs1Der);
    }
    if (type != tss::key_flag::TypeSigning) {
        tss.SetAttribUint32(key, tss::attribute::KeyInfo, tss::attribute::KeyInfoEncryptionScheme,
                            tss::kEncryptionPkcs1);
    }
}

}  // namespace

tss::Handle TPMUser::LoadStorageKey(const char* where) const {
    if (!storageKey_) throw Exception("No storage key", where);
    Blob blob = storageKey_->Record().keyBlob;
    tss::Handle storage = 0;
    if (token_.Tss().Context_LoadKeyByBlob(token_.Context(), token_.Srk(), static_cast<uint32_t>(blob.size()),
                                           blob.data(), &storage) != tss::kSuccess) {
        throw KeyException("Could not load the key", "TSSTokenKey::Login");
    }
    token_.Tss().Policy_AssignToObject(usagePolicy_, storage);
    return storage;
}

void TPMUser::Login(const Blob& password) {
    const tss::EntryPoints& tss = token_.Tss();
    const LoadedKey storage(tss, LoadStorageKey("TPMUser::Login"));
    tss::SetPlainSecret(tss, usagePolicy_, password);
    const TssObject sealed(token_, tss::object::EncryptedData, tss::kEncryptedSeal);
    Blob probe(kSealedSize, kSealedByte);
    const tss::Result result = tss.Data_Seal(sealed.get(), storage.get(), kSealedSize, probe.data(), 0);
    if (result != tss::kSuccess) throw SmartcardException("Error Tspi_Data_Seal", "TPMUser::Login", result);
    password_ = password;
}

void TPMUser::Logout() {
    password_.clear();
    if (usagePolicy_) token_.Tss().Policy_FlushSecret(usagePolicy_);
}

void TPMUser::SetPIN(const Blob& oldPassword, const Blob& newPassword) {
    const tss::EntryPoints& tss = token_.Tss();
    // The usage policy holds the old password for the change alone. However the change ends, it holds the password of
    // the login after it, and none while nobody is logged in.
    const OnExit restorePolicy([&] {
        if (IsLoggedIn()) {
            tss::SetPlainSecret(tss, usagePolicy_, password_);
        } else {
            tss.Policy_FlushSecret(usagePolicy_);
        }
    });
    Blob blob;
    TssObject newPolicy(token_, tss::object::Policy, tss::kPolicyUsage);
    {
        const LoadedKey storage(tss, LoadStorageKey("TPMUser::Login"));
        tss::SetPlainSecret(tss, usagePolicy_, oldPassword);
        tss::SetPlainSecret(tss, newPolicy.get(), newPassword);
        if (tss.ChangeAuth(storage.get(), token_.Srk(), newPolicy.get()) != tss::kSuccess) {
            throw PasswordException("Error Tspi_ChangeAuth", "TPMUser::SetPIN");
        }
        try {
            blob = KeyBlobOf(token_, storage.get(), "TPMUser::SetPIN");
        } catch (const Exception& failure) {
            throw PasswordException(failure.what(), failure.where());
        }
    }
    tss.Context_CloseObject(token_.Context(), usagePolicy_);
    usagePolicy_ = newPolicy.Release();
    RewritePersonalFile([&](std::vector<TPMKeyRecord>& records) {
        for (TPMKeyRecord& record : records) {
            if (record.isStorageKey) record.keyBlob = blob;
        }
    });
    // Once the storage key has the new password, only the new one proves it.
    if (IsLoggedIn()) password_ = newPassword;
    // Every data file of the folder, also those that another process added since this one read the list.
    const std::string directory = GetDirectory();
    for (const std::string& file : platform::ListFolder(directory, false)) {
        if (file.ends_with(tpm_store::kDataSuffix)) UpdateDataFile(directory + file, oldPassword, newPassword);
    }
}

std::string TPMUser::GenerateKeyPair(uint32_t typeFlags, int32_t bits) {
    constexpr char kWhere[] = "TPMUser::GenerateKeyPair";
    if (!storageKey_) throw Exception("No storage key", kWhere);
    TPMKeyRecord record{.initFlags = typeFlags | KeySizeToTSSFlag(bits) | tss::key_flag::Authorization,
                        .keyClass = TPMKeyRecord::kStoreKeyClass,
                        .parentName = storageKey_->GetKeyName(),
                        .keyName = createUUID()};
    const tss::EntryPoints& tss = token_.Tss();
    const TssObject key(token_, tss::object::RsaKey, record.initFlags);
    SetSchemes(tss, key.get(), record.initFlags);
    // The key is used under the user's password, which the usage policy holds since the login.
    tss.Policy_AssignToObject(usagePolicy_, key.get());
    {
        const LoadedKey storage(tss, LoadStorageKey(kWhere));
        if (tss.Key_CreateKey(key.get(), storage.get(), 0) != tss::kSuccess) {
            throw Exception("Error creating the key", kWhere);
        }
    }
    record.keyBlob = KeyBlobOf(token_, key.get(), kWhere);
    AddKeyRecord(record);
    return record.keyName;
}

std::string TPMUser::GenerateRSAKeyPair(PrivateKeyInfoRecord& info, const PublicKeyInfoRecord& publicInfo, int32_t bits,
                                        uint32_t typeFlags) {
    RequireRecordExponent(publicInfo);
    std::string keyName = GenerateKeyPair(typeFlags, bits);
    if (info.id.empty()) info.id = Blob(AsBytes(keyName));
    if (info.label.empty()) info.label = std::string(AsText(info.id));
    WritePrivateKeyInfo(keyName, info);
    return keyName;
}

std::string TPMUser::ImportRSAKeyPair(PrivateKeyInfoRecord& info, const PublicKeyInfoRecord& publicInfo, const Blob& p,
                                      const Blob& q, const Blob& d) {
    RequireRecordExponent(publicInfo);
    const Integer primeP = Integer::FromOctetString(p);
    const Integer primeQ = Integer::FromOctetString(q);
    const Integer exponent = Integer::FromOctetString(d);
    const Integer n = primeP * primeQ;
    const Integer phi = (primeP - 1) * (primeQ - 1);
    Integer gcd;
    gcd.SetGCD(exponent, phi);
    if (!gcd.IsOne()) throw SmartcardException("invalid PRIVATEKEY: gcd(PRIVATEKEY, (p-1)*(q-1)) != 1", "", 0);
    // A private exponent is one modulo lcm(p-1, q-1), as most software makes it, or modulo (p-1)(q-1): the inverse
    // modulo the first is the public exponent for both.
    Integer common;
    common.SetGCD(primeP - 1, primeQ - 1);
    const Integer publicExponent = exponent.InverseMod(phi / common);
    RequireExponent(publicExponent.GetOctetString(publicExponent.ByteLength()));
    std::string keyName = WrapKey(static_cast<int32_t>(n.BitLength()), n.GetOctetString(n.ByteLength()), p);
    if (info.id.empty()) info.id = Blob(AsBytes(keyName));
    if (info.label.empty()) info.label = std::string(AsText(info.id));
    WritePrivateKeyInfo(keyName, info);
    return keyName;
}

std::string TPMUser::WrapKey(int32_t bits, const Blob& modulus, const Blob& p) {
    constexpr char kWhere[] = "TPMUser::GenerateKeyPair";
    if (!storageKey_) throw Exception("No storage key", kWhere);
    TPMKeyRecord record{.initFlags = KeySizeToTSSFlag(bits) | kStoreKeyFlags,
                        .keyClass = TPMKeyRecord::kStoreKeyClass,
                        .parentName = storageKey_->GetKeyName(),
                        .keyName = createUUID()};
    const tss::EntryPoints& tss = token_.Tss();
    // The TSS wraps a key that came from outside only as a migratable one, whose parts it is given one by one.
    const TssObject key(token_, tss::object::RsaKey, record.initFlags | tss::key_flag::Migratable);
    const TssObject migration(token_, tss::object::Policy, tss::kPolicyMigration);
    tss::SetPlainSecret(tss, migration.get(), password_);
    tss.Policy_AssignToObject(migration.get(), key.get());
    tss.Policy_AssignToObject(usagePolicy_, key.get());
    SetSchemes(tss, key.get(), record.initFlags);
    Blob n = WithoutLeadingZero(modulus);
    Blob prime = WithoutLeadingZero(p);
    tss.SetAttribData(key.get(), tss::attribute::RsaKeyInfo, tss::attribute::RsaModulus,
                      static_cast<uint32_t>(n.size()), n.data());
    tss.SetAttribData(key.get(), tss::attribute::KeyBlob, tss::attribute::KeyBlobPrivateKey,
                      static_cast<uint32_t>(prime.size()), prime.data());
    {
        const LoadedKey storage(tss, LoadStorageKey(kWhere));
        if (tss.Key_WrapKey(key.get(), storage.get(), 0) != tss::kSuccess) {
            throw Exception("Error Tspi_Key_WrapKey", kWhere);
        }
        record.keyBlob = KeyBlobOf(token_, key.get(), kWhere);
        if (tss.Key_LoadKey(key.get(), storage.get()) != tss::kSuccess) {
            throw Exception("Could not load the new key", kWhere);
        }
        tss.Key_UnloadKey(key.get());
    }
    AddKeyRecord(record);
    return record.keyName;
}

}  // namespace tul
