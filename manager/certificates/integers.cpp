/*
 * Converts 32-bit integers to DER and back, reporting whatever cannot be read back as one kind of
 * exception.
 */
#include "manager/certificates/integers.h"

#include "lib/core/ber_coder.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/math/integer.h"

using namespace tul;

Blob int2blob(int32_t value) {
    return Integer(value).Export();
}

Blob int2coder(int32_t value) {
    return BERCoder(tag::Integer, int2blob(value)).Export();
}

int32_t coder2int(ByteView der) {
    constexpr uint32_t kErrorCode = 0x100;
    try {
        const BERCoder element = BERCoder::Decode(der);
        // The size is checked before converting, so 4294967295, which needs five octets, is
        // refused rather than cut.
        if (element.getTag() == tag::Integer && element.getSize() <= sizeof(int32_t)) {
            return integer2long(element.getValue());
        }
    } catch (const Exception&) {
        // Reported below, like a well-formed element of the wrong kind.
    }
    throw SmartcardException("", "coder2int", kErrorCode);
}
