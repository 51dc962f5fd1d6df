/*
 * Checks which PKCS#11 attributes a list keeps, how it merges and exports them as DER, and how
 * numbers change between the caller's CK_ULONG and the four stored bytes. Secrets are put in by
 * template and by import, and must be missing from what comes out.
 */
#include "lib/core/attribute_list.h"

#include <gtest/gtest.h>

#include "tests/support/errors.h"

namespace tul {
namespace {

// Gives the number as it lies in the caller's memory. The width of CK_ULONG depends on the
// platform, so expected values are built rather than written as hex.
Blob Native(CK_ULONG value) {
    return Blob(ByteView(reinterpret_cast<const uint8_t*>(&value), sizeof value));
}

TEST(AttributeList, StoresATemplateInOrderWithoutSecretsAndWithFourByteNumbers) {
    CK_ULONG bits = 2048;
    char first[] = {'a'}, second[] = {'b'}, secret[] = {'s'};
    const CK_ATTRIBUTE attributes[] = {
        {CKA_MODULUS_BITS, &bits, sizeof bits},
        {CKA_LABEL, first, 1},
        {CKA_EXPONENT_1, secret, 1},
        {CKA_VALUE, secret, 1},
        {CKA_ID, nullptr, 0},
        {CKA_LABEL, second, 1},
    };
    AttributeList list;
    list.SetTemplate(attributes);
    EXPECT_TRUE(list.GetAttribute(CKA_EXPONENT_1).empty());
    // 2048 is 0x800, stored least significant byte first as 00 08 00 00, while attribute types are
    // written most significant first. The second label has replaced the first, and the empty ID is
    // left out.
    EXPECT_EQ(list.Export(), hex2blob("3119"
                                      "300c060400000121040400080000"
                                      "3009060400000003040162"));
}

TEST(AttributeList, ImportMergesAndExportStillLeavesOutSecrets) {
    AttributeList list;
    list.SetAttribute(CKA_LABEL, Blob("x"));
    list.SetBoolAttribute(CKA_PRIVATE, true);
    // Type 11 is CKA_VALUE and must not reappear; type 2 is CKA_PRIVATE, which turns from true to
    // false. The label is not in the import and stays.
    list.Import(
        hex2blob("3116"
                 "3009060400000011040173"
                 "3009060400000002040102"));
    EXPECT_FALSE(list.GetBoolAttribute(CKA_PRIVATE));
    EXPECT_EQ(list.Export(), hex2blob("3116"
                                      "3009060400000003040178"
                                      "3009060400000002040102"));
}

TEST(AttributeList, NeverStoresSecretsOrValuesThatHaveAPlaceOfTheirOwn) {
    for (const CK_ATTRIBUTE_TYPE type :
         {CKA_TOKEN, CKA_VALUE, CKA_ISSUER, CKA_SERIAL_NUMBER, CKA_AC_ISSUER, CKA_OWNER, CKA_SUBJECT, CKA_MODULUS,
          CKA_PRIVATE_EXPONENT, CKA_PRIME_1, CKA_PRIME_2, CKA_EXPONENT_1, CKA_EXPONENT_2, CKA_COEFFICIENT, CKA_PRIME,
          CKA_SUBPRIME, CKA_BASE, CKA_EC_PARAMS, CKA_EC_POINT}) {
        EXPECT_TRUE(AttributeList::IsExcluded(type)) << type;
    }
    // CKA_MODULUS_BITS is allowed although CKA_MODULUS is not.
    for (const CK_ATTRIBUTE_TYPE type :
         {CKA_PUBLIC_EXPONENT, CKA_MODULUS_BITS, CKA_VALUE_LEN, CKA_LABEL, CKA_ID, CKA_PRIVATE, CKA_CLASS}) {
        EXPECT_FALSE(AttributeList::IsExcluded(type)) << type;
    }
}

TEST(AttributeList, NumbersChangeWidthBetweenCallerAndCard) {
    // The byte order depends on the object class: 24 is 18000000 for a secret key and 00000018 for
    // a data object. An ID is no number and keeps its four bytes.
    EXPECT_EQ(WidenAttribute(CKA_VALUE_LEN, hex2blob("18000000"), CKO_SECRET_KEY), Native(24));
    EXPECT_EQ(WidenAttribute(CKA_VALUE_LEN, hex2blob("00000018"), CKO_DATA), Native(24));
    EXPECT_EQ(WidenAttribute(CKA_ID, hex2blob("18000000"), CKO_SECRET_KEY), hex2blob("18000000"));

    // This constant has all bits set. After the trip through four bytes it must fill the whole
    // CK_ULONG again, not just its lower half where that has eight bytes.
    CK_ULONG value = CK_UNAVAILABLE_INFORMATION;
    const Blob stored = NarrowAttribute({CKA_KEY_GEN_MECHANISM, &value, sizeof value});
    EXPECT_EQ(WidenAttribute(CKA_KEY_GEN_MECHANISM, stored, CKO_SECRET_KEY), Native(value));
    EXPECT_THROW(NarrowAttribute({CKA_KEY_TYPE, &value, 1}), LogicalException);
}

}  // namespace
}  // namespace tul
