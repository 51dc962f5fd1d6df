#include "lib/os/profile_probe.h"

#include "lib/core/exceptions.h"

namespace tul {

TokenProfileType Probe(ISCardOS& os, std::span<const ProfileProbe> probes) {
    for (const ProfileProbe& probe : probes) {
        try {
            for (const ProbeSelection& selection : probe.selections) os.SelectFile(selection.type, selection.id);
            return probe.profile;
        } catch (const Exception&) {
            // The next probe.
        }
    }
    return TokenProfileType::Unknown;
}

}  // namespace tul
