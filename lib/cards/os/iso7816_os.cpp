#include "lib/cards/os/iso7816_os.h"

#include "lib/core/exceptions.h"

namespace tul {
namespace {

constexpr auto kNotImplemented = "Not implemented";

}  // namespace

Blob ISO7816OS::ComputeDigitalSignature(IEMSAAlg& /*encoder*/) {
    throw SmartcardException(kNotImplemented, "ISO7816OS::ComputeDigitalSignature");
}

Blob ISO7816OS::ComputeDigitalSignature(const Blob& /*hash*/) {
    throw SmartcardException(kNotImplemented, "ISO7816OS::ComputeDigitalSignature");
}

Blob ISO7816OS::Decipher(const Blob& /*cryptogram*/) {
    throw SmartcardException(kNotImplemented, "ISO7816OS::Decipher");
}

Blob ISO7816OS::AgreeKey(const Blob& /*input*/) {
    throw SmartcardException(kNotImplemented, "ISO7816OS::AgreeKey");
}

}  // namespace tul
