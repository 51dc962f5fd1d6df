/*
 * Plays a TSS provider inside the process, answering from the state of the one living StandInTss.
 * `Load` hands out a Provider, whose `FindSymbol` maps entry point names to the free functions
 * here. Those have plain C-style signatures with no object parameter, so they reach the scripted
 * results and answers through `current`. The constructor sets that pointer and the destructor
 * clears it, so a looked-up function may be called only while the StandInTss lives.
 */
#include "tests/support/stand_in_tss.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "lib/tpm/tss_api.h"

namespace test {
namespace {

using tul::tss::Bool;
using tul::tss::Flag;
using tul::tss::Handle;
using tul::tss::Result;

constexpr Result kNotImplemented = 0x3006;  // TSS_E_NOTIMPL

StandInTss* current = nullptr;

Handle next = 0x100;

// The caller owns the result and gives it back through `FreeMemory`, which uses free: the memory
// has to come from malloc, not new.
uint8_t* Copy(const tul::Blob& bytes, uint32_t* size) {
    *size = static_cast<uint32_t>(bytes.size());
    // The extra byte keeps the request above zero, for which malloc may return null. The version
    // {1, 2, 3, 17} gives a size of 4 in an allocation of 5.
    auto* memory = static_cast<uint8_t*>(malloc(bytes.size() + 1));
    if (!bytes.empty()) memcpy(memory, bytes.data(), bytes.size());
    return memory;
}

// On a scripted failure `*handle` is left as the caller had it, and no number is used up.
Result NewHandle(Handle* handle, const char* name) {
    const Result result = current->ResultOf(name);
    if (result == 0) *handle = next++;
    return result;
}

Result ContextCreate(Handle* context) {
    return NewHandle(context, "Tspi_Context_Create");
}
Result ContextConnect(Handle /*context*/, uint16_t* destination) {
    const Result result = current->ResultOf("Tspi_Context_Connect");
    current->connectedTo.clear();
    // The destination is recorded even when the call is scripted to fail, so a test can see what
    // was tried. A null destination leaves the text empty.
    for (; destination && *destination; ++destination) current->connectedTo.push_back(*destination);
    current->connected = result == 0;
    return result;
}
Result ContextClose(Handle /*context*/) {
    return 0;
}
Result FreeMemory(Handle /*context*/, uint8_t* memory) {
    free(memory);
    return 0;
}
Result GetTpmObject(Handle /*context*/, Handle* tpm) {
    return NewHandle(tpm, "Tspi_Context_GetTpmObject");
}
Result GetRandom(Handle /*tpm*/, uint32_t size, uint8_t** data) {
    const Result result = current->ResultOf("Tspi_TPM_GetRandom");
    uint32_t ignored = 0;
    // A fixed byte rather than random data, so that runs repeat: a size of 3 gives 5A 5A 5A.
    if (result == 0) *data = Copy(tul::Blob(size, 0x5A), &ignored);
    return result;
}
Result GetPolicyObject(Handle /*object*/, Flag /*type*/, Handle* policy) {
    return NewHandle(policy, "Tspi_GetPolicyObject");
}
Result CreateObject(Handle /*context*/, Flag /*type*/, Flag /*flags*/, Handle* object) {
    return NewHandle(object, "Tspi_Context_CreateObject");
}
Result CloseObject(Handle /*context*/, Handle /*object*/) {
    return 0;
}
Result GetStatus(Handle /*tpm*/, Flag flag, Bool* state) {
    const auto answer = current->status.find(flag);
    // The failure comes from the flag's absence in `status`, and `*state` is then left unwritten.
    if (answer == current->status.end()) return kNotImplemented;
    *state = answer->second ? 1 : 0;
    return 0;
}
Result GetCapability(Handle /*tpm*/, Flag area, uint32_t subSize, uint8_t* sub, uint32_t* size, uint8_t** data) {
    const tul::Blob* answer = nullptr;
    uint32_t which = 0;
    // The sub-capability arrives as raw bytes, so it is copied out instead of read through a cast
    // pointer. With any other size `which` stays 0.
    if (subSize == sizeof which) memcpy(&which, sub, sizeof which);
    if (area == tul::tss::capability::Version) answer = &current->version;
    if (area == tul::tss::capability::Property && which == tul::tss::capability::Manufacturer) {
        answer = &current->manufacturer;
    }
    if (area == tul::tss::capability::Property && which == tul::tss::capability::Owner) answer = &current->owner;
    // An unknown area and an answer that a test has emptied fail alike, before `data` and `size`
    // are touched.
    if (!answer || answer->empty()) return kNotImplemented;
    *data = Copy(*answer, size);
    return 0;
}
Result LoadKeyByUuid(Handle /*context*/, Flag /*storage*/, tul::tss::Uuid /*uuid*/, Handle* key) {
    return NewHandle(key, "Tspi_Context_LoadKeyByUUID");
}
Result SetSecret(Handle /*policy*/, Flag /*mode*/, uint32_t /*size*/, uint8_t* /*secret*/) {
    return 0;
}
Result Unused() {
    return kNotImplemented;
}

struct Entry {
    const char* name;
    // The cast drops the signature, so the compiler cannot check it: each function must match the
    // type by which its caller looks the name up.
    void* function;
};

const Entry kEntries[] = {
    {"Tspi_Context_Create", reinterpret_cast<void*>(&ContextCreate)},
    {"Tspi_Context_Connect", reinterpret_cast<void*>(&ContextConnect)},
    {"Tspi_Context_Close", reinterpret_cast<void*>(&ContextClose)},
    {"Tspi_Context_FreeMemory", reinterpret_cast<void*>(&FreeMemory)},
    {"Tspi_Context_GetTpmObject", reinterpret_cast<void*>(&GetTpmObject)},
    {"Tspi_TPM_GetRandom", reinterpret_cast<void*>(&GetRandom)},
    {"Tspi_GetPolicyObject", reinterpret_cast<void*>(&GetPolicyObject)},
    {"Tspi_Context_CreateObject", reinterpret_cast<void*>(&CreateObject)},
    {"Tspi_Context_CloseObject", reinterpret_cast<void*>(&CloseObject)},
    {"Tspi_TPM_GetStatus", reinterpret_cast<void*>(&GetStatus)},
    {"Tspi_TPM_GetCapability", reinterpret_cast<void*>(&GetCapability)},
    {"Tspi_Context_LoadKeyByUUID", reinterpret_cast<void*>(&LoadKeyByUuid)},
    {"Tspi_Policy_SetSecret", reinterpret_cast<void*>(&SetSecret)},
};

class Provider : public platform::Library {
protected:
    void* FindSymbol(const char* name) override {
        // Asked first, so that a test can take away any name, be it in the table or covered by the
        // fallback below.
        if (current->missing.contains(name)) return nullptr;
        for (const Entry& entry : kEntries) {
            if (strcmp(entry.name, name) == 0) return entry.function;
        }
        // Every other function of the interface exists, and fails.
        return strncmp(name, "Tspi_", 5) == 0 ? reinterpret_cast<void*>(&Unused) : nullptr;
    }
};

}  // namespace

StandInTss::StandInTss() {
    // A throw here leaves `current` with the first object, since the destructor does not run for
    // one whose constructor failed.
    if (current) throw std::logic_error("one stand-in TSS at a time");
    current = this;
}

StandInTss::~StandInTss() {
    current = nullptr;
}

std::unique_ptr<platform::Library> StandInTss::Load(const std::string& absolutePath) {
    // Only the leading slash matters: any absolute path gives a provider, whether or not a file is
    // there. Providers from several loads share the same state.
    if (!absolutePath.starts_with('/')) return nullptr;
    return std::make_unique<Provider>();
}

uint32_t StandInTss::ResultOf(const char* name) const {
    const auto result = results.find(name);
    return result == results.end() ? 0 : result->second;
}

}  // namespace test
