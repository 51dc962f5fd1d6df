/*
 * Runs an RSA token key against a simulated ISO card and checks the outcome independently with
 * OpenSSL or the raw RSA operation. A sign or decrypt request goes from the key's algorithm
 * through the card's operating system class to the simulated card as an extended command. One
 * generated key pair is shared by the tests: the card holds the pair, while the token key knows
 * the public half through a certificate made here. Card, token and key objects are built anew for
 * every test, so PIN state and command counts do not carry over.
 */
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>

#include <optional>

#include "lib/cards/token/token_algorithms.h"
#include "lib/tables/library.h"
#include "tests/lib/cards/iso_card_fixture.h"
#include "tests/support/errors.h"
#include "tests/support/openssl.h"

namespace tul {
namespace {

using test::CardErrorOf;

// The card's key table and the reference that selects the key both take the number from here; they
// must agree or the card finds no key.
constexpr uint8_t kKeyNumber = 7;
constexpr int32_t kSignAndDecrypt = key_usage::Sign | key_usage::Decrypt;

/// Adds the security operations of ISO 7816-8.
struct SigningOS : ISO7816OS {
    using ISO7816OS::ISO7816OS;

    // Pads the encoded block on the left to 256 bytes, the length of the 2048-bit modulus, because
    // the card works on a full-length number. The block must not be longer than that.
    Blob ComputeDigitalSignature(IEMSAAlg& encoder) override {
        Blob block;
        encoder.Read(block, 0);
        return ComputeDigitalSignature(Blob(256 - block.size()) + block);
    }
    Blob ComputeDigitalSignature(const Blob& block) override { return Perform("002a9e9a", block); }
    // ISO 7816-8 puts a padding indicator byte before the cryptogram, so 256 bytes go out as 257.
    Blob Decipher(const Blob& cryptogram) override { return Perform("002a8086", Blob{0x00} + cryptogram); }

    Blob Perform(const char* header, const Blob& data) {
        // The data is 256 bytes for a signature and 257 for a decryption, more than the 255 a
        // short command can carry.
        Require(GetCardAccess().SendExtendedAPDU(hex2blob(header), data, 256), "refused", "SigningOS");
        return GetCardAccess().GetResponse();
    }
};

// A token key whose certificate lives in the object instead of on the card, so a test can choose
// it, leave it empty or put a read failure in its place.
struct IsoKey : TokenKey {
    IsoKey(SCardToken& token, int32_t usage, Blob der)
        : TokenKey(token, usage, kKeyNumber), certificate(std::move(der)) {}

    // The copy takes the failure and the unpadding switch along, so it behaves as its source does
    // at that moment.
    std::unique_ptr<IKey> Clone() const override { return tulnew<IsoKey>(*this); }
    Blob GetCertificate() const override {
        if (failure) throw *failure;
        return certificate;
    }
    bool NeedsUnpad() const override { return needsUnpad; }
    void ManageSecurityEnvironment(int32_t usage) override {
        // Selects the key for the next security operation; 84 01 07 is a one-byte key reference.
        // The usage is compared as a whole, not bit by bit: Sign alone takes the signature
        // template b6, and any other value, even Sign | Decrypt, takes the confidentiality
        // template b8.
        token_.SendAPDU(hex2blob(usage == key_usage::Sign ? "002241b6" : "002241b8"), {0x84, 0x01, kKeyNumber});
    }

    Blob certificate;
    /// What the card answers to the reading of the certificate, in place of it.
    std::optional<SmartcardException> failure;
    // When false, decryption hands out the whole block from the card with its padding still on.
    bool needsUnpad = true;
};

// Ties an OpenSSL object to its release function, as in Owned<BN_free>(...). A shared_ptr runs its
// deleter for a null pointer too, which these OpenSSL functions accept.
template <auto Free, class T>
auto Owned(T* object) {
    return std::shared_ptr<T>(object, Free);
}

/// A key pair for the card, and OpenSSL's view of its public half.
struct Issued {
    // The member initializer has generated rsa before this body runs. The public key comes first,
    // since the certificate is built around it.
    Issued() {
        const auto number = [](const sim::Bytes& n) { return Owned<BN_free>(BN_bin2bn(n.data(), n.size(), nullptr)); };
        const auto n = number(rsa.modulus), e = number(rsa.exponent);
        const auto builder = Owned<OSSL_PARAM_BLD_free>(OSSL_PARAM_BLD_new());
        // The builder keeps a reference to the number and copies it when the parameters are made,
        // so n and e must live until then.
        OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get());
        OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get());
        const auto parameters = Owned<OSSL_PARAM_free>(OSSL_PARAM_BLD_to_param(builder.get()));
        const auto context = Owned<EVP_PKEY_CTX_free>(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
        EVP_PKEY* key = nullptr;
        EVP_PKEY_fromdata_init(context.get());
        EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, parameters.get());
        // From here publicKey owns the object; the raw pointer stays usable below because the
        // member outlives the constructor.
        publicKey = Owned<EVP_PKEY_free>(key);

        const auto x509 = Owned<X509_free>(X509_new());
        // The type and the length 3 show up as 0c 03 in the encoded subject that a test below
        // compares. The name is edited in place inside the certificate.
        X509_NAME_add_entry_by_txt(X509_get_subject_name(x509.get()), "CN", V_ASN1_UTF8STRING, AsBytes("Ann").data(), 3,
                                   -1, 0);
        X509_gmtime_adj(X509_getm_notBefore(x509.get()), 0);
        X509_gmtime_adj(X509_getm_notAfter(x509.get()), 60);
        X509_set_pubkey(x509.get(), key);
        // OpenSSL has no private half for the key being certified, so a throwaway 1024-bit pair
        // signs. Signing comes after all fields are set because it covers them.
        X509_sign(x509.get(), Owned<EVP_PKEY_free>(EVP_RSA_gen(1024)).get(), EVP_sha256());
        // The first call returns the length alone. The second writes and moves its pointer to the
        // end, hence the separate variable.
        certificate.resize(i2d_X509(x509.get(), nullptr));
        uint8_t* out = certificate.data();
        i2d_X509(x509.get(), &out);
    }

    bool Verifies(const Blob& message, const Blob& signature) const {
        const auto context = Owned<EVP_MD_CTX_free>(EVP_MD_CTX_new());
        EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, publicKey.get());
        // OpenSSL answers 0 for a wrong signature and may answer a negative number for an error;
        // comparing with 1 counts both as not verified.
        return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
    }

    sim::RsaKey rsa = sim::RsaKey::Generate(2048);
    std::shared_ptr<EVP_PKEY> publicKey;
    Blob certificate;
};

class KeyOnCard : public testing::Test {
protected:
    KeyOnCard() {
        InitializeLibrary();
        // The card lets this key work after the user PIN has been presented, which is what makes
        // the PIN counts in the tests meaningful.
        c.card.App().Keys()[kKeyNumber] = {.rsa = issued.rsa, .use = sim::Access::After({sim::iso::kUserPin})};
        key.SetParam(KeyParam::Pin, "123456");
    }

    Blob Run(AlgorithmMode mode, const Blob& input) { return key.CreateAlgorithm(mode)->Process(input); }

    // Generating an RSA pair is slow, so it happens on first use and the result is shared, const
    // so that no test alters it for the next.
    static const Issued& Once() {
        static const Issued once;
        return once;
    }

    // Members are initialized in this order, and each later one needs an earlier one: the token
    // takes the card's operating system, the key takes the token and the certificate.
    const Issued& issued = Once();
    test::ConnectedCard<SigningOS> c;
    test::IsoToken token{c.os};
    IsoKey key{token, kSignAndDecrypt, issued.certificate};
    const Blob message{"a message"};
};

TEST_F(KeyOnCard, SignsAndPresentsItsPinOnlyWhenTheCardRefuses) {
    key.SetParam(KeyParam::Hash, "SHA256");
    const Blob signature = Run(AlgorithmMode::Sign, message);
    EXPECT_TRUE(issued.Verifies(message, signature));
    // This signature scheme is deterministic, so equal input must give equal bytes. The count of 1
    // after two signatures shows that the second needed no new PIN command.
    EXPECT_EQ(Run(AlgorithmMode::Sign, message), signature);
    EXPECT_EQ(c.card.CountCommands("00200081"), 1u);

    // With a fault on the signing command the same signature still comes out, at the cost of one
    // more PIN presentation: the count goes from 1 to 2.
    c.card.InjectOn("002a", sim::fault::Cut(0));
    EXPECT_EQ(Run(AlgorithmMode::Sign, message), signature);
    EXPECT_EQ(c.card.CountCommands("00200081"), 2u);

    const auto verifier = key.CreateAlgorithm(AlgorithmMode::Verify, signature);
    verifier->Process(message);
    EXPECT_EQ(verifier->GetStatus(), AlgorithmStatus::Verified);
}

TEST_F(KeyOnCard, SpendsOneTryOnAWrongPin) {
    key.SetParam(KeyParam::Pin, "0000");
    // The last digit of 63c2 is the number of tries left, so presenting the wrong PIN twice would
    // show as 63c1.
    EXPECT_EQ(CardErrorOf([&] { Run(AlgorithmMode::Sign, message); }), "wrong PIN entered, SCardPIN::VerifyPin, 63c2");
    // The error path must close the reader's transaction as well.
    EXPECT_EQ(c.reader.TransactionDepth(), 0u);
}

TEST_F(KeyOnCard, SignsAFullLengthNumberAsItIs) {
    key.SetParam(KeyParam::Encoding, "RAW_EMSA");
    key.SetParam(KeyParam::Hash, "DummyHash");
    // At 256 bytes nothing is left to pad. The leading 0x11 keeps the number below the modulus,
    // whose first byte is at least 0x80 at 2048 bits.
    const Blob number(256, 0x11);
    EXPECT_EQ(Run(AlgorithmMode::Sign, number), Blob(issued.rsa.Apply(number)));
    EXPECT_THROW(Run(AlgorithmMode::Sign, Blob(257, 0x11)), LogicalException);

    // Input given in pieces is collected: 100 and 156 bytes must reach the card as one block of
    // 256.
    TokenSignECCAlg unencoded(std::make_unique<IsoKey>(key));
    unencoded.Write(number.slice(0, 100));
    EXPECT_EQ(unencoded.Process(number.slice(100)), Blob(issued.rsa.Apply(number)));
}

TEST_F(KeyOnCard, DecryptsOneBlockOnce) {
    const Blob cryptogram = Run(AlgorithmMode::Encrypt, message);
    token.VerifyUserPin(Blob("123456"));
    const auto decryption = key.CreateAlgorithm(AlgorithmMode::Decrypt);
    EXPECT_EQ(decryption->Process(cryptogram), message);
    decryption->Finalize();
    // One command for the whole test so far: encrypting used the public key without the card, and
    // Finalize did not decrypt a second time.
    EXPECT_EQ(c.card.CountCommands("002a"), 1u);
    EXPECT_THROW(Run(AlgorithmMode::Decrypt, cryptogram + Blob{0x00}), AlgorithmException);

    key.needsUnpad = false;
    const Blob block(issued.rsa.Apply(cryptogram));
    EXPECT_EQ(Run(AlgorithmMode::Decrypt, cryptogram), block);
}

TEST_F(KeyOnCard, RefusesEveryDecipheredBlockButTheRightOneAlike) {
    // Builds a 256-byte block from hex digits and encrypts it without padding, so the card
    // deciphers exactly these bytes. With head 0002 and tail 00414243, 12 of the 512 digits are
    // given and 500 are f: 250 padding bytes, a zero separator and ABC.
    const auto raw = [&](const std::string& head, const std::string& tail) {
        const std::string block = head + std::string(512 - head.size() - tail.size(), 'f') + tail;
        return test::OpenSslKey::FromRsaPublicKey(issued.rsa.modulus, issued.rsa.exponent)
            .Encrypt(hex2blob(block), test::RsaPadding::None);
    };
    token.VerifyUserPin(Blob("123456"));
    EXPECT_EQ(Run(AlgorithmMode::Decrypt, raw("0002", "00414243")), Blob("ABC"));
    // Each block breaks one rule of the PKCS #1 v1.5 layout 00 02, at least eight nonzero bytes,
    // 00, message.
    const std::pair<const char*, Blob> kForgeries[] = {
        {"shifted", raw("000002", "00414243")},
        {"no zero in front", raw("02", "00414243")},
        {"seven padding bytes", raw("0002ffffffffffffff00", "")},
        {"no separator", raw("0002", "")},
    };
    for (const auto& [name, cryptogram] : kForgeries) {
        // Exception type and text must be the same for all of them, so that the error does not
        // tell which check the block failed.
        EXPECT_EQ(
            test::ErrorOf<PaddingException>([&, &cryptogram = cryptogram] { Run(AlgorithmMode::Decrypt, cryptogram); }),
            "decoding error")
            << name;
    }
}

TEST_F(KeyOnCard, TakesAllThatIsPublicFromItsCertificate) {
    EXPECT_EQ(key.GetParam(KeyParam::KeySize), 2048);
    // A 2048-bit modulus has its top bit set, so as a positive ASN.1 INTEGER it carries a zero
    // byte in front.
    EXPECT_EQ(key.GetBlobParam(KeyParam::Modulus), Blob{0x00} + Blob(issued.rsa.modulus));
    EXPECT_EQ(key.GetBlobParam(KeyParam::CertificateSubject), hex2blob("300e310c300a06035504030c03416e6e"));
    EXPECT_EQ(test::ErrorOf([&] { key.Export(KeyExportType::Private); }), "unexpectet Parameter");

    IsoKey bare(token, key_usage::Decrypt, {});
    // 1016 is eight less than 1024, the usual size in the next test. Without a certificate the
    // subject is merely empty, whereas the modulus and encryption are refused.
    EXPECT_EQ(bare.GetParam(KeyParam::EncodedLength), 1016);
    EXPECT_TRUE(bare.GetBlobParam(KeyParam::CertificateSubject).empty());
    EXPECT_THROW(bare.GetBlobParam(KeyParam::Modulus), KeyException);
    EXPECT_EQ(test::ErrorOf([&] { bare.CreateAlgorithm(AlgorithmMode::Encrypt); }), "no public key");
}

TEST_F(KeyOnCard, TakesTheUsualSizeWithoutACertificateOnlyWhereTheCardSaysItHasNone) {
    constexpr int32_t kUsualSize = 1024;
    for (const uint16_t answer : {sw::FileNotFound, sw::SecurityNotSatisfied}) {
        key.failure = SmartcardException("error read binary", "IsoKey", answer);
        EXPECT_EQ(key.GetParam(KeyParam::KeySize), kUsualSize) << answer;
    }
    // These answers mean that the reading itself went wrong, not that there is no certificate.
    // Falling back here would report 1024 bits for a key of 2048.
    for (const uint16_t failure : {uint16_t{0x6F00}, sw::MemoryFailure}) {
        key.failure = SmartcardException("error read binary", "IsoKey", failure);
        EXPECT_EQ(test::DeviceFailureOf([&] { key.GetParam(KeyParam::KeySize); }), "device failure") << failure;
    }
    // Reading 2048 again shows that neither the fallback size nor the failure was remembered.
    key.failure.reset();
    EXPECT_EQ(key.GetParam(KeyParam::KeySize), 2048);
}

TEST_F(KeyOnCard, DoesOnlyWhatItsUsageAllows) {
    IsoKey agreement(token, key_usage::Agree, issued.certificate);
    // Setting the parameter afterwards must not widen what the key was constructed for.
    agreement.SetParam(KeyParam::Usage, kSignAndDecrypt);
    for (const auto mode : {AlgorithmMode::Sign, AlgorithmMode::Decrypt, AlgorithmMode::Encrypt}) {
        EXPECT_EQ(test::ErrorOf([&] { agreement.CreateAlgorithm(mode); }), "unsupported algorithm");
    }
    // This key never got a Pin parameter, so the refusal is about the PIN and not about the usage.
    EXPECT_EQ(test::ErrorOf([&] { agreement.AgreeKey(message); }), "pin not defined");
    EXPECT_EQ(test::ErrorOf([&] { key.SetPIN(token.GetSOPin()); }), "bad pin usage");
    EXPECT_EQ(&key.GetPIN(), &token.GetUserPin());
}

TEST_F(KeyOnCard, IsFoundInItsTokenByItsCertificate) {
    EXPECT_EQ(token.GetTokenState(), TokenState::NoKeys);
    // Its certificate cannot be parsed, so the search below has to get past it to reach the key at
    // index 1.
    token.AddTokenKey(std::make_unique<IsoKey>(token, key_usage::Sign, Blob("another")));
    token.AddTokenKey(key.Clone());
    EXPECT_EQ(token.GetTokenState(), TokenState::HasKeys);
    EXPECT_THROW(token.GetTokenKey(2), OutOfRangeException);

    const auto found = token.GetKeyByCertificate(issued.certificate);
    ASSERT_TRUE(found);
    // The caller gets an object of its own, not the one the token holds, with the usage carried
    // over.
    EXPECT_NE(found.get(), &token.GetTokenKey(1));
    EXPECT_EQ(found->GetParam(KeyParam::Usage), kSignAndDecrypt);
    EXPECT_FALSE(token.GetKeyByCertificate(message));
}

}  // namespace
}  // namespace tul
