/*
 * Converts between bytes and Base64 text. Both directions shift their input into the low end of a
 * 32-bit buffer, count the pending bits and take finished groups from the top of those.
 */
#include "lib/core/exceptions.h"
#include "manager/certificates/certificate.h"

using namespace tul;

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kPadding = '=';
constexpr int kBitsPerCharacter = 6;

std::string_view WithoutArmourLine(std::string_view text) {
    if (!text.starts_with('-')) return text;
    const size_t lineEnd = text.find('\n');
    if (lineEnd == text.npos) throw Exception("DecodeBase64 Error", "zrCert::DecodeBase64");
    // The rest still starts with the line feed, which the decoder skips like other characters
    // outside the alphabet.
    return text.substr(lineEnd);
}

}  // namespace

Blob zrCert::DecodeBase64(ByteView text) {
    Blob data;
    uint32_t bits = 0;
    int pending = 0;
    for (const char character : WithoutArmourLine(AsText(text))) {
        const size_t value = kAlphabet.find(character);
        if (value == kAlphabet.npos) continue;
        bits = bits << kBitsPerCharacter | static_cast<uint32_t>(value);
        pending += kBitsPerCharacter;
        if (pending < 8) continue;
        pending -= 8;
        // For "TW" the values 19 and 22 make 1238 with 12 bits pending; shifting by 4 gives 77,
        // the letter M, and 4 bits wait for the next character.
        data.push_back(static_cast<uint8_t>(bits >> pending));
    }
    return data;
}

Blob zrCert::EncodeBase64(ByteView data) {
    Blob text;
    // The remainder by 64 keeps the low six bits and so drops those already written.
    const auto append = [&](uint32_t bits) { text.push_back(kAlphabet[bits % kAlphabet.size()]); };
    uint32_t bits = 0;
    int pending = 0;
    for (const uint8_t byte : data) {
        bits = bits << 8 | byte;
        for (pending += 8; pending >= kBitsPerCharacter; pending -= kBitsPerCharacter) {
            append(bits >> (pending - kBitsPerCharacter));
        }
    }
    // Zero bits fill up the last character: the single byte 0x4D gives T, then its last two bits
    // give Q, and padding makes it "TQ==".
    if (pending > 0) append(bits << (kBitsPerCharacter - pending));
    while (text.size() % 4 != 0) text.push_back(kPadding);
    return text;
}
