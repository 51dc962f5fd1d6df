/*
 * Checks that the PKCS#15 structures read their DER form and write it back, and what they do with
 * forms they know only in part. Der turns a short notation into bytes, and Read and Rewrite pass
 * them through a structure's Import and Export. Tables of Encoding rows then compare the outcome
 * with the expected bytes or, for faults, with the error text. The directory tests work a level
 * higher, on a body of several objects with padding, unknown elements and a damaged end.
 */
#include <gtest/gtest.h>

#include "lib/pkcs15/model/directory.h"
#include "lib/pkcs15/model/fields.h"
#include "lib/pkcs15/model/odf.h"
#include "lib/pkcs15/model/token_info.h"
#include "tests/support/errors.h"

namespace tul {
namespace {

/// The bytes of hexadecimal text in which `tag{...}` stands for an element with its length.
Blob Der(std::string_view text) {
    // A stack of the elements still open, with the finished text at the bottom. For 30{04{4401}}
    // the inner brace closes to 02 4401, which joins 04 in the outer element; that then closes
    // with length 4, giving 30 04 04 02 44 01.
    std::vector<Blob> open(1);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '{') {
            open.emplace_back();
        } else if (text[i] == '}') {
            const Blob value = std::move(open.back());
            open.pop_back();
            // From 128 bytes on the length takes the long form, 81 and one byte. That one byte is
            // also the limit: a value here may have 255 bytes at most.
            if (value.size() >= 0x80) open.back().push_back(0x81);
            open.back() += Blob{static_cast<uint8_t>(value.size())} + value;
        } else if (text[i] != ' ') {
            // Takes two digits at once, the second step coming from the loop, so a space may stand
            // between bytes but not inside one.
            open.back() += hex2blob(text.substr(i++, 2));
        }
    }
    return open.front();
}

template <class Structure>
Structure Read(std::string_view text) {
    Structure structure;
    structure.Import(Der(text));
    return structure;
}

// Each instance is a plain function of one signature, which lets the tables name a different
// structure in every row.
template <class Structure>
Blob Rewrite(std::string_view text) {
    return Read<Structure>(text).Export();
}

struct Encoding {
    Blob (*rewrite)(std::string_view);
    std::string_view read;
    // A row with two entries expects its own input back. This default reads the member above it,
    // so the order of the two must stay.
    std::string_view written = read;
};

void ExpectEncodings(std::initializer_list<Encoding> encodings) {
    for (const Encoding& encoding : encodings) {
        EXPECT_EQ(encoding.rewrite(encoding.read), Der(encoding.written)) << encoding.read;
    }
}

TEST(PKCS15Model, WritesBackEveryFieldThatItReads) {
    ExpectEncodings({
        {Rewrite<PKCS15Path>, "30{04{}}"},
        {Rewrite<PKCS15Path>, "30{04{4401} 80{0100}}"},
        {Rewrite<PKCS15CommonObjectAttributes>,
         "30{0c{41} 03{06c0} 04{01} 02{05} 30{30{03{0780}} 30{03{0640} a1{04{01} a0{04{02}}}}}}"},
        {Rewrite<PKCS15PrivateKeyObject>,
         "30{30{0c{41}} 30{04{45} 03{0264} 01{00} 03{03b8} 02{0081} 18{31} a0{18{32}}}"
         "   a0{30{30{31{30{06{550403} 16{42}}}}}} a1{30{30{04{5015}} 02{0800} 02{01}}}}"},
        {Rewrite<PKCS15PrivateKeyObject>,
         "a0{30{} 30{04{} 03{}} a0{30{a0{30{02{01} 04{aa}}}}} a1{30{30{04{}} 03{0640}}}}"},
        {Rewrite<PKCS15SecretKeyObject>, "a4{30{} 30{04{01} 03{00c0}} a0{30{02{0080}}} a1{30{30{04{5015}}}}}"},
        {Rewrite<PKCS15SecretKeyObject>, "ae{06{2a03} 30{30{0c{41}} 30{04{01} 03{}} a1{30{30{04{5015}}}}}}"},
        {Rewrite<PKCS15CertificateObject>,
         "30{30{} 30{04{45} 01{ff}} a1{30{30{04{43044301} 02{00} 80{0320}} 30{31{30{06{550403} 16{42}}}} 02{07}"
         "   a0{30{31{30{06{550403} 16{43}}}}}}}}"},
        {Rewrite<PKCS15CertificateObject>,
         "a0{30{} 30{04{}} a1{30{30{04{}} 30{31{30{06{550403} 16{43}}}} 02{07} a0{30{04{2a}}}}}}"},
        {Rewrite<PKCS15CertificateObject>, "a5{30{} 30{04{46}} a1{30{30{04{4302}}}}}"},
        {Rewrite<PKCS15DataObject>, "30{30{0c{41}} 30{0c{42} 06{2a03}} a1{30{04{44444401} 02{00} 80{0005}}}}"},
        {Rewrite<PKCS15DataObject>, "a1{30{} 30{} a1{30{06{2a04} 30{04{4401}}}}}"},
        {Rewrite<PKCS15AuthenticationObject>,
         "30{30{} 30{04{01}} a1{30{03{0388} 0a{01} 02{04} 02{08} 02{0a} 80{01} 04{ff} 18{31} 30{04{3f00}}}}}"},
        {Rewrite<PKCS15AuthenticationObject>, "a1{30{} 30{04{02}} a1{30{01{ff} 04{07}}}}"},
        {Rewrite<PKCS15AuthenticationObject>, "a2{30{} 30{04{03}} a1{a0{04{07}}}}"},
        {Rewrite<PKCS15TokenInfo>,
         "30{02{00} 04{12} 0c{4d} 80{4c} 03{0560} 30{30{02{01} 06{2a03}}} a1{30{81{20} 85{10}}}"
         "   a2{30{02{01} 02{03} 05{} 03{0640} 06{2a04} 02{05}}} 83{49} 84{48} a5{18{31}} 13{656e}}"},
        {Rewrite<PKCS15TokenInfo>, "30{02{} 04{} 03{} a5{30{04{4402}}}}"},
        {Rewrite<PKCS15ODF>, "a0{30{04{4001}}} a4{30{04{4004}}} a8{30{04{4008}}}"},
    });
}

TEST(PKCS15Model, KeepsWhatItCanOfOtherWritersForms) {
    // The second text is what is read and the third what is written. The first row claims 6 bytes
    // but has 4, and so reads as an empty path. Missing parts that the form needs are written
    // empty, and what stands after an element out of place is often dropped, as the 83 in the
    // token info rows. In the ODF row the entries come out by tag, the second a7 is lost and the
    // empty a1 becomes an empty path.
    ExpectEncodings({
        {Rewrite<PKCS15Path>, "3006 04{4401}", "30{04{}}"},
        // A condition alone, an unknown one, and one that breaks off.
        {Rewrite<PKCS15CommonObjectAttributes>, "30{80{01} 30{30{04{01}} 30{03{07} 05{}} 30{03{07} a2{04{01} 05{}}}}}",
         "30{30{30{03{}} 30{03{07}} 30{03{07} a2{04{01}}}}}"},
        {Rewrite<PKCS15CommonKeyAttributes>, "30{04{45} 03{01} 03{02} 03{03} 80{32}}", "30{04{45} 03{01} 03{02}}"},
        {Rewrite<PKCS15PrivateKeyObject>, "30{30{0c{41}} 30{04{45}}}",
         "30{30{0c{41}} 30{04{45} 03{}} a0{30{}} a1{30{30{04{}}}}}"},
        // Only an RSA key has a modulus length.
        {Rewrite<PKCS15PrivateKeyObject>, "a0{30{} 30{} a1{30{30{04{4101}} 02{0400} 30{02{02}}}}}",
         "a0{30{} 30{04{} 03{}} a0{30{}} a1{30{30{04{4101}} 02{0400}}}}"},
        {Rewrite<PKCS15SecretKeyObject>, "a2{04{} 30{04{45}}}", "a2{30{} 30{04{} 03{}} a1{30{30{04{}}}}}"},
        // Names become IA5Strings, and end at what is no SET. A SET ends at what is no SEQUENCE, and skips pairs of
        // another size.
        {Rewrite<PKCS15CertificateObject>,
         "30{30{} 30{} a1{30{30{04{}} 30{31{30{06{550406} 13{4445}}} 04{} 31{30{06{550403} 0c{42}}}}}}}",
         "30{30{} 30{04{}} a1{30{30{04{}} 30{31{30{06{550406} 16{4445}}}}}}}"},
        {Rewrite<PKCS15CertificateObject>,
         "30{30{} 30{} a1{30{30{04{}} 30{31{30{06{550406} 13{4445}} 04{} 30{06{55040a} 13{4f}}}"
         "   31{30{06{550407}} 30{06{55040b} 0c{58} 0c{59}} 30{06{550403} 0c{42}}}}}}}",
         "30{30{} 30{04{}} a1{30{30{04{}} 30{31{30{06{550406} 16{4445}}} 31{30{06{550403} 16{42}}}}}}}"},
        {Rewrite<PKCS15DataObject>, "30{30{} 30{0c{42}}}", "30{30{} 30{0c{42}} a1{30{04{}}}}"},
        {Rewrite<PKCS15AuthenticationObject>, "a0{30{} 30{04{01}} a1{30{02{04}}}}", "a0{30{} 30{04{01}}}"},
        {Rewrite<PKCS15AuthenticationObject>, "30{30{} 30{04{01}} a1{31{02{04}}}}", "30{30{} 30{04{01}} a1{30{}}}"},
        {Rewrite<PKCS15AuthenticationObject>, "a2{30{} 30{}}", "a2{30{} 30{04{}} a1{05{}}}"},
        {Rewrite<PKCS15TokenInfo>, "30{02{00} 80{4c} a2{02{05}} 83{49}}", "30{02{00} 04{} 80{4c} 03{}}"},
        {Rewrite<PKCS15TokenInfo>, "30{02{00} a1{80{20}} 83{49}}", "30{02{00} 04{} 03{}}"},
        {Rewrite<PKCS15ODF>, "a7{30{04{4007}}} a1{} a7{30{04{4009}}} 0000", "a1{30{04{}}} a7{30{04{4007}}}"},
    });
}

TEST(PKCS15Model, RefusesObjectsThatItCannotTell) {
    // The rows reuse Encoding, but here the last entry is the error text and not an encoding.
    const Encoding faults[] = {
        {Rewrite<PKCS15PrivateKeyObject>, "a4{30{} 30{}}", "PKCS15PrivateKeyObject::Import: Unknown Private key type"},
        {Rewrite<PKCS15PrivateKeyObject>, "30{04{}}", "PKCS15CommonObjectAttributes::Import: coding error"},
        {Rewrite<PKCS15SecretKeyObject>, "af{}", "PKCS15SecretKeyObject::Import: Unknown secret key type"},
        {Rewrite<PKCS15CertificateObject>, "30{30{}}", "PKCS15CertificateObject::Import: coder size"},
        {Rewrite<PKCS15CertificateObject>, "30{30{} 30{} a0{}}", "PKCS15CertificateObject::Import: wrong tag"},
        {Rewrite<PKCS15CertificateObject>, "30{30{} 30{} a1{04{}}}",
         "PKCS15CertificateObject::Import: coding typeAttributes error"},
        {Rewrite<PKCS15DataObject>, "a2{30{} 30{}}", "PKCS15DataObject::Import:unknown type"},
        {Rewrite<PKCS15DataObject>, "30{30{}}", "PKCS15DataObject::Import:code size 1"},
        {Rewrite<PKCS15AuthenticationObject>, "30{30{}}", "PKCS15AuthenticationObject::Import: coding error"},
        {Rewrite<PKCS15AuthenticationObject>, "a3{30{} 30{}}",
         "PKCS15AuthenticationObject::Import: Unknown Authentication Object type"},
        {Rewrite<PKCS15TokenInfo>, "30{a2{30{02{01} 02{03} 30{} 03{0640}}}}", "blob is empty"},
    };
    for (const Encoding& fault : faults) {
        // The error comes from Import, so these structures are refused before anything is written.
        EXPECT_EQ(test::ErrorOf([&] { fault.rewrite(fault.read); }), fault.written) << fault.read;
    }
}

TEST(PKCS15Model, TellsFieldsOfOneTagApartByPosition) {
    const auto pin = Read<PKCS15PinAttributes>("30{02{04} 02{08} 02{0a} 02{10}}");
    // Joining the three compares them in one go: the integers 04, 08 and 0a are taken in that
    // order, and the fourth, 10, lands in none of them.
    EXPECT_EQ(pin.minLength + pin.storedLength + pin.maxLength, hex2blob("04080a"));

    // Three bit strings share the tag 03: the first holds the object's flags, the second the usage
    // and the third the access flags. The two integers are told apart the same way, 0400 as
    // modulus length and 02 as key info reference.
    const auto key =
        Read<PKCS15PrivateKeyObject>("30{30{03{0780}} 30{03{0740} 03{0308}} a1{30{30{} 02{0400} 02{02}}}}");
    EXPECT_EQ(key.modulusLength, hex2blob("0400"));
    EXPECT_EQ(key.keyInfoReference, hex2blob("02"));
    EXPECT_TRUE(key.IsPrivate() && !key.IsModifiable());
    EXPECT_TRUE(key.HasUsage(key.kDecrypt) && key.HasAccessFlag(key.kLocal));
    // A mask of several usages asks for all of them, and this key can only decrypt.
    EXPECT_FALSE(key.HasUsage(key.kDecrypt | key.kSign));
}

TEST(PKCS15Model, GivesACertificatesNamesAsText) {
    PKCS15CertificateObject object;
    object.SetSubject(Der("30{31{30{06{550406} 13{4445}}} 31{30{06{550403} 0c{426f62}}}}"));
    object.SetIssuer(Blob("Alice"));

    PKCS15CertificateObject read;
    read.Import(object.Export());
    // The order of the text isn't that of the encoding: the common name comes first although the
    // country was written first, and a space follows each value.
    EXPECT_EQ(AsText(read.subjectText), "Bob DE ");
    // An issuer given as bare text, not as an encoded name, is stored as a name with the single
    // attribute 550403.
    EXPECT_EQ(read.issuer, (PKCS15Name{{hex2blob("550403"), Blob("Alice")}}));
}

constexpr std::string_view kFirst = "30{30{0c{41}} 30{} a1{30{04{4401}}}}";
constexpr std::string_view kSecond = "30{30{0c{42}} 30{} a1{30{04{4402}}}}";

TEST(PKCS15Directory, DropsPadding) {
    for (const std::string_view padding : {"00", "0000", "000000", "ffffff"}) {
        PKCS15DODF directory;
        // Padding is tried both between two objects and at the end, in odd and even lengths.
        // Neither counts as an object nor is written back, so the two objects end up side by side.
        directory.Import(Der(kFirst) + Der("0000") + Der(kSecond) + Der(padding));
        EXPECT_EQ(directory.GetObjectCount(), 2u);
        EXPECT_EQ(directory.Export(), Der(kFirst) + Der(kSecond));
    }
}

TEST(PKCS15Directory, WritesBackWhatItCannotRead) {
    const Blob foreign = Der("a7{0c{58}}");
    // The length 7f promises 127 bytes, but only one follows.
    const Blob damagedEnd = Der("30 7f 01");
    const Blob body = Der(kFirst) + foreign + damagedEnd;
    PKCS15DODF directory;
    directory.Import(body);
    // Only the readable object is counted; the other two pieces are kept as bytes.
    ASSERT_EQ(directory.GetObjectCount(), 1u);
    EXPECT_EQ(directory.Export(), body);

    directory.AddObject(Der(kSecond));
    // The static function gives the same body in one step as Import, AddObject and Export do
    // together.
    EXPECT_EQ(PKCS15BaseDF::WithObject(body, Der(kSecond)), directory.Export());

    const auto first = directory.FindByPath(hex2blob("4401"));
    directory.RemoveObject(first.get());
    // The new object stands before the damaged end, not after it: behind an element that claims
    // 127 bytes it would be read as part of that element.
    EXPECT_EQ(directory.Export(), foreign + Der(kSecond) + damagedEnd);
    // The pointer from FindByPath shares the object, so it can still be read after the directory
    // has let it go.
    EXPECT_EQ(first->label, Blob("A"));
}

}  // namespace
}  // namespace tul
