#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "lib/core/blob.h"
#include "platform/libraries.h"

namespace test {

/// The TSS provider that is loaded, watched: while this lives, every library that is loaded is the real one with a
/// record of the secrets that the policies made through it hold. A key operation of the TPM authorises itself from
/// its key's policy, so a password that no policy holds must be given again before the TPM uses a key.
class WatchedTss : public platform::Libraries {
public:
    WatchedTss();
    ~WatchedTss() override;
    WatchedTss(const WatchedTss&) = delete;
    WatchedTss& operator=(const WatchedTss&) = delete;

    std::unique_ptr<platform::Library> Load(const std::string& absolutePath) override;

    /// The secrets of the policies that are open and have one, as they were given to the provider.
    std::vector<tul::Blob> HeldSecrets() const;

    /// A policy that the provider made, by its handle.
    struct Policy {
        uint32_t context = 0;
        tul::Blob secret;
    };
    std::map<uint32_t, Policy> policies;

    /// While set, the provider hands out no attribute data, such as a key's structure, as if it failed inside.
    bool refusesAttributeData = false;

private:
    platform::Replacement<platform::Libraries> installed_{*this};
};

}  // namespace test
