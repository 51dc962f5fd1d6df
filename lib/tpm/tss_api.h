#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace platform {
class Library;
}

namespace tul::tss {

// The types and values of the TCG Software Stack 1.2 service-provider interface that the TPM code uses. Handles,
// flags and results are 32 bits wide on every platform.

using Result = uint32_t;
using Handle = uint32_t;
using Flag = uint32_t;
using Bool = uint8_t;
using Unicode = uint16_t;

struct Uuid {
    uint32_t timeLow;
    uint16_t timeMid;
    uint16_t timeHigh;
    uint8_t clockSeqHigh;
    uint8_t clockSeqLow;
    uint8_t node[6];
};

inline constexpr Uuid kSrkUuid{0, 0, 0, 0, 0, {0, 0, 0, 0, 0, 1}};
inline constexpr Flag kStorageSystem = 2;

inline constexpr Result kSuccess = 0;
inline constexpr Result kTpmDeactivated = 6;
inline constexpr Result kTpmDisabled = 7;

namespace object {
inline constexpr Flag Policy = 0x01;
inline constexpr Flag RsaKey = 0x02;
inline constexpr Flag EncryptedData = 0x03;
inline constexpr Flag Hash = 0x05;
}  // namespace object

inline constexpr Flag kPolicyUsage = 0x01;
inline constexpr Flag kPolicyMigration = 0x02;
inline constexpr Flag kSecretPlain = 0x1800;
inline constexpr Flag kEncryptedSeal = 0x01;
inline constexpr Flag kEncryptedBind = 0x02;
inline constexpr Flag kHashSha1 = 0x01;
inline constexpr Flag kHashOther = 0xFFFFFFFF;

namespace key_flag {
inline constexpr Flag Authorization = 0x1;
inline constexpr Flag Migratable = 0x8;
inline constexpr Flag TypeMask = 0xF0;
inline constexpr Flag TypeDefault = 0x00;
inline constexpr Flag TypeSigning = 0x10;
inline constexpr Flag TypeStorage = 0x20;
inline constexpr Flag TypeIdentity = 0x30;
inline constexpr Flag TypeAuthChange = 0x40;
inline constexpr Flag TypeBind = 0x50;
inline constexpr Flag TypeLegacy = 0x60;
inline constexpr Flag SizeMask = 0xF00;
inline constexpr Flag Srk = 0x04000000;
}  // namespace key_flag

namespace attribute {
inline constexpr Flag KeyBlob = 0x40;
inline constexpr Flag KeyBlobWhole = 0x08;
inline constexpr Flag KeyBlobPublicKey = 0x10;
inline constexpr Flag KeyBlobPrivateKey = 0x28;
inline constexpr Flag KeyInfo = 0x80;
inline constexpr Flag KeyInfoSignatureScheme = 0x300;
inline constexpr Flag KeyInfoEncryptionScheme = 0x380;
inline constexpr Flag RsaKeyInfo = 0x140;
inline constexpr Flag RsaModulus = 0x2000;
inline constexpr Flag EncryptedDataBlob = 0x08;
inline constexpr Flag EncryptedDataBlobWhole = 0x01;
}  // namespace attribute

inline constexpr uint32_t kSchemePkcs1Sha1 = 0x11;
inline constexpr uint32_t kSchemePkcs1Der = 0x12;
inline constexpr uint32_t kEncryptionPkcs1 = 0x11;

namespace capability {
inline constexpr Flag Property = 0x13;
inline constexpr Flag Version = 0x14;
inline constexpr uint32_t Manufacturer = 0x12;
inline constexpr uint32_t Owner = 0x16;
}  // namespace capability

namespace status {
inline constexpr Flag Disabled = 0x03;
inline constexpr Flag Deactivated = 0x04;
inline constexpr Flag SetOwnerInstall = 0x06;
inline constexpr Flag PhysicallyDeactivated = 0x10;
inline constexpr Flag TemporarilyDeactivated = 0x11;
}  // namespace status

/// The provider's entry points that the TPM code calls, bound by their exported names.
struct EntryPoints {
    Result (*SetAttribUint32)(Handle object, Flag attribute, Flag sub, uint32_t value);
    Result (*GetAttribUint32)(Handle object, Flag attribute, Flag sub, uint32_t* value);
    Result (*SetAttribData)(Handle object, Flag attribute, Flag sub, uint32_t size, uint8_t* data);
    Result (*GetAttribData)(Handle object, Flag attribute, Flag sub, uint32_t* size, uint8_t** data);
    Result (*ChangeAuth)(Handle object, Handle parent, Handle newPolicy);
    Result (*GetPolicyObject)(Handle object, Flag type, Handle* policy);
    Result (*Context_Create)(Handle* context);
    Result (*Context_Close)(Handle context);
    Result (*Context_Connect)(Handle context, Unicode* destination);
    Result (*Context_FreeMemory)(Handle context, uint8_t* memory);
    Result (*Context_CreateObject)(Handle context, Flag type, Flag flags, Handle* object);
    Result (*Context_CloseObject)(Handle context, Handle object);
    Result (*Context_GetTpmObject)(Handle context, Handle* tpm);
    Result (*Context_LoadKeyByBlob)(Handle context, Handle parent, uint32_t size, uint8_t* blob, Handle* key);
    Result (*Context_LoadKeyByUUID)(Handle context, Flag storage, Uuid uuid, Handle* key);
    Result (*Policy_SetSecret)(Handle policy, Flag mode, uint32_t size, uint8_t* secret);
    Result (*Policy_FlushSecret)(Handle policy);
    Result (*Policy_AssignToObject)(Handle policy, Handle object);
    Result (*TPM_GetPubEndorsementKey)(Handle tpm, Bool ownerAuthorised, void* validation, Handle* key);
    Result (*TPM_TakeOwnership)(Handle tpm, Handle srk, Handle endorsementKey);
    Result (*TPM_GetStatus)(Handle tpm, Flag flag, Bool* state);
    Result (*TPM_GetCapability)(Handle tpm, Flag area, uint32_t subSize, uint8_t* sub, uint32_t* size, uint8_t** data);
    Result (*TPM_GetRandom)(Handle tpm, uint32_t size, uint8_t** data);
    Result (*Key_LoadKey)(Handle key, Handle parent);
    Result (*Key_UnloadKey)(Handle key);
    Result (*Key_CreateKey)(Handle key, Handle parent, Handle pcrs);
    Result (*Key_WrapKey)(Handle key, Handle parent, Handle pcrs);
    Result (*Hash_Sign)(Handle hash, Handle key, uint32_t* size, uint8_t** signature);
    Result (*Hash_SetHashValue)(Handle hash, uint32_t size, uint8_t* value);
    Result (*Data_Unbind)(Handle data, Handle key, uint32_t* size, uint8_t** plain);
    Result (*Data_Seal)(Handle data, Handle key, uint32_t size, uint8_t* value, Handle pcrs);
};

/// Gives the policy a secret as the TPM sees it: the bytes themselves, which the TSS hashes.
Result SetPlainSecret(const EntryPoints& tss, Handle policy, std::span<const uint8_t> secret);

/// Gives the key a usage policy of its own with the well-known secret of the SRK: twenty zero bytes taken as the
/// digest. Not the context's default policy, which the TPM object shares: the TSS would present this secret as the
/// owner's, and a TPM that counts the failures would lock itself.
void SetWellKnownSecret(const EntryPoints& tss, Handle context, Handle key);

/// The provider library and its entry points, which stay valid while it lives.
class Provider {
public:
    /// Binds every required entry point of the library; the callbacks that the provider may lack are optional. A
    /// missing one throws "Could not access function " and its name.
    explicit Provider(std::unique_ptr<platform::Library> library);
    ~Provider();

    const EntryPoints& operator*() const { return entries_; }
    const EntryPoints* operator->() const { return &entries_; }

private:
    std::unique_ptr<platform::Library> library_;
    EntryPoints entries_{};
};

}  // namespace tul::tss
