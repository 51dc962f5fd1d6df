/*
 * Builds a ready-issued card in memory: it starts from a blank StarCOS 2 card, sets up the PINs
 * and key slots, and then writes the PKCS#15 files that describe them. One generated key pair
 * feeds the key store, the key records, the directory objects and the certificate file, so these
 * agree with each other. The certificate's size also fixes its area in the CDF, the table of free
 * areas and the record of unused space. A change to a number, size or label therefore has to reach
 * every place that repeats it.
 */
#include "sim/starcos/aet_starcos2.h"

#include "sim/core/der.h"
#include "sim/core/pkcs15.h"
#include "sim/starcos/key_entries.h"
#include "sim/starcos/starcos2.h"

namespace sim::starcos {
namespace {

constexpr uint16_t kAodf = 0x4401;
constexpr uint16_t kPrKdf = 0x4402;
constexpr uint16_t kPuKdf = 0x4403;
constexpr uint16_t kCdf = 0x4404;
constexpr uint16_t kDodf = 0x4405;
constexpr uint16_t kAreaTableFile = 0x4310;
constexpr uint16_t kUnusedSpace = 0x5033;
constexpr size_t kModulusSize = 128;

constexpr uint8_t kAnyone = 0x40;
constexpr uint8_t kAfterPin = 0x10;

/// The 16-byte header of CREATE EF, in the form with the conditions at bytes 3 and 4.
File Elementary(uint16_t id, Bytes content, size_t size, uint8_t read, uint8_t shortId = 0) {
    // Pads with zeros up to `size` but never cuts: a `size` of 0 leaves the file exactly as long
    // as its content.
    content.resize(std::max(size, content.size()));
    File file = File::Transparent(id, std::move(content));
    // The parts add up to 2 + 3 + 7 + 2 + 2 = 16 bytes, with the short identifier at byte 12 and
    // the size in the last two. The size is taken from the file, as `content` has been moved from.
    file.control = Join({BigEndian16(id), Bytes{0x05, read, kAfterPin}, Bytes(7), Bytes{shortId, 0x81},
                         BigEndian16(file.content.size())});
    return file;
}

Bytes Padded(std::string_view pin) {
    Bytes value = Ascii(pin);
    // PINs are stored zero-filled to 8 bytes, which matches the fill of 00 and the greatest length
    // of 8 in the AODF: 123456 becomes six digits and two zero bytes.
    value.resize(8, 0x00);
    return value;
}

}  // namespace

Bytes AetFreeArea(uint16_t file, uint16_t offset, uint16_t length) {
    using namespace der;
    // File, offset and length always take two bytes, even an offset of 0, so an entry has the same
    // length whatever its values are.
    return Tlv(kSequence, {Tlv(kSequence, {Tlv(kOctetString, BigEndian16(file)), Tlv(kInteger, BigEndian16(offset)),
                                           Tlv(kContext, BigEndian16(length))}),
                           Tlv(kOctetString, Hex("82"))});
}

Bytes AetUnusedSpace(uint16_t publicFree, uint16_t privateFree) {
    using namespace der;
    const auto room = [](uint16_t file, uint16_t free) {
        return Tlv(kSequence,
                   {Tlv(kOctetString, BigEndian16(file)), Small(kInteger, 0), Tlv(kContext, BigEndian16(free))});
    };
    return Tlv(kSequence, {room(kPublicValues, publicFree), room(kPrivateValues, privateFree)});
}

std::unique_ptr<NativeCard> IssueStarcos2Aet(const Starcos2AetIssue& issue) {
    using namespace der;
    auto card = MakeBlankStarcos2();
    // A cast to a reference throws std::bad_cast if the blank card held another kind of
    // application.
    auto& application = dynamic_cast<Starcos2&>(card->App());
    FileSystem& files = application.Files();
    File& root = files.Root();
    constexpr uint8_t kClosed = 0x01;
    root.control = {kClosed};
    File directory = File::Directory(kAet2Application, {}, Hex(pkcs15::kAid));
    directory.control = {kClosed};
    File& df = files.Add(root, std::move(directory));

    auto& keys = application.CardKeys();
    keys[kStarcos2UserPin] = {.body = Padded("123456"), .isPin = true, .maxTries = 3, .triesLeft = 3};
    keys[kStarcos2SoPin] = {.body = Padded("12345678"), .isPin = true, .maxTries = 3, .triesLeft = 3};
    const CertifiedKey demo = CertifiedKey::Generate(kModulusSize * 8, "Demo key");
    // The content of the key record file: a count byte of 8, then one record per slot, in the
    // order of the key numbers.
    Bytes entries = {static_cast<uint8_t>(kAet2KeySlots)};
    for (size_t slot = 0; slot < kAet2KeySlots; ++slot) {
        const auto number = static_cast<uint8_t>(kFirstAetKey + slot);
        keys[number] = {.header = Hex("016e9f009e3300093203a0")};
        // Slot 0 is key 84, whose record shows the demo public key. The records of 85 to 8B are
        // made without a key.
        Append(entries, IssuedKeyEntry(number, slot == 0 ? &demo.key : nullptr));
    }
    // Has to follow the loop, which assigns the whole entry and would wipe the key pair again.
    keys[kFirstAetKey].generated = demo.key;

    const Bytes id = Ascii("Demo key");
    const Bytes reference = {0x00, kFirstAetKey};
    const auto [privateKey, publicKey] = pkcs15::AetKeyPairObjects("Demo key", id, reference, kModulusSize * 8);
    const auto certificateSize = static_cast<uint16_t>(demo.certificate.size());
    // The certificate shares EF 4300 with free room, so the object names its area, from 0 for
    // certificateSize bytes, and not the path alone.
    const Bytes certificate = pkcs15::CertificateObject(
        {.label = "Demo key", .id = id, .path = BigEndian16(kPublicValues), .area = std::pair(0, certificateSize)});
    const Bytes aodf = Join(
        {pkcs15::PinObject(
             {.label = "User Pin", .reference = kStarcos2UserPin, .authId = 0x82, .signedReference = true},
             Pin{.minLength = 4, .maxLength = 8, .fill = 0x00}),
         pkcs15::PinObject(
             {.label = "SO Pin", .reference = kStarcos2SoPin, .authId = 0x83, .isSo = true, .signedReference = true},
             Pin{.minLength = 6, .maxLength = 8, .fill = 0x00})});

    using pkcs15::Directory;
    pkcs15::Directories directories{{Directory::PrivateKeys, kPrKdf},
                                    {Directory::PublicKeys, kPuKdf},
                                    {Directory::Certificates, kCdf},
                                    {Directory::Data, kDodf},
                                    {Directory::Pins, kAodf}};
    // Goes with the file added below under the same condition; otherwise the ODF would point to an
    // SKDF that is not there.
    if (issue.secretKey) directories[Directory::SecretKeys] = kAet2Skdf;
    const Bytes odf = pkcs15::Odf(directories);
    const auto directoryFile = [](uint16_t fileId, const Bytes& objects) {
        // The 00 marks the end of the objects. With no objects, as in the DODF, the file is 0x400
        // zero bytes.
        return Elementary(fileId, Join({objects, Bytes{0x00}}), 0x400, kAnyone);
    };
    files.Add(df, Elementary(pkcs15::kOdfId, odf, 0, kAnyone));
    files.Add(df,
              Elementary(pkcs15::kTokenInfoId, pkcs15::TokenInfo(Bytes(8, 0x24), "StarCOS 2.3 AET"), 0x80, kAnyone));
    files.Add(df, directoryFile(kAodf, aodf));
    files.Add(df, directoryFile(kPrKdf, privateKey));
    files.Add(df, directoryFile(kPuKdf, publicKey));
    files.Add(df, directoryFile(kCdf, certificate));
    files.Add(df, directoryFile(kDodf, {}));
    if (issue.secretKey) {
        files.Add(df, directoryFile(kAet2Skdf, pkcs15::SecretKeyObject({.label = "Demo secret key",
                                                                        .authId = Hex("82"),
                                                                        .id = Ascii("Demo secret key"),
                                                                        .keyReference = {kAet2SecretKey},
                                                                        .bits = 128,
                                                                        .path = BigEndian16(kAet2Application)})));
    }
    files.Add(df, Elementary(kPublicValues, demo.certificate, kPublicValuesSize, kAnyone));
    files.Add(df, Elementary(kPrivateValues, {}, kPrivateValuesSize, kAfterPin));
    // Relies on the certificate fitting into 0x1000 bytes. One of 0x300 bytes leaves 0xD00 free
    // from offset 0x300, and both the area table and EF 5033 must say so.
    const uint16_t publicFree = kPublicValuesSize - certificateSize;
    // One entry for each value file, then 00 as the end mark. The private file is still empty, so
    // its free area starts at 0 and covers all 0x800 bytes.
    files.Add(df, Elementary(kAreaTableFile,
                             Join({AetFreeArea(kPublicValues, certificateSize, publicFree),
                                   AetFreeArea(kPrivateValues, 0, kPrivateValuesSize), Bytes{0x00}}),
                             0x100, kAnyone, kAreaTable));
    files.Add(df, Elementary(kKeyEntries, entries, 0, kAnyone));
    files.Add(df, Elementary(kUnusedSpace, AetUnusedSpace(publicFree, kPrivateValuesSize), 0x40, kAnyone));
    // Issuing ends with the root selected, not the application.
    files.Select(root);
    return card;
}

}  // namespace sim::starcos
