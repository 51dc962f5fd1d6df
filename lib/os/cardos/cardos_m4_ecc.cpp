/*
 * Puts elliptic-curve keys on a CardOS M4.01a and reads their public half back. A key is spread
 * over the files of one DF and an OCI object: some methods create these, SetECDomainParam,
 * AppendECPublicPoint and PutECPrivateKey fill them, and ReadPublicKeyObj and ReadECPublicY read
 * the curve and the point again. The writers share one number format, that of DomainValue. The two
 * append methods act on the current file, so the right record EF must be current beforehand, while
 * the two readers select theirs themselves.
 */
#include "lib/os/cardos/cardos_m4_ecc.h"
#include "lib/cards/apdu_builder.h"

#include "lib/core/byte_reader.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/math/ec/ecp.h"

namespace tul {
namespace {

// File control parameters, with the file id at 13 and 14.
constexpr auto kTransparentEF = "6f1d8102040082030100008302FFFF85030100008609000101010101010101";
constexpr auto kRecordEF = "6f1d8102040082030500008302FFFF85030000008609000101010101010101";
constexpr auto kSmallRecordEF = "6f1d8102010082030500008302FFFF85030000008609000101010101010101";

// Fields in the order of BuildOCI: 83 02 with class 20 and the key number, 85 08 with the control
// bytes, 86 08 with the access bytes, then 8F with the value. The offsets below count into these
// bytes, so a field that changes its length moves them: after 83 02 20 the key number is at 3,
// after 85 08 02 00 the option is at 8.
constexpr auto kPrivateKey =
    "8302200185080200040fffff0000860801010101010101018f2fe0020002000000000000000000000000000000000000000000000000000000"
    "00000000000000000000000000000000";
constexpr size_t kKeyIdAt = 3;
constexpr size_t kOptionAt = 8;
/// Where the value of the OCI object begins, after its tag 8F and its length: E0 02 00 02, then the key.
constexpr size_t kPrivateValueAt = 26;
constexpr size_t kValueHeaderSize = 4;
constexpr uint8_t kPrivateValueTag = 0x87;
constexpr uint8_t kPointTag = 0x86;
using iso7816::kAppendRecord;
// The same four bytes open the private value in kPrivateKey; on the public side they are a record
// of their own.
constexpr auto kKeyHeader = "e0020002";
/// A status that APPEND RECORD may give besides 9000.
constexpr StatusWord kRecordAppended = 0x9001;

constexpr auto kAppendDomainRecord = "80e2";
// Each identifier serves as P1 of the APPEND and as the first byte of its data, and the READ
// RECORD commands of ReadPublicKeyObj name the same numbers in P1.
constexpr uint8_t kPrime = 0x81, kA = 0x82, kB = 0x83, kBasePoint = 0x84, kOrder = 0x85;
constexpr auto kCloseDomain = "80e2c101";

using cardos_ec_key_df::kDomainFile;
using cardos_ec_key_df::kPointFile;
constexpr auto kReadPoint = "00B2860000";
constexpr uint8_t kUncompressed = 0x04;
constexpr size_t kRecordValueAt = 3;

/// (L+1, u, the value in L bytes).
Blob DomainValue(const Integer& value, size_t length, uint8_t unusedBits) {
    // The count includes the byte of unused bits, so a 256-bit number becomes 21 00 and 32 bytes.
    // Short values are padded with leading zeros to the full length.
    return Blob{static_cast<uint8_t>(length + 1), unusedBits} + value.GetOctetString(length);
}

/// The length of the number in bytes, and the bits of its first byte that are unused.
std::pair<size_t, uint8_t> LengthOf(const Integer& number) {
    const size_t bits = number.BitLength();
    // Rounds up to whole bytes: 521 bits give 66 bytes with 528 - 521 = 7 unused bits, 256 bits
    // give 32 bytes with none.
    const size_t length = (bits + 7) / 8;
    return {length, static_cast<uint8_t>(8 * length - bits)};
}

/// That of the prime.
std::pair<size_t, uint8_t> FieldLength(const ECPGroup& curve) {
    return LengthOf(curve->GetModulus());
}

}  // namespace

TokenProfileType CardOS_M4_ECC::GetTokenProfileType() {
    const TokenProfileType type = CardOS_M4::GetTokenProfileType();
    // Empty, GDO and Unknown pass through unchanged. The call is virtual, so the inherited
    // Erase_Profile sees ZrEC on this class as well.
    return type == TokenProfileType::Corporate ? TokenProfileType::ZrEC : type;
}

void CardOS_M4_ECC::CreateECTransparentEF(uint16_t fileId) {
    // Goes straight to SCardOS::CreateEF and not through CreateEFFrom, which would put the chip
    // back to OPERATIONAL after each file of the key.
    SCardOS::CreateEF(FillTemplate(kTransparentEF, short2blob(fileId), 0x0400));
}

void CardOS_M4_ECC::CreateECRecordEF(uint16_t fileId) {
    SCardOS::CreateEF(FillTemplate(kRecordEF, short2blob(fileId), 0x0400));
}

void CardOS_M4_ECC::CreateECSmallRecordEF(uint16_t fileId) {
    SCardOS::CreateEF(FillTemplate(kSmallRecordEF, short2blob(fileId), 0x0100));
}

void CardOS_M4_ECC::CreateECPrivkeyOCIs(uint8_t keyId, uint8_t option) {
    // The template goes out whole, so its placeholder value has one size whatever the curve.
    Blob object = hex2blob(kPrivateKey);
    object[kKeyIdAt] = keyId;
    object[kOptionAt] = option;
    Require(GetCardAccess().SendAPDU(hex2blob(kPutDataOci), object), "cannot delete private key modulus.",
            "M4zrECProfile::CreateECPrivkeyOCIs");
}

void CardOS_M4_ECC::PutECPrivateKey(uint8_t keyId, uint8_t option, const ECPGroup& curve, const Blob& privateValue) {
    const auto [length, unused] = LengthOf(curve->GetOrder());
    const Integer value = Integer::FromOctetString(privateValue);
    // Leading zeros do not count: 33 bytes that begin with 00 still fit a 256-bit order, and
    // DomainValue pads or trims to its 32 bytes.
    if (value.ByteLength() > length) throw KeyException("bad private key", "CardOS_M4_ECC::PutECPrivateKey");
    Blob object = hex2blob(kPrivateKey).slice(0, kPrivateValueAt + kValueHeaderSize);
    object[kKeyIdAt] = keyId;
    object[kOptionAt] = option;
    object += Blob{kPrivateValueTag} + DomainValue(value, length, unused);
    // The length byte of 8F still holds the template's size and is set once the value is complete.
    // For a 256-bit order the value is 4 header bytes, the tag 87, the count, the unused bits and
    // 32 bytes: 39, or 27 in hex.
    object[kPrivateValueAt - 1] = static_cast<uint8_t>(object.size() - kPrivateValueAt);
    Require(GetCardAccess().SendAPDU(hex2blob(kPutDataOci), object), "cannot write private key.",
            "M4zrECProfile::CreateECPrivkeyOCIs");
}

void CardOS_M4_ECC::AppendECPublicPoint(const ECPGroup& curve, const Blob& point) {
    const auto [length, unused] = FieldLength(curve);
    const ECP parsed(curve, point);
    const Blob coordinates = DomainValue(parsed.GetX(), length, unused) + DomainValue(parsed.GetY(), length, unused);
    // For a 256-bit prime each coordinate takes 34 bytes with its two leading ones, so the record
    // starts 86 44.
    const Blob record = Blob{kPointTag, static_cast<uint8_t>(coordinates.size())} + coordinates;
    // The key's header record comes first, as generation writes it.
    for (const Blob& data : {hex2blob(kKeyHeader), record}) {
        const StatusWord status = GetCardAccess().SendAPDU(hex2blob(kAppendRecord), data);
        if (status != sw::Ok && status != kRecordAppended) {
            throw SmartcardException("Write public key failed", "M4zrECProfile::ImportKeypair", status);
        }
    }
}

void CardOS_M4_ECC::SetECDomainParam(const ECPGroup& curve) {
    constexpr auto kWhere = "CardOS_M4_ECC::SetECDomainParam";
    const auto [length, unused] = FieldLength(curve);
    const size_t orderLength = curve->GetOrder().ByteLength();
    const ECP base = curve.GetBasePoint();

    // Sends one domain record. The length byte covers both coordinates of the base point: 68 for a
    // 256-bit prime.
    const auto append = [&](uint8_t record, const Blob& values) {
        const Blob header = hex2blob(kAppendDomainRecord) + Blob{record, 0x01};
        const Blob data = Blob{record, static_cast<uint8_t>(values.size())} + values;
        Require(GetCardAccess().SendAPDU(header, data), "set domain error", kWhere);
    };
    append(kPrime, DomainValue(curve->GetModulus(), length, unused));
    append(kA, DomainValue(curve->GetA(), length, unused));
    append(kB, DomainValue(curve->GetB(), length, unused));
    append(kBasePoint, DomainValue(base.GetX(), length, unused) + DomainValue(base.GetY(), length, unused));
    // The order has its own byte length but shares the count of unused bits with the prime; for a
    // curve that CardOSTakesECDomain accepts both counts are zero.
    append(kOrder, DomainValue(curve->GetOrder(), orderLength, unused));
    Require(GetCardAccess().SendAPDU(kCloseDomain), "set domain error", kWhere);
}

ECPGroup CardOS_M4_ECC::ReadPublicKeyObj() {
    constexpr auto kWhere = "CardOS_M4_ECC::ReadPublicKeyObj";
    SelectFile(SelectType::EF, kDomainFile);
    // Record 84 is read twice, for x and then y of the base point, so that the values line up with
    // the ECPGroup arguments: p, a, b, x, y, order.
    constexpr const char* kRecords[] = {"00B281000000", "00B282000000", "00B283000000",
                                        "00B284000000", "00B284010000", "00B285000000"};
    std::vector<Integer> values;
    for (const char* command : kRecords) {
        Blob answer;
        Require(GetCardAccess().SendCard(hex2blob(command), answer), "Read modulo failed", kWhere);
        ByteReader in(answer);
        in.Skip(kRecordValueAt);
        values.push_back(Integer::FromOctetString(in.View(in.Remaining())));
    }
    return ECPGroup(values[0], values[1], values[2], values[3], values[4], values[5], Integer(1));
}

Blob CardOS_M4_ECC::ReadECPublicY() {
    SelectFile(SelectType::EF, kPointFile);
    ISCardAccess& card = GetCardAccess();
    Require(card.SendAPDU(kReadPoint), "Read public y failed", "M4zrECProfile::ReadPublicKeyObj");
    // Identifier, length, then (K+1, u, x) and (K+1, u, y).
    const Blob record = card.GetResponse();
    ByteReader in(record);
    in.Skip(2);
    const size_t size = in.U8();
    // With zero, size - 1 would wrap round to the largest size_t.
    if (size == 0) Blob::outofrange();
    in.Skip(1);
    // x is taken in a statement of its own, because the operands of + may be evaluated in any
    // order and the reader must pass x before y. A count of 21 hex gives 32 bytes each and a
    // result of 65.
    const Blob x = in.Take(size - 1);
    in.Skip(2);
    return Blob{kUncompressed} + x + in.Take(size - 1);
}

Blob CardOS_M4_ECC::ComputeECSignature(const Blob& data) {
    ISCardAccess& card = GetCardAccess();
    Require(card.SendAPDU(hex2blob(iso7816::kComputeSignature), data, 0), "Sign error",
            "CardOS_M4_ECC::ComputeDigitalSignature");
    return card.GetResponse();
}

bool CardOSTakesECDomain(const ECPGroup& curve) {
    const size_t bits = curve->GetModulus().BitLength();
    // So 521-bit curves are refused, as 521 is no multiple of 8, and so is secp160r1, whose order
    // has 161 bits against 160 of the prime.
    return curve->GetOrder().BitLength() == bits && bits % 8 == 0;
}

std::unique_ptr<ISCardOS> CreateCardOS_M4_ECC(std::unique_ptr<ISCardAccess> access) {
    return std::make_unique<CardOS_M4_ECC>(std::move(access));
}

}  // namespace tul
