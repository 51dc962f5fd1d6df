/*
 * Checks that raw, zlib and gzip data unpack to the same bytes, and that excess or damage gives no
 * value.
 */
#include "lib/tokens/inflate.h"

#include <gtest/gtest.h>

#include "tests/support/command.h"
#include "tests/support/errors.h"

namespace tul {
namespace {

Blob GzippedZeros(size_t size) {
    return Blob(test::OutputOf("head -c " + std::to_string(size) + " /dev/zero | gzip"));
}

TEST(Inflate, ReadsEachFraming) {
    const Blob raw = hex2blob("4b4c4a0600");
    EXPECT_EQ(GunzipMemory(raw), Blob("abc"));
    // 789C is the zlib header and 024D0127 the Adler-32 checksum of "abc".
    EXPECT_EQ(Inflate(hex2blob("789c") + raw + hex2blob("024d0127"), DeflateFraming::Zlib), Blob("abc"));
    // With the file name "x", and a byte after the end.
    EXPECT_EQ(GunzipMemory(hex2blob("1f8b08080000000000037800") + raw + hex2blob("c241243503000000ff")), Blob("abc"));
}

TEST(Inflate, StopsAtItsLimit) {
    EXPECT_EQ(GunzipMemory(GzippedZeros(kMaxInflatedSize)), Blob(kMaxInflatedSize));
    // One byte over the limit gives nothing, rather than a shortened result.
    EXPECT_EQ(GunzipMemory(GzippedZeros(kMaxInflatedSize + 1)), std::nullopt);
}

TEST(Inflate, RefusesWhatIsCutOrFailsItsChecks) {
    const Blob whole = GzippedZeros(3000);
    // Stops one byte short of the whole stream, which alone is valid.
    for (size_t size = 0; size < whole.size(); ++size)
        EXPECT_EQ(GunzipMemory(whole.slice(0, size)), std::nullopt) << size;
    for (const size_t fromEnd : {8, 4}) {  // The CRC and the length.
        Blob damaged = whole;
        // A single flipped bit must be noticed in either field.
        damaged[whole.size() - fromEnd] ^= 1;
        EXPECT_EQ(GunzipMemory(damaged), std::nullopt);
    }
}

}  // namespace
}  // namespace tul
