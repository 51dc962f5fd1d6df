/*
 * Pins down how Blob treats its storage and its errors: bytes that drop out of the content are
 * wiped, ranges taken from the Blob itself can be inserted, and a refused call leaves the content
 * alone. The last test reads length-prefixed data through ByteReader, whose callable decides which
 * exception a short input raises.
 */
#include "lib/core/blob.h"

#include <gtest/gtest.h>

#include <functional>

#include "lib/core/byte_reader.h"
#include "tests/support/errors.h"

namespace tul {
namespace {

TEST(Blob, BytesThatLeaveTheContentAreZeroed) {
    const Blob shorter{9, 9};
    const std::function<void(Blob&)> shrinkings[] = {
        [](Blob& b) { b.clear(); },    [](Blob& b) { b.resize(3); },
        [](Blob& b) { b.pop_back(); }, [](Blob& b) { b.erase(b.begin() + 1, b.begin() + 5); },
        [&](Blob& b) { b = shorter; }, [](Blob& b) { b.assign(b.begin() + 6, b.end()); },
    };
    for (const auto& shrink : shrinkings) {
        Blob secret(10, 0x5A);
        shrink(secret);
        ASSERT_EQ(secret.capacity(), 10u);
        ASSERT_LT(secret.size(), 10u);
        // The capacity still being 10 shows that the storage was kept, so the bytes behind end()
        // can be compared. After resize(3) these are seven, and all must be zero.
        EXPECT_EQ(Blob(secret.end(), secret.begin() + 10), Blob(10 - secret.size()));
    }
}

TEST(Blob, InsertsItsOwnBytes) {
    for (const size_t room : {0, 64}) {
        Blob bytes{1, 2, 3};
        bytes.reserve(room);
        // Inserting 02 03 behind 01 gives 01 02 03 02 03, which the next line doubles. With 64
        // bytes reserved the source range shifts while it is being copied.
        bytes.insert(bytes.begin() + 1, bytes.begin() + 1, bytes.end());
        bytes += bytes;
        EXPECT_EQ(bytes, hex2blob("0102030203"
                                  "0102030203"));
    }
}

TEST(Blob, RefusesWhatLiesOutsideAndStaysAsItWas) {
    Blob bytes{1, 2, 3};
    EXPECT_EQ(test::ErrorOf<OutOfRangeException>([&] { bytes[3] = 0; }), "invalid Blob subscript");
    EXPECT_THROW(Blob().back(), OutOfRangeException);
    EXPECT_THROW(bytes.slice(4), OutOfRangeException);
    // 1 + SIZE_MAX wraps to 0, so a bounds check on the plain sum would let this through.
    EXPECT_THROW(bytes.slice(1, SIZE_MAX), OutOfRangeException);
    try {
        bytes.resize(SIZE_MAX);
        ADD_FAILURE() << "no error";
    } catch (const RuntimeException& error) {
        EXPECT_NE(dynamic_cast<const BadAllocException*>(&error), nullptr);
        EXPECT_STREQ(error.what(), "bad allocate");
        EXPECT_STREQ(error.where(), "tulnew");
    }
    EXPECT_EQ(bytes, (Blob{1, 2, 3}));
}

TEST(ByteReader, ThrowsTheCallersErrorAtTheEnd) {
    const Blob answer = hex2blob("0002aabb0005cc");
    ByteReader in(answer, [] { throw SmartcardException("short answer", "test"); });
    EXPECT_EQ(in.Take(in.U16()), hex2blob("aabb"));
    // The second length says 5 but only cc is left. The failed Take consumes nothing, so TakeRest
    // still finds that byte.
    EXPECT_THROW(in.Take(in.U16()), SmartcardException);
    EXPECT_EQ(in.TakeRest(), hex2blob("cc"));
}

}  // namespace
}  // namespace tul
