/*
 * Gives token tests a logged-in session and short forms of the PKCS #11 calls. Open starts a
 * simulated card and logs in, and the other helpers need the session that this leaves behind.
 * Helpers named Try, along with Set and Verify, return the code of the call under test, while
 * those that return a handle or a value throw on failure.
 */
#pragma once

#include <map>
#include <optional>

#include "lib/core/ber_coder.h"
#include "lib/core/conversions.h"
#include "tests/pkcs11/module_fixture.h"

namespace test {

inline const tul::Blob kMessage("to be signed");

// Generated on first use and then shared by all callers in the process, so tests must not count on
// a fresh key.
inline const OpenSslKey& SampleRsaKey() {
    static const OpenSslKey key = OpenSslKey::Rsa(1024);
    return key;
}

/// A session in which the user has logged in.
class TokenTest : public ModuleTest {
protected:
    using ModuleTest::ModuleTest;

    struct Pair {
        CK_OBJECT_HANDLE publicKey = CK_INVALID_HANDLE;
        CK_OBJECT_HANDLE privateKey = CK_INVALID_HANDLE;
    };

    void Open(std::string_view kind) {
        card = &Start(kind);
        LogIn();
    }

    void LogIn() {
        // Replaces any earlier session, which is destroyed before the new one is opened.
        session.emplace(Module());
        session->Login(userPin);
    }

    /// From here on the module knows only what is on the card.
    void Reinsert(bool logIn = true) {
        // The order matters: the session is closed while the module still runs, and the card is
        // put back between finalising and initialising, so that nothing cached in memory can
        // answer for it.
        session.reset();
        RequireOk(C_Finalize(nullptr));
        reader.Reinsert();
        RequireOk(C_Initialize(nullptr));
        if (logIn) {
            LogIn();
        } else {
            session.emplace(Module());
        }
    }

    /// A command of C_InitPIN that the card answers with a status, and what the module then says.
    struct UnblockRefusal {
        const char* command;
        uint16_t status;
        CK_RV expected;
    };
    /// The logged-in SO's C_InitPIN through each refusal in turn, then once more with the card taking it.
    void ExpectUnblockRefusals(std::initializer_list<UnblockRefusal> refusals) {
        const std::string newPin(kUserPin);
        for (const UnblockRefusal& refusal : refusals) {
            SCOPED_TRACE(refusal.status);
            // Each fault must be used up by the one call that follows. If one lingered, the next
            // refusal or the final successful call would show it.
            card->InjectOn(refusal.command, sim::fault::Status(refusal.status));
            EXPECT_EQ(C_InitPIN(*session, Input(newPin), newPin.size()), refusal.expected);
        }
        EXPECT_EQ(C_InitPIN(*session, Input(newPin), newPin.size()), CKR_OK);
    }

    // Taken by value because C_SetAttributeValue wants a pointer to attributes that are not const.
    CK_RV Set(CK_OBJECT_HANDLE object, Attributes attributes) {
        return C_SetAttributeValue(*session, object, attributes.data(), attributes.size());
    }
    CK_RV TryCreate(const Attributes& attributes) {
        return ResultOf([&] { session->Create(attributes); });
    }
    /// The values of the certificates that the token shows, by their CKA_ID, which no two share.
    std::map<tul::Blob, tul::Blob> Certificates() {
        std::map<tul::Blob, tul::Blob> values;
        for (const CK_OBJECT_HANDLE certificate : session->FindAll({{CKA_CLASS, CKO_CERTIFICATE}})) {
            const tul::Blob id = session->Get(certificate, CKA_ID);
            // The insertion fails if the identifier is already there, so a duplicate is reported
            // here and not silently dropped.
            EXPECT_TRUE(values.emplace(id, session->Get(certificate, CKA_VALUE)).second)
                << "two certificates " << tul::AsText(id);
        }
        return values;
    }
    CK_RV TryGet(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
        return ResultOf([&] { session->Get(object, type); });
    }
    // Looks at the first byte only, so use it for CK_BBOOL attributes, which are one byte long and
    // true unless zero.
    bool Flag(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) { return session->Get(object, type).front(); }
    CK_ULONG Number(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
        CK_ULONG number = 0;
        // The value is written straight into the number, whose size is given as the room
        // available.
        CK_ATTRIBUTE attribute{type, &number, sizeof number};
        RequireOk(C_GetAttributeValue(*session, object, &attribute, 1));
        return number;
    }

    // Gives both primes and the private exponent but leaves out the CRT exponents and the
    // coefficient, which can be computed from these.
    CK_OBJECT_HANDLE ImportPrivateKey(const OpenSslKey& key, bool onToken, std::string_view id = "imported") {
        return session->Create({{CKA_CLASS, CKO_PRIVATE_KEY},
                                {CKA_TOKEN, onToken},
                                {CKA_ID, id},
                                {CKA_SIGN, true},
                                {CKA_DECRYPT, true},
                                {CKA_PRIME_1, key.Number("rsa-factor1")},
                                {CKA_PRIME_2, key.Number("rsa-factor2")},
                                {CKA_MODULUS, key.Number("n")},
                                {CKA_PUBLIC_EXPONENT, key.Number("e")},
                                {CKA_PRIVATE_EXPONENT, key.Number("d")}});
    }

    CK_OBJECT_HANDLE WriteCertificate(const tul::Blob& der, std::string_view id) {
        return session->Create({{CKA_CLASS, CKO_CERTIFICATE},
                                {CKA_TOKEN, true},
                                {CKA_CERTIFICATE_TYPE, CKC_X_509},
                                {CKA_ID, id},
                                {CKA_VALUE, der}});
    }

    // The templates are copies, so a caller can pass temporaries, and whatever the module writes
    // into them is lost.
    Pair GeneratePair(CK_MECHANISM mechanism, Attributes forPublic, Attributes forPrivate) {
        Pair pair;
        RequireOk(C_GenerateKeyPair(*session, &mechanism, forPublic.data(), forPublic.size(), forPrivate.data(),
                                    forPrivate.size(), &pair.publicKey, &pair.privateKey));
        return pair;
    }

    CK_OBJECT_HANDLE GenerateKey(CK_MECHANISM mechanism, Attributes attributes) {
        CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
        RequireOk(C_GenerateKey(*session, &mechanism, attributes.data(), attributes.size(), &key));
        return key;
    }

    /// Throws Pkcs11Failure if the key is not wrapped.
    tul::Blob Wrap(CK_MECHANISM mechanism, CK_OBJECT_HANDLE wrappingKey, CK_OBJECT_HANDLE key) {
        // The first call has no buffer and only asks for the length. The second may report fewer
        // bytes than that, so the result is cut to the final length.
        CK_ULONG length = 0;
        RequireOk(C_WrapKey(*session, &mechanism, wrappingKey, key, nullptr, &length));
        tul::Blob wrapped(length);
        RequireOk(C_WrapKey(*session, &mechanism, wrappingKey, key, wrapped.data(), &length));
        return wrapped.slice(0, length);
    }

    CK_RV Verify(CK_MECHANISM mechanism, CK_OBJECT_HANDLE key, tul::ByteView data, tul::ByteView signature) {
        // A failure to start throws, so the code returned comes from C_Verify alone and a test
        // that expects a refusal cannot mistake one for the other.
        RequireOk(C_VerifyInit(*session, &mechanism, key));
        return C_Verify(*session, Input(data), data.size(), Input(signature), signature.size());
    }

    OpenSslKey RsaKeyOf(CK_OBJECT_HANDLE key) {
        return OpenSslKey::FromRsaPublicKey(session->Get(key, CKA_MODULUS), session->Get(key, CKA_PUBLIC_EXPONENT));
    }

    /// OpenSSL's view of a public key on a named curve, whose OID is given in DER.
    OpenSslKey EcKeyOf(CK_OBJECT_HANDLE key, const tul::Blob& curve) {
        namespace ber = tul::ber;
        // Builds a SubjectPublicKeyInfo: the algorithm is the EC public key OID followed by the
        // curve, and the point goes into the bit string just as the token returns it.
        const auto algorithm = ber::Sequence(ber::Oid("1.2.840.10045.2.1"), tul::BERCoder::Decode(curve));
        return OpenSslKey::FromPublicKeyInfo(
            ber::Sequence(algorithm, ber::BitString(session->Get(key, CKA_EC_POINT))).Export());
    }

    // Not owned here, and null until Open has run; a test that calls Start itself has to set it.
    sim::Card* card = nullptr;
    // Optional so that Reinsert can close the session before it finalises the module.
    std::optional<Pkcs11Session> session;
};

}  // namespace test
