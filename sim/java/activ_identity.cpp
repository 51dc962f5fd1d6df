/*
 * Simulates a set of Java Card applets with one class, whose role, given at construction, decides
 * which instructions an instance answers. IssueActivIdentity installs the instances, generates
 * keys and certificates, and loads the instances through SetContainer and SetObjects. Objects are
 * serialised at that point into a tag buffer and a value buffer, which commands later read in
 * slices. The PIN state lives in the access control instance alone; the others look that instance
 * up on the card before they use a key or give out private values.
 */
#include "sim/java/activ_identity.h"

#include "sim/core/compression.h"

namespace sim::java {
namespace {

constexpr uint8_t kProperties = 0x56;
constexpr uint8_t kReadBuffer = 0x52;
constexpr uint8_t kCompute = 0x42;
constexpr uint8_t kReadCertificate = 0x36;
constexpr uint8_t kMorePartsFollow = 0x80;
constexpr uint8_t kPinReference = 0x00;
constexpr size_t kPinField = 8;
constexpr uint8_t kTagBuffer = 0x01;
constexpr uint8_t kValueBuffer = 0x02;
// Serves two answers: the bytes left of a certificate, and the PIN tries left in the low nibble,
// so that 2 tries give 6302.
constexpr uint16_t kBytesLeft = 0x6300;
constexpr size_t kMostBytesLeftTold = 0x64;
// Announces a two-byte length. A value of exactly 255 bytes already needs the long form, FF FF 00,
// because a lone FF would be read as this mark.
constexpr uint8_t kLongLength = 0xFF;

constexpr size_t kAccessControlProperties = 20;
constexpr size_t kPkiProperties = 48;
constexpr uint8_t k1024BitKey = 0x80;

enum class Marker : uint8_t { Plain = 0x00, Zlib = 0x01, Empty = 0x02 };

/// PKCS#11 attribute types.
enum Attribute : uint32_t {
    kLabel = 0x03,
    kApplication = 0x10,
    kValue = 0x11,
    kId = 0x102,
    kWrap = 0x106,
    kModulus = 0x120,
    kModulusBits = 0x121,
    kPublicExponent = 0x122,
    kKeyGenMechanism = 0x166,
};

/// The codes of the objects, by container: add 0x100 for container 1.
enum Code : uint16_t {
    kKeyAttributes = 0x1464,
    kCertificateValue = 0x1466,
    kCertificateAttributes = 0x1467,
    kContainerObject = 0x1468,
    kPublicKeyAttributes = 0x1469,
    kFurtherContainerObject = 0x1472,
    kDataObject = 0x0CC8,
    kAppletCertificate = 0x1EC8,
};

constexpr std::string_view kPkiInstancePrefix = "a00000007901";

// Gives exactly size bytes and drops what does not fit: 600 in two bytes is 58 02.
Bytes LittleEndian(size_t value, size_t size) {
    Bytes bytes;
    for (size_t i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return bytes;
}

// Writes the attributes back to back in the order given, with no count in front. The label "Loose"
// becomes 03 00 00 00, 05 00 00 00 and its five letters, 13 bytes in all.
Bytes Attributes(const std::vector<std::pair<uint32_t, Bytes>>& attributes) {
    Bytes list;
    for (const auto& [type, value] : attributes)
        Append(list, Join({LittleEndian(type, 4), LittleEndian(value.size(), 4), value}));
    return list;
}

// With the Empty marker the value is ignored and the result is the single byte 02. That differs
// from a plain value without content, which is the single byte 00.
Bytes Stored(ByteView value, Marker marker = Marker::Plain) {
    if (marker == Marker::Empty) return {static_cast<uint8_t>(marker)};
    return Join(
        {Bytes{static_cast<uint8_t>(marker)}, marker == Marker::Zlib ? Compress(value, Frame::Zlib) : Join({value})});
}

// Code 1564 of container 1 becomes 01 00 15 00 64.
Bytes Tag(uint8_t number, uint16_t code) {
    return {number, 0x00, static_cast<uint8_t>(code >> 8), 0x00, static_cast<uint8_t>(code)};
}

/// A buffer with its length in front.
Bytes Counted(const Bytes& content) {
    // The length does not count its own two bytes, and it is true only for content below 65536
    // bytes. Empty content still gives the two bytes 00 00, so a read at offset 0 finds something.
    return Join({LittleEndian(content.size(), 2), content});
}

struct Container {
    uint8_t number;
    std::string_view label;
    Bytes id;
    /// Whether its objects hold the certificate, or its PKI applet alone.
    bool certificateAmongObjects;
    /// As the card records it for the public key.
    uint32_t keyGenMechanism;
    /// The label of its key's attributes, where that differs from the container's; its public key's then have none.
    std::string_view keyLabel = {};
    /// The identifier of its key's attributes, where that differs from the container's; its public key's then have
    /// none.
    Bytes keyId = {};
};

constexpr size_t kKeyBits = 1024;
// Values of the key generation mechanism: the card's own generation, and none for a key that was brought in.
constexpr uint32_t kRsaKeyPairGen = 0x0000;
constexpr uint32_t kImported = 0xFFFFFFFF;

}  // namespace

ActivIdentityApplet::ActivIdentityApplet(Host host, Role role) : card_(host.card), role_(role) {
    On(cla::Proprietary, kProperties, &ActivIdentityApplet::Properties);
    if (role == Role::AccessControl) {
        On(cla::Iso, ins::Verify, &ActivIdentityApplet::Verify);
        On(cla::Iso, ins::ChangeReferenceData, &ActivIdentityApplet::Change);
        // The field is 8 bytes wide, so the six digits of the PIN arrive as 31 32 33 34 35 36 FF
        // FF.
        PinStore().Add(kPinReference, {.value = Ascii(kActivIdentityPin), .maxLength = kPinField, .fill = 0xFF});
        properties_ = Bytes(kAccessControlProperties);
        properties_[5] = 4;
        properties_[6] = kPinField;
        properties_[19] = kPinField;
    }
    if (role == Role::Objects || role == Role::PrivateData) {
        On(cla::Iso, kReadBuffer, &ActivIdentityApplet::ReadBuffer);
        On(cla::Proprietary, kReadBuffer, &ActivIdentityApplet::ReadBuffer);
    }
    if (role == Role::Pki) {
        On(cla::Iso, kCompute, &ActivIdentityApplet::Compute);
        On(cla::Iso, kReadCertificate, &ActivIdentityApplet::ReadCertificate);
    }
}

// An empty certificateObject is allowed and makes ReadCertificate answer that there is no file.
void ActivIdentityApplet::SetContainer(uint8_t number, const Bytes& objectApplet, const RsaKey& key,
                                       const Bytes& certificateObject) {
    properties_ = Bytes(kPkiProperties);
    properties_[28] = key.modulus.size() * 8 == kKeyBits ? k1024BitKey : 0x00;
    properties_[29] = static_cast<uint8_t>(objectApplet.size());
    // The length is not checked here. Bytes 30 to 45 leave room for an AID of at most 16 bytes; a
    // longer one would run into the key flag at byte 46.
    std::copy(objectApplet.begin(), objectApplet.end(), properties_.begin() + 30);
    properties_[46] = 1;
    properties_[47] = number;
    key_ = key;
    certificateObject_ = certificateObject;
}

// Builds the two buffers in step: the n-th entry of the tag buffer gives the length of the n-th
// value, and a value starts at 2 plus the lengths of those before it. Both buffers are replaced,
// not extended, so one call has to bring the complete list.
void ActivIdentityApplet::SetObjects(const std::vector<std::pair<Bytes, Bytes>>& objects) {
    Bytes tags, values;
    for (const auto& [tag, value] : objects) {
        Append(tags, tag);
        Append(tags, value.size() < kLongLength ? Bytes{static_cast<uint8_t>(value.size())}
                                                : Join({Bytes{kLongLength}, LittleEndian(value.size(), 2)}));
        Append(values, value);
    }
    tagBuffer_ = Counted(tags);
    valueBuffer_ = Counted(values);
}

// Rewinds the certificate and drops the parts of an unfinished block, so neither carries over into
// the next session. The PIN flag is left alone here, because it is shared with the other applets
// and is cleared in EndSharedSession.
void ActivIdentityApplet::EndSession() {
    Applet::EndSession();
    certificateRead_ = 0;
    firstPart_.clear();
}

// Archives what was issued. The reading position, the collected parts and the PIN flag belong to a
// session and are left out.
void ActivIdentityApplet::Persist(Archive& archive) {
    Applet::Persist(archive);
    archive(role_, properties_, tagBuffer_, valueBuffer_, key_, certificateObject_);
}

Logins ActivIdentityApplet::HeldLogins() const {
    if (!verified_) return {};
    return {{Bytes{}, kPinReference}};
}

// Asks the access control instance anew at each call and keeps no copy, so a failed VERIFY there
// takes effect at once in the other applets. Both casts are to references and throw std::bad_cast
// if the card is not a JavaCard or the instance is of another class.
bool ActivIdentityApplet::PinHolds() {
    if (role_ == Role::AccessControl) return verified_;
    auto& java = dynamic_cast<JavaCard&>(card_);
    return dynamic_cast<ActivIdentityApplet&>(java.InstalledApplet(kAccessControlAid)).verified_;
}

void ActivIdentityApplet::PresentPin(ByteView field) {
    // The flag falls before any check, so a field of the wrong length also ends an earlier login,
    // though it never reaches the PIN store.
    verified_ = false;
    Require(field.size() == kPinField, sw::WrongLength);
    try {
        PinStore().Verify(kPinReference, field);
    } catch (const Refusal& refusal) {
        // The applet tells the tries in the low nibble of 63 0x.
        if ((refusal.status & 0xFFF0) == sw::TriesLeft)
            throw Refusal{static_cast<uint16_t>(kBytesLeft | (refusal.status & 0x0F))};
        throw;
    }
    verified_ = true;
}

// Needs no PIN. The object applets get no properties at issue and answer without data.
Answer ActivIdentityApplet::Properties(const Command& command) {
    Require(command.P1P2() == 0 && command.data.empty(), sw::WrongParameters);
    return properties_;
}

Answer ActivIdentityApplet::Verify(const Command& command) {
    Require(command.P1P2() == kPinReference, sw::ReferenceNotFound);
    const Pin& pin = PinStore().At(kPinReference);
    // A command without data only asks for the state: it neither presents a PIN nor changes the
    // flag.
    if (command.data.empty()) {
        Require(pin.triesLeft > 0, sw::Blocked);
        // The cap of 15 keeps the count within the low nibble; 3 tries left give 6303.
        return verified_ ? Answer{}
                         : Answer::Status(static_cast<uint16_t>(kBytesLeft | std::min<uint8_t>(pin.triesLeft, 0x0F)));
    }
    PresentPin(command.data);
    return {};
}

Answer ActivIdentityApplet::Change(const Command& command) {
    Require(command.p1 == 0x01 && command.p2 == kPinReference, sw::WrongParameters);
    Require(command.data.size() == 2 * kPinField, sw::WrongLength);
    // Bytes 0 to 7 are the old PIN and bytes 8 to 15 the new one. The old PIN goes through
    // PresentPin, so a wrong one ends the login as in VERIFY, and Set is reached only after a
    // right one.
    PresentPin(ByteView(command.data).first(kPinField));
    PinStore().Set(kPinReference, ByteView(command.data).subspan(kPinField));
    return {};
}

Answer ActivIdentityApplet::ReadBuffer(const Command& command) {
    Cursor in(command.data);
    const uint8_t kind = in.U8();
    const size_t count = in.U8();
    in.ExpectEnd();
    // The count is one byte: 00 would stand for 256, more than one answer holds.
    Require(count > 0, sw::WrongLength);
    Require(kind == kTagBuffer || kind == kValueBuffer, sw::WrongData);
    // The tags, and with them the lengths, can be read without the PIN even in the private data
    // applet; only its values are held back.
    if (kind == kValueBuffer && role_ == Role::PrivateData) Require(PinHolds(), sw::NotAuthorised);
    const Bytes& buffer = kind == kTagBuffer ? tagBuffer_ : valueBuffer_;
    // The offset counts from the length prefix: two bytes at offset 0 fetch the length, and the
    // content starts at offset 2.
    const size_t offset = command.P1P2();
    Require(offset < buffer.size(), sw::WrongOffset);
    // A count that reaches past the end is cut short: 255 bytes asked at offset 90 of a 100-byte
    // buffer give 10. Offset 100 was refused above, as nothing would be left to give.
    return Bytes(buffer.begin() + static_cast<std::ptrdiff_t>(offset),
                 buffer.begin() + static_cast<std::ptrdiff_t>(std::min(buffer.size(), offset + count)));
}

Answer ActivIdentityApplet::Compute(const Command& command) {
    Require(command.p2 == 0 && (command.p1 == 0 || command.p1 == kMorePartsFollow), sw::WrongParameters);
    Require(key_.has_value(), sw::ConditionsNotMet);
    // Checked for each part, before its data is collected, so the PIN has to hold until the last
    // part arrives.
    Require(PinHolds(), sw::NotAuthorised);
    Append(firstPart_, command.data);
    if (command.p1 == kMorePartsFollow) return {};
    // Empties the collection before the key is applied. If Apply throws, the next command still
    // starts with a fresh block.
    const Bytes block = std::exchange(firstPart_, {});
    return key_->Apply(block);
}

Answer ActivIdentityApplet::ReadCertificate(const Command& command) {
    Require(command.P1P2() == 0 && command.data.empty() && command.le, sw::WrongParameters);
    Require(!certificateObject_.empty(), sw::FileNotFound);
    // With Le 256, a 600-byte object comes as 256 bytes with 6364 (344 left, told as 100), 256
    // bytes with 6358 (88 left), and 88 bytes with success. After that the position stays at the
    // end until EndSession rewinds it.
    const size_t part = std::min(*command.le, certificateObject_.size() - certificateRead_);
    const auto start = certificateObject_.begin() + static_cast<std::ptrdiff_t>(certificateRead_);
    Bytes data(start, start + static_cast<std::ptrdiff_t>(part));
    certificateRead_ += part;
    const size_t left = certificateObject_.size() - certificateRead_;
    if (left == 0) return data;
    return {std::move(data), static_cast<uint16_t>(kBytesLeft | std::min(left, kMostBytesLeftTold))};
}

std::unique_ptr<JavaCard> IssueActivIdentity(const ActivIdentityIssue& issue) {
    auto card =
        MakeBlankCard({.historicalBytes = Hex(kActivIdentityHistoricalBytes), .managerAid = Hex("a0000000030000")});
    // The instances have to exist before the loop below, which looks them up by AID to fill them.
    InstallApplet(*card, Hex("a00000007903"), Hex(ActivIdentityApplet::kAccessControlAid));
    InstallApplet(*card, Hex("a00000007901"), Hex(ActivIdentityApplet::kPkiAid),
                  {Hex(ActivIdentityApplet::kPkiAid), Hex(std::string(kPkiInstancePrefix) + "01")});
    InstallApplet(*card, Hex("a00000007902"), Hex(ActivIdentityApplet::kObjectsAid));
    InstallApplet(*card, Hex("a000000079fd"), Hex(ActivIdentityApplet::kPrivateDataAid));

    std::vector<std::pair<Bytes, Bytes>> objects;
    std::vector<std::pair<Bytes, Bytes>> privateObjects;
    for (const Container& container : {Container{0, "Demo key", Hex("01"), true, kRsaKeyPairGen},
                                       Container{1, "Second key", Hex("02"), false, kImported, "Second key pair",
                                                 issue.keyIdentifierOfItsOwn ? Hex("12") : Bytes{}}}) {
        const auto [key, certificate] = CertifiedKey::Generate(kKeyBits, std::string(container.label));
        const uint16_t step = container.number * 0x100;
        const Bytes label = Ascii(container.label);
        const bool ownKeyLabel = !container.keyLabel.empty();
        const auto tag = [&](uint16_t code) { return Tag(container.number, static_cast<uint16_t>(code + step)); };
        std::vector<std::pair<uint32_t, Bytes>> keyAttributes = {
            {kLabel, ownKeyLabel ? Ascii(container.keyLabel) : label},
            {kId, container.keyId.empty() ? container.id : container.keyId},
            {kModulus, key.modulus}};
        const bool withoutPublicKey = issue.secondKeyWithoutPublicKey && container.number == 1;
        // This removal and the next go by position: the identifier is second and the modulus last.
        // A change to the order of the list above has to be carried over to both.
        if (issue.keyWithoutIdentifier && container.number == 1) keyAttributes.erase(keyAttributes.begin() + 1);
        if (withoutPublicKey) keyAttributes.pop_back();
        objects.emplace_back(tag(kKeyAttributes), Stored(Attributes(keyAttributes)));
        objects.emplace_back(tag(kCertificateValue), container.certificateAmongObjects
                                                         ? Stored(certificate, Marker::Zlib)
                                                         : Stored({}, Marker::Empty));
        if (!issue.certificateWithoutAttributes || container.number != 0)
            objects.emplace_back(tag(kCertificateAttributes),
                                 Stored(Attributes({{kLabel, label}, {kId, container.id}})));
        std::vector<std::pair<uint32_t, Bytes>> publicKey = {
            {kWrap, Bytes{0x00}},
            {kModulus, key.modulus},
            {kModulusBits, LittleEndian(kKeyBits, 4)},
            {kPublicExponent, key.exponent},
            {kKeyGenMechanism, LittleEndian(container.keyGenMechanism, 4)}};
        // Both insertions go to the front, the identifier first, so that the label ends up ahead
        // of it when both are present.
        if (container.keyId.empty()) publicKey.insert(publicKey.begin(), {kId, container.id});
        if (!ownKeyLabel) publicKey.insert(publicKey.begin(), {kLabel, label});
        objects.emplace_back(tag(kPublicKeyAttributes), Stored(Attributes(publicKey)));
        objects.emplace_back(tag(kContainerObject), Stored({}));
        objects.emplace_back(tag(kFurtherContainerObject), Stored({}));
        // Uses the same tag as the key attributes in the object applet. The two do not clash
        // because they lie in the buffers of different applets.
        if (container.number == 0)
            privateObjects.emplace_back(tag(kKeyAttributes),
                                        Stored(Attributes({{kLabel, label}, {kId, container.id}})));

        // Container 0 gives a0000000790100, which is kPkiAid itself, and container 1 gives
        // a0000000790101.
        const std::string instance = std::string(kPkiInstancePrefix) + ToHex(Bytes{container.number});
        dynamic_cast<ActivIdentityApplet&>(card->InstalledApplet(instance))
            .SetContainer(container.number, Hex(ActivIdentityApplet::kObjectsAid), key,
                          withoutPublicKey ? Bytes{} : Stored(certificate, Marker::Zlib));
    }
    objects.emplace_back(Tag(0x0A, kDataObject), Stored(Attributes({{kLabel, Ascii("Demo data")},
                                                                    {kApplication, Ascii("Kelvarin")},
                                                                    {kValue, Ascii("public value")}})));
    privateObjects.emplace_back(Tag(0x0B, kDataObject), Stored(Attributes({{kLabel, Ascii("Private data")},
                                                                           {kApplication, Ascii("Kelvarin")},
                                                                           {kValue, Ascii("private value")}})));
    if (issue.certificateOfNoContainer) {
        const auto [key, certificate] = CertifiedKey::Generate(kKeyBits, "Loose");
        // Here the certificate is an attribute within a plain list, whereas container 0 stores its
        // own as a compressed value by itself.
        objects.emplace_back(Tag(0, kAppletCertificate),
                             Stored(Attributes({{kLabel, Ascii("Loose")}, {kId, Hex("99")}, {kValue, certificate}})));
    }
    dynamic_cast<ActivIdentityApplet&>(card->InstalledApplet(ActivIdentityApplet::kObjectsAid)).SetObjects(objects);
    dynamic_cast<ActivIdentityApplet&>(card->InstalledApplet(ActivIdentityApplet::kPrivateDataAid))
        .SetObjects(privateObjects);
    return card;
}

}  // namespace sim::java
