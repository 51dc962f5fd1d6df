/*
 * Tries card layouts in the order given by selecting their files, and reports the first one that
 * the card answers in full.
 */
#include "lib/os/profile_probe.h"

#include "lib/cards/device_failure.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/pkcs15/card_files.h"

namespace tul {

TokenProfileType Probe(ISCardOS& os, std::span<const ProfileProbe> probes) {
    for (const ProfileProbe& probe : probes) {
        const bool found = TolerateAnswers([&] {
            // Nothing is reselected between probes: each starts where the last one stopped, and
            // its first selection must work from there.
            for (const ProbeSelection& selection : probe.selections) os.SelectFile(selection.type, selection.id);
        });
        if (found) return probe.profile;
    }
    return TokenProfileType::Unknown;
}

bool HasApplication(ISCardOS& os, std::string_view aid) {
    try {
        os.SelectApp(hex2blob(aid));
        return true;
    } catch (const SmartcardException& error) {
        if (!pkcs15::IsMissingFile(error)) throw;
        return false;
    }
}

}  // namespace tul
