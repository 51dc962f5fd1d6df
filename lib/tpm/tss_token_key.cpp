#include "lib/tpm/tss_token_key.h"

#include "lib/cards/encoding/digest_info.h"
#include "lib/cards/encoding/rsa_public_key.h"
#include "lib/core/algorithm.h"
#include "lib/tpm/tpm_key_kinds.h"
#include "lib/tpm/tpm_store_layout.h"
#include "lib/tpm/tpm_user.h"
#include "lib/tpm/tss_token.h"
#include "platform/protected_files.h"

namespace tul {
namespace {

constexpr int32_t kKindOfKey = 0;

[[noreturn]] void NotSupported(const char* where) {
    throw KeyException("function not supported.", where);
}

bool Signs(uint32_t type) {
    const TpmKeyKind* kind = FindTpmKeyKind(type);
    return kind && kind->signs;
}

bool Deciphers(uint32_t type) {
    const TpmKeyKind* kind = FindTpmKeyKind(type);
    return kind && kind->deciphers;
}

}  // namespace

/// The storage key and this key, loaded for one operation.
class TSSTokenKey::LoadedPair {
public:
    explicit LoadedPair(const TSSTokenKey& key) : token_(key.user_.GetToken()) {
        const TSSTokenKey* storageKey = key.user_.GetStorageKey();
        if (!storageKey) throw KeyException("Could not load the Storage key", "TSSTokenKey::Sign");
        Blob storageBlob = storageKey->record_.keyBlob;
        const tss::EntryPoints& tss = token_.Tss();
        if (tss.Context_LoadKeyByBlob(token_.Context(), token_.Srk(), static_cast<uint32_t>(storageBlob.size()),
                                      storageBlob.data(), &storage_) != tss::kSuccess) {
            storage_ = 0;
            throw KeyException("Could not load the Storage key", "TSSTokenKey::Sign");
        }
        tss.Policy_AssignToObject(key.user_.GetUsagePolicy(), storage_);
        Blob blob = key.record_.keyBlob;
        if (tss.Context_LoadKeyByBlob(token_.Context(), storage_, static_cast<uint32_t>(blob.size()), blob.data(),
                                      &key_) != tss::kSuccess) {
            key_ = 0;
            tss.Key_UnloadKey(storage_);
            throw KeyException("Could not load the key", "TSSTokenKey::Sign");
        }
        // Keys that need authorisation take the user's password from its usage policy.
        tss.Policy_AssignToObject(key.user_.GetUsagePolicy(), key_);
    }
    ~LoadedPair() {
        token_.Tss().Key_UnloadKey(key_);
        token_.Tss().Key_UnloadKey(storage_);
    }
    LoadedPair(const LoadedPair&) = delete;
    LoadedPair& operator=(const LoadedPair&) = delete;

    tss::Handle Key() const { return key_; }

private:
    const TSSToken& token_;
    tss::Handle storage_ = 0;
    tss::Handle key_ = 0;
};

TSSTokenKey::TSSTokenKey(TPMUser& user, TPMKeyRecord record) : user_(user), record_(std::move(record)) {}

TSSTokenKey::TSSTokenKey(const TSSTokenKey& other) : IKey(other), user_(other.user_), record_(other.record_) {}

TSSTokenKey::~TSSTokenKey() = default;

int32_t TSSTokenKey::GetKeySizeBits() const {
    return TpmKeyBits(record_.initFlags);
}

PrivateKeyInfoRecord TSSTokenKey::ReadPrivateKeyInfo() const {
    if (!IsSingleComponent(record_.keyName)) return {};
    const std::optional<std::vector<uint8_t>> file =
        platform::ReadProtectedFile(user_.GetDirectory() + record_.keyName + tpm_store::kKeyInfoSuffix);
    if (!file) return {};
    return PrivateKeyInfoRecord(ByteView(*file));
}

const IKey* TSSTokenKey::GetPublicKey() const {
    if (publicKey_) return publicKey_.get();
    const TSSToken& token = user_.GetToken();
    const tss::EntryPoints& tss = token.Tss();
    tss::Handle key = 0;
    // A key whose public part can't be built has none: its callers report that.
    if (tss.Context_CreateObject(token.Context(), tss::object::RsaKey, record_.initFlags, &key) != tss::kSuccess) {
        return nullptr;
    }
    Blob blob = record_.keyBlob;
    tss.SetAttribData(key, tss::attribute::KeyBlob, tss::attribute::KeyBlobWhole, static_cast<uint32_t>(blob.size()),
                      blob.data());
    // The bare modulus; the public-key attribute of the blob would be a whole TPM_PUBKEY.
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    if (tss.GetAttribData(key, tss::attribute::RsaKeyInfo, tss::attribute::RsaModulus, &size, &bytes) ==
            tss::kSuccess &&
        size > 0) {
        try {
            publicKey_ = MakeRSAPublicKey(Blob(ByteView(bytes, size)), Blob{0x01, 0x00, 0x01});
        } catch (const Exception&) {
            // Only the TSS's bytes are decoded: a modulus that makes no key leaves the key without its public half.
            publicKey_.reset();
        }
    }
    if (bytes) tss.Context_FreeMemory(token.Context(), bytes);
    tss.Context_CloseObject(token.Context(), key);
    return publicKey_.get();
}

Blob TSSTokenKey::SignData(const Blob& data, std::string_view hashName) const {
    constexpr char kWhere[] = "TSSTokenKey::SignData";
    if (!Signs(GetKeyType())) throw KeyException("Unsupported Algorithm", kWhere);
    if (!user_.IsLoggedIn()) throw KeyException("Login required", kWhere);
    const TSSToken& token = user_.GetToken();
    const tss::EntryPoints& tss = token.Tss();
    const LoadedPair pair(*this);

    uint32_t scheme = tss::kSchemePkcs1Der;
    if (tss.GetAttribUint32(pair.Key(), tss::attribute::KeyInfo, tss::attribute::KeyInfoSignatureScheme, &scheme) !=
        tss::kSuccess) {
        scheme = tss::kSchemePkcs1Der;
    }
    Blob signed_ = data;
    tss::Flag hashAlgorithm = tss::kHashOther;
    if (scheme == tss::kSchemePkcs1Sha1) {
        if (hashName != "SHA1") throw KeyException("Unsupported Algorithm", kWhere);
        hashAlgorithm = tss::kHashSha1;
    } else if (hashName == "SHA1") {
        signed_ = MakeDigestInfo("SHA1", data);
    }

    tss::Handle hash = 0;
    tss::Result result = tss.Context_CreateObject(token.Context(), tss::object::Hash, hashAlgorithm, &hash);
    uint8_t* signature = nullptr;
    uint32_t size = 0;
    if (result == tss::kSuccess) {
        result = tss.Hash_SetHashValue(hash, static_cast<uint32_t>(signed_.size()), signed_.data());
    }
    if (result == tss::kSuccess) result = tss.Hash_Sign(hash, pair.Key(), &size, &signature);
    Blob out;
    if (result == tss::kSuccess && size > 0) out = Blob(ByteView(signature, size));
    if (signature) tss.Context_FreeMemory(token.Context(), signature);
    if (hash) tss.Context_CloseObject(token.Context(), hash);
    if (out.empty()) throw SmartcardException("Error Tspi_Hash_Sign", "TPMUser::SignData", result);
    return out;
}

Blob TSSTokenKey::Decrypt(const Blob& data) const {
    constexpr char kWhere[] = "TSSTokenKey::SignData";
    if (!Deciphers(GetKeyType())) throw KeyException("Unsupported Algorithm", kWhere);
    if (!user_.IsLoggedIn()) throw KeyException("Login required", kWhere);
    const TSSToken& token = user_.GetToken();
    const tss::EntryPoints& tss = token.Tss();
    const LoadedPair pair(*this);

    tss::Handle encrypted = 0;
    tss::Result result =
        tss.Context_CreateObject(token.Context(), tss::object::EncryptedData, tss::kEncryptedBind, &encrypted);
    Blob cipherText = data;
    if (result == tss::kSuccess) {
        result = tss.SetAttribData(encrypted, tss::attribute::EncryptedDataBlob, tss::attribute::EncryptedDataBlobWhole,
                                   static_cast<uint32_t>(cipherText.size()), cipherText.data());
    }
    uint8_t* plain = nullptr;
    uint32_t size = 0;
    if (result == tss::kSuccess) result = tss.Data_Unbind(encrypted, pair.Key(), &size, &plain);
    Blob out;
    if (result == tss::kSuccess) out = Blob(ByteView(plain, size));
    if (plain) tss.Context_FreeMemory(token.Context(), plain);
    if (encrypted) tss.Context_CloseObject(token.Context(), encrypted);
    if (result != tss::kSuccess) throw SmartcardException("Error Tspi_Data_Unbind", "TPMUser::Decrypt", result);
    return out;
}

std::unique_ptr<IKey> TSSTokenKey::Clone() const {
    return tulnew<TSSTokenKey>(*this);
}

void TSSTokenKey::Import(const Blob& /*encoded*/) {
    NotSupported("TSSTokenKey::Import");
}

Blob TSSTokenKey::Export(KeyExportType type) const {
    if (type == KeyExportType::Private) throw KeyException("unexpected Parameter", "TokenKey::Export");
    if (type == KeyExportType::Secret) NotSupported("TokenKey::Export");
    const IKey* key = GetPublicKey();
    if (!key) throw KeyException("no public key.", "TSSTokenKey::Export");
    return key->Export(type == KeyExportType::Default ? KeyExportType::Public : type);
}

void TSSTokenKey::SetParam(KeyParam id, std::string_view text) {
    SetParam(id, Blob(AsBytes(text)));
}

void TSSTokenKey::SetParam(KeyParam id, int32_t value) {
    const IKey* key = GetPublicKey();
    if (!key) throw KeyException("Unknown parameter id", "TokenKey::SetParam");
    const_cast<IKey*>(key)->SetParam(id, value);
}

void TSSTokenKey::SetParam(KeyParam id, const Blob& value) {
    const IKey* key = GetPublicKey();
    if (!key) throw KeyException("Unknown parameter id", "TokenKey::SetParam");
    const_cast<IKey*>(key)->SetParam(id, value);
}

int32_t TSSTokenKey::GetParam(KeyParam id) const {
    if (id == KeyParam::Kind) return kKindOfKey;
    const IKey* key = GetPublicKey();
    if (!key) throw KeyException("Unknown parameter id", "TokenKey::GetParam");
    return key->GetParam(id);
}

void TSSTokenKey::GetParam(KeyParam id, Blob& value) const {
    const IKey* key = GetPublicKey();
    if (!key) throw KeyException("Unknown parameter id", "TokenKey::GetParam");
    key->GetParam(id, value);
}

void TSSTokenKey::Generate(IRNGAlg* /*generator*/) {
    NotSupported("TSSTokenKey::Derive");
}

void TSSTokenKey::Derive(const Blob& /*input*/, const Blob& /*parameters*/) {
    NotSupported("TSSTokenKey::Derive");
}

std::unique_ptr<IAlgorithm> TSSTokenKey::CreateAlgorithm(AlgorithmMode /*mode*/) const {
    NotSupported("TSSTokenKey::CreateAlgorithm");
}

std::unique_ptr<IAlgorithm> TSSTokenKey::CreateAlgorithm(AlgorithmMode /*mode*/, const Blob& /*parameter*/) const {
    NotSupported("TSSTokenKey::CreateAlgorithm");
}

Factory<IKey> TSSTokenKey::GetCreatePointer() const {
    throw KeyException("function not supported", "TSSTokenKey::GetCreatePointer");
}

std::string TSSKeyTypeName(const TSSTokenKey& key) {
    const TpmKeyKind* kind = FindTpmKeyKind(key.GetKeyType());
    return std::string(kind ? kind->name : "Unknown");
}

}  // namespace tul
