#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "lib/core/blob.h"
#include "sim/core/card.h"
#include "tests/support/card_dialogue.h"

namespace test {

/// The bytes of a value that the product's types or OpenSSL's second opinion gave.
inline sim::Bytes BytesOf(const tul::Blob& blob) {
    return sim::Bytes(blob.begin(), blob.end());
}

/// What OpenSSL makes of the bytes under a cipher without padding: the second opinion on a simulated card's ciphers.
inline sim::Bytes OpenSslCipher(const EVP_CIPHER* cipher, sim::ByteView key, sim::ByteView data, sim::ByteView iv = {},
                                bool encrypt = true) {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    sim::Bytes out(data.size() + 16);
    int written = 0;
    int last = 0;
    EXPECT_EQ(EVP_CipherInit_ex(context, cipher, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), encrypt), 1);
    EVP_CIPHER_CTX_set_padding(context, 0);
    EXPECT_EQ(EVP_CipherUpdate(context, out.data(), &written, data.data(), static_cast<int>(data.size())), 1);
    EXPECT_EQ(EVP_CipherFinal_ex(context, out.data() + written, &last), 1);
    EVP_CIPHER_CTX_free(context);
    out.resize(static_cast<size_t>(written) + static_cast<size_t>(last));
    return out;
}

/// The whole current EF, read in parts of up to 256 bytes until the card reports that there is no more.
inline sim::Bytes ReadCurrentEf(sim::Card& card) {
    sim::Bytes content;
    for (;;) {
        const std::string answer = Say(card, "00b0" + sim::ToHex(sim::BigEndian16(content.size())) + "00");
        if (answer == "6b00") return content;
        const sim::Bytes part = AnswerData(answer);
        sim::Append(content, part);
        if (part.size() < sim::kShortLeMax) return content;
    }
}

/// Each command gets the answer beside it, which may be written with blanks; an empty answer stands for any success.
inline void ExpectAnswers(sim::Card& card, const std::vector<std::pair<std::string, std::string>>& dialogue) {
    for (const auto& [command, answer] : dialogue) {
        const std::string said = Say(card, command);
        if (answer.empty()) {
            EXPECT_TRUE(said.ends_with("9000")) << command << " -> " << said;
        } else {
            EXPECT_EQ(said, sim::ToHex(sim::Hex(answer))) << command;
        }
    }
}

}  // namespace test
