/*
 * Checks the BER reader and DER writer: loose input that is accepted and normalized, malformed
 * input that is refused, and trees that are built and changed in memory. Most cases compare an
 * export with hex, since the writer shows both the structure and the chosen lengths. The last test
 * covers the rules for tags of several bytes.
 */
#include "lib/core/ber_coder.h"

#include <gtest/gtest.h>

#include "tests/support/errors.h"

namespace tul {
namespace {

using test::ErrorOf;

TEST(BERCoder, ReadsLooseFormsAndWritesDer) {
    // The end is the number of bytes consumed, so ffff after 0500 stays unread. An indefinite
    // length may lack its end mark when the data stops. In 04804100420000 the single zero is
    // content and the pair ends it. In 3003020441424344 the inner element outruns its parent,
    // whose length is written as 6.
    const struct {
        const char* ber;
        size_t end;
        const char* der;
    } cases[] = {
        {"0500ffff", 2, "0500"},
        {"30800201050000", 7, "3003020105"},
        {"3080020105", 5, "3003020105"},
        {"0482000141", 5, "040141"},
        {"0480410042000099", 7, "0403410042"},
        {"1f810100", 4, "1f810100"},
        {"3003020441424344", 8, "3006020441424344"},
        {"3106020106020105", 8, "3106020106020105"},
    };
    for (const auto& c : cases) {
        // The coder starts with other content, which the import has to replace entirely.
        BERCoder coder = ber::Sequence(ber::Integer(7), ber::Integer(8));
        EXPECT_EQ(coder.Import(hex2blob(c.ber)), c.end) << c.ber;
        EXPECT_EQ(coder.Export(), hex2blob(c.der));
    }
}

TEST(BERCoder, RefusesMalformedData) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "blob is empty"},
        {"0489", "invalid blob"},
        {"040541", "unexpected"},
        {"0488ffffffffffffffff41", "unexpected"},
        {"1f81", "Tag-format error"},
        {"1f", "invalid Blob subscript"},
        {"3005020105", "invalid Blob subscript"},
        {"3088ffffffffffffffff0500", "invalid Blob subscript"},
        {"308000", "invalid Blob subscript"},
        {"04804100", "invalid Blob subscript"},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorOf([&] { BERCoder::Decode(hex2blob(c.first)); }), c.second) << c.first;

    // Each pair of bytes opens another sequence; nesting this deep must end in an exception rather
    // than use up the stack.
    Blob endless;
    for (int i = 0; i < 100000; ++i) endless += {tag::Sequence, 0x80};
    EXPECT_THROW(BERCoder::Decode(endless), ASN1Exception);
}

TEST(BERCoder, WritesTheShortestLengthsAndIntegers) {
    // 127 is the last length that fits one byte; 128 needs 81 80 and 256 needs 82 01 00.
    EXPECT_EQ(ber::OctetString(Blob(127)).Export(), hex2blob("047f") + Blob(127));
    EXPECT_EQ(ber::OctetString(Blob(128)).Export(), hex2blob("048180") + Blob(128));
    EXPECT_EQ(ber::OctetString(Blob(256)).Export(), hex2blob("04820100") + Blob(256));
    // 128 needs a zero in front to stay positive, while -128 fits in 80. Of the zeros in 000080
    // one is kept for the sign, and an empty number becomes 0.
    EXPECT_EQ(ber::Sequence(ber::Integer(128), ber::Integer(-128), ber::Integer(-129),
                            ber::UnsignedInteger(hex2blob("000080")), ber::UnsignedInteger({}))
                  .Export(),
              hex2blob("3012"
                       "02020080"
                       "020180"
                       "0202ff7f"
                       "02020080"
                       "020100"));
}

TEST(BERCoder, GrowsByIndexingAndKeepsReferences) {
    BERCoder sequence(tag::Sequence);
    BERCoder& first = sequence[0];
    // Writing index 3 fills the gap with Nulls. The insertion moves the first element to index 1,
    // erasing index 2 removes a Null, and erasing index 7 does nothing. The reference must still
    // reach its element after all this, giving Null, 5, Null, true.
    sequence[3] = ber::Boolean(true);
    sequence.insertComponent(0);
    sequence.eraseComponent(2);
    sequence.eraseComponent(7);
    first = ber::Integer(5);
    sequence.setValue(Blob{1});
    sequence.setTag(tag::Set);
    // Reading past the end through const gives a Null and does not grow the sequence.
    EXPECT_EQ(std::as_const(sequence)[9].getTag(), tag::Null);
    EXPECT_EQ(sequence.Export(), hex2blob("310a"
                                          "0500"
                                          "020105"
                                          "0500"
                                          "0101ff"));

    EXPECT_EQ(ErrorOf([&] { sequence.getValue(); }), "unexpected");
    // Changing to a primitive tag drops the components, and indexing is refused from then on.
    sequence.setTag(tag::OctetString);
    EXPECT_EQ(sequence.Export(), hex2blob("0400"));
    EXPECT_EQ(ErrorOf([&] { sequence[0]; }), "bad usage");
}

TEST(BERCoder, CanBeReplacedByItsOwnContent) {
    BERCoder coder = ber::Sequence(ber::Sequence(ber::OctetString(hex2blob("3003020105"))));
    // The source is part of the target, so it must not be destroyed before it has been taken over;
    // the same holds for the import from the coder's own value.
    coder = coder[0];
    coder.Import(coder[0].getValue());
    EXPECT_EQ(coder.Export(), hex2blob("3003020105"));
}

TEST(MultiTag, MustBeOneWholeTag) {
    EXPECT_TRUE(MultiTag(hex2blob("7f49")) == 0x7F49);
    // A first octet whose low five bits are all ones needs more octets, and any other allows none.
    // Between first and last the continuation bit must be set, as it is not in 1F0101; in the last
    // it must be clear, as it is not in 3F81.
    EXPECT_EQ(ErrorOf([] { MultiTag{0x1F}; }), "Tag-format error:first octet");
    EXPECT_EQ(ErrorOf([] { MultiTag{0x3001}; }), "Tag-format error:first octet");
    EXPECT_EQ(ErrorOf([] { MultiTag{0x1F0101}; }), "Tag-format error:i-octet");
    EXPECT_EQ(ErrorOf([] { MultiTag{0x3F81}; }), "Tag-format error:last octet");
}

}  // namespace
}  // namespace tul
