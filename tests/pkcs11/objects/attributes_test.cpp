/*
 * Creates keys, certificates and data objects through the PKCS #11 calls and checks which
 * attributes they give out, take in or match in a search. A fixture opens the card first, and each
 * test then makes its own objects in the open session. Expected values come from OpenSSL's sample
 * key or from the bytes a test has just put in. Refusals are compared by exact return code, and
 * often followed by a read or a search that shows the object unchanged.
 */
#include "tests/pkcs11/token_fixture.h"

namespace test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using tul::Blob;

// The length that C_GetAttributeValue leaves in an entry it could not answer. It has the type of
// ulValueLen, so that both compare without a conversion.
constexpr CK_ULONG kUnavailable = CK_UNAVAILABLE_INFORMATION;

class SessionObjects : public TokenTest {
protected:
    // GoogleTest builds a new fixture for each test, so no test meets the session objects of the
    // one before.
    SessionObjects() { Open("pkcs15"); }
};

TEST_F(SessionObjects, AnswerWhatTheyCanAndReportTheGravestFailure) {
    const auto key = ImportPrivateKey(SampleRsaKey(), false, "abc");
    CK_BYTE id[3] = {}, small[2] = {};
    CK_ATTRIBUTE entries[] = {{CKA_ID, id, sizeof id}, {CKA_CLASS, nullptr, 0},     {CKA_MODULUS, small, sizeof small},
                              {CKA_ID, nullptr, 0},    {CKA_EC_PARAMS, nullptr, 0}, {CKA_PRIME_1, nullptr, 0}};
    const auto read = [&](CK_ULONG count) {
        // A failed read overwrites this length with kUnavailable. Left so, the next call would
        // take the two bytes of `small` for a huge buffer, and the modulus could be written past
        // its end.
        entries[2].ulValueLen = sizeof small;
        return C_GetAttributeValue(*session, key, entries, count);
    };

    // A null pointer only asks for the length, so the class counts as answered.
    EXPECT_EQ(read(2), CKR_OK);
    EXPECT_EQ(read(3), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(read(4), CKR_ATTRIBUTE_TYPE_INVALID);
    // The modulus still does not fit and comes earlier in the template, yet the withheld prime
    // decides the code: it is not simply the first failure that is reported.
    EXPECT_EQ(read(6), CKR_ATTRIBUTE_SENSITIVE);
    std::vector<CK_ULONG> lengths;
    for (const CK_ATTRIBUTE& entry : entries) lengths.push_back(entry.ulValueLen);
    // The entries that could be answered keep their true lengths, 3 for "abc" and the size of a
    // CK_ULONG for the class, although the call as a whole failed.
    EXPECT_THAT(lengths, ElementsAre(3, sizeof(CK_ULONG), kUnavailable, kUnavailable, kUnavailable, kUnavailable));
    EXPECT_EQ(tul::AsText(id), "abc");
    EXPECT_EQ(session->Get(key, CKA_MODULUS), SampleRsaKey().Number("n"));
    // A date takes eight characters, YYYYMMDD, and one that this test has not set reads as eight
    // spaces.
    EXPECT_EQ(session->Get(key, CKA_START_DATE), Blob("        "));
}

TEST_F(SessionObjects, RefuseAMalformedValueBeforeTheyStoreAny) {
    const auto key = ImportPrivateKey(SampleRsaKey(), false, "old");
    // The good identifier stands before the bad date, which has four characters instead of eight.
    // If values were stored while the template is walked, "new" would already be in place when the
    // call fails.
    EXPECT_EQ(Set(key, {{CKA_ID, "new"}, {CKA_END_DATE, "2030"}}), CKR_ATTRIBUTE_VALUE_INVALID);
    EXPECT_EQ(Set(key, {{CKA_ID, "new"}, {CKA_SIGN, ""}}), CKR_ATTRIBUTE_VALUE_INVALID);
    CK_ATTRIBUTE missing{CKA_ID, nullptr, 3};
    EXPECT_EQ(C_SetAttributeValue(*session, key, &missing, 1), CKR_ATTRIBUTE_VALUE_INVALID);
    EXPECT_EQ(session->Get(key, CKA_ID), Blob("old"));

    // An attribute of another class refuses the whole template too. The search finds no key with
    // the new date, and the same date is accepted once it comes alone.
    EXPECT_EQ(Set(key, {{CKA_END_DATE, "20301231"}, {CKA_APPLICATION, "not a key's"}}), CKR_ATTRIBUTE_TYPE_INVALID);
    EXPECT_THAT(session->FindAll({{CKA_END_DATE, "20301231"}}), IsEmpty());
    EXPECT_EQ(Set(key, {{CKA_END_DATE, "20301231"}}), CKR_OK);
    EXPECT_THAT(session->FindAll({{CKA_END_DATE, "20301231"}}), ElementsAre(key));

    EXPECT_EQ(TryCreate({{CKA_CLASS, Blob(2)}}), CKR_ATTRIBUTE_VALUE_INVALID);
    EXPECT_EQ(TryCreate({{CKA_CLASS, CKO_SECRET_KEY}}), CKR_TEMPLATE_INCOMPLETE);
    // This length is the largest CK_ULONG less 15: a multiple of 16, but adding 16 to it wraps to
    // 0. It has to be refused by its size.
    EXPECT_EQ(TryCreate({{CKA_CLASS, CKO_SECRET_KEY}, {CKA_KEY_TYPE, CKK_AES}, {CKA_VALUE_LEN, kUnavailable - 15}}),
              CKR_ATTRIBUTE_VALUE_INVALID);
}

TEST_F(SessionObjects, NeverGiveUpASecretOnceItIsWithheld) {
    const Blob value(16, 0x42);
    const auto key = session->Create(
        {{CKA_CLASS, CKO_SECRET_KEY}, {CKA_KEY_TYPE, CKK_AES}, {CKA_VALUE, value}, {CKA_EXTRACTABLE, true}});
    const Attributes byValue{{CKA_CLASS, CKO_SECRET_KEY}, {CKA_VALUE, value}};
    EXPECT_EQ(session->Get(key, CKA_VALUE), value);
    // The search runs before the second key with the same value exists, so one handle is expected.
    EXPECT_THAT(session->FindAll(byValue), ElementsAre(key));
    // Sensitive alone withholds it, however extractable the key is.
    const auto sensitive = session->Create({{CKA_CLASS, CKO_SECRET_KEY},
                                            {CKA_KEY_TYPE, CKK_AES},
                                            {CKA_VALUE, value},
                                            {CKA_SENSITIVE, true},
                                            {CKA_EXTRACTABLE, true}});
    EXPECT_EQ(TryGet(sensitive, CKA_VALUE), CKR_ATTRIBUTE_SENSITIVE);

    EXPECT_EQ(Set(key, {{CKA_SENSITIVE, true}, {CKA_EXTRACTABLE, false}}), CKR_OK);
    EXPECT_EQ(Set(key, {{CKA_SENSITIVE, false}}), CKR_ATTRIBUTE_READ_ONLY);
    // A byte that is neither CK_TRUE nor CK_FALSE does not get round the rule either.
    EXPECT_EQ(Set(key, {{CKA_SENSITIVE, Blob{0x02}}}), CKR_ATTRIBUTE_READ_ONLY);
    EXPECT_EQ(Set(key, {{CKA_EXTRACTABLE, true}}), CKR_ATTRIBUTE_READ_ONLY);
    EXPECT_EQ(TryGet(key, CKA_VALUE), CKR_ATTRIBUTE_SENSITIVE);
    // Two objects hold this value by now, but a match would confirm a guessed secret, so the
    // search passes over both.
    EXPECT_THAT(session->FindAll(byValue), IsEmpty());
    EXPECT_EQ(Number(key, CKA_VALUE_LEN), 16u);
}

TEST_F(SessionObjects, KeepThePrimesOfAKeyThatIsCreatedAsReadable) {
    const OpenSslKey& rsa = SampleRsaKey();
    // The template names neither a key type nor a private exponent; both flags are set so that the
    // primes can be read back.
    const auto key = session->Create({{CKA_CLASS, CKO_PRIVATE_KEY},
                                      {CKA_SENSITIVE, false},
                                      {CKA_EXTRACTABLE, true},
                                      {CKA_PRIME_1, rsa.Number("rsa-factor1")},
                                      {CKA_PRIME_2, rsa.Number("rsa-factor2")},
                                      {CKA_MODULUS, rsa.Number("n")},
                                      {CKA_PUBLIC_EXPONENT, rsa.Number("e")}});
    EXPECT_EQ(session->Get(key, CKA_PRIME_2), rsa.Number("rsa-factor2"));
    CK_ULONG size = 0;
    EXPECT_EQ(C_GetObjectSize(*session, key, &size), CKR_OK);
    EXPECT_EQ(size, 131u);
}

TEST_F(SessionObjects, OfAnotherKeyTypeNeitherMatchNorFailASearch) {
    const Pair ec = GeneratePair({CKM_EC_KEY_PAIR_GEN}, {}, {});
    const auto rsa = ImportPrivateKey(SampleRsaKey(), false);
    EXPECT_THAT(session->FindAll({{CKA_MODULUS, SampleRsaKey().Number("n")}}), ElementsAre(rsa));
    // ElementsAre checks the order as well: the private key is found before the public one.
    EXPECT_THAT(session->FindAll({{CKA_EC_PARAMS, session->Get(ec.publicKey, CKA_EC_PARAMS)}}),
                ElementsAre(ec.privateKey, ec.publicKey));
    // Read directly, the attribute is an error; in the search above, the same lack only meant no
    // match.
    EXPECT_EQ(TryGet(ec.privateKey, CKA_MODULUS), CKR_ATTRIBUTE_TYPE_INVALID);
    EXPECT_EQ(TryCreate({{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_KEY_TYPE, CKK_KEA}}), CKR_ATTRIBUTE_VALUE_INVALID);
}

TEST_F(SessionObjects, TakeACertificatesFieldsFromItsValue) {
    const Blob der = SampleRsaKey().Certificate("someone");
    const auto certificate =
        session->Create({{CKA_CLASS, CKO_CERTIFICATE}, {CKA_VALUE, der}, {CKA_SUBJECT, "ignored"}});
    // The first element of a certificate is its signed part, with the version at 0, the serial
    // number at 1, the issuer at 3 and the subject at 5. These places hold only while the version
    // is written out.
    const tul::BERCoder fields = tul::BERCoder::Decode(der)[0];
    // The subject found is the one inside the certificate, not "ignored", and the object counts as
    // trusted though its template did not say so.
    EXPECT_THAT(session->FindAll({{CKA_SERIAL_NUMBER, fields[1].getValue()},
                                  {CKA_ISSUER, fields[3].Export()},
                                  {CKA_SUBJECT, fields[5].Export()},
                                  {CKA_TRUSTED, true}}),
                ElementsAre(certificate));

    CK_ULONG size = 0;
    EXPECT_EQ(C_GetObjectSize(*session, certificate, &size), CKR_OK);
    EXPECT_EQ(size, der.size());
    const auto data = session->Create({{CKA_CLASS, CKO_DATA}, {CKA_VALUE, "four"}});
    EXPECT_EQ(C_GetObjectSize(*session, data, &size), CKR_OK);
    EXPECT_EQ(size, 4u);
    // An attribute that belongs to the class but was not given reads as empty; one of another
    // class is an error.
    EXPECT_EQ(session->Get(data, CKA_APPLICATION), Blob());
    EXPECT_EQ(TryGet(data, CKA_TRUSTED), CKR_ATTRIBUTE_TYPE_INVALID);

    EXPECT_EQ(Set(certificate, {{CKA_VALUE, "no certificate"}}), CKR_FUNCTION_FAILED);
    EXPECT_EQ(session->Get(certificate, CKA_VALUE), der);
    // Creation without a value succeeds, and the lack shows only when the value is read.
    EXPECT_EQ(TryGet(session->Create({{CKA_CLASS, CKO_CERTIFICATE}}), CKA_VALUE), CKR_ATTRIBUTE_VALUE_INVALID);
}

}  // namespace
}  // namespace test
