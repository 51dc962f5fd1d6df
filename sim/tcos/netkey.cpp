/*
 * Issues the NetKey and eTrust cards by filling a blank TCOS card with directories, PINs, keys and
 * certificate files. The order matters: global PINs come first, then the PINs of an application,
 * then its write access, and last its keys and free files, which take over that access.
 * Directories get their slots for local references in the order in which they are set up. On
 * NetKey cards the applications are collected on the way, and EF.DIR is written from that list at
 * the end.
 */
#include "sim/tcos/netkey.h"

#include <string>

namespace sim::tcos {
namespace {

constexpr uint16_t kNetKeyId = 0x5000;
constexpr uint16_t kSigGId = 0x5100;
constexpr uint16_t kAdditionalId = 0x5200;
constexpr uint16_t kEtrustSecondId = 0x5302;
constexpr uint16_t kEtrustThirdId = 0x5303;
constexpr std::string_view kEtrustSecondName = "df02";
constexpr std::string_view kEtrustThirdName = "df03";

constexpr uint8_t kGlobalPin = 0x00;
constexpr uint8_t kGlobalPuk = 0x01;
constexpr uint8_t kFirstPin = 0x81;
constexpr uint8_t kSecondPin = 0x80;
// Keys and PINs share numbers without clashing, because the card keeps them in separate stores: 80
// is both the second PIN and the signature key.
constexpr uint8_t kSignatureKey = 0x80;
constexpr uint8_t kSecondKey = 0x81;
constexpr uint8_t kAdditionalKey = 0x83;

constexpr uint16_t kFreeCertificateFiles[] = {0x4331, 0x4332, 0x4333, 0x4334, 0x43B1, 0x43B2, 0x43B3, 0x43B4, 0xB000};

// Equal minimum and maximum lengths allow exactly six digits. Without `unblocker` no other PIN is
// named for resetting the counter.
Pin NetKeyPin(std::optional<uint8_t> unblocker = {}) {
    return {.value = Ascii(kPin), .minLength = 6, .maxLength = 6, .unblocker = unblocker};
}

/// The two key files and their certificates of a NetKey or SigG application, and its free certificate files.
void AddKeySet(TcosApplication& app, File& directory, std::initializer_list<uint8_t> pins, const std::string& name) {
    FileSystem& files = app.Files();
    AddKey(app, directory, {0x4531, kSignatureKey, 0xC000, false}, pins, name + " signature key");
    AddKey(app, directory, {0x45B1, kSecondKey, 0xC200, true}, pins, name + " second key");
    // The free files take `directory.write`, so it must be set before this call; a later change to
    // the directory would not be meant for files that exist already.
    for (const uint16_t id : kFreeCertificateFiles) {
        files.Add(directory,
                  File::Transparent(id, Bytes(kFreeCertificateSize, 0xFF), Access::Always(), directory.write));
    }
    app.SetSignatureKey(directory, kSignatureKey);
}

/// An application of PINs 81 and 80 whose keys take the PIN `keyPin`; on the newer cards the global PIN unblocks 81.
File& AddNetKeyApplication(TcosApplication& app, uint16_t id, std::string_view aid, bool newer,
                           const std::string& name) {
    File& directory = AddApplication(app, id, Hex(aid));
    // The unblocker 00 is a global reference, which stays 00 in the store; IssueNetKey has added
    // that PIN to the master file before it comes here.
    app.AddPin(directory, kFirstPin, NetKeyPin(newer ? std::optional(kGlobalPin) : std::nullopt));
    app.AddPin(directory, kSecondPin, NetKeyPin(kFirstPin));
    const uint8_t keyPin = newer ? kGlobalPin : kFirstPin;
    // Set between the PINs and the keys: AddKeySet hands this access to the certificate files it
    // makes. On the newer cards PIN 00 is among the writers, on the others just 81 and 80.
    directory.write =
        WrittenAfter(app, directory, newer ? Bytes{kGlobalPin, kFirstPin, kSecondPin} : Bytes{kFirstPin, kSecondPin});
    AddKeySet(app, directory, {keyPin}, name);
    return directory;
}

Chip ChipOf(NetKeyLayout layout) {
    switch (layout) {
        case NetKeyLayout::Old:
            return {Hex(chip::kNetKeyV2R1), sw::WrongFileType};
        case NetKeyLayout::Pks:
            return {Hex(chip::kTelesecTcos2), sw::RecordNotFound};
        case NetKeyLayout::Y2000:
        case NetKeyLayout::E4:
            return {Hex(chip::kNetKeyE4), sw::RecordNotFound};
    }
    // Reached just for a value outside the enumeration; it gives a Chip with its default members.
    return {};
}

}  // namespace

std::unique_ptr<NativeCard> IssueNetKey(NetKeyLayout layout) {
    auto card = MakeCard(ChipOf(layout));
    TcosApplication& app = ApplicationOf(*card);
    FileSystem& files = app.Files();
    files.Add(files.Root(), File::Transparent(kCardDataFile, Tlv(kSerialTag, Hex(kSerialNumber))));

    const bool newer = layout == NetKeyLayout::Y2000 || layout == NetKeyLayout::E4;
    if (newer) {
        app.AddPin(files.Root(), kGlobalPin, NetKeyPin(kGlobalPuk));
        app.AddPin(files.Root(), kGlobalPuk, {.value = Ascii(kPuk), .maxTries = 10, .minLength = 8, .maxLength = 8});
    }
    // AID and label of the applications for EF.DIR, in the order in which they are listed there.
    std::vector<std::pair<std::string_view, std::string_view>> applications;
    if (layout != NetKeyLayout::Pks) {
        AddNetKeyApplication(app, kNetKeyId, kNetKeyAid, newer, "NetKey");
        applications.emplace_back(kNetKeyAid, "NetKey");
    }
    if (layout == NetKeyLayout::Pks) {
        AddNetKeyApplication(app, kSigGId, kSigGAid, false, "SigG");
        applications.emplace_back(kSigGAid, "SigG");
    }
    if (layout == NetKeyLayout::E4) {
        // Not made by AddNetKeyApplication, since this SigG differs from the other applications of
        // its kind: it has PIN 81 alone, without an unblocker, and its keys take that PIN although
        // the card has a global one. Being the second directory with local references, it gets
        // slot 1, so its key 80 is stored as 88.
        File& sigG = AddApplication(app, kSigGId, Hex(kSigGAid));
        app.AddPin(sigG, kFirstPin, NetKeyPin());
        sigG.write = WrittenAfter(app, sigG, {kFirstPin});
        AddKeySet(app, sigG, {kFirstPin}, "SigG");

        File& additional = AddApplication(app, kAdditionalId, Hex(kAdditionalAid));
        // This application has no PIN of its own. Its key takes the global PIN 00, which means the
        // same in any directory.
        AddKey(app, additional, {0x4E03, kAdditionalKey, 0x4352, false}, {kGlobalPin}, "NetKey deciphering key");
        applications.emplace_back(kSigGAid, "SigG");
        applications.emplace_back(kAdditionalAid, "Encryption");
    }

    Bytes directory;
    for (const auto& [aid, label] : applications) {
        // For NetKey this gives 61 11, then 4F 07 with the seven bytes of the AID and 50 06 with
        // the label: 9 + 8 = 17 bytes of content.
        Append(directory, Tlv(kApplicationTemplate, {Tlv(kApplicationIdTag, Hex(aid)), Tlv(kLabelTag, Ascii(label))}));
    }
    files.Add(files.Root(), File::Transparent(kDirectoryFile, directory));
    return card;
}

std::unique_ptr<NativeCard> IssueEtrust() {
    auto card = MakeCard({Hex(chip::kTelesecTcos2x), sw::RecordNotFound});
    TcosApplication& app = ApplicationOf(*card);
    FileSystem& files = app.Files();
    files.Add(files.Root(), File::Transparent(kCardDataFile, Tlv(kSerialTag, Hex(kSerialNumber))));

    File& signature = AddApplication(app, kSigGId, Hex(kSigGAid));
    app.AddPin(signature, kFirstPin, NetKeyPin());
    // The 0 for the records leaves out the public-key file. The write access is not set on this
    // card, so its directories keep what AddApplication gave them.
    AddKey(app, signature, {0, kSecondKey, 0xC000, false}, {kFirstPin}, "eTrust signature key");
    app.SetSignatureKey(signature, kSecondKey);
    // The key made for this certificate is dropped: the card holds the certificate but no key to
    // go with it.
    files.Add(signature, File::Transparent(0xC00E, CertifiedKey::Generate(kKeyBits, "eTrust CA").certificate));

    // The certificate ids are spelled out as uint16_t because they end up in the braces of
    // KeyFiles, where an int variable would be a narrowing error.
    for (const auto& [id, name, certificate] : {std::tuple{kEtrustSecondId, kEtrustSecondName, uint16_t{0x8220}},
                                                std::tuple{kEtrustThirdId, kEtrustThirdName, uint16_t{0x8320}}}) {
        // The name is read as hex, so "df02" becomes the two bytes DF 02, not four characters.
        File& application = AddApplication(app, id, Hex(name));
        app.AddPin(application, kFirstPin, NetKeyPin());
        AddKey(app, application, {0, kSignatureKey, certificate, false}, {kFirstPin},
               "eTrust key " + std::string(name));
    }
    return card;
}

}  // namespace sim::tcos
