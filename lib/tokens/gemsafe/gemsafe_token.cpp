/*
 * Serves a Java card with the GemSAFE applet by reading one object file and turning its bytes into
 * keys, certificates and containers. The constructor selects the application and then runs the
 * whole load: key directory first, then certificates, container records, and last the links
 * between them. What the load learns stays in memory: taken key numbers, used references, free
 * space and the certificate objects. Signing, deciphering, PIN checks, generation and certificate
 * writing first call ReturnToApplication, because a failed selection after a reset can leave the
 * card outside the applet. WriteCertificate extends the same file and the same lists, so its entry
 * must have the form that the parsers expect.
 */
#include "lib/tokens/gemsafe/gemsafe_token.h"
#include "lib/cards/device_failure.h"

#include <algorithm>

#include "lib/cards/apdu_builder.h"
#include "lib/cards/pin/pin_status.h"
#include "lib/cards/pin/scard_pin.h"
#include "lib/core/allocation.h"
#include "lib/core/attribute_list.h"
#include "lib/core/certificate.h"
#include "lib/core/conversions.h"
#include "lib/os/encoded_block.h"
#include "lib/os/java/aids.h"
#include "lib/os/java/java_card_os.h"
#include "lib/os/sized_read.h"

namespace tul {
namespace {

/// The path of a file in the application's folder.
Blob InApplication(uint16_t file) {
    return short2blob(gemsafe::kApplicationFolder) + short2blob(file);
}

// The piece size for both reading and updating the object file, whose content is usually longer
// than one short command carries.
constexpr uint8_t kReadPiece = 0x7F;
constexpr uint8_t kSizeTag = 0x81;
constexpr uint8_t kPinReference = 0x01;
// Eight bytes hold two digits each, which gives the 16 digits of kUserPinLengths.max.
constexpr size_t kPinField = 8;
// Numbers 3 to 7 are five in count, as many as the directory scan has turns in kKeySlots.
constexpr uint8_t kFirstKeyNumber = 3;
constexpr uint8_t kLastKeyNumber = 7;

// The key directory begins the object area. A slot in use starts with 01 and takes nine bytes, a
// slot starting with 01 F0 takes eight and is passed over.
constexpr size_t kKeySlots = 5;
constexpr size_t kKeySlotSize = 9;
constexpr size_t kIgnoredSlotSize = 8;
constexpr size_t kKeyEntryTrailer = 9;
// A DER sequence whose length stands in the two bytes that follow, so only certificates with such
// a length are recognised.
constexpr uint8_t kCertificateStart[] = {0x30, 0x82};
constexpr uint8_t kKeyBlockMark[] = {0x20, 0x84};
constexpr uint8_t kContainerMark[] = {'C', 'S', 'P'};
constexpr uint8_t kModulusTag = 0x80;

constexpr std::string_view kWriteWhere = " GemSafeToken::WriteCertificate";
constexpr std::string_view kGenerateWhere = " GemSafeToken::GenerateRSAKeyPair";

/// The first place from `from` on where `pattern` begins; npos if there is none.
size_t Find(ByteView bytes, ByteView pattern, size_t from = 0) {
    // Adding the pattern's size on the left keeps the comparison free of unsigned underflow when
    // the pattern is longer than the bytes. An empty pattern matches at once at `from`, so callers
    // must rule it out where that would mislead.
    for (size_t at = from; at + pattern.size() <= bytes.size(); ++at) {
        if (std::equal(pattern.begin(), pattern.end(), bytes.begin() + at)) return at;
    }
    return std::string_view::npos;
}

/// The modulus of the certificate's RSA key, without a sign byte; empty for any other key.
Blob ModulusOf(const Blob& certificate) {
    try {
        Blob modulus;
        Certificate("X509", certificate).CreatePublicKey()->GetParam(KeyParam::Modulus, modulus);
        // The search in the public key file needs the bare number: without the 00 it is found
        // whether or not the file puts a sign byte in front.
        if (!modulus.empty() && modulus.front() == 0x00) modulus.erase(modulus.begin());
        return modulus;
    } catch (const Exception&) {
        // Bytes that are no certificate with an RSA key, read already, name no key of the card.
        return {};
    }
}

// One used slot of the key directory. The reference recurs in the key's entry further on and ties
// the two together; the number is the one the key object is made with.
struct KeySlot {
    uint8_t reference;
    uint8_t number;
};

}  // namespace

// The order matters: LoadObjects reads files of the applet, so the application has to be selected
// first. An exception from either step leaves no token behind.
GemSafeToken::GemSafeToken(ISCardOS& os) : SCardToken(os), java_(RequireJavaCardOS(os, "CreateGemSafeToken")) {
    SelectApplication();
    LoadObjects();
    pins_.push_back(tulnew<SCardPIN>(*this, PinKind::User, 0xFFFF, kPinReference, hex2blob(aid::GemSafe)));
}

// Three steps down: the applet, its master file, its folder. SelectEF throws on a refused folder,
// so a normal return means that the application is current.
void GemSafeToken::SelectApplication() {
    java_.SelectApp(hex2blob(aid::GemSafe));
    java_.SelectFile(SelectType::MasterFile, short2blob(gemsafe::kMasterFile));
    SelectEF(short2blob(gemsafe::kApplicationFolder));
}

void GemSafeToken::ResetSecurityState() {
    const Guard guard(*this);
    // Set before the reset, so that an exception from the reset or from the selection leaves the
    // flag standing and the next command selects the application again.
    outOfApplication_ = true;
    GetCardAccess().ResetCard();
    // The keys' commands go to the applet.
    SelectApplication();
    outOfApplication_ = false;
}

void GemSafeToken::ReturnToApplication() {
    // The flag falls only after SelectApplication has returned. If that throws, the next call
    // tries once more.
    if (!outOfApplication_) return;
    SelectApplication();
    outOfApplication_ = false;
}

// The path starts below the master file: two bytes for the folder, four for a file in it. The file
// becomes the current one, and the reads and updates that follow act on it. The answer holds the
// control parameters that GetEFSize scans.
Blob GemSafeToken::SelectEF(const Blob& path) {
    ISCardAccess& card = GetCardAccess();
    const StatusWord status = card.SendAPDU(hex2blob(iso7816::kSelectPathFromMf), path);
    Require(status, "error select file", "GemSafeToken::SelectEF");
    return card.GetResponse();
}

// Asking for the size also selects the file. LoadObjects and WriteCertificate count on that and
// read the used length right after it.
int32_t GemSafeToken::GetEFSize(const Blob& path) {
    return ScanFileSize(SelectEF(path), kSizeTag);
}

Blob GemSafeToken::ReadBinary(size_t offset, size_t length) {
    constexpr std::string_view kWhere = "GemSafeToken::ReadBinary";
    Blob content = ReadBySize(GetCardAccess(), offset, length, kReadPiece, kWhere);
    // The used length tells how much there is: an answer without data before that is no end of the file.
    if (content.size() < length) throw SmartcardException("error read binary", kWhere);
    return content;
}

void GemSafeToken::UpdateBinary(size_t offset, const Blob& data) {
    UpdateBySize(GetCardAccess(), offset, data, kReadPiece, "error update binary", "GemSafeToken::WriteCertificate");
}

/// The used length, as two bytes; fewer if the card does not give them.
Blob GemSafeToken::ReadUsedLength() {
    return ReadBinary(0, 2);
}

void GemSafeToken::LoadObjects() {
    const Guard guard(*this);
    // ReadCurrentEF reads whatever file is selected, so the public keys are fetched before
    // GetEFSize moves the selection to the object file.
    SelectEF(InApplication(gemsafe::kPublicKeyFile));
    Blob publicKeys = java_.ReadCurrentEF();
    const int32_t size = GetEFSize(InApplication(gemsafe::kObjectFile));
    const Blob length = ReadUsedLength();
    if (length.size() != 2) return;
    const uint16_t used = blob2short(length);
    // A size of -1 means that the card named none; the free space then stays 0.
    if (size >= 0) freeSpace_ = size - used;
    // The offset 2 steps over the used length. Positions in the parsers below count from the byte
    // after it.
    const Blob area = ReadBinary(2, used);
    if (area.empty()) return;

    // Each step feeds a later one: the scan of certificates collects the headers in which
    // container records are sought, the containers supply identifiers for certificates without
    // one, and LinkKeys compares those identifiers with the keys'.
    ParseKeyDirectory(area);
    std::vector<Blob> headers;
    ScanCertificates(area, publicKeys, headers);
    ScanContainers(headers);
    MatchContainers();
    LinkKeys();
}

void GemSafeToken::ParseKeyDirectory(const Blob& area) {
    std::vector<KeySlot> slots;
    size_t position = 0;
    // Five turns at most, and a turn is spent on a used slot, an ignored one or a single byte that
    // is not 01. For a used slot at 0 the reference is byte 3, the number byte 8, and the next
    // turn starts at 9.
    for (size_t slot = 0; slot < kKeySlots && position < area.size(); ++slot) {
        if (area[position] != 0x01) {
            ++position;
        } else if (position + 1 < area.size() && area[position + 1] == 0xF0) {
            position += kIgnoredSlotSize;
        } else {
            // A slot cut off by the end of the area is not recorded, yet the position still moves
            // past the end, which stops the loops below.
            if (position + kKeySlotSize <= area.size()) slots.push_back({area[position + 3], area[position + 8]});
            position += kKeySlotSize;
        }
    }
    if (slots.empty()) return;
    // Kept in directory order, since LinkKeys picks a number by index; GetFreeKeyNumber treats
    // these numbers as taken.
    for (const KeySlot& slot : slots) keyNumbers_.push_back(slot.number);

    // Past the key blocks: each has the mark 20 84, and ends at the next zero byte.
    for (size_t turn = 0; turn < slots.size() && position < area.size(); ++turn) {
        // One turn for each slot found. The step of 4 passes the mark and the two bytes after it;
        // without a mark the position moves by a single byte.
        const size_t mark = Find(area, kKeyBlockMark, position);
        position = mark == std::string_view::npos ? position + 1 : mark + 4;
    }
    while (position < area.size() && area[position] != 0x00) ++position;
    ++position;

    // The key entries: an identifier item, a label item and nine more bytes.
    for (size_t k = 0; k < slots.size() && position + 1 < area.size(); ++k) {
        // An entry is a length, the reference and the identifier, then a length, the reference
        // again and the label. With an identifier of 4 bytes and a label of 5 at position p, the
        // label item starts at p + 6 and ends at p + 13, and the next entry starts at p + 22.
        const uint8_t reference = slots[k].reference;
        const size_t length = area[position];
        if (area[position + 1] != reference) {
            ++position;
            continue;
        }
        const size_t label = position + 2 + length;
        // Tested before the label's length and reference are read, because the identifier's length
        // comes from the card and may point beyond the area.
        if (label + 1 >= area.size()) {
            position += length == 0 ? 2 : 1;
            continue;
        }
        const size_t labelEnd = label + 2 + area[label];
        if (area[label + 1] != reference) {
            if (length == 0) position += 3;
            continue;
        }
        // With the end of the label inside the area, both slices below lie inside it too.
        if (labelEnd >= area.size()) {
            if (length == 0) position += 2;
            continue;
        }
        // The key starts without a certificate; LinkKeys supplies one when identifier or name
        // agree.
        keys_.push_back(tulnew<GemSafeTokenKey>(*this, slots[k].number, area.slice(position + 2, length),
                                                area.slice(label + 2, area[label]), nullptr));
        position = labelEnd + kKeyEntryTrailer;
    }
}

// Splits the area into certificates and the bytes between them. Each accepted certificate adds the
// header in front of it, and the bytes after the last one are added at the end, so headers[i]
// belongs to the i-th certificate and there is one header more than certificates.
void GemSafeToken::ScanCertificates(const Blob& area, Blob& publicKeys, std::vector<Blob>& headers) {
    Blob header;
    size_t position = 0;
    while (position < area.size()) {
        if (position + 3 < area.size() && area[position] == kCertificateStart[0] &&
            area[position + 1] == kCertificateStart[1]) {
            // The DER length leaves out its own four leading bytes: 30 82 03 10 stands for 0x310 +
            // 4 = 788 bytes.
            const size_t length = blob2short(ByteView(area).subspan(position + 2, 2)) + 4;
            // At least one byte has to follow a certificate. One that reaches exactly to the end
            // of the area, or beyond it, ends the scan.
            if (position + length >= area.size()) break;
            const Blob certificate = area.slice(position, length);
            if (IsX509Certificate(certificate)) {
                headers.push_back(header);
                AddCertificate(certificate, header, publicKeys);
            }
            // Cleared for a block that is no certificate as well, so the bytes before it are not
            // taken for the header of the next one.
            header.clear();
            position += length;
        } else {
            header.push_back(area[position++]);
        }
    }
    headers.push_back(header);
}

void GemSafeToken::AddCertificate(const Blob& certificate, const Blob& header, Blob& publicKeys) {
    // This list and certificateObjects_ each grow by one item per call, in the same order.
    certificates_.push_back({.kind = 3, .value = certificate});
    auto object = tulnew<GemSafeCertificate>(certificate, header);
    // A header ends with the entry's reference, the byte right before the certificate. Recording
    // it keeps GetNextReference above it.
    if (!header.empty()) references_.insert(header.back());
    const Blob modulus = ModulusOf(certificate);
    // The test for an empty modulus is needed because Find reports an empty pattern as present at
    // 0, which would credit a certificate of another key type with a key.
    const size_t found = modulus.empty() ? std::string_view::npos : Find(publicKeys, modulus);
    if (found != std::string_view::npos) {
        object->SetHasKey();
        // Taken out, so that no second certificate of the key claims it, with the last 80 at or before its place: the
        // byte that now stands there, else the tag in front of it.
        publicKeys.erase(publicKeys.begin() + found, publicKeys.begin() + found + modulus.size());
        // With the modulus found at 5, the loop tests 5, 4 and so on down to 0. If the modulus
        // stood last and only 5 bytes remain, min(6, 5) makes it begin at 4, inside the blob.
        for (size_t tag = std::min(found + 1, publicKeys.size()); tag-- > 0;) {
            if (publicKeys[tag] == kModulusTag) {
                publicKeys.erase(publicKeys.begin() + tag);
                break;
            }
        }
    }
    certificateObjects_.push_back(std::move(object));
}

// A record is the mark CSP, a length, a reference and the name, then a length, one more byte and
// the key reference. With the mark at 10, a name of 4 bytes and a key reference of 3, the items
// start at 13 and 19 and the record ends at 24.
void GemSafeToken::ScanContainers(const std::vector<Blob>& headers) {
    for (size_t number = 0; number < headers.size(); ++number) {
        const Blob& header = headers[number];
        size_t from = 0;
        for (size_t mark; (mark = Find(header, kContainerMark, from)) != std::string_view::npos;) {
            // A record cut short by the end of the header ends the scan of that header.
            const size_t nameItem = mark + 3;
            if (nameItem + 1 >= header.size()) break;
            const size_t keyItem = nameItem + 2 + header[nameItem];
            if (keyItem + 1 >= header.size()) break;
            const size_t end = keyItem + 2 + header[keyItem];
            if (end > header.size()) break;
            GemSafeContainer container{.name = header.slice(nameItem + 2, header[nameItem]),
                                       .application = Blob("CSP"),
                                       .keyReference = header.slice(keyItem + 2, header[keyItem]),
                                       .header = number,
                                       .reference = header[nameItem + 1]};
            if (!container.name.empty()) {
                references_.insert(container.reference);
                // Taken from the first default container that has a key reference. It must be
                // copied before the container is moved into the list.
                if (defaultContainer_.empty() && container.name == Blob(kDefaultContainer)) {
                    defaultContainer_ = container.keyReference;
                }
                containers_.push_back(std::move(container));
            }
            // Going on behind the record keeps the letters CSP inside a name or key reference from
            // being read as a new mark.
            from = end;
        }
    }
}

// Two passes: certificates with an identifier take the container that carries the same one, then
// those without take the leftovers in order. In a single pass a certificate without an identifier
// could grab a container that belongs to a later one.
void GemSafeToken::MatchContainers() {
    std::vector<bool> matched(containers_.size(), false);
    for (auto& certificate : certificateObjects_) {
        for (size_t index = 0; index < containers_.size(); ++index) {
            const Blob identifier = containers_[index].CertificateIdentifier();
            // Without the test for empty, a container and a certificate that both lack an
            // identifier would count as a match.
            if (identifier.empty() || identifier != certificate->GetKeyIdentifier()) continue;
            certificate->SetContainerName(containers_[index].name);
            matched[index] = true;
            break;
        }
    }
    for (auto& certificate : certificateObjects_) {
        if (!certificate->GetKeyIdentifier().empty()) continue;
        for (size_t index = 0; index < containers_.size(); ++index) {
            const Blob identifier = containers_[index].CertificateIdentifier();
            if (matched[index] || containers_[index].name == Blob(kDefaultContainer) || identifier.empty()) continue;
            certificate->SetKeyIdentifier(identifier);
            certificate->SetContainerName(containers_[index].name);
            matched[index] = true;
            break;
        }
    }
}

void GemSafeToken::LinkKeys() {
    // Borrowed pointers; keys_ owns the objects. They stay valid when keys_ grows below, because
    // only the owning pointers move.
    std::vector<GemSafeTokenKey*> unlinked;
    for (const auto& key : keys_) unlinked.push_back(dynamic_cast<GemSafeTokenKey*>(key.get()));
    for (const auto& certificate : certificateObjects_) {
        if (!certificate->HasKey()) continue;
        const auto found = std::ranges::find_if(unlinked, [&](const GemSafeTokenKey* key) {
            // A key entry may have an empty identifier, and then the label is the only thing left
            // to compare.
            return key->GetIdentifier().empty() ? key->GetName() == certificate->GetName()
                                                : key->GetIdentifier() == certificate->GetKeyIdentifier();
        });
        if (found != unlinked.end()) {
            (*found)->LinkCertificate(*certificate);
            // A key taken from the list cannot be linked to a second certificate.
            unlinked.erase(found);
        } else if (keys_.size() < keyNumbers_.size()) {
            // The certificate's key is on the card but has no entry of its own. With keyNumbers_
            // {3, 4} and one key in keys_, the new key gets keyNumbers_[1], which is 4.
            keys_.push_back(tulnew<GemSafeTokenKey>(*this, keyNumbers_[keys_.size()], certificate->GetKeyIdentifier(),
                                                    certificate->GetName(), certificate.get()));
        }
    }
}

Blob GemSafeToken::GetSerialNumber() {
    const Lock lock(lock_);
    // Only a number that was read is kept; after a refusal the next call asks the card again.
    if (!serialNumber_.empty()) return serialNumber_;
    ISCardAccess& card = GetCardAccess();
    const TransactionGuard transaction(card);
    const auto answered = [](StatusWord status) {
        return CarriedOut(status, "error read serial number", "GemSafeToken::GetSerialNumber");
    };
    const auto select = [&](uint16_t file) { return answered(card.SendAPDU(hex2blob("00A40000"), short2blob(file))); };
    // The chain stops at the first refused command, so nothing is read from a file that was not
    // selected.
    if (!select(gemsafe::kMasterFile) || !select(gemsafe::kSerialNumberFile) ||
        !answered(card.SendAPDU(iso7816::ReadBinary(0, 0x08)))) {
        return {};
    }
    serialNumber_ = card.GetResponse();
    return serialNumber_;
}

std::unique_ptr<IKey> GemSafeToken::NewKey(KeyKind /*kind*/) {
    throw SmartcardException("function not supported.", "GemSafeToken::NewKey");
}

// Each pair of digits becomes one byte, and an odd PIN gets '?' as partner, whose low half is F.
// "12345" becomes 12 34 5F and then five bytes FF. Longer input is not cut here; VerifyUserPin
// keeps it to 16 digits.
Blob GemSafeToken::EncodePin(const Blob& pin) {
    Blob digits = pin;
    if (digits.size() % 2 != 0) digits.push_back('?');
    Blob encoded;
    for (size_t index = 0; index < digits.size(); index += 2) {
        encoded.push_back(static_cast<uint8_t>(digits[index] << 4 | ((digits[index + 1] - 0x30) & 0x0F)));
    }
    if (encoded.size() < kPinField) encoded.resize(kPinField, 0xFF);
    return encoded;
}

void GemSafeToken::VerifyUserPin(const Blob& pin) {
    constexpr std::string_view kWhere = "GemSafeToken::VerifyUserPin";
    // Checked before anything is sent, so a PIN of impossible length costs none of the card's
    // tries. The lower limit of 4 is not enforced here.
    if (pin.empty() || pin.size() > kUserPinLengths.max) throw PinLenRangeException("wrong PIN length", kWhere);
    const Guard guard(*this);
    ReturnToApplication();
    const Blob encoded = EncodePin(pin);
    Blob header = hex2blob("002000");
    header.push_back(kPinReference);
    RequirePinAccepted(GetCardAccess().SendAPDU(header, encoded), kVerifyStatus, kWhere);
}

Blob GemSafeToken::ComputeDigitalSignature(IEMSAAlg& encoder) {
    const Guard guard(*this);
    ReturnToApplication();
    const Blob digestInfo = ReadDigestInfoBlock(encoder);
    // The block goes under tag 90 with a length of one byte: 35 bytes of DigestInfo give 90 23 and
    // then the block.
    Blob data{0x90, static_cast<uint8_t>(digestInfo.size())};
    data += digestInfo;
    ISCardAccess& card = GetCardAccess();
    Require(card.SendAPDU(hex2blob("802A9EAC"), data), "Sign error", "GemSafeToken::ComputeDigitalSignature");
    return card.GetResponse();
}

Blob GemSafeToken::Decipher(const Blob& cryptogram) {
    const Guard guard(*this);
    ReturnToApplication();
    ISCardAccess& card = GetCardAccess();
    Require(card.SendAPDU(hex2blob("802A8084"), cryptogram), "Decipher error", "GemSafeToken::Decipher");
    return card.GetResponse();
}

// With 3, 4 and 6 taken the result is 5. With 3 to 7 taken the count reaches 8 and the call
// throws.
uint8_t GemSafeToken::GetFreeKeyNumber() const {
    uint8_t number = kFirstKeyNumber;
    while (std::ranges::find(keyNumbers_, number) != keyNumbers_.end()) ++number;
    if (number > kLastKeyNumber)
        throw SmartcardException("Maximal key number reached", "GemSafeToken::GenerateKeyPair");
    return number;
}

uint8_t GemSafeToken::GetNextReference() const {
    // The set is sorted, so its last element is the highest reference in use: {1, 2, 5} gives 6.
    return references_.empty() ? 0 : static_cast<uint8_t>(*references_.rbegin() + 1);
}

void GemSafeToken::SessionKeysDerivation() {
    // Asked for before the challenge, so that no command comes between the challenge and the
    // generation. The caller already holds lock_ and GetSerialNumber takes it again, so the lock
    // must allow that to the same thread.
    GetSerialNumber();
    // The session keys that the card derives from the challenge cannot be had, so the checksum stays zero.
    if (!sw::IsSuccess(GetCardAccess().SendAPDU("8084000008"))) {
        throw SmartcardException("GET CHALLENGE", " GemSafeToken::SessionKeysDerivation");
    }
}

void GemSafeToken::GenerateKeyPair(int32_t bits) {
    const Blob id(createUUID());
    AttributeList attributes;
    attributes.SetAttribute(CKA_LABEL, id);
    attributes.SetAttribute(CKA_ID, id);
    const Blob list = attributes.Export();
    GenerateRSAKeyPair(list, list, bits);
}

void GemSafeToken::GenerateRSAKeyPair(const Blob& /*publicAttributes*/, const Blob& /*privateAttributes*/,
                                      int32_t bits) {
    const Lock lock(lock_);
    if (bits < 0 || !kGemSafeKeyLimits.rsaBits->Contains(static_cast<size_t>(bits))) {
        throw SmartcardException("key size not supported", kGenerateWhere);
    }
    const TransactionGuard transaction(GetCardAccess());
    ReturnToApplication();
    // Chosen before the challenge, so that a card without a free number is refused before the
    // generation starts.
    const uint8_t number = GetFreeKeyNumber();
    SessionKeysDerivation();
    Blob header = hex2blob("8c4600");
    header.push_back(number);
    Blob data = hex2blob("810585030100018e08");
    // The item 8E 08 announces eight bytes, and these zeros are its value; the data is 17 bytes
    // long.
    data.resize(data.size() + 8, 0x00);
    Require(GetCardAccess().SendAPDU(header, data), "Generate key pair failed", kGenerateWhere);
    // Recorded, so that the next generation takes another number.
    keyNumbers_.push_back(number);
}

void GemSafeToken::WriteCertificate(const Blob& certificate, const Blob& id, const Blob& label) {
    const Guard guard(*this);
    ReturnToApplication();
    // Size and used length are read from the card again rather than taken from freeSpace_, and the
    // object file stays selected for the updates below.
    const int32_t size = GetEFSize(InApplication(gemsafe::kObjectFile));
    if (size < 0) throw SmartcardException("Unknown EF size", kWriteWhere);
    const Blob length = ReadUsedLength();
    if (length.size() != 2) throw SmartcardException("error read binary", "GemSafeToken::ReadBinary");
    const uint16_t used = blob2short(length);
    if (size - used <= 0) throw SmartcardException("not enough memory.", kWriteWhere);
    const Blob area = ReadBinary(2, used);
    if (area.size() != used) throw SmartcardException("error read binary", "GemSafeToken::ReadBinary");

    const uint8_t reference = GetNextReference();
    // An identifier of 4 bytes, a label of 5, a certificate of 784 and reference 6 give 04 06 and
    // the identifier, 05 06 and the label, 83 10 06, the certificate and FF: 801 bytes. Identifier
    // and label have one length byte each, so neither may exceed 255 bytes.
    Blob entry{static_cast<uint8_t>(id.size()), reference};
    entry += id;
    entry += Blob{static_cast<uint8_t>(label.size()), reference};
    entry += label;
    entry +=
        Blob{static_cast<uint8_t>(0x80 | certificate.size() >> 8), static_cast<uint8_t>(certificate.size()), reference};
    entry += certificate;
    // ScanCertificates accepts a certificate only if a byte follows it; this one makes the last
    // entry of the file readable.
    entry.push_back(0xFF);
    if (used + entry.size() > static_cast<size_t>(size)) throw SmartcardException("not enough memory.", kWriteWhere);

    // The entry first, so that a card pulled in between keeps a consistent file.
    const size_t newUsed = used + entry.size();
    // Until the used length is rewritten, these bytes lie outside the used area and readers do not
    // see them.
    UpdateBinary(2 + used, entry);
    UpdateBinary(0, short2blob(static_cast<uint16_t>(newUsed)));
    freeSpace_ = size - static_cast<int32_t>(newUsed);

    // With no public keys to search, the new certificate is not marked as having a key. The slice
    // leaves out the certificate and the closing FF, so the header ends with the reference, which
    // AddCertificate then records as used.
    Blob noKeys;
    AddCertificate(certificate, entry.slice(0, entry.size() - certificate.size() - 1), noKeys);
}

bool DetectGemSafeToken(ISCardOS& os) {
    auto* java = dynamic_cast<JavaCardOS*>(&os);
    // The cast comes first, so a card with another operating system is never asked about the
    // applet.
    return java && java->IsGemSafeApplet();
}

std::unique_ptr<SCardToken> CreateGemSafeToken(ISCardOS& os) {
    return tulnew<GemSafeToken>(os);
}

}  // namespace tul
