#include <gtest/gtest.h>

#include "sim/starcos/key_entries.h"

namespace sim::java {
namespace {

TEST(KeyEntries, FindsAnEntryBehindEitherFormOfTheEntriesBeforeIt) {
    // A generated key's entry: the component block 06 with the sizes of key number, modulus and exponent, their
    // values, and the two closing bytes.
    const Bytes generated = Join({Hex("84 008c9f0f00094a808c 06010110801304 84"), Bytes(128 + 4), Hex("0300")});
    const struct {
        const char* name;
        Bytes first;
        size_t secondAt;
    } cases[] = {
        {"behind an imported key", starcos::IssuedKeyEntry(0x84, nullptr), 156},
        {"behind a generated key", generated, 153},
    };
    for (const auto& c : cases) {
        const Bytes file = Join({Bytes{0x02}, c.first, starcos::IssuedKeyEntry(0x85, nullptr)});
        ASSERT_EQ(file[c.secondAt], 0x85) << c.name;
        const starcos::KeyEntry found = starcos::FindKeyEntry(file, 0x85);
        EXPECT_EQ(found.head, Bytes(file.begin() + c.secondAt, file.begin() + c.secondAt + 20)) << c.name;
        EXPECT_EQ(found.ModulusSize(), 128U) << c.name;
    }
}

}  // namespace
}  // namespace sim::java
