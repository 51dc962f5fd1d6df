/*
 * Tests the IES key, which combines a key agreement, a mask made from the agreed bytes and a MAC
 * in one ciphertext. The sender encrypts to the recipient's exported public form, and the
 * ciphertext carries the sender's public key, so decryption needs only the recipient's private
 * key. The first test rebuilds the ciphertext from its parts, and the second alters one element at
 * a time.
 */
#include "lib/crypto/pk/ies/ies_key.h"
#include "tests/lib/crypto/pk/public_key_fixture.h"

namespace tul {
namespace {

using namespace test;
using Ies = PublicKeyFixture;

Blob Encrypt(const IKey& sender, const IKey& recipient, const Blob& message) {
    return sender.CreateAlgorithm(AlgorithmMode::Encrypt, recipient.Export(KeyExportType::Public))->Process(message);
}

Blob Decrypt(const IKey& recipient, const Blob& ciphertext) {
    return recipient.CreateAlgorithm(AlgorithmMode::Decrypt)->Process(ciphertext);
}

// HashMAC is keyed with the agreed bytes from the start, and CBCMAC with those from offset 32 on.
TEST_F(Ies, MasksAndAuthenticatesWithTheAgreedBytes) {
    const struct {
        const char* agreement;
        const char* mac;
        size_t macKeyStart;
    } kCases[] = {{"ECDH", "HashMAC", 0}, {"ECDH", "CBCMAC", 32}, {"DH", "HashMAC", 0}};
    for (const auto& row : kCases) {
        SCOPED_TRACE(std::string(row.agreement) + " " + row.mac);
        IESKey recipient;
        recipient.SetParam(KeyParam::AgreementType, row.agreement);
        recipient.SetParam(KeyParam::MACType, Blob(row.mac));
        recipient.Generate(nullptr);
        // The copy takes over the agreement type, its domain and the MAC type, and Generate then
        // gives the sender a key pair of its own.
        IESKey sender(recipient);
        sender.Generate(nullptr);

        const Blob agreed = Agree(recipient.GetAgreement(), sender.GetAgreement());
        Key mac(row.mac);
        mac.SetParam(KeyParam::RawKey, agreed.slice(row.macKeyStart));
        // A message of 64 zero bytes comes out as the mask itself, so the agreed bytes can be
        // compared directly. The MAC is taken over the masked bytes.
        const Blob ciphertext = Encrypt(sender, recipient, Blob(64));
        EXPECT_EQ(ciphertext,
                  ber::Sequence(ber::OctetString(sender.GetBlobParam(KeyParam::PublicKey)), ber::OctetString(agreed),
                                ber::OctetString(Algorithm(mac, AlgorithmMode::MAC).Process(agreed)))
                      .Export());

        const auto restored = ImportedKey("IES", recipient.Export(KeyExportType::Private));
        EXPECT_EQ(restored->GetTextParam(KeyParam::MACType), row.mac);
        EXPECT_EQ(Decrypt(*restored, Encrypt(sender, recipient, kMessage)), kMessage);
    }
}

TEST_F(Ies, RefusesAlteredCiphertextsAndKeysOfOtherKinds) {
    IESKey key;
    key.Generate(nullptr);
    // The mask has 64 bytes, so 65 is one too many.
    EXPECT_EQ(ErrorOf([&] { Encrypt(key, key, Blob(65)); }), "bad size");

    const BERCoder ciphertext = BERCoder::Decode(Encrypt(key, key, kMessage));
    const auto errorWith = [&](size_t field, const Blob& value) {
        BERCoder altered = ciphertext;
        altered[field] = ber::OctetString(value);
        return ErrorOf([&] { Decrypt(key, altered.Export()); });
    };
    EXPECT_EQ(errorWith(1, Flipped(ciphertext[1].getValue(), 0)), "invalid MAC");
    EXPECT_EQ(errorWith(2, {}), "invalid MAC");
    // The length is refused before the MAC is looked at. The next line adds a fourth element to
    // the three.
    EXPECT_EQ(errorWith(1, Blob(65)), "wrong format");
    EXPECT_EQ(errorWith(3, {}), "wrong format");

    EXPECT_EQ(ErrorOf([&] { key.SetParam(KeyParam::AgreementType, "RSA"); }), "no IAgreementKey object");
    EXPECT_EQ(ErrorOf([&] { key.SetParam(KeyParam::MACType, "ECDH"); }), "no IMACKey object");
    EXPECT_EQ(ErrorOf([&] { key.CreateAlgorithm(AlgorithmMode::Encrypt); }), "unsupported algorithm");
    // The refused settings must have left the agreement and the MAC as they were, or this
    // ciphertext could no longer be read.
    EXPECT_EQ(Decrypt(key, ciphertext.Export()), kMessage);
}

}  // namespace
}  // namespace tul
