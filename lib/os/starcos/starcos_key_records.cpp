#include "lib/os/starcos/starcos_key_records.h"

#include <algorithm>

#include "lib/cards/apdu_builder.h"
#include "lib/cards/device_failure.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"

namespace tul::starcos {
namespace {

constexpr auto kMalformed = "key header file corrupt";
constexpr auto kRecordWhere = "StarCOS20::GetKeyRecordOffset";

constexpr size_t kEntryHeaderSize = 10;
constexpr size_t kTrailerSize = 2;
constexpr uint8_t kThreeComponents = 0x06;
constexpr uint8_t kFourComponents = 0x08;
constexpr uint8_t kLeastSignificantFirst = 0x09;

constexpr size_t kBodyPart = 123;
// A record with the public key: the body's head, the key number, modulus and exponent, and 00 03 00. Bytes 2 and 9
// give the body's length as the modulus size plus 15 in one byte.
constexpr size_t kImportedBodyHead = 9;
constexpr size_t kImportedTail = 3;
constexpr size_t kPublicKeyLengthsExtra = 15;

Blob Reversed(ByteView bytes) {
    Blob reversed(bytes);
    std::reverse(reversed.begin(), reversed.end());
    return reversed;
}

uint8_t At(ByteView data, size_t position) {
    if (position >= data.size()) throw SmartcardException(kMalformed, kRecordWhere);
    return data[position];
}

/// A component block of `count` descriptor bytes at `position`: the count, the pairs and the values.
size_t ComponentBlockSize(ByteView data, size_t position, uint8_t count) {
    size_t size = 1 + count;
    for (size_t pair = 0; pair < count / 2; ++pair) size += At(data, position + 2 + 2 * pair);
    return size;
}

/// Where the walk takes up the entry after the one at `offset`.
size_t NextEntryOffset(ByteView keyHeaders, size_t offset) {
    size_t position = offset + kEntryHeaderSize;
    if (At(keyHeaders, position) == kThreeComponents) {
        position += ComponentBlockSize(keyHeaders, position, kThreeComponents);
    }
    if (At(keyHeaders, position) == kFourComponents) {
        position += ComponentBlockSize(keyHeaders, position, kFourComponents);
    }
    const size_t next = position + kTrailerSize;
    if (next > keyHeaders.size()) throw SmartcardException(kMalformed, kRecordWhere);
    return next;
}

}  // namespace

size_t KeyRecordOffset(ByteView keyHeaders, uint8_t keyNumber) {
    const size_t entries = keyHeaders.empty() ? 0 : keyHeaders[0];
    size_t offset = 1;
    for (size_t entry = 0; entry < entries; ++entry) {
        if (At(keyHeaders, offset) == keyNumber) return offset;
        offset = NextEntryOffset(keyHeaders, offset);
    }
    return offset;
}

std::optional<size_t> KeyRecordRoom(ByteView keyHeaders, uint8_t keyNumber) {
    const size_t offset = KeyRecordOffset(keyHeaders, keyNumber);
    if (offset >= keyHeaders.size() || keyHeaders[offset] != keyNumber) return std::nullopt;
    return NextEntryOffset(keyHeaders, offset) - offset;
}

bool KeyRecordFits(ByteView keyHeaders, uint8_t keyNumber, size_t keyBits) {
    const auto room = KeyRecordRoom(keyHeaders, keyNumber);
    if (!room) return true;
    // A generation that did not finish leaves the head of its record: the walk steps over it as over the whole
    // record but for the closing 00 03 00.
    const size_t offset = KeyRecordOffset(keyHeaders, keyNumber);
    const bool begun = keyHeaders[offset + kEntryHeaderSize] == kThreeComponents;
    return *room == KeyRecordSize(keyBits) - (begun ? kImportedTail : 0);
}

bool FitsKeyRecordLengths(size_t keyBits) {
    return keyBits % 8 == 0 && keyBits / 8 + kPublicKeyLengthsExtra <= UINT8_MAX;
}

size_t KeyRecordSize(size_t keyBits) {
    return kEntryHeaderSize + kImportedBodyHead + 1 + keyBits / 8 + kMaxExponentSize + kImportedTail;
}

std::optional<KeyComponentsSpan> KeyComponentsOf(ByteView keyHeaders, uint8_t keyNumber) {
    const size_t offset = KeyRecordOffset(keyHeaders, keyNumber);
    if (offset >= keyHeaders.size() || keyHeaders[offset] != keyNumber) return std::nullopt;
    const size_t block = offset + kEntryHeaderSize;
    if (At(keyHeaders, block) != kFourComponents) return std::nullopt;
    // The sizes of the values stand in the pairs after the count: the key number, the modulus and the exponent.
    const size_t start = block + 1 + kFourComponents + At(keyHeaders, block + 2);
    const size_t size = size_t{At(keyHeaders, block + 4)} + At(keyHeaders, block + 6);
    if (start + size > keyHeaders.size()) throw SmartcardException(kMalformed, kRecordWhere);
    return KeyComponentsSpan{start, size};
}

bool EntryHoldsKey(ByteView keyHeaders, uint8_t keyNumber) {
    const auto span = KeyComponentsOf(keyHeaders, keyNumber);
    if (!span) return false;
    const ByteView components = keyHeaders.subspan(span->offset, span->size);
    return std::any_of(components.begin(), components.end(), [](uint8_t byte) { return byte != 0; });
}

Blob BuildKeyHeader(size_t keyBits, uint8_t keyNumber, const Blob& modulus, const Blob& publicExponent) {
    if (publicExponent.size() > kMaxExponentSize)
        throw SmartcardException("exponent too long", "StarCOS20::BuildKeyHeader");
    const size_t length = keyBits / 8;
    const bool imported = !modulus.empty();
    const auto high = static_cast<uint8_t>(length >> 8);
    const auto blockLength = static_cast<uint8_t>(length + (imported ? 15 : 12));

    Blob entry = hex2blob("8700FF9F0F00094A80FF");
    entry[0] = keyNumber;
    entry[1] = high;
    entry[2] = blockLength;
    entry[8] = static_cast<uint8_t>(0x80 + high);
    entry[9] = blockLength;
    Blob descriptor = hex2blob(imported ? "080101108013040001" : "06010110801304");
    descriptor[4] = static_cast<uint8_t>(length);
    entry += descriptor;
    entry.push_back(keyNumber);
    if (imported) {
        entry += Reversed(modulus);
        Blob exponent = Reversed(publicExponent);
        exponent.resize(kMaxExponentSize, 0x00);
        entry += exponent;
        entry += hex2blob(
            "00"
            "0300");
    }
    return entry;
}

Blob IssuedKeyHeader(size_t keyBits, uint8_t keyNumber) {
    constexpr size_t kHeadSize = kEntryHeaderSize + 1 + kFourComponents + 1;
    return BuildKeyHeader(keyBits, keyNumber, Blob(keyBits / 8, 0x00), {}).slice(0, kHeadSize);
}

Blob BuildGeneratedKeyHeader(ByteView answer, size_t keyBits, uint8_t keyNumber) {
    constexpr size_t kHeadSize = 20;
    constexpr size_t kComponentsAt = 18;
    Blob entry(answer.first(std::min(kHeadSize, answer.size())));
    entry.resize(kHeadSize, 0x00);
    entry[2] = entry[9] = static_cast<uint8_t>((keyBits >> 3) + 15);
    entry[kEntryHeaderSize] = kFourComponents;
    entry[17] = 0x00;
    entry[18] = 0x01;
    entry[19] = keyNumber;
    if (answer.size() > kComponentsAt) entry += Blob(answer.subspan(kComponentsAt));
    return entry + hex2blob("000300");
}

Blob ReadPublicKey(ISCardAccess& card, uint8_t keyNumber) {
    Blob command = hex2blob("80F09C0001ff00");
    command[5] = keyNumber;
    const StatusWord status = card.SendAPDU(command);
    if (!sw::IsSuccess(status)) {
        throw SmartcardException("Read Public Key failed", "PKCS15StarCOS20AETToken::ReadPublicKeyObj", status);
    }
    return card.GetResponse();
}

PublicKeyComponents ParsePublicKey(ByteView answer, uint8_t keyNumber) {
    constexpr auto kWhat = "Read Public Key failed";
    constexpr auto kWhere = "PKCS15StarCOS20AETToken::ReadPublicKeyObj";
    constexpr size_t kExponentLengthAt = 16;
    if (answer.size() <= kExponentLengthAt || answer[0] != keyNumber) throw SmartcardException(kWhat, kWhere);

    const size_t modulusLength = (answer[1] << 8 | answer[2]) & 0xFFF0;
    const size_t start = answer[kEntryHeaderSize] + 12;
    const size_t exponentLength = answer[kExponentLengthAt];
    if (start + modulusLength + exponentLength > answer.size()) throw SmartcardException(kWhat, kWhere);

    PublicKeyComponents key{Blob(answer.subspan(start, modulusLength)),
                            Blob(answer.subspan(start + modulusLength, exponentLength))};
    if (answer[6] == kLeastSignificantFirst) {
        key.modulus = Reversed(key.modulus);
        key.exponent = Reversed(key.exponent);
    }
    return key;
}

int32_t PinTriesLeft(ISCardAccess& card, uint8_t pinKeyNumber) {
    Blob command = hex2blob("80F2008301");
    command[3] = pinKeyNumber;
    const StatusWord status = card.SendAPDU(command);
    if (status == sw::PinBlocked) return 0;
    ThrowCardFailure(status, "error get pin state", "starcos::PinTriesLeft");
    if (!sw::IsSuccess(status)) return -1;
    const Blob answer = card.GetResponse();
    return answer.empty() ? -1 : answer[0] & 0x0F;
}

void SetKeyEnvironment(ISCardAccess& card, bool forSigning, uint8_t keyNumber, std::string_view where) {
    // The key's number (84) and the mechanism (80) 02.
    const Blob data{0x84, 0x01, keyNumber, 0x80, 0x01, 0x02};
    const auto header = forSigning ? iso7816::kSetAuthenticationKey : iso7816::kSetCipherKey;
    Require(card.SendAPDU(hex2blob(header), data), "MSE failure", where);
}

void CreatePrivateKeyBody(ISCardAccess& card, uint8_t keyNumber, const Blob& body) {
    for (size_t offset = 0; offset < body.size(); offset += kBodyPart) {
        const Blob part = body.slice(offset, std::min(kBodyPart, body.size() - offset));
        Blob object{0xC2, static_cast<uint8_t>(3 + part.size()), keyNumber};
        object += short2blob(static_cast<uint16_t>(offset));
        object += part;
        const StatusWord status = card.SendAPDU(hex2blob("80F40100"), object);
        if (!sw::IsSuccess(status)) {
            throw SmartcardException("CreatePrivateKeyBody", "PKCS15StarCOS20Token::CreatePrivateKeyBody", status);
        }
    }
}

Blob BuildCrtPrivateKeyBody(const RSAKeyParts& key) {
    constexpr size_t kBlock = 16;
    const auto field = [](const Blob& part) { return static_cast<uint8_t>((part.size() + kBlock) & 0xF0); };
    Blob body = hex2blob("0c91FF92FF94FF95FF97FF0001");
    body[2] = static_cast<uint8_t>(key.primeP.size());
    body[4] = static_cast<uint8_t>(key.primeQ.size());
    body[6] = field(key.dP);
    body[8] = field(key.dQ);
    body[10] = static_cast<uint8_t>(key.qInv.size());
    body += Reversed(key.primeP) + Reversed(key.primeQ) + Blob(kBlock, 0x00) + Reversed(key.dP) + Blob(kBlock, 0x00) +
            Reversed(key.dQ) + Reversed(key.qInv);
    body.push_back(0x00);
    return body;
}

Blob BuildPrivateKeyBody(const Blob& modulus, const Blob& privateExponent) {
    constexpr size_t kBlock = 16;
    const size_t exponentField = (privateExponent.size() + kBlock) / kBlock * kBlock;
    Blob body = hex2blob("0690FF93FF0057");
    body[2] = static_cast<uint8_t>(modulus.size());
    body[4] = static_cast<uint8_t>(exponentField);
    body += Reversed(modulus);
    body += Blob(kBlock, 0x00);
    body += Reversed(privateExponent);
    body += Blob(privateExponent.size() % kBlock == 0 ? 87 : 86, 0x00);
    return body;
}

}  // namespace tul::starcos
