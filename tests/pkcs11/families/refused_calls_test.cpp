// What each family's token answers, logged in, to the calls that a family may refuse outright: on session objects, so
// that a call that is not refused leaves the card as it is.

#include "tests/pkcs11/token_fixture.h"

namespace test {
namespace {

// One row per card kind with the result expected from each call. The rows are filled by position
// and the five results share a type, so swapping two of them still compiles.
struct Answers {
    const char* kind;
    CK_RV data;
    CK_RV certificate;
    CK_RV secretKey;
    CK_RV generateKey;
    CK_RV seed;
};

// GoogleTest finds this through the namespace of Answers and names the row by its kind instead of
// dumping its bytes.
void PrintTo(const Answers& row, std::ostream* out) {
    *out << row.kind;
}

struct RefusedCalls : TokenTest, testing::WithParamInterface<Answers> {
    // GoogleTest sets the parameter before it constructs the fixture, so GetParam can be used
    // here.
    RefusedCalls() { Open(GetParam().kind); }
};

TEST_P(RefusedCalls, AreNotSupportedEvenForSessionObjects) {
    const Answers& expected = GetParam();
    EXPECT_EQ(TryCreate({{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, false}, {CKA_VALUE, "x"}}), expected.data);
    EXPECT_EQ(TryCreate({{CKA_CLASS, CKO_CERTIFICATE},
                         {CKA_CERTIFICATE_TYPE, CKC_X_509},
                         {CKA_TOKEN, false},
                         {CKA_VALUE, SampleRsaKey().Certificate("refused")}}),
              expected.certificate);
    // 24 bytes are the full length of a three-part DES key, so the length gives no ground for
    // refusal.
    EXPECT_EQ(TryCreate({{CKA_CLASS, CKO_SECRET_KEY},
                         {CKA_KEY_TYPE, CKK_DES3},
                         {CKA_TOKEN, false},
                         {CKA_VALUE, tul::Blob(24, 0x5A)}}),
              expected.secretKey);
    CK_MECHANISM des3{CKM_DES3_KEY_GEN, nullptr, 0};
    // C_GenerateKey takes a pointer to a non-const template, hence a named variable.
    Attributes inMemory{{CKA_TOKEN, false}};
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
    EXPECT_EQ(C_GenerateKey(*session, &des3, inMemory.data(), inMemory.size(), &key), expected.generateKey);
    CK_BYTE seed[4]{};
    EXPECT_EQ(C_SeedRandom(*session, seed, sizeof seed), expected.seed);
}

constexpr CK_RV kOk = CKR_OK;
constexpr CK_RV kNo = CKR_FUNCTION_NOT_SUPPORTED;

// After the kind come data, certificate, secret key, key generation and seed: "acos-edu" takes a
// certificate and a seed but refuses the other three.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RefusedCalls,
    testing::Values(Answers{"gemsafe", kNo, kNo, kNo, kNo, kOk}, Answers{"activ-identity", kNo, kNo, kNo, kNo, kNo},
                    Answers{"raak", kNo, kNo, kNo, kNo, kOk}, Answers{"acos-edu", kNo, kOk, kNo, kNo, kOk},
                    Answers{"piv", kOk, kOk, kNo, kNo, kNo}, Answers{"gemalto-cns", kOk, kOk, kNo, kNo, kNo},
                    Answers{"tarn-cns", kOk, kOk, kNo, kNo, kNo}),
    [](const auto& info) {
        std::string name = info.param.kind;
        // Test names may not contain hyphens, so "activ-identity" becomes "actividentity"; the
        // shortened names must stay distinct.
        std::erase(name, '-');
        return name;
    });

class RefusedSOPinChange : public TokenTest, public testing::WithParamInterface<const char*> {};

TEST_P(RefusedSOPinChange, IsNotSupported) {
    Open(GetParam());
    // The user is logged in after opening, and the SO cannot log in until that login ends.
    RequireOk(C_Logout(*session));
    RequireOk(C_Login(*session, CKU_SO, Input(kSoPin), kSoPin.size()));
    const std::string_view newPin = "87654321";
    // The old PIN is the right one, so the refusal cannot come from a wrong PIN.
    EXPECT_EQ(C_SetPIN(*session, Input(kSoPin), kSoPin.size(), Input(newPin), newPin.size()),
              CKR_FUNCTION_NOT_SUPPORTED);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RefusedSOPinChange, testing::Values("acos-zr", "acos-zr-ecc"), [](const auto& info) {
    std::string name = info.param;
    std::erase(name, '-');
    return name;
});

}  // namespace
}  // namespace test
