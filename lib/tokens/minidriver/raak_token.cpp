/*
 * Builds a token while its constructor runs: the serial number is read first, then the container
 * map, from which the keys and their certificates are made. A key carries a container index and a
 * kind, and passes both back to the token when it signs, decrypts or looks up its size. Signing
 * and decryption meet in SignDecryptCmd, which sends the prepared block to the card. The commands
 * share classByte_, which a selection by a single name can correct, so one of those has to precede
 * the selections by directory and file.
 */
#include "lib/tokens/minidriver/raak_token.h"
#include "lib/cards/device_failure.h"

#include <cstdio>

#include "lib/cards/encoding/rsa_public_key.h"
#include "lib/cards/os/piece_reads.h"
#include "lib/core/allocation.h"
#include "lib/core/certificate.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/core/text.h"
#include "lib/crypto/component.h"
#include "lib/crypto/emsa/emsa.h"
#include "lib/os/encoded_block.h"
#include "lib/os/java/aids.h"
#include "lib/os/java/java_card_os.h"
#include "lib/tokens/inflate.h"
#include "lib/tokens/minidriver/raak_pin.h"

namespace tul {
namespace {

// The leading ff of these headers is a placeholder: Command, or GetPublicKey for the last two,
// puts the current class byte there before sending.
constexpr auto kSelectByName = "ffa40801";
constexpr auto kReadBinary = "ffb00000";
constexpr auto kReadAll = "ffb0000000";
constexpr auto kCardInformation = "ff56010000";
constexpr auto kSignOrDecipher = "ff420001";
constexpr auto kResetSecurityState = "ff28000100";
constexpr auto kModulus = "ff560201";
constexpr auto kExponent = "ff560202";

constexpr uint8_t kPinReference = 0x00;
constexpr uint8_t kClassB0 = 0xB0;
constexpr uint8_t kClassD0 = 0xD0;
// The status on which SelectFileByName tries the other class byte.
constexpr StatusWord kWrongClass = 0x6881;

constexpr size_t kNameSize = 8;
constexpr uint8_t kPieceSize = 0x70;
/// Data as long as this go in parts.
constexpr size_t kOneCommandLimit = 256;
constexpr size_t kPartSize = 127;
// Set in P1 beside the container index on all parts of a long block but the last.
constexpr uint8_t kMorePartsFollow = 0x80;

/// What a certificate file holds before its zlib stream: a version and the inflated length.
constexpr size_t kCompressionHeader = 4;
constexpr size_t kMaxCertificateSize = 2000;

// The same value as kFreeMemoryTag, but looked for in the answer to a file selection, not in the
// card information.
constexpr uint8_t kSizeTag = 0x80;
constexpr uint8_t kFreeMemoryTag = 0x80;
constexpr uint8_t kCapacityTag = 0x81;
constexpr uint8_t kKeySizeTag = 0x82;
constexpr uint8_t kContainerCountTag = 0x84;
constexpr uint8_t kTwoBytes = 0x02;

constexpr auto kDefaultLabel = "Raak Minidriver";

// Cannot be mistaken for a scanned value, which lies between 0 and 65535.
constexpr int32_t kNoSize = -1;

// Brings a name to exactly eight bytes, cutting a longer one. With this fixed width a directory
// and a file name can be joined without a separator, as the selection by two names does.
Blob NameField(std::string_view name) {
    Blob field(Blob(name).slice(0, std::min(name.size(), kNameSize)));
    field.resize(kNameSize);
    return field;
}

/// The value after the first tag followed by 02, where the tag of another length is skipped with it; nullopt if the
/// answer holds none in full.
std::optional<int32_t> ScanTag(ByteView answer, uint8_t tag) {
    // Looking for 80 in 6F 04 80 02 01 F4, the scan passes 6F and 04 byte by byte, finds 80 02 and
    // returns 0x01F4, which is 500.
    for (size_t i = 0; i + 1 < answer.size();) {
        if (answer[i] != tag) {
            ++i;
            continue;
        }
        if (answer[i + 1] != kTwoBytes) {
            i += 2;
            continue;
        }
        // The tag and its length are there but the answer ends before both value bytes, so reading
        // on would pass its end.
        if (i + 4 > answer.size()) return std::nullopt;
        return answer[i + 2] << 8 | answer[i + 3];
    }
    return std::nullopt;
}

}  // namespace

std::string MiniDriverRaak::Container::Name() const {
    constexpr size_t kNameUnits = 40;
    std::u16string name;
    // The name takes the first 80 bytes of the record, 40 little-endian UTF-16 units, and ends
    // right before the flags at byte 80. A name that fills all 40 units needs no terminating zero.
    for (size_t i = 0; i < kNameUnits; ++i) {
        const auto unit = static_cast<char16_t>(record[2 * i] | record[2 * i + 1] << 8);
        if (unit == 0) break;
        name.push_back(unit);
    }
    return WideToUtf8(name);
}

MiniDriverRaakKey::MiniDriverRaakKey(MiniDriverRaak& token, int32_t usage, uint8_t container, uint8_t kind)
    : TokenKey(token, usage, container), container_(container), kind_(kind) {}

MiniDriverRaakKey::MiniDriverRaakKey(const MiniDriverRaakKey& other)
    : TokenKey(other), container_(other.container_), kind_(other.kind_) {}

std::unique_ptr<IKey> MiniDriverRaakKey::Clone() const {
    return tulnew<MiniDriverRaakKey>(*this);
}

MiniDriverRaak& MiniDriverRaakKey::Raak() const {
    // The cast holds because the constructor accepts no other token type than MiniDriverRaak.
    return static_cast<MiniDriverRaak&>(token_);
}

int32_t MiniDriverRaakKey::GetParam(KeyParam id) const {
    if (id == KeyParam::IsDefaultContainer) return Raak().GetContainerRecord(container_).IsDefault() ? 1 : 0;
    return TokenKey::GetParam(id);
}

void MiniDriverRaakKey::GetParam(KeyParam id, Blob& value) const {
    if (id == KeyParam::Identifier) {
        value = GetKeyReference();
    } else if (id == KeyParam::ContainerName) {
        value = Blob(Raak().GetContainerName(container_));
    } else {
        TokenKey::GetParam(id, value);
    }
}

int32_t MiniDriverRaakKey::GetKeySize() const {
    return Raak().GetKeySize(container_, kind_);
}

Blob MiniDriverRaakKey::GetCertificate() const {
    MiniDriverRaak& raak = Raak();
    const size_t place = raak.CertificatePlace(container_, kind_);
    // CertificatePlace answers with the count when nothing matches, and that is no valid entry, so
    // it must be caught before GetCertificate is called.
    if (place == raak.GetCertificateCount()) return {};
    return std::move(raak.GetCertificate(place).value);
}

IKey* MiniDriverRaakKey::GetPublicKey() const {
    if (publicKey_) return publicKey_.get();
    return ReadOr(
        [&] {
            MiniDriverRaak& raak = Raak();
            // Keeps the two commands and the fetching of their answers together, so that no other
            // user of the card comes between them.
            const TransactionGuard transaction(raak.GetCardAccess());
            ISCardAccess& card = raak.GetCardAccess();
            const auto component = [&](std::string_view command) {
                Blob header = hex2blob(command);
                header[0] = raak.GetClassByte();
                Require(card.SendAPDU(header, GetKeyReference()), "error get public key",
                        "MiniDriverRaakKey::GetPublicKey");
                Blob value = card.GetResponse();
                // A success without data is treated like a refusal, so that no public key is built
                // from an empty modulus or exponent.
                if (value.empty()) throw SmartcardException("error get public key", "MiniDriverRaakKey::GetPublicKey");
                return value;
            };
            // The modulus first, then the exponent.
            const Blob modulus = component(kModulus);
            // The modulus has its own variable because C++ does not fix the order in which
            // arguments are evaluated; with both calls in the argument list the exponent might be
            // asked for first.
            return KeepPublicKey(MakeRSAPublicKey(modulus, component(kExponent)));
        },
        [&] { return TokenKey::GetPublicKey(); });
}

Blob MiniDriverRaakKey::SignData(IEMSAAlg& encoder) {
    // The first attempt reads out a copy, so that the second still finds the block.
    bool retry = false;
    return Perform(key_usage::Sign, [&] {
        // std::exchange returns the old value: the first run sees false and signs from a clone, a
        // later run sees true and reads the caller's encoder. The clone is a temporary that lives
        // until SignEncoded has returned.
        if (std::exchange(retry, true)) return Raak().SignEncoded(container_, kind_, encoder);
        return Raak().SignEncoded(container_, kind_, *encoder.Clone());
    });
}

Blob MiniDriverRaakKey::SignData(const Blob& hash) {
    return Perform(key_usage::Sign, [&] { return Raak().SignPadded(container_, kind_, hash); });
}

Blob MiniDriverRaakKey::DecryptData(const Blob& cryptogram) {
    return Perform(key_usage::Decrypt, [&] { return Raak().Decrypt(container_, kind_, cryptogram); });
}

MiniDriverRaak::MiniDriverRaak(ISCardOS& os) : SCardToken(os) {
    const auto* java = dynamic_cast<const JavaCardOS*>(&os);
    // A first guess from the card type; SelectFileByName switches to the other class if the card
    // rejects this one.
    classByte_ = java && java->GetCardType() == java_type::Raak ? kClassB0 : kClassD0;
    // GetUserPin returns the front of pins_, so this PIN has to be there before anyone asks for
    // it.
    pins_.push_back(tulnew<MiniDriverRaakPIN>(*this, PinKind::User, pin_flag::SignAndDecrypt, kPinReference,
                                              hex2blob(applet::Raak.instance)));
    const Guard guard(*this);
    // Has to come first: it selects "cardid" by a single name, the form that can correct
    // classByte_. LoadContainers selects by directory and file, where a wrong class is simply an
    // error.
    ReadSerialNumber();
    // The answer is not used, but a refusal throws and ends the construction, whereas a missing
    // "cardid" does not.
    SelectFileByName("cardapps");
    LoadContainers();
}

Blob MiniDriverRaak::Command(std::string_view text) const {
    Blob command = hex2blob(text);
    // The class byte is read anew for each command, so a change made by SelectFileByName holds
    // from the next command on.
    command[0] = classByte_;
    return command;
}

std::unique_ptr<IKey> MiniDriverRaak::NewKey(KeyKind /*kind*/) {
    throw SmartcardException("function not supported.", "");
}

ITokenPIN& MiniDriverRaak::GetSOPin() {
    throw SmartcardException("function not supported.", "");
}

SizeRange MiniDriverRaak::GetUserPinLengths() {
    return MiniDriverRaakPIN::kLimits;
}

void MiniDriverRaak::ResetSecurityState() {
    const Guard guard(*this);
    GetCardAccess().SendAPDU(Command(kResetSecurityState));
}

Blob MiniDriverRaak::SelectFileByName(std::string_view file) {
    ISCardAccess& card = GetCardAccess();
    StatusWord status = card.SendAPDU(Command(kSelectByName), NameField(file));
    if (status == kWrongClass) {
        // With D0 as the first guess and 6881 as the answer, B0 is stored and the selection sent
        // once more. The new class stays in force even if the second attempt fails, and there is
        // no third.
        classByte_ = classByte_ == kClassB0 ? kClassD0 : kClassB0;
        status = card.SendAPDU(Command(kSelectByName), NameField(file));
    }
    if (!sw::IsSuccessOrMoreData(status))
        throw SmartcardException("file not found", "MiniDriverRaak::SelectFileByName", status);
    return card.GetResponse();
}

Blob MiniDriverRaak::SelectFileByName(std::string_view directory, std::string_view file) {
    ISCardAccess& card = GetCardAccess();
    // One command carries 16 bytes, the directory in the first eight and the file in the last
    // eight. No other class byte is tried here.
    const StatusWord status = card.SendAPDU(Command(kSelectByName), NameField(directory) + NameField(file));
    if (!sw::IsSuccessOrMoreData(status))
        throw SmartcardException("file not found", "MiniDriverRaak::SelectFileByName", status);
    return card.GetResponse();
}

int32_t MiniDriverRaak::GetFileSize(std::string_view directory, std::string_view file) {
    // Asking for the size also selects the file, and ReadFile depends on that: its read commands
    // name no file.
    const Blob information = directory.empty() ? SelectFileByName(file) : SelectFileByName(directory, file);
    return ScanTag(information, kSizeTag).value_or(kNoSize);
}

Blob MiniDriverRaak::ReadFile(std::string_view directory, std::string_view file) {
    // Held from the selection to the last piece, since another selection in between would make the
    // remaining reads come from a different file.
    const Guard guard(*this);
    ISCardAccess& card = GetCardAccess();
    const int32_t size = GetFileSize(directory, file);
    // Without a size there is nothing to count down, so a single command asks for the whole file
    // and its answer is taken as the content. A size of 0 is different: the loop below does not
    // run and the content is empty.
    if (size == kNoSize) {
        card.SendAPDU(Command(kReadAll));
        return card.GetResponse();
    }
    // The size is known, so a file cut short by a refusal or by an answer without data is no file.
    constexpr std::string_view kWhat = "error read binary";
    constexpr std::string_view kWhere = "MiniDriverRaak::ReadFile";
    Blob content;
    for (auto [remaining, pieces] = std::pair{static_cast<size_t>(size), size_t{1}}; remaining > 0; ++pieces) {
        // A file of 300 bytes is asked for as 112, 112 and 76 bytes, at offsets 0, 112 and 224.
        const auto le = static_cast<uint8_t>(std::min<size_t>(remaining, kPieceSize));
        Blob header = Command(kReadBinary);
        // The offset is what has arrived so far, not what was asked for, so after a short piece
        // the next read continues where that one ended. Offset 300 goes out as 01 2C.
        header[2] = static_cast<uint8_t>(content.size() >> 8);
        header[3] = static_cast<uint8_t>(content.size());
        const StatusWord status = card.SendAPDU(header, {}, le);
        if (!sw::IsSuccessOrMoreData(status)) throw SmartcardException(kWhat, kWhere, status);
        const Blob piece = card.GetResponse();
        // An empty piece would leave remaining unchanged and the loop would not end.
        if (piece.empty() || ComesInCrumbs(content.size() + piece.size(), pieces)) {
            throw SmartcardException(kWhat, kWhere);
        }
        // Bytes beyond the announced size are dropped, which also keeps the unsigned remaining
        // from wrapping below zero.
        content += piece.slice(0, std::min(piece.size(), remaining));
        remaining -= std::min(piece.size(), remaining);
    }
    return content;
}

std::optional<int32_t> MiniDriverRaak::ReadInfoTag(uint8_t tag) {
    const Guard guard(*this);
    ISCardAccess& card = GetCardAccess();
    const StatusWord status = card.SendAPDU(Command(kCardInformation));
    // A card that refuses the command does not tell; one that fails it says nothing of what it would tell.
    ThrowCardFailure(status, "error card information", "MiniDriverRaak::ReadInfoTag");
    if (!sw::IsSuccessOrMoreData(status)) return std::nullopt;
    // Keeps two cases apart for GetInfoTag81: nullopt means that the card refused the command,
    // kNoSize that it answered without this tag.
    return ScanTag(card.GetResponse(), tag).value_or(kNoSize);
}

int32_t MiniDriverRaak::GetInfoTag80() {
    return ReadInfoTag(kFreeMemoryTag).value_or(kNoSize);
}

int32_t MiniDriverRaak::GetInfoTag81() {
    // Just a positive capacity is kept. A refusal gives -1, an answer without the tag gives 0, and
    // after either the card is asked again next time. The free memory is not kept at all.
    if (infoTag81_ > 0) return infoTag81_;
    const auto value = ReadInfoTag(kCapacityTag);
    if (!value) return kNoSize;
    if (*value == kNoSize) return 0;
    infoTag81_ = *value;
    return infoTag81_;
}

const RaakTokenInfo& MiniDriverRaak::GetLabel() {
    if (tokenInfo_) return *tokenInfo_;
    // Where the card answers that there is no label file: the default.
    Blob label = ReadOr([this] { return ReadFile("P11", "label"); }, [] { return Blob(); });
    RaakTokenInfo info;
    Blob& record = info.record;
    {
        const Guard guard(*this);
        ISCardAccess& card = GetCardAccess();
        // A card that refuses the command has no information to give; one that fails it has not said.
        const StatusWord status = card.SendAPDU(Command(kCardInformation));
        ThrowCardFailure(status, "card information error", "MiniDriverRaak::GetLabel");
        if (sw::IsSuccessOrMoreData(status)) {
            const Blob answer = card.GetResponse();
            for (size_t j = 0; j + 1 < answer.size(); ++j) {
                // The increment inside the condition moves j to the length byte even if the length
                // then does not match, so the test for the container count below starts from
                // there.
                if (answer[j] == kKeySizeTag && answer[++j] == kTwoBytes && j + 2 < answer.size()) {
                    ++j;
                    constexpr size_t kShortest = RaakTokenInfo::kShortestKeyAt;
                    // The first size goes to the shortest key and later ones to the longest, the
                    // last of them winning. From 82 02 04 00 82 02 08 00 come 1024 and 2048.
                    const size_t at =
                        record[kShortest] == 0 && record[kShortest + 1] == 0 ? kShortest : RaakTokenInfo::kLongestKeyAt;
                    record[at] = answer[j];
                    record[at + 1] = answer[j + 1];
                }
                if (j + 1 < answer.size() && answer[j] == kContainerCountTag) {
                    // The record has one byte for the count, so of two bytes the low one is taken:
                    // 84 02 00 0F and 84 01 0F both give 15.
                    if (answer[j + 1] == kTwoBytes && j + 3 < answer.size()) {
                        record[RaakTokenInfo::kContainerCountAt] = answer[j + 3];
                        j += 2;
                    } else if (answer[j + 1] == 0x01 && j + 2 < answer.size()) {
                        record[RaakTokenInfo::kContainerCountAt] = answer[j + 2];
                        j += 2;
                    } else {
                        j += 1;
                    }
                }
            }
        }
    }
    record[RaakTokenInfo::kPinLengthsAt] = static_cast<uint8_t>(RaakTokenInfo::kPinLengths.min);
    record[RaakTokenInfo::kPinLengthsAt + 1] = static_cast<uint8_t>(RaakTokenInfo::kPinLengths.max);
    record[50] = 3;
    // Sixteen digits stand for the first eight bytes of the serial number; a shorter one fills
    // just the start of its field.
    const std::string serial = blob2hex(serialNumber_).substr(0, RaakTokenInfo::kSerialTextSize);
    std::copy(serial.begin(), serial.end(), record.begin() + RaakTokenInfo::kSerialTextAt);
    if (label.empty()) label = Blob(kDefaultLabel);
    label = label.slice(0, std::min(label.size(), RaakTokenInfo::kLabelSize));
    const auto labelField = record.begin() + RaakTokenInfo::kLabelAt;
    // The blanks go in before the text, so what the label does not cover stays blank: 17 of the 32
    // places after the default label of 15 characters.
    std::fill(labelField, labelField + RaakTokenInfo::kLabelSize, ' ');
    std::copy(label.begin(), label.end(), labelField);
    // Stored as the last step, so that an exception on the way leaves nothing half filled and the
    // next call starts over.
    tokenInfo_ = std::move(info);
    return *tokenInfo_;
}

bool MiniDriverRaak::IsContainerValid(size_t index) const {
    // An index past the map is simply not valid here, while GetContainerRecord throws for it.
    return index < containers_.size() && containers_[index].IsValid();
}

const MiniDriverRaak::Container& MiniDriverRaak::GetContainerRecord(size_t index) const {
    if (index >= containers_.size())
        throw SmartcardException("invalid container", "MiniDriverRaak::GetContainerRecord");
    return containers_[index];
}

size_t MiniDriverRaak::CertificatePlace(uint8_t container, uint8_t kind) {
    const size_t count = GetCertificateCount();
    for (size_t i = 0; i < count; ++i) {
        // Both conditions are needed, as a container can have two certificates, one for each kind
        // of key.
        if (GetCertificateContainer(i) == container && GetCertificate(i).kind == kind) return i;
    }
    return count;
}

int32_t MiniDriverRaak::GetKeySize(size_t index, uint8_t kind) const {
    const Container& container = GetContainerRecord(index);
    if (kind == MiniDriverRaakKey::kKeyExchange) return container.KeyExchangeKeyBits();
    if (kind == MiniDriverRaakKey::kSignature) return container.SignatureKeyBits();
    return 0;
}

void MiniDriverRaak::ReadSerialNumber() {
    constexpr size_t kIdentifierSize = 16;
    // Where the card answers that there is no such file, the serial number stays empty.
    const Blob identifier = ReadOr([this] { return ReadFile("", "cardid"); }, [] { return Blob(); });
    // A shorter identifier is kept in the card's order. Of a longer one the first 16 bytes count:
    // 00 01 02 ... 0F becomes 03 02 01 00 05 04 07 06 08 ... 0F.
    if (identifier.size() < kIdentifierSize) {
        serialNumber_ = identifier;
        return;
    }
    // The identifier begins like a GUID, whose first three fields are little-endian.
    serialNumber_ = Blob{identifier[3], identifier[2], identifier[1], identifier[0],
                         identifier[5], identifier[4], identifier[7], identifier[6]} +
                    identifier.slice(8, 8);
}

void MiniDriverRaak::LoadContainers() {
    containers_.clear();
    // Not wrapped in ReadOr as the other files are: without a container map the construction
    // fails.
    const Blob map = ReadFile("mscp", "cmapfile");
    // An incomplete record at the end is ignored: 200 bytes give two records of 86 and leave 28
    // over.
    for (size_t at = 0; at + Container::kSize <= map.size(); at += Container::kSize) {
        containers_.push_back({map.slice(at, Container::kSize)});
    }
    // Invalid records stay in containers_, because the position in the map is the container number
    // that the card expects. The upper bound keeps that number within the one byte it has in
    // commands.
    for (size_t i = 0; i < containers_.size() && i <= UINT8_MAX; ++i) {
        if (!IsContainerValid(i)) continue;
        const auto index = static_cast<uint8_t>(i);
        // A size of zero means that the container has no key of this kind; with both sizes set it
        // gives two keys.
        if (containers_[i].KeyExchangeKeyBits() != 0) {
            keys_.push_back(tulnew<MiniDriverRaakKey>(*this, key_usage::Sign | key_usage::Decrypt, index,
                                                      MiniDriverRaakKey::kKeyExchange));
            LoadCertificate(index, MiniDriverRaakKey::kKeyExchange);
        }
        if (containers_[i].SignatureKeyBits() != 0) {
            keys_.push_back(tulnew<MiniDriverRaakKey>(*this, key_usage::Sign, index, MiniDriverRaakKey::kSignature));
            LoadCertificate(index, MiniDriverRaakKey::kSignature);
        }
    }
}

void MiniDriverRaak::LoadCertificate(uint8_t container, uint8_t kind) {
    char name[8];
    // Container 10 gives "kxc0a" or "ksc0a", five characters and the terminator, which fits the
    // buffer.
    std::snprintf(name, sizeof name, "%s%02x", kind == MiniDriverRaakKey::kKeyExchange ? "kxc" : "ksc", container);
    const Blob file = ReadOr([&] { return ReadFile("mscp", name); }, [] { return Blob(); });
    if (file.size() < kCompressionHeader) return;
    const auto certificate = Inflate(ByteView(file).subspan(kCompressionHeader), DeflateFraming::Zlib);
    // A stream that does not inflate, or inflates to more than the limit, adds no entry; the key
    // itself stays in the list.
    if (!certificate || certificate->size() > kMaxCertificateSize) return;
    // The two lists run in parallel, and CertificatePlace reads both at the same index, so an
    // entry must be added to both or to neither.
    certificates_.push_back({kind, *certificate});
    certificateContainers_.push_back(container);
}

Blob MiniDriverRaak::SignDecryptCmd(uint8_t container, uint8_t kind, const Blob& data) {
    // The parts of one block must reach the card in sequence, so the transaction spans all of
    // them.
    const TransactionGuard transaction(GetCardAccess());
    ISCardAccess& card = GetCardAccess();
    const auto send = [&](uint8_t p1, const Blob& part) {
        Blob header = Command(kSignOrDecipher);
        header[2] = p1;
        header[3] = kind;
        const StatusWord status = card.SendAPDU(header, part);
        if (!sw::IsSuccessOrMoreData(status))
            throw SmartcardException("Sign_Decrypt error", "MiniDriverRaak::SignDecryptCmd", status);
        return card.GetResponse();
    };
    // The block of a 1024-bit key, 128 bytes, goes in one command; that of a 2048-bit key, 256
    // bytes, is divided.
    if (data.size() < kOneCommandLimit) return send(container, data);
    size_t at = 0;
    // Stops while 1 to 127 bytes are left, so the closing command, which lacks the flag, carries
    // data: 256 bytes go as 127, 127 and 2. Its answer is the result; those to the earlier parts
    // are dropped.
    for (; data.size() - at > kPartSize; at += kPartSize) {
        send(static_cast<uint8_t>(container | kMorePartsFollow), data.slice(at, kPartSize));
    }
    return send(container, data.slice(at));
}

Blob MiniDriverRaak::Decrypt(uint8_t container, uint8_t kind, const Blob& cryptogram) {
    // The card's answer is passed on as it comes; no padding is removed here.
    return SignDecryptCmd(container, kind, cryptogram);
}

Blob MiniDriverRaak::SignPadded(uint8_t container, uint8_t kind, const Blob& hash) {
    const Lock lock(lock_);
    // The block is built for the key size in the container map, so an index past the map throws
    // before anything is sent.
    return SignDecryptCmd(container, kind, PKCS1SignatureBlock(hash, static_cast<size_t>(GetKeySize(container, kind))));
}

Blob MiniDriverRaak::SignEncoded(uint8_t container, uint8_t kind, IEMSAAlg& encoder) {
    const Lock lock(lock_);
    Blob block;
    encoder.Read(block, 0);
    const std::string_view name = RegistryName(encoder.GetCreatePointer());
    if (name == "PKCS1V1_5EMSA") {
        // A PKCS #1 v1.5 block begins with 00 01; the encoder's block lacks the leading zero,
        // which brings it to the full length of the modulus.
        block = Blob{0x00} + block;
    } else if (name == "EMSA1") {
        const auto length = static_cast<size_t>(encoder.GetParam(KeyParam::KeySize)) / 8 + 1;
        // Zeros in front lengthen the block without changing its numeric value. A KeySize of 1023
        // gives 127 + 1 = 128 bytes, so a 32-byte hash gets 96 of them.
        if (block.size() < length) block = Blob(length - block.size()) + block;
    }
    return SignDecryptCmd(container, kind, block);
}

bool DetectMiniDriverRaak(ISCardOS& os) {
    // typeid compares the exact type, so a class derived from JavaCardOS is turned away too. The
    // cast below relies on this test.
    if (typeid(os) != typeid(JavaCardOS)) return false;
    return static_cast<JavaCardOS&>(os).IsRaakProfile();
}

std::unique_ptr<SCardToken> CreateMiniDriverRaak(ISCardOS& os) {
    return tulnew<MiniDriverRaak>(os);
}

}  // namespace tul
