// PIVToken: reading and writing data objects.

#include "lib/cards/apdu_builder.h"
#include "lib/cards/device_failure.h"
#include "lib/cards/encoding/tlv.h"
#include "lib/core/conversions.h"
#include "lib/tokens/piv/piv_token.h"

namespace tul {
namespace {

using namespace piv;

constexpr auto kGetData = iso7816::kGetDataObject;
constexpr auto kPutData = iso7816::kPutDataObject;
constexpr size_t kPieceSize = 127;

constexpr uint8_t kTagListTag = 0x5C;
constexpr uint8_t kDataTag = 0x53;
constexpr std::string_view kOnCardCertificatesField = "\xC1\x01";

DataObject Describe(uint8_t number) {
    for (const DataObject& row : kDataObjects) {
        if (row.object == number) return row;
    }
    // A number outside the table still gets a row, with an empty name, so callers need no check
    // for a missing one.
    return {number, {}};
}

Blob TagList(uint8_t number) {
    // The Discovery object has a one-byte tag, the others three bytes ending in their number:
    // object 0x05 is asked for with 5C 03 5F C1 05.
    return MakeTLV(kTagListTag, number == object::Discovery ? Blob{number} : Blob{0x5F, 0xC1, number});
}

}  // namespace

std::string_view PIVToken::GetDataObjectName(uint8_t object) {
    return Describe(object).name;
}

bool PIVToken::IsPinProtectedObject(uint8_t object) {
    return Describe(object).needsPin;
}

StatusWord PIVToken::SendGetData(uint8_t object) {
    return GetCardAccess().SendAPDU(hex2blob(kGetData), TagList(object), 0x00);
}

// Gives three kinds of result: the content without its outer tag, an empty Blob when the object is
// absent or empty, and nullopt when the card answered but the answer can't be read as an object. A
// failed card throws instead.
std::optional<Blob> PIVToken::FetchDataObject(uint8_t object) {
    const Guard guard(*this);
    const CollectedResponse answer = Collect(SendGetData(object));
    ThrowCardFailure(answer.status, "GET DATA error", "PIVToken::FetchDataObject");
    // A refusal with another status and no data passes this test, finds no element below and
    // becomes nullopt, so it is not mistaken for an empty object.
    if (answer.data.empty() && (answer.status == sw::FileNotFound || sw::IsSuccess(answer.status))) return Blob();

    ByteView data = answer.data;
    const auto element = TakeTLV(data);
    if (!element || (element->tag != kDataTag && element->tag != object::Discovery)) return std::nullopt;
    return Blob(element->value);
}

Blob PIVToken::ReadDataObject(uint8_t object) {
    // Unreadable and empty look the same from here on. Code that writes back what it read needs
    // FetchDataObject, as in WriteKeyInfo.
    return FetchDataObject(object).value_or(Blob());
}

bool PIVToken::DataObjectExists(uint8_t object) {
    const Guard guard(*this);
    const StatusWord status = SendGetData(object);
    ThrowCardFailure(status, "GET DATA error", "PIVToken::DataObjectExists");
    // An object that the card refuses to give, for want of a PIN for instance, still counts as
    // existing.
    return status != sw::FileNotFound;
}

void PIVToken::WriteDataObject(const Blob& adminKey, uint8_t object, const Blob& encoded) {
    const Guard guard(*this);
    AuthenticateAdministrator(adminKey);
    // Discovery is sent as it stands, since its own tag names it. Only there can the data be
    // empty, and then nothing is sent.
    const Blob data = object == object::Discovery ? encoded : TagList(object) + encoded;
    if (data.empty()) return;

    const Blob header = hex2blob(kPutData);
    const StatusWord status = SendInPieces(GetCardAccess(), ChainedHeader(header), header, data, kPieceSize);
    // A card that took the first pieces may still wait for the end of the chain, and would refuse the next command
    // for that: a read that changes nothing takes the refusal.
    if (!sw::IsSuccess(status) && data.size() > kPieceSize) static_cast<void>(SendGetData(object::Discovery));
    // The status judged is that of PUT DATA; the answer to the read above is dropped.
    Require(status, "PUT DATA error", "PIVToken::WriteCertificate");
}

void PIVToken::WriteDataObjectContent(const Blob& adminKey, uint8_t object, const Blob& content) {
    // Adds the outer tag that FetchDataObject strips, so content read there can be passed back
    // here unchanged.
    WriteDataObject(adminKey, object, MakeTLV(object == object::Discovery ? object : kDataTag, content));
}

size_t PIVToken::GetKeysWithOnCardCerts() {
    const Blob history = ReadDataObject(object::KeyHistory);
    const size_t field = AsText(history).find(kOnCardCertificatesField);
    if (field == std::string_view::npos) return 0;
    // The value follows the two bytes of tag and length: with C1 01 05 at the start of the
    // history, field is 0, value is 2 and the result is 5. A history that ends before the value
    // gives 0.
    const size_t value = field + kOnCardCertificatesField.size();
    return value < history.size() ? history[value] : 0;
}

// Key containers

uint8_t PIVToken::GetCertObjectForKey(KeyId key) const {
    const KeySlot* slot = FindKeySlot(key);
    return slot ? slot->container : object::None;
}

uint8_t PIVToken::GetRetiredKeyReference(uint8_t container) {
    // Containers and references run in parallel: the third retired container, First + 2, belongs
    // to the reference FirstRetired + 2.
    return static_cast<uint8_t>(container - object::FirstRetiredCertificate + reference::FirstRetired);
}

uint8_t PIVToken::RequireContainer(KeyId key, std::string_view where) const {
    const uint8_t container = GetCertObjectForKey(key);
    if (container == object::None) throw Exception("bad key.", where);
    return container;
}

Blob PIVToken::ReadCertificate(uint8_t container) {
    // Lets a card failure or a parse error through, where ReadKeyData turns what the card merely
    // can't give into empty data.
    return ParseKeyContainer(ReadDataObject(container)).certificate;
}

KeyData PIVToken::ReadKeyData(KeyId key) {
    const uint8_t container = GetCertObjectForKey(key);
    if (container == object::None) return {};
    // A container that the card does not give, or that does not parse, holds nothing; a card that failed may hold it.
    return ReadOr([&] { return ParseKeyContainer(ReadDataObject(container)); }, [] { return KeyData(); });
}

void PIVToken::WriteKeyInfo(KeyId key, const Blob& label, const Blob& id) {
    constexpr auto kWhere = "PIVToken::WriteKeyInfo";
    const uint8_t container = RequireContainer(key, kWhere);
    CertificateInfoRecord record;
    record.label = AsText(label);
    record.id = id;

    const Guard guard(*this);
    // Writing over what could not be read would erase the certificate.
    const auto content = FetchDataObject(container);
    if (!content) throw SmartcardException("GET DATA error", kWhere);
    WriteDataObjectContent(adminKey_, container, ReplaceKeyRecord(*content, record));
    // The listed key is renamed only after the card took the record. Rename also accepts empty
    // values, which SetLabel and SetId would ignore, so a cleared label returns to the default.
    if (PIVTokenKey* listed = FindKeyInSlot(ReferenceOf(key))) listed->Rename(label, id);
}

}  // namespace tul
