#include "lib/os/profile_probe.h"

#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/pkcs15/card_files.h"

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
