/*
 * Turns plain short command APDUs into secured ones and secured answers back into plain data, with
 * DES or triple DES. translateToSM and translateFromSM check the command, both keys and both
 * codes, then branch on which codes differ from kNone: MAC alone, cipher alone, both, or the input
 * handed back unchanged. Keys are cut into parts and an IV by a layout that depends on the code.
 * Nothing is kept between calls, so the caller passes the plain command again with its answer;
 * where there is a MAC, it covers that command's header too.
 */
#include "lib/os/secure_messaging.h"

#include <algorithm>

#include "lib/cards/apdu_builder.h"
#include "lib/core/byte_reader.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/des.h"

namespace tul {
namespace {

// The data objects. Their lengths are one byte, also above 127.
namespace tag {
// In ISO 7816-4 the lowest bit of such a tag marks an object that goes into the MAC, which makes
// 80 and 81, 86 and 87, 96 and 97 pairs of the same content.
constexpr uint8_t Plain = 0x80;
constexpr uint8_t PlainMacked = 0x81;
constexpr uint8_t PaddedCryptogram = 0x86;
constexpr uint8_t Cryptogram = 0x87;
constexpr uint8_t Le = 0x96;
constexpr uint8_t LeMacked = 0x97;
constexpr uint8_t Mac = 0x8E;
constexpr uint8_t Status = 0x99;
}  // namespace tag

// These two class bits announce secure messaging with an authenticated header. They are ORed in,
// so the other bits stay: CLA 80 becomes 8C.
constexpr uint8_t kSecureMessagingClass = 0x0C;
constexpr uint8_t kIsoPaddingIndicator = 0x01;
constexpr size_t kPartSize = 8;
constexpr size_t kMacSize = 8;
// With the padding indicator in front, the value of the object reaches at most 255 bytes, the most
// that its one length byte can tell.
constexpr size_t kMaxCryptogram = 254;
constexpr size_t kShortLcLimit = 255;

constexpr auto kInvalidData = "Invalid Data.";
constexpr auto kAuthenticationFailed = "Authentication failed.";

[[noreturn]] void Fail(std::string_view what, std::string_view where) {
    throw SmartcardException(what, where);
}

bool IsRetailMac(int code) {
    return code == SMTranslator::kRetailMacZeroPadding || code == SMTranslator::kRetailMacIsoPadding;
}
bool IsCbcMac(int code) {
    return code == SMTranslator::kCbcMacZeroPadding || code == SMTranslator::kCbcMacIsoPadding;
}
bool IsIsoPadded(int macCode) {
    return macCode == SMTranslator::kCbcMacIsoPadding || macCode == SMTranslator::kRetailMacIsoPadding;
}

/// One block of a MAC input, padded by the MAC code's rule.
Blob PadFor(int macCode, const Blob& data) {
    return IsIsoPadded(macCode) ? des::Pad(data) : des::ZeroPad(data);
}

/// How a key string divides into A, B, C and an IV, for one code. A key of one single-DES part takes an IV after it,
/// one of two or three parts a fourth part as the IV.
struct KeyLayout {
    // False for a code that the layout does not cover; taking a part or the IV then fails with the
    // text in unknownCode.
    bool known = false;
    bool tripleParts = false;
    const char* unknownCode;
};

Blob TakePart(const Blob& key, const KeyLayout& layout, size_t index, std::string_view where) {
    static constexpr const char* kMissing[] = {"", "No existing Key B", "No existing Key C"};
    if (!layout.known) Fail(layout.unknownCode, where);
    if (index > 0 && !layout.tripleParts) Fail(kMissing[index], where);
    if (key.size() < (index + 1) * kPartSize) {
        // A key without even a whole part A fails as a range error of Blob, not as a bad key size.
        if (index == 0) Blob::outofrange();
        // This must stay a SmartcardException: calculateMAC and CipherKey catch it for a missing
        // part C of a 16-byte key and use A instead.
        Fail("Invalid Key Size", where);
    }
    return key.slice(index * kPartSize, kPartSize);
}

Blob TakeIV(const Blob& key, const KeyLayout& layout, std::string_view where) {
    if (!layout.known) Fail(layout.unknownCode, where);
    // The same length reads differently by code. 16 bytes are A and an IV for single DES, but A
    // and B without an IV for triple parts; there, 24 bytes are A, B and C, and an IV needs all
    // 32.
    const size_t ivAt = layout.tripleParts ? 3 * kPartSize : kPartSize;
    if (key.size() == ivAt + kPartSize) return key.slice(ivAt, kPartSize);
    const bool withoutIV =
        layout.tripleParts ? key.size() == 2 * kPartSize || key.size() == 3 * kPartSize : key.size() == kPartSize;
    if (!withoutIV) Fail("Bad Key length", where);
    return Blob(kPartSize);
}

KeyLayout MacLayout(int code) {
    return {IsCbcMac(code) || IsRetailMac(code), IsRetailMac(code), "Invalid Signature Algorithm"};
}
KeyLayout EncLayout(int code) {
    const bool known =
        code == SMTranslator::kDesEcb || code == SMTranslator::kDesCbc || code == SMTranslator::kTripleDesCbc;
    return {known, code == SMTranslator::kTripleDesCbc, "Invalid Encryption Algorithm"};
}

/// Header, Lc of one or three bytes, the data field, and the plain command's Le.
Blob Secured(const Blob& command, const Blob& field) {
    Blob secured = command.slice(0, apdu::kHeaderSize);
    secured[apdu::kCla] |= kSecureMessagingClass;
    const bool extended = field.size() > kShortLcLimit;
    // The extended form writes both lengths long, since ISO 7816-4 does not let a short Le follow
    // an extended Lc. A field of 300 bytes gets Lc 00 01 2C, and an Le of 08 becomes 00 08.
    if (extended) {
        secured += Blob{0x00} + short2blob(static_cast<uint16_t>(field.size()));
    } else {
        secured.push_back(static_cast<uint8_t>(field.size()));
    }
    secured += field;
    if (SMTranslator::hasLe(command)) {
        if (extended) secured.push_back(0x00);
        secured.push_back(command.back());
    }
    return secured;
}

Blob CommandData(const Blob& command) {
    // Lc bounds the slice, so a trailing Le stays out; with Lc 00 the result is empty.
    return command.slice(apdu::kHeaderSize + 1, command[apdu::kHeaderSize]);
}

Blob DataObject(uint8_t tag, const Blob& value) {
    // The cast holds as long as the value has at most 255 bytes. Command data are bounded by their
    // one-byte Lc, cryptograms by kMaxCryptogram, and a MAC has eight bytes.
    return Blob{tag, static_cast<uint8_t>(value.size())} + value;
}

/// The mac-covered Le object, or nothing.
Blob MackedLe(const Blob& command) {
    return SMTranslator::hasLe(command) ? Blob{tag::LeMacked, 0x01, command.back()} : Blob{};
}

/// Cuts at the last 80, the start of the padding.
Blob Unpad(const Blob& plain, std::string_view where) {
    // The search runs from the end because the data may hold an 80 of their own: 12 80 80 00 00 00
    // 00 00 gives 12 80. Without any 80 the data count as invalid.
    for (size_t end = plain.size(); end > 0; --end) {
        if (plain[end - 1] == 0x80) return plain.slice(0, end - 1);
    }
    Fail(kInvalidData, where);
}

/// The cryptogram object, with the indicator of the padding that the data have.
Blob CryptogramObject(const SMTranslator& translator, const Blob& command, const Blob& key, int code,
                      const char* tooBig, std::string_view where) {
    // The padding adds at least its 80, so a command without data still carries one enciphered
    // block. Cryptograms are whole blocks of eight: 247 data bytes give 248 and pass, 248 give 256
    // and are refused.
    const Blob cryptogram = translator.encipherData(des::Pad(CommandData(command)), key, code);
    if (cryptogram.size() > kMaxCryptogram) Fail(tooBig, where);
    return DataObject(tag::Cryptogram, Blob{kIsoPaddingIndicator} + cryptogram);
}

/// Checks the ten bytes after the data object: 8E 08 and the MAC over `input`.
void CheckMac(const SMTranslator& translator, ByteView rest, const Blob& input, const Blob& key, int code,
              std::string_view where) {
    constexpr size_t kObjectSize = 2 + kMacSize;
    // A missing or misshapen MAC object gives the same error as a wrong MAC below. The size test
    // comes first, as the two bytes are read from the view without any other check.
    if (rest.size() < kObjectSize || rest[0] != tag::Mac || rest[1] != kMacSize) Fail(kAuthenticationFailed, where);
    if (Blob(rest.subspan(2, kMacSize)) != translator.calculateMAC(input, key, code)) {
        Fail(kAuthenticationFailed, where);
    }
}

/// The first data object of an answer, whole; the answer must hold it.
Blob FirstObject(ByteReader& in) {
    // The length byte is taken as a plain number, not as a BER long form: 87 90 takes 2 + 144
    // bytes.
    const size_t length = in.Peek(1);
    return in.Take(2 + length);
}

template <class Operation>
Blob PlainErrors(Operation operation) {
    try {
        return operation();
    } catch (const Exception& error) {
        // Throws a new error of the base type with the same text and place. A handler for
        // SmartcardException further up therefore does not take a key or cipher error from here
        // for a failure of the card.
        throw Exception(std::string_view(error.what()), std::string_view(error.where()));
    }
}

void CheckArguments(const Blob& command, const Blob& encKey, int encCode, const Blob& macKey, int macCode,
                    std::string_view where) {
    // The order matters: the later steps read Lc and cut the keys without testing lengths again,
    // so the command and both keys must have passed here first.
    if (command.empty()) Fail("Empty APDU", where);
    if (!SMTranslator::isValidAPDU(command)) Fail("Invalid APDU", where);
    if (!SMTranslator::isValidMACKey(macKey, macCode)) Fail("Bad Signature key.", where);
    if (!SMTranslator::isValidEncKey(encKey, encCode)) Fail("Bad Encryption key.", where);
}

}  // namespace

bool SMTranslator::isValidAPDU(const Blob& command) {
    if (command.size() <= apdu::kHeaderSize) return false;
    const size_t lc = command[apdu::kHeaderSize];
    // Lc must always be there, also without data: reading 8 bytes is 00 B0 00 00 00 08, with Lc 00
    // and Le 08. The usual five-byte form 00 B0 00 00 08 would claim 8 data bytes and is refused.
    return lc + 5 <= command.size() && command.size() <= lc + 6;
}

bool SMTranslator::hasLe(const Blob& command) {
    // One byte beyond header, Lc and data is the Le. Call it on a command that isValidAPDU
    // accepts, since it reads the Lc byte unchecked.
    return command.size() == static_cast<size_t>(command[apdu::kHeaderSize]) + 6;
}

bool SMTranslator::isValidMACKey(const Blob& key, int code) {
    const size_t size = key.size();
    // Without a MAC the key must be empty, so a key passed together with kNone is refused, not
    // ignored. Encryption keys follow the same rule.
    if (code == kNone) return size == 0;
    if (IsCbcMac(code)) return size == 8 || size == 16;
    // A and B; A, B and C; or all three and an IV. Two parts with an IV cannot be told apart from
    // three parts, so 24 bytes mean A, B and C.
    if (IsRetailMac(code)) return size == 16 || size == 24 || size == 32;
    return false;
}

bool SMTranslator::isValidEncKey(const Blob& key, int code) {
    const size_t size = key.size();
    switch (code) {
        case kNone:
            return size == 0;
        case kDesEcb:
            // ECB chains nothing and has no use for an IV, so the 16-byte form of CBC is not
            // accepted.
            return size == 8;
        case kDesCbc:
            return size == 8 || size == 16;
        case kTripleDesCbc:
            return size == 16 || size == 24 || size == 32;
        default:
            return false;
    }
}

Blob SMTranslator::getMACKeyA(const Blob& key, int code) const {
    return TakePart(key, MacLayout(code), 0, "SMTranslator::getMACKeyA()");
}
Blob SMTranslator::getMACKeyB(const Blob& key, int code) const {
    return TakePart(key, MacLayout(code), 1, "SMTranslator::getMACKeyB()");
}
Blob SMTranslator::getMACKeyC(const Blob& key, int code) const {
    return TakePart(key, MacLayout(code), 2, "SMTranslator::getMACKeyC()");
}
Blob SMTranslator::getMACKeyIV(const Blob& key, int code) const {
    return TakeIV(key, MacLayout(code), "SMTranslator::getMACKeyIV()");
}
Blob SMTranslator::getDESKeyA(const Blob& key, int code) const {
    return TakePart(key, EncLayout(code), 0, "SMTranslator::getDESKeyA()");
}
Blob SMTranslator::getDESKeyB(const Blob& key, int code) const {
    return TakePart(key, EncLayout(code), 1, "SMTranslator::getDESKeyB()");
}
Blob SMTranslator::getDESKeyC(const Blob& key, int code) const {
    return TakePart(key, EncLayout(code), 2, "SMTranslator::getDESKeyC()");
}
Blob SMTranslator::getDESKeyIV(const Blob& key, int code) const {
    return TakeIV(key, EncLayout(code), "SMTranslator::getDESKeyIV()");
}

Blob SMTranslator::calculateMAC(const Blob& input, const Blob& key, int code) const {
    return PlainErrors([&] {
        // Taking the IV first also checks the code and the length of the whole key: 20 bytes end
        // here with "Bad Key length", before any part is cut.
        const Blob iv = getMACKeyIV(key, code);
        const Blob a = getMACKeyA(key, code);
        const Blob blocks = des::ZeroPad(input);
        // The layout has already refused unknown codes, so what is not a retail MAC is a CBC MAC,
        // which needs part A alone.
        if (!IsRetailMac(code)) return des::CbcMac(a, blocks, iv);
        Blob c;
        try {
            c = getMACKeyC(key, code);
        } catch (const SmartcardException&) {
            // A key of two parts has no C: the MAC takes A again. No card command is sent here.
            c = a;
        }
        return des::RetailMac(a + getMACKeyB(key, code) + c, blocks, iv);
    });
}

namespace {

/// The cipher key of an encryption code: A alone, or A, B and C (A for a missing C).
Blob CipherKey(const SMTranslator& translator, const Blob& key, int code) {
    // Part A comes first because it also stands in for C: a 16-byte key becomes A, B, A, the usual
    // two-key triple DES.
    Blob a = translator.getDESKeyA(key, code);
    if (code != SMTranslator::kTripleDesCbc) return a;
    Blob c;
    try {
        c = translator.getDESKeyC(key, code);
    } catch (const SmartcardException&) {
        // A key of two parts has no C. No card command is sent here.
        c = a;
    }
    return a + translator.getDESKeyB(key, code) + c;
}

}  // namespace

Blob SMTranslator::encipherData(const Blob& plain, const Blob& key, int code) const {
    // Tested outside PlainErrors, so an unknown code stays a SmartcardException, while errors in
    // the key or the cipher come out as plain Exceptions.
    if (!EncLayout(code).known) Fail("Invalid encryption algorithm.", "SMTranslator::encipherData");
    return PlainErrors([&] {
        if (code == kDesEcb) return des::EncryptEcb(CipherKey(*this, key, code), plain);
        return des::EncryptCbc(CipherKey(*this, key, code), plain, getDESKeyIV(key, code));
    });
}

Blob SMTranslator::decryptData(const Blob& cryptogram, const Blob& key, int code) const {
    if (!EncLayout(code).known) Fail("Invalid encryption algorithm.", "SMTranslator::decryptData");
    return PlainErrors([&] {
        if (code == kDesEcb) return des::DecryptEcb(CipherKey(*this, key, code), cryptogram);
        return des::DecryptCbc(CipherKey(*this, key, code), cryptogram, getDESKeyIV(key, code));
    });
}

Blob SMTranslator::buildMACHeader(const Blob& command, int macCode) {
    if (!IsCbcMac(macCode) && !IsRetailMac(macCode)) {
        Fail("unknown Signature Algorithm", "SMTranslator::translateToSM_SIG");
    }
    // The MAC covers the header with the secured class byte, as it is sent. 00 B0 00 00 gives the
    // block 0C B0 00 00 80 00 00 00 with ISO padding, and 0C B0 00 00 00 00 00 00 with zeros.
    Blob header = command.slice(0, apdu::kHeaderSize);
    header[apdu::kCla] |= kSecureMessagingClass;
    return PadFor(macCode, header);
}

bool SMTranslator::IsSecured(const Blob& response) {
    constexpr uint8_t kTags[] = {tag::Plain, tag::PlainMacked, tag::PaddedCryptogram, tag::Cryptogram, tag::LeMacked,
                                 tag::Mac,   tag::Status};
    // Goes by the first byte alone. The tag 96 is not in the list, so an answer that starts with
    // it counts as plain.
    return !response.empty() && std::find(std::begin(kTags), std::end(kTags), response[0]) != std::end(kTags);
}

Blob SMTranslator::translateToSM(const Blob& command, const Blob& encKey, int encCode, const Blob& macKey,
                                 int macCode) const {
    CheckArguments(command, encKey, encCode, macKey, macCode, "SMTranslator::translateToSM()");
    const bool enciphers = encCode != kNone;
    const bool macs = macCode != kNone;
    if (enciphers && macs) return translateToSM_ENC_SIG(command, encKey, encCode, macKey, macCode);
    if (enciphers) return translateToSM_ENC(command, encKey, encCode);
    if (macs) return translateToSM_SIG(command, macKey, macCode);
    // Neither cipher nor MAC: the command goes out as it came, yet only after the same checks as
    // the others.
    return command;
}

Blob SMTranslator::translateFromSM(const Blob& response, const Blob& command, const Blob& encKey, int encCode,
                                   const Blob& macKey, int macCode) const {
    constexpr auto kWhere = "SMTranslator::translateFromSM()";
    if (response.empty()) Fail("Empty Response", kWhere);
    CheckArguments(command, encKey, encCode, macKey, macCode, kWhere);
    const bool enciphers = encCode != kNone;
    const bool macs = macCode != kNone;
    if (enciphers && macs) return translateFromSM_ENC_SIG(response, command, encKey, encCode, macKey, macCode);
    if (enciphers) return translateFromSM_ENC(response, command, encKey, encCode);
    if (macs) return translateFromSM_SIG(response, command, macKey, macCode);
    return response;
}

Blob SMTranslator::translateToSM_SIG(const Blob& command, const Blob& macKey, int macCode) const {
    const Blob header = buildMACHeader(command, macCode);
    const Blob data = CommandData(command);
    const Blob object = data.empty() ? Blob{tag::Plain, 0x00} : DataObject(tag::PlainMacked, data);
    const Blob le = MackedLe(command);
    // Header, data object and Le object are padded one by one, so each starts a new block. 00 D6
    // 00 00 02 12 34 with ISO padding gives 0C D6 00 00 80 00 00 00, then 81 02 12 34 80 00 00 00;
    // the field is 81 02 12 34 and the ten bytes of the MAC object, so Lc is 0E.
    Blob input = header + PadFor(macCode, object);
    if (!le.empty()) input += PadFor(macCode, le);
    return Secured(command, object + le + DataObject(tag::Mac, calculateMAC(input, macKey, macCode)));
}

Blob SMTranslator::translateToSM_ENC(const Blob& command, const Blob& encKey, int encCode) const {
    const Blob cryptogram =
        CryptogramObject(*this, command, encKey, encCode, "Cipher data to big.", "SMTranslator::translateToSM_ENC");
    // Here Le goes under the unmacked tag, and a command without one still carries the empty
    // object 96 00, unlike the forms with a MAC.
    const Blob le = hasLe(command) ? Blob{tag::Le, 0x01, command.back()} : Blob{tag::Le, 0x00};
    return Secured(command, cryptogram + le);
}

Blob SMTranslator::translateToSM_ENC_SIG(const Blob& command, const Blob& encKey, int encCode, const Blob& macKey,
                                         int macCode) const {
    const Blob header = buildMACHeader(command, macCode);
    const Blob cryptogram = CryptogramObject(*this, command, encKey, encCode, "Cipher data size to big.",
                                             "SMTranslator::translateToSM_ENC_SIG");
    const Blob le = MackedLe(command);
    // The MAC is taken over the cryptogram object, not the plain data, so the receiver can check
    // it before deciphering.
    Blob input = header + PadFor(macCode, cryptogram);
    if (!le.empty()) input += PadFor(macCode, le);
    return Secured(command, cryptogram + le + DataObject(tag::Mac, calculateMAC(input, macKey, macCode)));
}

Blob SMTranslator::translateFromSM_SIG(const Blob& response, const Blob& command, const Blob& macKey,
                                       int macCode) const {
    constexpr auto kWhere = "SMTranslator::translateFromSM_SIG";
    ByteReader in(response);
    const uint8_t first = in.Peek();
    if (first != tag::Plain && first != tag::PlainMacked) Fail(kInvalidData, kWhere);
    const Blob object = FirstObject(in);
    if (in.Peek() != tag::Mac) Fail(kInvalidData, kWhere);

    Blob input = buildMACHeader(command, macCode);
    if (first == tag::PlainMacked) input += PadFor(macCode, object);
    CheckMac(*this, in.View(in.Remaining()), input, macKey, macCode, kWhere);
    // Drops tag and length; an object of length 00 gives empty data.
    return object.slice(2);
}

Blob SMTranslator::translateFromSM_ENC(const Blob& response, const Blob& /*command*/, const Blob& encKey,
                                       int encCode) const {
    constexpr auto kWhere = "SMTranslator::translateFromSM_ENC";
    ByteReader in(response);
    const uint8_t first = in.Peek();
    // The length must not be 00, as the indicator is part of the value and slice(3) below skips
    // tag, length and indicator.
    if ((first != tag::Cryptogram && first != tag::PaddedCryptogram) || in.Peek(1) == 0 ||
        in.Peek(2) != kIsoPaddingIndicator) {
        Fail(kInvalidData, kWhere);
    }
    // An answer may end right after the object.
    const Blob object = FirstObject(in);
    return Unpad(decryptData(object.slice(3), encKey, encCode), kWhere);
}

Blob SMTranslator::translateFromSM_ENC_SIG(const Blob& response, const Blob& command, const Blob& encKey, int encCode,
                                           const Blob& macKey, int macCode) const {
    constexpr auto kWhere = "SMTranslator::translateFromSM_ENC_SIG";
    Blob input = buildMACHeader(command, macCode);
    ByteReader in(response);
    const uint8_t first = in.Peek();
    if ((first != tag::Cryptogram && first != tag::PaddedCryptogram) || in.Peek(2) != kIsoPaddingIndicator) {
        Fail(kInvalidData, kWhere);
    }
    const Blob object = FirstObject(in);
    // An 86 object enters without padding of its own, and calculateMAC fills its last block with
    // zeros whatever the MAC code: with one cipher block it has 3 + 8 = 11 bytes, filled up to 16.
    input += first == tag::Cryptogram ? PadFor(macCode, object) : object;
    // The MAC comes before deciphering, so an altered cryptogram is reported as failed
    // authentication and its bytes never reach the padding search.
    CheckMac(*this, in.View(in.Remaining()), input, macKey, macCode, kWhere);
    return Unpad(decryptData(object.slice(3), encKey, encCode), kWhere);
}

}  // namespace tul
