#include "lib/pkcs15/object_values.h"

#include <gtest/gtest.h>

#include "lib/core/conversions.h"

namespace tul {
namespace {

struct ReadSoFar {
    std::string_view hex;
    size_t filler;  ///< Bytes of value after the hexadecimal ones.
    bool holds;
};

TEST(CertificateFile, HoldsItsLeadingElementOnceItIsWholeOrCanBeNone) {
    const ReadSoFar cases[] = {
        {"", 0, false},
        {"30", 0, false},
        {"3082 01", 0, false},  // The length is not whole yet.
        {"3003 0102", 0, false},
        {"3003 010203", 0, true},
        {"3003 010203 5555", 0, true},  // Filler behind the element.
        {"3082 0100", 255, false},
        {"3082 0100", 256, true},
        {"3080 0102 0304", 0, false},  // Only the end of an indefinite length's file ends it.
        {"3f01 00", 0, true},          // No certificate has a tag of several octets.
        {"3f81", 0, true},
        {"3082 8000", 16, false},  // As long as a file can be.
        {"3082 8001", 0, true},    // Longer.
        {"3084 ffffffff", 0, true},
    };
    for (const auto& [hex, filler, holds] : cases) {
        const Blob content = spacedhex2blob(hex) + Blob(filler, 0x55);
        EXPECT_EQ(pkcs15::HoldsLeadingElement(content), holds) << hex << " and " << filler;
    }
}

}  // namespace
}  // namespace tul
