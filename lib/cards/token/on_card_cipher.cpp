#include "lib/cards/token/on_card_cipher.h"

namespace tul {
namespace {

using Deciphering = CipherDialect::Deciphering;

constexpr std::string_view kWideBlockCiphers[] = {"AES", "Mars", "RC6", "Rijndael", "Serpent", "TwoFish"};
constexpr uint8_t kPaddingStart = 0x80;

}  // namespace

size_t OnCardBlockCipher::GetBlockSize() const {
    return std::count(std::begin(kWideBlockCiphers), std::end(kWideBlockCiphers), keyInfo_.cipherName) ? 16 : 8;
}

void OnCardBlockCipher::Encrypt(const uint8_t* in, uint8_t* out) const {
    TakeBlock(EncryptOnCard(Blob(in, in + GetBlockSize())), dialect_.cryptogramOffset, out, "Encrypt");
}

void OnCardBlockCipher::Decrypt(const uint8_t* in, uint8_t* out) const {
    if (dialect_.deciphering == Deciphering::None) Refuse("Decrypt");

    Blob cryptogram(in, in + GetBlockSize());
    if (dialect_.deciphering != Deciphering::OneBlock) {
        // What the card will decipher to 80 00 ... 00, after it has undone the chaining if it chains.
        Blob padding = dialect_.deciphering == Deciphering::WithChainedPaddingBlock ? cryptogram : Blob(GetBlockSize());
        padding.front() ^= kPaddingStart;
        Encrypt(padding.data(), padding.data());
        cryptogram += padding;
    }
    TakeBlock(DecryptOnCard(cryptogram), 0, out, "Decrypt");
}

void OnCardBlockCipher::TakeBlock(const Blob& answer, size_t offset, uint8_t* out, const char* operation) const {
    if (answer.size() < offset + GetBlockSize()) {
        throw SmartcardException("wrong response length", WhereText(className_, operation));
    }
    std::copy_n(answer.begin() + offset, GetBlockSize(), out);
}

void OnCardBlockCipher::Refuse(const char* operation) const {
    throw SmartcardException("function not supported", WhereText(className_, operation));
}

}  // namespace tul
