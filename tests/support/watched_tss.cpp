/*
 * Stands in front of a real TSS provider and records which policies hold a secret. `Load` wraps
 * the native library in a Watched, which stores the provider's functions in `real` and hands out
 * the watching ones under the same names. Each watching function calls the real one first and
 * updates `current->policies` only on success, so the record follows what the provider accepted.
 * Both `real` and `current` are shared by the whole process: the functions work only while the
 * WatchedTss and the loaded provider live.
 */
#include "tests/support/watched_tss.h"

#include <cstring>
#include <stdexcept>

#include "lib/tpm/tss_api.h"

namespace test {
namespace {

using tul::tss::Flag;
using tul::tss::Handle;
using tul::tss::Result;

WatchedTss* current = nullptr;

/// The provider's own functions that the watch stands in front of.
struct Real {
    Result (*contextClose)(Handle context) = nullptr;
    Result (*createObject)(Handle context, Flag type, Flag flags, Handle* object) = nullptr;
    Result (*closeObject)(Handle context, Handle object) = nullptr;
    Result (*setSecret)(Handle policy, Flag mode, uint32_t size, uint8_t* secret) = nullptr;
    Result (*flushSecret)(Handle policy) = nullptr;
    Result (*getAttribData)(Handle object, Flag attribute, Flag sub, uint32_t* size, uint8_t** data) = nullptr;
} real;

constexpr Result kInternalError = 0x3004;  // TSS_E_INTERNAL_ERROR

Result ContextClose(Handle context) {
    const Result result = real.contextClose(context);
    if (result == tul::tss::kSuccess) {
        // Closing a context drops its policies from the record too, even if they were not closed
        // one by one.
        std::erase_if(current->policies, [&](const auto& entry) { return entry.second.context == context; });
    }
    return result;
}

Result CreateObject(Handle context, Flag type, Flag flags, Handle* object) {
    const Result result = real.createObject(context, type, flags, object);
    // Other kinds of object are not recorded. Assigning a fresh entry also clears what a reused
    // handle had before.
    if (result == tul::tss::kSuccess && type == tul::tss::object::Policy) current->policies[*object] = {context, {}};
    return result;
}

Result CloseObject(Handle context, Handle object) {
    const Result result = real.closeObject(context, object);
    if (result == tul::tss::kSuccess) current->policies.erase(object);
    return result;
}

Result SetSecret(Handle policy, Flag mode, uint32_t size, uint8_t* secret) {
    const Result result = real.setSecret(policy, mode, size, secret);
    // A policy that was not made through `CreateObject` has no entry, and its secret goes
    // unrecorded.
    const auto made = current->policies.find(policy);
    if (result == tul::tss::kSuccess && made != current->policies.end()) {
        made->second.secret = tul::Blob(tul::ByteView(secret, size));
    }
    return result;
}

Result FlushSecret(Handle policy) {
    const Result result = real.flushSecret(policy);
    const auto made = current->policies.find(policy);
    // The entry stays, so that a later `SetSecret` on the same policy is recorded again.
    if (result == tul::tss::kSuccess && made != current->policies.end()) made->second.secret.clear();
    return result;
}

Result GetAttribData(Handle object, Flag attribute, Flag sub, uint32_t* size, uint8_t** data) {
    // The provider is not asked at all, and `size` and `data` stay as the caller had them.
    if (current->refusesAttributeData) return kInternalError;
    return real.getAttribData(object, attribute, sub, size, data);
}

class Watched : public platform::Library {
public:
    explicit Watched(std::unique_ptr<platform::Library> provider) : provider_(std::move(provider)) {
        // Replaces the whole set, so the watching functions call into the provider wrapped last.
        // This has to happen before the first lookup, as `FindSymbol` reads from `real` which
        // functions exist.
        real = {
            .contextClose = provider_->Find<Result(Handle)>("Tspi_Context_Close"),
            .createObject = provider_->Find<Result(Handle, Flag, Flag, Handle*)>("Tspi_Context_CreateObject"),
            .closeObject = provider_->Find<Result(Handle, Handle)>("Tspi_Context_CloseObject"),
            .setSecret = provider_->Find<Result(Handle, Flag, uint32_t, uint8_t*)>("Tspi_Policy_SetSecret"),
            .flushSecret = provider_->Find<Result(Handle)>("Tspi_Policy_FlushSecret"),
            .getAttribData = provider_->Find<Result(Handle, Flag, Flag, uint32_t*, uint8_t**)>("Tspi_GetAttribData")};
    }

protected:
    void* FindSymbol(const char* name) override {
        const struct {
            const char* name;
            bool present;
            void* watch;
        } kWatched[] = {
            {"Tspi_Context_Close", real.contextClose != nullptr, reinterpret_cast<void*>(&ContextClose)},
            {"Tspi_Context_CreateObject", real.createObject != nullptr, reinterpret_cast<void*>(&CreateObject)},
            {"Tspi_Context_CloseObject", real.closeObject != nullptr, reinterpret_cast<void*>(&CloseObject)},
            {"Tspi_Policy_SetSecret", real.setSecret != nullptr, reinterpret_cast<void*>(&SetSecret)},
            {"Tspi_Policy_FlushSecret", real.flushSecret != nullptr, reinterpret_cast<void*>(&FlushSecret)},
            {"Tspi_GetAttribData", real.getAttribData != nullptr, reinterpret_cast<void*>(&GetAttribData)},
        };
        for (const auto& entry : kWatched) {
            // A function that the provider lacks is reported as lacking here too; otherwise the
            // caller would get a watching function that calls through null.
            if (strcmp(entry.name, name) == 0) return entry.present ? entry.watch : nullptr;
        }
        // Names that are not watched get the provider's own function, so those calls leave no
        // trace in the record.
        return provider_->Find<void>(name);
    }

private:
    // Owned for as long as this wrapper lives, because the pointers in `real` lead into it.
    std::unique_ptr<platform::Library> provider_;
};

}  // namespace

WatchedTss::WatchedTss() {
    // A second object would take over `current` from the first, whose record would then miss the
    // calls that follow.
    if (current) throw std::logic_error("one watched TSS at a time");
    current = this;
}

WatchedTss::~WatchedTss() {
    current = nullptr;
}

std::unique_ptr<platform::Library> WatchedTss::Load(const std::string& absolutePath) {
    // Goes to the native loader directly, so the provider being watched is a real library. If it
    // does not load, `real` is left as it was.
    std::unique_ptr<platform::Library> provider = platform::Libraries::Native().Load(absolutePath);
    if (!provider) return nullptr;
    return std::make_unique<Watched>(std::move(provider));
}

std::vector<tul::Blob> WatchedTss::HeldSecrets() const {
    std::vector<tul::Blob> held;
    for (const auto& [handle, policy] : policies) {
        // An empty secret counts as none: it is what a policy has before `SetSecret` and after
        // `FlushSecret`. Two policies with the same secret give two items.
        if (!policy.secret.empty()) held.push_back(policy.secret);
    }
    return held;
}

}  // namespace test
