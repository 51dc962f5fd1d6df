/*
 * Issues a card with a single SigG application, in one of two forms chosen by `informationFile`.
 * With the file, PIN and PUK are format-2 blocks, the PIN has reference 80 and a second key with
 * its certificate is added; without it the PIN is 81 and the values are plain. The PIN is set up
 * before the keys that depend on it, and the user certificate is padded after AddKey has written
 * it.
 */
#include "sim/tcos/sigg.h"

#include "sim/tcos/netkey.h"

namespace sim::tcos {
namespace {

constexpr uint16_t kSigGId = 0x5100;
constexpr uint16_t kInformationFile = 0x1F00;
constexpr uint16_t kUserCertificate = 0xC000;
constexpr uint16_t kSecondCertificate = 0xC001;
constexpr uint32_t kHolderTag = 0x5F20;
constexpr uint32_t kPinTemplate = 0xA0;
constexpr uint32_t kOperationTemplate = 0xA4;
constexpr uint8_t kFormat2Pin = 0x80;
constexpr uint8_t kPlainPin = 0x81;
constexpr uint8_t kPukReference = 0x82;
constexpr uint8_t kKeyReference = 0x84;

// The lengths that the sketch in the header omits come from Tlv: the first template is A0 06 80 04
// 00 00 00 80. The certificate ids are taken from the same constants as the files, so both stay in
// step.
Bytes InformationFile() {
    return Join({Tlv(kPinTemplate, Tlv(0x80, Hex("00000080"))), Tlv(kOperationTemplate, Tlv(0x81, Hex("11"))),
                 Tlv(kOperationTemplate, {Tlv(0x81, Hex("12")), Tlv(0x85, BigEndian16(kUserCertificate)),
                                          Tlv(0x86, BigEndian16(kSecondCertificate)), Tlv(0x80, Hex("002a90a0")),
                                          Tlv(0x80, Hex("002a9e9a"))})});
}

}  // namespace

std::unique_ptr<NativeCard> IssueSigG(const SigGOptions& options) {
    auto card = MakeCard({Hex(kSigGHistoricalBytes), sw::RecordNotFound});
    TcosApplication& app = ApplicationOf(*card);
    FileSystem& files = app.Files();
    files.Add(
        files.Root(),
        File::Transparent(kCardDataFile, Join({Tlv(kSerialTag, Hex(kSerialNumber)), Tlv(kHolderTag, Ascii(kHolder))})));

    File& sigG = AddApplication(app, kSigGId, Hex(kSigGAid));
    const bool format2 = options.informationFile;
    const uint8_t pin = format2 ? kFormat2Pin : kPlainPin;
    // The PUK may be named before it is added, since AddPin just turns its reference into the
    // stored number of this directory.
    app.AddPin(sigG, pin,
               {.value = Ascii(kPin), .minLength = 6, .maxLength = 8, .unblocker = kPukReference, .format2 = format2});
    app.AddPin(sigG, kPukReference,
               {.value = Ascii(kPuk), .maxTries = 10, .minLength = 8, .maxLength = 8, .format2 = format2});
    if (options.informationFile) files.Add(sigG, File::Transparent(kInformationFile, InformationFile()));

    AddKey(app, sigG, {0, kKeyReference, kUserCertificate, false}, {pin}, "SigG signature key");
    app.SetSignatureKey(sigG, kKeyReference);
    // AddKey makes the file exactly as long as the certificate. The padding is therefore added
    // afterwards, and a reader has to take the true length from the DER header.
    Bytes& certificate = files.Find({kSigGId, kUserCertificate})->content;
    certificate.resize(kCertificateFileSize, 0xFF);
    if (options.informationFile) {
        // Key 85 takes the same PIN, but 84 remains the signature key of the directory, so 85 has
        // to be chosen with MSE.
        AddKey(app, sigG, {0, 0x85, kSecondCertificate, true}, {pin}, "SigG second certificate");
    }
    for (const uint16_t file : options.furtherCertificates) {
        // The certificate comes from a new key of its own, which is not put on the card.
        files.Add(sigG, File::Transparent(file, CertifiedKey::Generate(kKeyBits, "SigG CA").certificate));
    }
    return card;
}

}  // namespace sim::tcos
