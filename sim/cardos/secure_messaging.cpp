#include <algorithm>

#include "sim/cardos/cardos.h"

// Secure messaging of ISO 7816-4 with the keys that a file's attributes name: the command's data in 87 (enciphered
// after padding indicator 01) or 81 (plain), Le in 97, and the MAC in 8E over the padded header and each padded
// object. The MAC key's algorithm byte decides the MAC: 82 is ISO 9797-1 MAC algorithm 3 (DES CBC with part A, the
// last block deciphered with B and enciphered with C, or with A again for a 16-byte key) over blocks filled up with
// zeros, 83 the same with ISO padding. Data is enciphered with TripleDES in CBC mode from a zero IV, or from bytes 24
// to 31 of a 32-byte key. The answer comes back in the same form, its MAC over the same header.

namespace sim::cardos {
namespace {

constexpr uint16_t kSecureMessagingFailed = sw::WrongSecureMessaging;
constexpr uint8_t kNone = 0xFF;
constexpr uint8_t kCryptogram = 0x87;
constexpr uint8_t kPlainData = 0x81;
constexpr uint8_t kProtectedLe = 0x97;
constexpr uint8_t kMac = 0x8E;
constexpr uint8_t kPaddingIndicator = 0x01;
constexpr size_t kMacSize = 8;
constexpr uint8_t kTripleDesCbc = 0x03;
enum MacAlgorithm : uint8_t { kRetailMacZeroPadded = 0x82, kRetailMacIsoPadded = 0x83 };

struct SessionKeys {
    Bytes encryption{};
    Bytes mac{};
    uint8_t macAlgorithm = 0;
};

ByteView Part(ByteView key, size_t index) {
    return key.subspan(kDesBlockSize * index, kDesBlockSize);
}

Bytes Iv(ByteView key) {
    return key.size() == 4 * kDesBlockSize ? Bytes(Part(key, 3).begin(), Part(key, 3).end()) : Bytes{};
}

Bytes Padded(ByteView data, uint8_t macAlgorithm) {
    if (macAlgorithm == kRetailMacIsoPadded) return Pad(data);
    Bytes padded = Join({data});
    while (padded.size() % kDesBlockSize != 0) padded.push_back(0);
    return padded;
}

Bytes Mac(const SessionKeys& keys, ByteView input) {
    const ByteView key = keys.mac;
    const Bytes chained = Cbc(Cipher::Des, Direction::Encrypt, Part(key, 0), input, Iv(key));
    const Bytes last(chained.end() - kDesBlockSize, chained.end());
    const ByteView final = key.size() >= 3 * kDesBlockSize ? Part(key, 2) : Part(key, 0);
    return Ecb(Cipher::Des, Direction::Encrypt, final, Ecb(Cipher::Des, Direction::Decrypt, Part(key, 1), last));
}

Bytes TripleDesKey(ByteView key) {
    return Bytes(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(key.size(), 24)));
}

Bytes Header(const Command& command, uint8_t macAlgorithm) {
    return Padded(Bytes{command.cla, command.ins, command.p1, command.p2}, macAlgorithm);
}

struct Element {
    uint8_t tag;
    Bytes value;
    Bytes encoded;
};

std::vector<Element> Elements(ByteView data) {
    std::vector<Element> elements;
    for (Cursor in(data); in.Left() > 0;) {
        const uint8_t tag = in.U8();
        Bytes value = in.TakeCounted();
        Bytes encoded = Join({Bytes{tag, static_cast<uint8_t>(value.size())}, value});
        elements.push_back({tag, std::move(value), std::move(encoded)});
    }
    return elements;
}

}  // namespace

Answer CardOs::UpdateUnderSecureMessaging(const Command& command) {
    RequireFormatted();
    File& file = CurrentEf(File::Type::Transparent);
    const Bytes& attributes = NodeOf(file).secureMessaging;
    const size_t pair = 2 * operation::Update;
    Require(attributes.size() > pair + 1, kSecureMessagingFailed);
    const uint8_t encryptionKey = attributes[pair];
    const uint8_t macKey = attributes[pair + 1];
    Require(encryptionKey != kNone || macKey != kNone, kSecureMessagingFailed);

    const Bytes directory = PathOf(DirectoryOf(file));
    SessionKeys keys;
    const auto keyObject = [&](uint8_t number) -> const Object& {
        const Found found = FindObject(directory, ObjectKey(object_class::SecureMessagingKey, number));
        Require(found.object != nullptr, kSecureMessagingFailed);
        DemandObject(found, operation::Use);
        return *found.object;
    };
    if (encryptionKey != kNone) {
        const Object& key = keyObject(encryptionKey);
        Require(key.control[2] == kTripleDesCbc && IsKeySize(Cipher::Des, std::min<size_t>(key.value.size(), 24)) &&
                    key.value.size() >= 2 * kDesBlockSize,
                kSecureMessagingFailed);
        keys.encryption = key.value;
    }
    if (macKey != kNone) {
        const Object& key = keyObject(macKey);
        keys.macAlgorithm = key.control[2];
        Require((keys.macAlgorithm == kRetailMacZeroPadded || keys.macAlgorithm == kRetailMacIsoPadded) &&
                    key.value.size() >= 2 * kDesBlockSize && key.value.size() <= 4 * kDesBlockSize,
                kSecureMessagingFailed);
        keys.mac = key.value;
    }

    // The data object, Le if any, and the MAC last, in this order.
    const std::vector<Element> elements = Elements(command.data);
    Require(!elements.empty(), kSecureMessagingFailed);
    const Element& data = elements.front();
    Require(data.tag == (encryptionKey != kNone ? kCryptogram : kPlainData), kSecureMessagingFailed);
    size_t next = 1;
    const bool hasLe = next < elements.size() && elements[next].tag == kProtectedLe;
    if (hasLe) ++next;
    if (macKey != kNone) {
        Require(next + 1 == elements.size() && elements[next].tag == kMac, kSecureMessagingFailed);
        Bytes input = Header(command, keys.macAlgorithm);
        for (size_t i = 0; i < next; ++i) Append(input, Padded(elements[i].encoded, keys.macAlgorithm));
        Require(elements[next].value == Mac(keys, input), kSecureMessagingFailed);
    } else {
        Require(next == elements.size(), kSecureMessagingFailed);
    }

    Bytes plain = data.value;
    if (encryptionKey != kNone) {
        Cursor in(data.value);
        Require(in.U8() == kPaddingIndicator, kSecureMessagingFailed);
        const Bytes deciphered =
            Cbc(Cipher::Des, Direction::Decrypt, TripleDesKey(keys.encryption), in.TakeRest(), Iv(keys.encryption));
        plain = Unpad(deciphered);
    }

    unwrapped_ = true;
    Answer answer;
    try {
        answer = UpdateFile({.cla = cla::Iso, .ins = command.ins, .p1 = command.p1, .p2 = command.p2, .data = plain});
    } catch (...) {
        unwrapped_ = false;
        throw;
    }
    unwrapped_ = false;

    Bytes reply;
    if (encryptionKey != kNone) {
        const Bytes cryptogram =
            Cbc(Cipher::Des, Direction::Encrypt, TripleDesKey(keys.encryption), Pad(answer.data), Iv(keys.encryption));
        reply = Join({Bytes{kCryptogram, static_cast<uint8_t>(cryptogram.size() + 1), kPaddingIndicator}, cryptogram});
    } else {
        reply = Join({Bytes{kPlainData, static_cast<uint8_t>(answer.data.size())}, answer.data});
    }
    if (macKey != kNone) {
        const Bytes mac = Mac(keys, Join({Header(command, keys.macAlgorithm), Padded(reply, keys.macAlgorithm)}));
        Append(reply, Join({Bytes{kMac, static_cast<uint8_t>(kMacSize)}, mac}));
    }
    return {reply, answer.status};
}

}  // namespace sim::cardos
