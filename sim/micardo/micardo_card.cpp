/*
 * Builds a simulated card whose application answers SELECT with its own template and handles
 * PERFORM SECURITY OPERATION as one of two elliptic-curve operations. P1 and P2 choose between
 * signing and key agreement; both take their key from a fixed slot, after the access rule of that
 * slot has been met. A card can be made blank, or issued with a PIN, two keys and their
 * certificates.
 */
#include "sim/micardo/micardo_card.h"

namespace sim::micardo {
namespace {

constexpr uint32_t kFileControlInformation = 0x6F;
constexpr uint32_t kFileSize = 0x85;
constexpr uint16_t kAgree = 0x8086;
/// What the card takes in place of the uncompressed point's 04.
constexpr uint8_t kPointMarker = 0x00;
constexpr uint8_t kUncompressedPoint = 0x04;

class MicardoApplication : public Application {
public:
    MicardoApplication() { On(cla::Iso, ins::PerformSecurityOperation, &MicardoApplication::SecurityOperation); }

protected:
    Bytes Describe(const File& file) const override {
        const Bytes id = Tlv(fcp::Id, BigEndian16(file.id));
        if (file.IsDirectory()) return Tlv(kFileControlInformation, {id});
        return Tlv(kFileControlInformation, {Tlv(kFileSize, BigEndian16(file.Size())), id});
    }

private:
    // The rule of the slot is checked before the presence of an EC key, so a caller without the
    // login does not learn that the slot has none. The result refers into the slot and holds only
    // until the slot is replaced.
    const EcKey& Key(uint8_t reference) {
        const KeySlot& key = KeyAt(reference);
        PinStore().Demand(key.use);
        Require(key.ec.has_value(), sw::ConditionsNotMet);
        return *key.ec;
    }

    Answer SecurityOperation(const Command& command) {
        if (command.P1P2() == pso::Sign) {
            // On kCurve the point takes 1 + 32 + 32 = 65 bytes, so the hash must have (65 - 1) / 2
            // = 32 bytes; a shorter one is refused, not padded.
            const EcKey& key = Key(kSignatureKey);
            // The hash comes shifted up to the length of the field, which is that of a coordinate.
            Require(command.data.size() == (key.point.size() - 1) / 2, sw::WrongLength);
            return key.SignPlain(command.data);
        }
        Require(command.P1P2() == kAgree, sw::WrongParameters);
        const EcKey& key = Key(kAgreementKey);
        // The length is compared first, which keeps front() from being called on empty data.
        Require(command.data.size() == key.point.size() && command.data.front() == kPointMarker, sw::WrongData);
        Bytes point = command.data;
        point.front() = kUncompressedPoint;
        return key.Agree(point);
    }
};

}  // namespace

std::unique_ptr<NativeCard> MakeCard(std::string_view historicalBytes) {
    const Contacts contacts{Hex(historicalBytes), Protocol::T1};
    return std::make_unique<NativeCard>(contacts, std::make_unique<MicardoApplication>());
}

std::unique_ptr<NativeCard> IssueEcCard(std::string_view historicalBytes) {
    auto card = MakeCard(historicalBytes);
    Application& app = card->App();
    app.PinStore().Add(kPinReference, {.value = Ascii(kPin)});
    FileSystem& files = app.Files();
    for (const auto& [reference, certificate, name] :
         {std::tuple{kSignatureKey, kSignatureCertificate, "Micardo signature key"},
          std::tuple{kAgreementKey, kAgreementCertificate, "Micardo agreement key"}}) {
        CertifiedEcKey made = CertifiedEcKey::Generate(std::string(kCurve), name);
        app.PutKey(reference, {.ec = made.key, .use = Access::After({kPinReference})});
        files.Add(files.Root(), File::Transparent(certificate, made.certificate));
    }
    // Only the certificate is kept. The CA's key is dropped, and the two certificates above are
    // generated without reference to it.
    files.Add(files.Root(), File::Transparent(kCaCertificate,
                                              CertifiedEcKey::Generate(std::string(kCurve), "Micardo CA").certificate));
    return card;
}

}  // namespace sim::micardo
