/*
 * Builds the card in one pass through an Issuer: format, administrator PIN, application DF, record
 * store, key DF, then the final access bytes. The order of calls sets the nesting, since each DF
 * is made inside the one that is current. The application and the record store start with all-zero
 * access bytes and get their lasting ones only once their contents are in place.
 */
#include "sim/cardos/klvd.h"

#include <stdexcept>

#include "sim/cardos/issuer.h"
#include "sim/core/der.h"
#include "sim/core/key.h"

namespace sim::cardos::klvd {
namespace {

using der::kOctetString;
using der::kSequence;

// Spare bytes on top of a file's first content, so that a longer record can later take its place
// in the same file.
constexpr size_t kRecordSlack = 192;
constexpr uint16_t kDataDf = 0x2001;
constexpr uint16_t kKeyDf = 0x0004;
constexpr std::string_view kDfAccess = "00ff010101ff010101";
constexpr std::string_view kFileAccess = "000101010101010101";

Bytes Octets(ByteView value) {
    return Tlv(kOctetString, {value});
}

// Four bytes, high byte first, in an OCTET STRING: 3 becomes 04 04 00 00 00 03.
Bytes Number(uint32_t value) {
    return Octets(Bytes{static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                        static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

// Fixed at six bytes: type 1, private, 0x0003 and kKeyDf give 01 01 00 03 00 04.
Bytes Entry(uint8_t type, uint8_t isPrivate, uint16_t info, uint16_t value) {
    return Join({Bytes{type, isPrivate}, BigEndian16(info), BigEndian16(value)});
}

}  // namespace

void Issue(CardOsCard& card) {
    Issuer issuer(card);
    issuer.Format({"CF13", "CF1C"});

    Bytes administratorPin = Ascii(kSoPin);
    administratorPin.resize(10);
    issuer.Send("00a4000c");
    issuer.PutObject(object_class::Pin, 0x73, "020a874affff000a", "0073ff0000000000", administratorPin);
    issuer.Create(0x38, kApplication, 512, "000000000000000000");
    issuer.Send("00da016f", Tlv(0x84, Hex(kApplicationId)));
    issuer.PutUserAndSoPins(kUserPin, kSoPin);
    issuer.Create(0x38, kDataDf, 512, "000000000000000000");

    const auto [key, certificate] = CertifiedKey::Generate(2048, std::string(kDemoKeyLabel));
    const Bytes label = Ascii(kDemoKeyLabel);
    const Bytes keyRecord = Tlv(kSequence, {Octets(label), Octets(Bytes{0x01}), Number(0)});
    const Bytes serial = Ascii(ToHex(issuer.Serial()));
    const Bytes tokenInfo =
        Tlv(kSequence, {Octets(Ascii(kTokenLabel)), Octets(serial), Octets(Bytes{10}), Octets(Bytes{4}),
                        Octets(Bytes{8}), Octets(Bytes{10}), Octets(Bytes{6}), Octets({}), Octets({})});
    Bytes directory = Join({Entry(6, 0, 0x0002, 0), Entry(1, 1, 0x0003, kKeyDf), Entry(2, 0, 0x0005, kKeyDf),
                            Entry(3, 0, 0x0006, 0x0007), Entry(5, 0, 0x0008, 0)});
    // The five entries take 30 bytes; the zeros after them leave room for 75 more.
    directory.resize(480);
    issuer.Create(0x01, 0x0001, directory.size(), "000100000001010000");
    issuer.Write(directory);
    issuer.Create(0x01, 0x0002, 128, "000100000001010000");
    issuer.Write(tokenInfo);
    issuer.CreateWritten(0x0003, keyRecord, keyRecord.size() + kRecordSlack, kFileAccess);
    issuer.CreateWritten(0x0005, keyRecord, keyRecord.size() + kRecordSlack, kFileAccess);
    const Bytes certificateRecord = Tlv(kSequence, {Octets(label), Octets(Bytes{0x01}), Number(0), Number(3)});
    issuer.CreateWritten(0x0006, certificateRecord, certificateRecord.size() + kRecordSlack, kFileAccess);
    issuer.CreateWritten(0x0007, certificate, certificate.size() + kRecordSlack, kFileAccess);
    const Bytes container =
        Tlv(kSequence, {Octets(label), Number(1), Number(3), Number(0), Number(0), Octets(Bytes{0x00})});
    issuer.CreateWritten(0x0008, container, container.size() + kRecordSlack, kFileAccess);

    issuer.Create(0x38, kKeyDf, 1024, "000101010101010101");
    issuer.PutCrtKey(0x01, key, "01 0101010101010101");
    // The key DF is current here, so this 0001 does not collide with the directory file 0001 one
    // level up. With a 256-byte modulus the size is 2 * (256 + 32) = 576.
    issuer.CreateWritten(0x0001, Tlv(0x7F49, {Tlv(0x81, key.modulus), Tlv(0x82, key.exponent)}),
                         2 * (key.modulus.size() + 32), kFileAccess);

    issuer.Send("00a4040c", Hex(kApplicationId));
    issuer.SetAccess(kDfAccess);
    issuer.Send("00a4010c", BigEndian16(kDataDf));
    issuer.SetAccess(kDfAccess);
    issuer.Send("00a4000c");
    // The root comes last: all its access bytes but the first now name PIN 73, which is not
    // presented here.
    issuer.SetAccess("007373737373737373");
    issuer.Finish();
}

}  // namespace sim::cardos::klvd
