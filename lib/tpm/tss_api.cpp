/*
 * Turns a loaded TSS service-provider library into a table of typed function pointers for the TPM
 * code. Provider takes the library over, refuses it unless it exports each name of a fixed list,
 * and then fills the table with those of the functions that are used. The pointers lead into the
 * library, so one object holds both. Two helpers call through such a table to give a policy its
 * secret: one takes the caller's bytes, the other makes a policy with the well-known secret and
 * assigns it to a key.
 */
#include "lib/tpm/tss_api.h"

#include <array>

#include "lib/core/exceptions.h"
#include "platform/libraries.h"

namespace tul::tss {
namespace {

// Every service-provider function of the interface: a provider that lacks one is not a whole TSS and is refused. The
// six callbacks of the interface are left out: nothing here calls them, and a provider may not export them.
constexpr std::array kRequired = {
    "Tspi_SetAttribUint32",
    "Tspi_GetAttribUint32",
    "Tspi_SetAttribData",
    "Tspi_GetAttribData",
    "Tspi_ChangeAuth",
    "Tspi_ChangeAuthAsym",
    "Tspi_GetPolicyObject",
    "Tspi_Context_Create",
    "Tspi_Context_Close",
    "Tspi_Context_Connect",
    "Tspi_Context_FreeMemory",
    "Tspi_Context_GetDefaultPolicy",
    "Tspi_Context_CreateObject",
    "Tspi_Context_CloseObject",
    "Tspi_Context_GetCapability",
    "Tspi_Context_GetTpmObject",
    "Tspi_Context_LoadKeyByBlob",
    "Tspi_Context_LoadKeyByUUID",
    "Tspi_Context_RegisterKey",
    "Tspi_Context_UnregisterKey",
    "Tspi_Context_GetKeyByUUID",
    "Tspi_Context_GetKeyByPublicInfo",
    "Tspi_Context_GetRegisteredKeysByUUID",
    "Tspi_Policy_SetSecret",
    "Tspi_Policy_FlushSecret",
    "Tspi_Policy_AssignToObject",
    "Tspi_TPM_CreateEndorsementKey",
    "Tspi_TPM_GetPubEndorsementKey",
    "Tspi_TPM_TakeOwnership",
    "Tspi_TPM_CollateIdentityRequest",
    "Tspi_TPM_ActivateIdentity",
    "Tspi_TPM_ClearOwner",
    "Tspi_TPM_SetStatus",
    "Tspi_TPM_GetStatus",
    "Tspi_TPM_SelfTestFull",
    "Tspi_TPM_CertifySelfTest",
    "Tspi_TPM_GetTestResult",
    "Tspi_TPM_GetCapability",
    "Tspi_TPM_GetCapabilitySigned",
    "Tspi_TPM_CreateMaintenanceArchive",
    "Tspi_TPM_KillMaintenanceFeature",
    "Tspi_TPM_LoadMaintenancePubKey",
    "Tspi_TPM_CheckMaintenancePubKey",
    "Tspi_TPM_GetRandom",
    "Tspi_TPM_StirRandom",
    "Tspi_TPM_AuthorizeMigrationTicket",
    "Tspi_TPM_GetEvent",
    "Tspi_TPM_GetEvents",
    "Tspi_TPM_GetEventLog",
    "Tspi_TPM_Quote",
    "Tspi_TPM_PcrExtend",
    "Tspi_TPM_PcrRead",
    "Tspi_TPM_DirWrite",
    "Tspi_TPM_DirRead",
    "Tspi_Key_LoadKey",
    "Tspi_Key_UnloadKey",
    "Tspi_Key_GetPubKey",
    "Tspi_Key_CertifyKey",
    "Tspi_Key_CreateKey",
    "Tspi_Key_WrapKey",
    "Tspi_Key_CreateMigrationBlob",
    "Tspi_Key_ConvertMigrationBlob",
    "Tspi_Hash_Sign",
    "Tspi_Hash_VerifySignature",
    "Tspi_Hash_SetHashValue",
    "Tspi_Hash_GetHashValue",
    "Tspi_Hash_UpdateHashValue",
    "Tspi_Data_Bind",
    "Tspi_Data_Unbind",
    "Tspi_Data_Seal",
    "Tspi_Data_Unseal",
    "Tspi_PcrComposite_SelectPcrIndex",
    "Tspi_PcrComposite_SetPcrValue",
    "Tspi_PcrComposite_GetPcrValue",
};
// Adding or dropping a name stops the build until this number is changed too.
static_assert(kRequired.size() == 74);

// The type of the slot decides Function, so the pointer gets the signature written in EntryPoints.
// The compiler can't compare that signature with the library: a wrong one shows up at the call,
// not here. A null result isn't tested, because the constructor has checked the names first; a
// name newly bound must therefore be in kRequired as well.
template <class Function>
void Bind(platform::Library& library, const char* name, Function*& slot) {
    slot = library.Find<Function>(name);
}

}  // namespace

Provider::Provider(std::unique_ptr<platform::Library> library) : library_(std::move(library)) {
    if (!library_) throw NoSuchDLLException("library not found", "TSSSystem::TSSSystem");
    // The whole list is checked before the first slot is filled, so a refused provider is never
    // partly bound. The exception names the first missing function in list order.
    for (const char* name : kRequired) {
        if (!library_->Find<void>(name)) {
            throw Exception(std::string("Could not access function ") + name, "TSSSystem::Initialize");
        }
    }
    // 31 of the 74 checked names get a slot; the others are looked up but not kept.
    platform::Library& l = *library_;
    EntryPoints& e = entries_;
    Bind(l, "Tspi_SetAttribUint32", e.SetAttribUint32);
    Bind(l, "Tspi_GetAttribUint32", e.GetAttribUint32);
    Bind(l, "Tspi_SetAttribData", e.SetAttribData);
    Bind(l, "Tspi_GetAttribData", e.GetAttribData);
    Bind(l, "Tspi_ChangeAuth", e.ChangeAuth);
    Bind(l, "Tspi_GetPolicyObject", e.GetPolicyObject);
    Bind(l, "Tspi_Context_Create", e.Context_Create);
    Bind(l, "Tspi_Context_Close", e.Context_Close);
    Bind(l, "Tspi_Context_Connect", e.Context_Connect);
    Bind(l, "Tspi_Context_FreeMemory", e.Context_FreeMemory);
    Bind(l, "Tspi_Context_CreateObject", e.Context_CreateObject);
    Bind(l, "Tspi_Context_CloseObject", e.Context_CloseObject);
    Bind(l, "Tspi_Context_GetTpmObject", e.Context_GetTpmObject);
    Bind(l, "Tspi_Context_LoadKeyByBlob", e.Context_LoadKeyByBlob);
    Bind(l, "Tspi_Context_LoadKeyByUUID", e.Context_LoadKeyByUUID);
    Bind(l, "Tspi_Policy_SetSecret", e.Policy_SetSecret);
    Bind(l, "Tspi_Policy_FlushSecret", e.Policy_FlushSecret);
    Bind(l, "Tspi_Policy_AssignToObject", e.Policy_AssignToObject);
    Bind(l, "Tspi_TPM_GetPubEndorsementKey", e.TPM_GetPubEndorsementKey);
    Bind(l, "Tspi_TPM_TakeOwnership", e.TPM_TakeOwnership);
    Bind(l, "Tspi_TPM_GetStatus", e.TPM_GetStatus);
    Bind(l, "Tspi_TPM_GetCapability", e.TPM_GetCapability);
    Bind(l, "Tspi_TPM_GetRandom", e.TPM_GetRandom);
    Bind(l, "Tspi_Key_LoadKey", e.Key_LoadKey);
    Bind(l, "Tspi_Key_UnloadKey", e.Key_UnloadKey);
    Bind(l, "Tspi_Key_CreateKey", e.Key_CreateKey);
    Bind(l, "Tspi_Key_WrapKey", e.Key_WrapKey);
    Bind(l, "Tspi_Hash_Sign", e.Hash_Sign);
    Bind(l, "Tspi_Hash_SetHashValue", e.Hash_SetHashValue);
    Bind(l, "Tspi_Data_Unbind", e.Data_Unbind);
    Bind(l, "Tspi_Data_Seal", e.Data_Seal);
}

// Defined here because the header only declares platform::Library, and the unique_ptr needs the
// complete type to delete it.
Provider::~Provider() = default;

// The length is passed separately, so the secret needs no terminator and may contain zero bytes.
// The result goes back to the caller, who must check it: on failure the policy can't be relied on
// to hold this secret.
Result SetPlainSecret(const EntryPoints& tss, Handle policy, std::span<const uint8_t> secret) {
    // The TSS takes the secret through a pointer to changeable bytes, and only reads them.
    return tss.Policy_SetSecret(policy, kSecretPlain, static_cast<uint32_t>(secret.size()),
                                const_cast<uint8_t*>(secret.data()));
}

void SetWellKnownSecret(const EntryPoints& tss, Handle context, Handle key) {
    // In this mode the TSS takes the 20 bytes, the size of a SHA-1 digest, as they are. With
    // kSecretPlain it would hash them first and present a different secret.
    constexpr Flag kSecretDigest = 0x1000;
    uint8_t wellKnown[20] = {};
    Handle policy = 0;
    // Without a policy object there is nothing to assign, so the key keeps the policy it had. The
    // caller isn't told and learns of it when the key is used.
    if (tss.Context_CreateObject(context, object::Policy, kPolicyUsage, &policy) != kSuccess) return;
    tss.Policy_SetSecret(policy, kSecretDigest, sizeof wellKnown, wellKnown);
    tss.Policy_AssignToObject(policy, key);
}

}  // namespace tul::tss
