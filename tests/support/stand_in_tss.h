#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "lib/core/blob.h"
#include "platform/libraries.h"

namespace test {

/// A TSS provider inside the process, for the states that a software TPM does not take on demand: a TPM that is
/// disabled, deactivated or does not answer, and calls that fail. While it lives, every library that is loaded is this
/// provider. It keeps no keys: whatever needs one fails.
class StandInTss : public platform::Libraries {
public:
    StandInTss();
    ~StandInTss() override;

    std::unique_ptr<platform::Library> Load(const std::string& absolutePath) override;

    /// Entry points that the provider lacks.
    std::set<std::string> missing;
    /// Results of the calls that it answers, by entry point name; the rest of them succeed.
    std::map<std::string, uint32_t> results;
    /// The answers of Tspi_TPM_GetStatus by flag; a flag without one fails.
    std::map<uint32_t, bool> status;
    /// Capability answers; an empty one fails.
    tul::Blob manufacturer = tul::Blob{'I', 'B', 'M', 0};
    tul::Blob version = tul::Blob{1, 2, 3, 17};
    tul::Blob owner = tul::Blob{1};
    /// The destination of the last connection, as UTF-16 units without the terminator.
    std::u16string connectedTo;
    bool connected = false;

    /// The result for that entry point.
    uint32_t ResultOf(const char* name) const;

private:
    platform::Replacement<platform::Libraries> installed_{*this};
};

}  // namespace test
