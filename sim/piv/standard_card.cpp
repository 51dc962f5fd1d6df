/*
 * Builds a PIV card from an application that joins a CardEdge with a PIN, a PUK and an
 * administration key. Issuing then fills such a card with fixed data objects and with freshly
 * generated keys and their certificates, through the functions that ask for no login. What is
 * written stands in the two tables, so the content of an issued card is changed there.
 */
#include "sim/piv/standard_card.h"

#include "sim/core/compression.h"

namespace sim::piv {
namespace {

enum Tag : uint32_t { kCertificate = 0x70, kCertificateInfo = 0x71, kErrorDetectionCode = 0xFE };

struct IssuedKey {
    uint8_t slot;
    uint32_t object;
    size_t bits;
    const char* commonName;
    bool compressed = false;
};
// Only the first row sets the compressed flag, so an issued card carries certificates in both
// forms.
constexpr IssuedKey kIssuedKeys[] = {
    {kAuthenticationKey, kAuthenticationCertificate, 2048, "Alex Example (login)", true},
    {kSignatureKey, kSignatureCertificate, 2048, "Alex Example (signing)"},
    {kKeyManagementKey, kKeyManagementCertificate, 2048, "Alex Example (encryption)"},
    {kCardAuthenticationKey, kCardAuthenticationCertificate, 1024, "Card 4711"},
    {kFirstRetiredKey, kFirstRetiredCertificate, 1024, "Alex Example (old encryption)"},
};

/// The elements of SP 800-73, appendix A. Signatures and biometric data are only placeholders.
constexpr std::pair<uint32_t, std::string_view> kIssuedObjects[] = {
    {kDiscovery, "4f0b a000000308000010000100 5f2f02 4000"},
    {kCapabilityContainer,
     "f015 a000000116ff02 0102030405060708090a0b0c0d0e f10121 f20121 f300 f40100 f50110 f600 f700 fa00 fb00 fc00 fd00 "
     "fe00"},
    {kCardHolderIdentifier,
     "3019 d4e739da739ced39ce739d836858210842108421c84210c3eb 3410 6f1c2a9e4b7d4c35a1e08d52f3b69c47 3508 "
     "3230393931323331 3e00 fe00"},
    {kSecurityObject, "ba03 013000 bb00 fe00"},
    {kFingerprints, "bc04 464d5200 fe00"},
    {kFacialImage, "bc04 46414300 fe00"},
    {kPrintedInformation, "010c 416c6578204578616d706c65 0409 323039394445433331 0504 34373131 fe00"},
    {kKeyHistory, "c10101 c20100 fe00"},
};

Pin FilledPin(std::string_view value) {
    // A value shorter than the field is filled up with FF: 123456 travels as 31 32 33 34 35 36 FF
    // FF, the 8 bytes that CardEdge expects.
    return {.value = Ascii(value), .minLength = 6, .maxLength = 8, .fill = 0xFF};
}

class StandardApplication : public Application {
public:
    StandardApplication() {
        PinStore().Add(kPin, FilledPin(kStandardPin));
        PinStore().Add(kPuk, FilledPin(kStandardPuk));
        // The key has 24 bytes, so Suits takes algorithm 00 or 03 for it.
        PutKey(kAdministrationKey, {.secret = SecretKey{Cipher::Des, Hex(kStandardAdministrationKey)}});
    }

    void EndSession() override {
        // Both parts are needed: the edge holds a nonce and a PIN mark of which the base class
        // knows nothing.
        Application::EndSession();
        edge_.EndSession();
    }

private:
    // Made after the base class is complete and before the constructor body runs, so it can
    // register its handlers and refer to the PIN store, which is filled afterwards.
    CardEdge edge_{*this};
};

}  // namespace

Bytes CertificateContainer(const Bytes& certificate, bool compressed) {
    // The byte in 71 is 01 for gzip and 00 for a plain certificate. It must agree with the form of
    // 70, since it tells a reader whether to unpack.
    return Join({Tlv(kCertificate, compressed ? Compress(certificate, Frame::Gzip) : certificate),
                 Tlv(kCertificateInfo, Bytes{compressed}), Tlv(kErrorDetectionCode, Bytes{})});
}

std::unique_ptr<NativeCard> MakeUnissuedCard(Protocol protocol, std::string_view historicalBytes) {
    return std::make_unique<NativeCard>(Contacts{Hex(historicalBytes), protocol},
                                        std::make_unique<StandardApplication>());
}

void Issue(NativeCard& card) {
    for (const auto& [tag, content] : kIssuedObjects) WriteObject(card.App(), tag, Hex(content));
    for (const IssuedKey& issued : kIssuedKeys) {
        // Key and certificate come from one call and belong together. They are new each time, so
        // two issued cards differ in them.
        const auto [key, certificate] = CertifiedKey::Generate(issued.bits, issued.commonName);
        StoreKey(card.App(), issued.slot, key);
        WriteObject(card.App(), issued.object, CertificateContainer(certificate, issued.compressed));
    }
}

std::unique_ptr<NativeCard> MakeStandardCard(Protocol protocol) {
    auto card = MakeUnissuedCard(protocol);
    Issue(*card);
    return card;
}

}  // namespace sim::piv
