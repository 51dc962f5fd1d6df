/*
 * Checks how a TLVNode tree turns into bytes, from tags, values and children or from raw bytes
 * that replace them, and how a later SetTag discards what was there.
 */
#include "lib/cards/encoding/tlv_node.h"

#include <gtest/gtest.h>

#include "lib/core/conversions.h"
#include "tests/support/errors.h"

namespace tul {
namespace {

TEST(TLVNode, EncodesEmptyNodesChildrenAndLongLengths) {
    TLVNode empty;
    empty.SetTag(Blob{0x88});
    EXPECT_EQ(empty.Encode(), hex2blob("8800"));

    TLVNode rules;
    rules.SetTag(Blob{0xAB});
    rules.GetChild(0).SetTag(Blob{0x86});
    rules.GetChild(0).SetValue(hex2blob("4683"));
    rules.GetChild(1).SetTag(Blob{0x90});
    EXPECT_EQ(rules.Encode(), hex2blob("AB06860246839000"));

    // The sizes sit at the borders where the length field grows. 65536 would fit three length
    // bytes but is written with four, as 8400010000.
    for (const auto& [size, field] : {std::pair<size_t, std::string>{127, "7f"},
                                      {128, "8180"},
                                      {255, "81ff"},
                                      {256, "820100"},
                                      {65536, "8400010000"}}) {
        TLVNode node;
        node.SetTag(Blob{0x04});
        node.SetValue(Blob(size, 0x5A));
        // The slice starts at 1 to skip the one-byte tag.
        EXPECT_EQ(node.Encode().slice(1, field.size() / 2), hex2blob(field)) << size;
    }
}

TEST(TLVNode, RawBytesStandUntilATagIsSet) {
    TLVNode node;
    node.SetTag(Blob{0x62});
    node.GetChild(0).SetRaw(hex2blob("8A0101"));
    node.SetRaw(hex2blob("820138"));
    EXPECT_EQ(node.Encode(), hex2blob("820138"));
    node.SetTag(Blob{0x62});
    // Setting the tag drops the raw bytes and also the child 8A0101 that was added before them.
    EXPECT_EQ(node.Encode(), hex2blob("6200"));

    // Unset children before the one that is filled encode as a single 00.
    TLVNode parent;
    parent.SetTag(Blob{0x30});
    parent.GetChild(3).SetRaw(hex2blob("0500"));
    // The length 5 is three single zero bytes plus the two of 0500.
    EXPECT_EQ(parent.Encode(), hex2blob("30050000000500"));
}

}  // namespace
}  // namespace tul
