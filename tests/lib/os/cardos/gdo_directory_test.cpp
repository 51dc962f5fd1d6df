/*
 * Builds small GDO directories byte by byte, lets CardOSM4_GDO parse them, and checks what it
 * exports, which input it refuses and how it numbers new objects. The helpers nest: Pair makes one
 * attribute, Tlv wraps a set or sequence, Typed labels a set with its object type, and
 * TokenObjects, Key and Cert put these together into entries. A new object depends on the token
 * object for its type, which supplies application and path and keeps a count, so the tests of
 * MakeNewObject and MakeNewRSAObject start from TokenObjects.
 */
#include <gtest/gtest.h>

#include "lib/core/conversions.h"
#include "lib/os/cardos/gdo_directory.h"
#include "tests/support/errors.h"

namespace tul {
namespace {

using test::ErrorOf;

// Both arguments are hexadecimal. Pair("42", "02") gives 30 06 06 01 42 04 01 02, where the 4 in
// the outer length stands for the two inner tags and their two length bytes. Lengths are written
// in the short form, so the content must stay below 128 bytes.
Blob Pair(std::string_view tag, std::string_view value) {
    const Blob t = hex2blob(tag), v = hex2blob(value);
    return Blob{0x30, static_cast<uint8_t>(t.size() + v.size() + 4), 0x06, static_cast<uint8_t>(t.size())} + t +
           Blob{0x04, static_cast<uint8_t>(v.size())} + v;
}

// Takes values of up to 255 bytes, since the length is kept in one byte. From 128 on it is
// preceded by 81: 200 bytes give the tag, 81, c8.
Blob Tlv(uint8_t tag, const Blob& value) {
    const auto size = static_cast<uint8_t>(value.size());
    return (size < 0x80 ? Blob{tag, size} : Blob{tag, 0x81, size}) + value;
}

// The same shape as Pair, but for content that may need the longer length form. Typed(0x15, 3100)
// gives 30 07 06 01 15 04 02 31 00.
Blob Typed(uint8_t type, const Blob& set) {
    return Tlv(0x30, Tlv(0x06, Blob{type}) + Tlv(0x04, set));
}

/// A token object for the keys and one for the certificates, both in application 0504 below the given paths.
Blob TokenObjects(std::string_view keyPath = "1000", std::string_view certificatePath = "2000",
                  std::string_view count = "02") {
    // The count is what kNumObj starts from, and making a new object raises it.
    const Blob common = Pair("42", count) + Pair("46", "00") + Pair("41", "0504");
    return Typed(gdo::kTokenObjects,
                 Tlv(0x31, Typed(gdo::kRsaKeys, Tlv(0x31, common + Pair("3b", keyPath))) +
                               Typed(gdo::kCertificates, Tlv(0x31, common + Pair("3b", certificatePath)))));
}

// Attribute 21 holds a nested set whose one sequence has an empty type and no value; the
// write-back test expects even that to return unchanged.
Blob Key(std::string_view id, std::string_view aid = "0504") {
    return Tlv(0x31, Pair("36", id) + Pair("3a", "0400") + Pair("3c", "0c") + Pair("3d", "01") + Pair("3e", "01") +
                         Pair("3f", "03") +
                         Pair("21",
                              "3104"
                              "3002"
                              "0600") +
                         Pair("41", aid));
}

// State 3d is 02 here, the value of kFilled, whereas a newly made certificate gets 01. The id
// needs two bytes if a new object is to be numbered after it.
Blob Cert(std::string_view id) {
    return Tlv(0x31, Pair("36", id) + Pair("3d", "02") + Pair("3f", "03") + Pair("41", "0504") + Pair("3b", "2000"));
}

TEST(GdoDirectory, WritesBackWhatItReads) {
    const struct {
        const char* name;
        Blob file;
        Blob exported;
    } cases[] = {
        {"empty", hex2blob("3000"), hex2blob("3000")},
        {"trailing bytes", hex2blob("3000ffff"), hex2blob("3000")},
        {"empty places", hex2blob("300405000500"), hex2blob("300405000500")},
        {"an unknown type without objects", Tlv(0x30, Typed(0x15, hex2blob("3100"))),
         Tlv(0x30, Typed(0x15, hex2blob("3100")))},
        {"objects", Tlv(0x30, TokenObjects() + Typed(gdo::kRsaKeys, Tlv(0x31, Key("07")))),
         Tlv(0x30, TokenObjects() + Typed(gdo::kRsaKeys, Tlv(0x31, Key("07"))))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The length of the outer sequence decides what is kept: 3000ffff comes back as 3000,
        // while the two empty elements inside 300405000500 survive.
        EXPECT_EQ(CardOSM4_GDO(c.file).Export(), c.exported);
    }
}

// The message tells which level refused the input. Type 0x15 is refused because it holds an
// object; the test above accepts it with an empty set. A mandatory attribute with an empty value
// counts as absent.
TEST(GdoDirectory, RefusesWhatIsNotADirectory) {
    const struct {
        const char* name;
        Blob file;
        std::string error;
    } cases[] = {
        {"an object of an unknown type", Tlv(0x30, Typed(0x15, Tlv(0x31, Cert("0001")))),
         "bad GDOObjectSequence value"},
        {"a set that is no set", Tlv(0x30, Typed(gdo::kCertificates, hex2blob("3000"))), "bad GDOObjectSequence value"},
        // A part that the directory would drop when it is written back.
        {"a sequence of three parts", Tlv(0x30, Tlv(0x30, hex2blob("06011304023100") + hex2blob("0400"))),
         "bad GDOObjectSequence value"},
        {"a pair without type", Tlv(0x30, Typed(gdo::kCertificates, Tlv(0x31, hex2blob("310430020400")))),
         "bad GDOBaseObject value"},
        {"a token object of type 17", Tlv(0x30, Typed(gdo::kTokenObjects, Tlv(0x31, Typed(0x11, Pair("42", "01"))))),
         "bad TokenObject value"},
        {"a certificate without usage",
         Tlv(0x30, Typed(gdo::kCertificates, Tlv(0x31, Tlv(0x31, Pair("36", "0001") + Pair("3d", "01"))))),
         "idobjectUSAGE is mandatory"},
        {"an empty mandatory value",
         Tlv(0x30, Typed(gdo::kCertificates, Tlv(0x31, Tlv(0x31, Pair("36", "") + Pair("3d", "01"))))),
         "idobjectID is mandatory"},
        {"a token object without offset",
         Tlv(0x30, Typed(gdo::kTokenObjects, Tlv(0x31, Typed(0x12, Tlv(0x31, Pair("42", "01")))))),
         "idobjectgdoOffset is mandatory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Parsing happens in the constructor, so a bad file never yields a directory object.
        EXPECT_EQ(ErrorOf([&] { CardOSM4_GDO directory(c.file); }), c.error);
    }
}

TEST(GdoObject, SetsInPlaceAndFindsNestedTypesInBothByteOrders) {
    CertObject object;
    object.SetAttribute(gdo::kId, hex2blob("0001"));
    // Type 3600 is another attribute than 36, so this adds an entry and leaves the id 0001 as it
    // was.
    object.SetAttributeTag(hex2blob("3600"), hex2blob("ff"));
    // A new certificate object already has a state and a usage. The state is therefore replaced
    // where it stands and is exported before the id, although the id was set first.
    object.SetAttributeByte(gdo::kState, gdo::kFilled);
    EXPECT_EQ(blob2hex(object.Export()),
              "3122"
              "30060601"
              "3d040102"
              "30060601"
              "3f040103"
              "30070601"
              "36040200"
              "01"
              "3007060236000401ff");
    EXPECT_EQ(object.GetAttribute(gdo::kId), hex2blob("0001"));
    // A missing attribute reads as empty and is no error.
    EXPECT_TRUE(object.GetAttributeHex(gdo::kIdType).empty());

    AttributeObject reversed;
    // These are the bytes of 00000102 in reverse order; the lookup by kIdType below must find them
    // all the same.
    reversed.SetAttributeTag(hex2blob("02010000"), Blob("id"));
    reversed.SetAttributeHex(gdo::kLabelType, Blob("label"));
    object.SetAttribute(gdo::kAttributes, reversed.Export());
    // The getter is called on the outer object and has to descend into kAttributes to find the
    // value.
    EXPECT_EQ(object.GetAttributeHex(gdo::kIdType), Blob("id"));
    EXPECT_EQ(object.GetAttributeHex(gdo::kLabelType), Blob("label"));
    EXPECT_TRUE(object.IsInUse());
    object.SetAttributeByte(gdo::kState, gdo::kFreed);
    EXPECT_FALSE(object.IsInUse());
}

TEST(GdoDirectory, NumbersNewObjectsAfterTheHighest) {
    CardOSM4_GDO directory(Tlv(0x30, TokenObjects()));
    // The directory owns the new object and hands out a reference to it.
    RSAObject& first = directory.MakeNewRSAObject();
    // 1024 bits, state 1, type 1, usage 3, algorithm 12 and public-key file 0001, then the place.
    EXPECT_EQ(first.Export(), Tlv(0x31, Pair("3a", "0400") + Pair("3d", "01") + Pair("3e", "01") + Pair("3f", "03") +
                                            Pair("3c", "0c") + Pair("21", "3109300706013604020001") + Pair("36", "01") +
                                            Pair("41", "0504") + Pair("3b", "10000001")));
    EXPECT_EQ(first.GetAttributeHex(gdo::kIdType), Blob());
    // The file held the token objects alone, so the sequence for RSA keys was created behind them,
    // at index 1.
    EXPECT_EQ(directory.GetSequence(1).Type(), gdo::kRsaKeys);

    CardOSM4_GDO keys(Tlv(0x30, TokenObjects() + Typed(gdo::kRsaKeys, Tlv(0x31, Key("07")))));
    EXPECT_EQ(keys.MakeNewRSAObject().GetAttribute(gdo::kId), hex2blob("08"));
    // The token object counts them.
    EXPECT_EQ(dynamic_cast<TokenObject&>(keys.GetSequence(0).GetGDOObject(0)).GetAttribute(gdo::kNumObj),
              hex2blob("03"));

    // The higher id comes first, to tell the rule apart from others: the next one is 0006, not
    // 0004, which would follow the last entry or fill the gap.
    CardOSM4_GDO certificates(
        Tlv(0x30, TokenObjects() + Typed(gdo::kCertificates, Tlv(0x31, Cert("0005") + Cert("0003")))));
    GDOBaseObject& next = certificates.MakeNewObject(gdo::kCertificates);
    EXPECT_EQ(next.Export(), Tlv(0x31, Pair("3d", "01") + Pair("3f", "03") + Pair("36", "0006") + Pair("41", "0504") +
                                           Pair("3b", "2000")));
    EXPECT_FALSE(next.IsInUse());
    // kData fails because no token object describes that type, kPins because the type itself is
    // not supported. A directory without token objects gives a third message, further down.
    EXPECT_EQ(ErrorOf([&] { certificates.MakeNewObject(gdo::kData); }), "bad TokenObjects");
    EXPECT_EQ(ErrorOf([&] { certificates.MakeNewObject(gdo::kPins); }), "object type not supported");

    CardOSM4_GDO shortId(Tlv(0x30, TokenObjects() + Typed(gdo::kCertificates, Tlv(0x31, Cert("01")))));
    EXPECT_EQ(ErrorOf([&] { shortId.MakeNewObject(gdo::kCertificates); }), "bad size");
    // The token object names path 2100 but the existing certificate lies in 2000, and a new object
    // is made only where the two agree. The same holds for the application, below.
    CardOSM4_GDO otherPath(
        Tlv(0x30, TokenObjects("1000", "2100") + Typed(gdo::kCertificates, Tlv(0x31, Cert("0001")))));
    EXPECT_EQ(ErrorOf([&] { otherPath.MakeNewObject(gdo::kCertificates); }), "bad aid or path");
    CardOSM4_GDO none(hex2blob("3000"));
    EXPECT_EQ(ErrorOf([&] { none.MakeNewRSAObject(); }), "no TokenObjects");
    EXPECT_EQ(ErrorOf([&] { none.GetSequence(0); }), "bad index");
    // An RSA key id is one byte, so nothing follows ff, and the number must not wrap round to 00.
    CardOSM4_GDO full(Tlv(0x30, TokenObjects() + Typed(gdo::kRsaKeys, Tlv(0x31, Key("ff")))));
    EXPECT_EQ(ErrorOf([&] { full.MakeNewRSAObject(); }), "no free object id (idobjectID)");
    CardOSM4_GDO otherApplication(Tlv(0x30, TokenObjects() + Typed(gdo::kRsaKeys, Tlv(0x31, Key("01", "0505")))));
    EXPECT_EQ(ErrorOf([&] { otherApplication.MakeNewRSAObject(); }), "bad aid or path");
    // The count is full: the new object stays in memory, where nothing writes it.
    CardOSM4_GDO counted(Tlv(0x30, TokenObjects("1000", "2000", "ff")));
    EXPECT_EQ(ErrorOf([&] { counted.MakeNewRSAObject(); }), "no free object id (idobjectNumObj)");
    // The object joins its sequence before the count is raised, and the failure does not take it
    // out again.
    EXPECT_EQ(counted.GetSequence(1).GetCount(), 1u);
}

TEST(GdoDirectory, LooksNoDeeperThanItMustIntoNestedAttributes) {
    // Each level holds the next as its attribute 0x20; a lookup that forked at each one would never end.
    Blob nested = Tlv(0x31, Pair("36", "01"));
    // Each level adds a few bytes, so the data outgrows what Tlv can express; Export therefore
    // does the wrapping.
    for (int level = 0; level < 40; ++level) {
        AttributeObject outer;
        outer.SetAttribute(gdo::kAttributes, nested);
        nested = outer.Export();
    }
    // The type occurs nowhere, so the search cannot stop early. With two descents at each of the
    // 40 levels it would take 2^40 steps, about a million million.
    EXPECT_TRUE(AttributeObject(nested).GetAttributeHex(gdo::kIdType).empty());
}

}  // namespace
}  // namespace tul
