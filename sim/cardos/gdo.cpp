/*
 * Personalises a CardOS M4 card with the GDO profile. Small builders turn attributes into nested
 * tag-length-value objects, which the entry functions collect into the directory's sequences;
 * Issue sends everything through an Issuer. The order in Issue matters: the PINs come first and
 * the user PIN is presented, then follow the DFs, the certificate and the keys, then the directory
 * that refers to them, and last the final access bytes and the end of administration. Commands act
 * on the current DF or EF, so the selects between the steps decide where things land.
 */
#include "sim/cardos/gdo.h"

#include "sim/cardos/issuer.h"
#include "sim/core/der.h"
#include "sim/core/key.h"

namespace sim::cardos::gdo {
namespace {

using der::kOctetString;
using der::kSequence;

// The OBJECT IDENTIFIER serves as a plain holder for a tag: its content is the attribute's number,
// not an encoded identifier.
constexpr uint8_t kObjectType = 0x06;
constexpr uint8_t kSet = 0x31;
constexpr uint8_t kNull = 0x05;
constexpr std::string_view kPkcs11Label = "00000003";
constexpr std::string_view kPkcs11Id = "00000102";

constexpr std::string_view kFileAccess = "000101010101010101";
constexpr std::string_view kApplicationAccess = "000173010173737373";
constexpr std::string_view kKeyAccess = "0101010101010101";
constexpr uint16_t kPublicKeyFile = 0x0001;
constexpr size_t kPublicKeyFileSize = 300;
constexpr uint8_t kDemoKey = 0x01;
constexpr uint8_t kFreeKey = 0x02;
constexpr uint8_t kCardPin = 0x73;
constexpr uint8_t kPinList = 0x03;
constexpr uint8_t kModulusTag = 0x10;
constexpr uint8_t kExponentTag = 0x11;
constexpr uint8_t kModulusClass = 0x20;
constexpr uint8_t kPrivateExponentClass = 0x21;
constexpr uint8_t kAlgorithmCode = 12;
constexpr uint8_t kKeyTypeCode = 1;
constexpr uint8_t kSignAndDecipher = 0x03;
/// The directory is rewritten in place and never re-created, so its file leaves room for the objects to come.
constexpr size_t kDirectoryFileSize = 2048;

// For example, kState with kFilled becomes 30 06 06 01 3D 04 01 02. The tag is a byte string
// because PKCS#11 types take four bytes.
Bytes Pair(ByteView tag, ByteView value) {
    return Tlv(kSequence, {Tlv(kObjectType, {tag}), Tlv(kOctetString, {value})});
}

Bytes Pair(uint8_t tag, ByteView value) {
    return Pair(Bytes{tag}, value);
}

Bytes Pair(uint8_t tag, uint8_t value) {
    return Pair(Bytes{tag}, Bytes{value});
}

Bytes Set(const std::vector<Bytes>& pairs) {
    Bytes value;
    for (const Bytes& pair : pairs) Append(value, pair);
    return Tlv(kSet, value);
}

/// A sequence of the directory, or a token object: the type in an OBJECT IDENTIFIER and an OCTET STRING around a SET.
Bytes Typed(uint8_t type, const Bytes& set) {
    return Tlv(kSequence, {Tlv(kObjectType, Bytes{type}), Tlv(kOctetString, set)});
}

Bytes SequenceOf(uint8_t type, const std::vector<Bytes>& objects) {
    Bytes value;
    for (const Bytes& object : objects) Append(value, object);
    return Typed(type, Tlv(kSet, value));
}

/// The nested attributes 0x20, with PKCS#11 types of four bytes, most significant first.
Bytes Labels(std::string_view label, std::string_view id) {
    return Set({Pair(Hex(kPkcs11Label), Ascii(label)), Pair(Hex(kPkcs11Id), Ascii(id))});
}

Bytes Path(uint16_t directory, uint16_t file) {
    return Join({BigEndian16(directory), BigEndian16(file)});
}

// The entry names a PIN by its reference plus 80, so PINs 01 and 02 appear as 81 and 82.
Bytes PinEntry(uint8_t reference, uint8_t minimum, uint8_t maximum, std::string_view label) {
    return Set({Pair(kId, static_cast<uint8_t>(reference + 0x80)), Pair(kMinLength, minimum), Pair(kMaxLength, maximum),
                Pair(kLabel, Ascii(label)), Pair(kAid, Hex(kApplicationId))});
}

Bytes TokenEntry(uint8_t type, uint8_t count, const Bytes& path) {
    std::vector<Bytes> pairs{Pair(kObjectCount, count), Pair(kOffset, uint8_t{0})};
    // The token entry for the PINs comes without a path; those for keys and certificates name
    // their DF.
    if (!path.empty()) pairs.push_back(Pair(kPath, path));
    pairs.push_back(Pair(kAid, Hex(kApplicationId)));
    return Typed(type, Set(pairs));
}

Bytes KeyEntry(uint8_t number, uint8_t state, const Bytes& labels) {
    std::vector<Bytes> pairs{Pair(kSize, BigEndian16(kKeyBits)),
                             Pair(kState, state),
                             Pair(kType, kKeyTypeCode),
                             Pair(kUsage, kSignAndDecipher),
                             Pair(kAlgorithm, kAlgorithmCode),
                             Pair(kPublicKey, Set({Pair(kId, BigEndian16(kPublicKeyFile))})),
                             Pair(kId, number),
                             Pair(kAid, Hex(kApplicationId)),
                             Pair(kPath, Path(kKeys, number))};
    // A free key has no label or id yet, so the attribute is left out, not written empty.
    if (!labels.empty()) pairs.push_back(Pair(kAttributes, labels));
    return Set(pairs);
}

Bytes CertificateEntry(uint16_t file, uint8_t state, const Bytes& labels) {
    // The id is the EF's two bytes while the path stops at the DF 2000. A key's path, in contrast,
    // runs on to the key's own DF, such as 10 00 00 01.
    std::vector<Bytes> pairs{Pair(kState, state), Pair(kUsage, kSignAndDecipher), Pair(kId, BigEndian16(file)),
                             Pair(kAid, Hex(kApplicationId)), Pair(kPath, BigEndian16(kCertificates))};
    if (!labels.empty()) pairs.push_back(Pair(kAttributes, labels));
    return Set(pairs);
}

/// The DF of a key object with its empty public-key file, which stays selected for the key's parts.
void CreateKeyDirectory(Issuer& issuer, uint8_t number) {
    issuer.Send("00a4000c");
    issuer.Send("00a4080c", Path(kApplication, kKeys));
    // The new DF becomes the current one, so the EF created next lands inside it.
    issuer.Create(0x38, number, 1024, kFileAccess);
    issuer.Create(0x05, kPublicKeyFile, kPublicKeyFileSize, kFileAccess);
}

}  // namespace

void Issue(CardOsCard& card) {
    Issuer issuer(card);
    issuer.Format({"CF13", "CF07"});

    issuer.Send("00a4000c");
    issuer.PutObject(object_class::Pin, kCardPin, "020a874affff0008", "0073ff0000000000", Ascii(kPuk));
    issuer.PutObject(object_class::Pin, kPukReference, "020a874affff0008", "0002ff0000000000", Ascii(kPuk));
    issuer.PutObject(object_class::Pin, kUserPinReference, "02038703ffff0004", "0003030000000000", Ascii(kUserPin));
    issuer.PutObject(object_class::Pin, kPinList, "02007f00ffff0000", "00ffffffffffffff", Hex("0102ff"));
    // kFileAccess carries 01, the user PIN, so the PIN must be presented before anything is
    // created inside the DFs that it guards.
    issuer.Send("00200001", Ascii(kUserPin));
    issuer.Create(0x38, kApplication, 512, "000000000000000000");
    // Issuer::Create sends no name, so the DF gets it here; the later selects by name depend on
    // it.
    issuer.Send("00da016f", Tlv(0x84, Hex(kApplicationId)));
    issuer.Send("00da016d", Hex("830140 86020000 8f06000000000000"));
    issuer.Create(0x38, kKeys, 512, kFileAccess);
    // Creating 1000 made it the current DF. Without this select, 2000 would end up inside it
    // instead of beside it.
    issuer.Send("00a4080c", BigEndian16(kApplication));
    issuer.Create(0x38, kCertificates, 512, kFileAccess);

    const auto [key, certificate] = CertifiedKey::Generate(kKeyBits, std::string(kDemoKeyLabel));
    issuer.CreateWritten(0x0001, certificate, certificate.size(), kFileAccess);

    CreateKeyDirectory(issuer, kDemoKey);
    // Both records go to the public-key EF that CreateKeyDirectory left selected.
    issuer.Send("00e20000", PublicKeyRecord(kModulusTag, key.modulus));
    issuer.Send("00e20000", PublicKeyRecord(kExponentTag, key.exponent));
    issuer.PutObject(kModulusClass, kDemoKey, "22000c0fffff0000", kKeyAccess, EncodedKeyPart(key.modulus));
    issuer.PutObject(kPrivateExponentClass, kDemoKey, "02000c0fffff0000", kKeyAccess,
                     EncodedKeyPart(key.PrivateExponent()));
    // A free object has its DF and placeholders already, which GENERATE fills.
    CreateKeyDirectory(issuer, kFreeKey);
    // 1024 / 8 + 2 gives 130 bytes, which still fits the single length byte of PutObject.
    const Bytes placeholder(kKeyBits / 8 + 2, 0xFF);
    issuer.PutObject(kModulusClass, kFreeKey, "22000c0fffff0000", kKeyAccess, placeholder);
    issuer.PutObject(kPrivateExponentClass, kFreeKey, "02000c0fffff0000", kKeyAccess, placeholder);

    // The key's and the certificate's entries carry the same id, by which PKCS#11 software matches
    // a certificate to its key.
    const std::string id = "20261228120000";
    const Bytes directory = Tlv(
        kSequence,
        {SequenceOf(kPins, {PinEntry(kUserPinReference, 4, 8, "PIN"), PinEntry(kPukReference, 8, 8, "PUK")}),
         SequenceOf(kTokenObjects, {TokenEntry(kPins, 2, {}), TokenEntry(kRsaKeys, 2, BigEndian16(kKeys)),
                                    TokenEntry(kCertificateObjects, 2, BigEndian16(kCertificates))}),
         SequenceOf(kRsaKeys, {KeyEntry(kDemoKey, kFilled, Labels(kDemoKeyLabel, id)), KeyEntry(kFreeKey, kFree, {})}),
         SequenceOf(kCertificateObjects, {CertificateEntry(0x0001, kFilled, Labels(kDemoKeyLabel, id)),
                                          CertificateEntry(0x0002, kFree, {})}),
         Bytes{kNull, 0x00}});
    issuer.Send("00a4000c");
    issuer.Send("00a4040c", Hex(kApplicationId));
    issuer.CreateWritten(kDirectory, directory, kDirectoryFileSize, kFileAccess);

    issuer.Send("00a4040c", Hex(kApplicationId));
    // Byte 73 refers to the card PIN, which Issue does not present, so these access bytes are set
    // after all files and objects are in place.
    issuer.SetAccess(kApplicationAccess);
    issuer.Send("00a4000c");
    issuer.SetAccess("007373737373737373");
    issuer.Finish();
}

}  // namespace sim::cardos::gdo
