#include "manager/dialogs/key_tests.h"

#include "lib/cards/token/token_key.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/core/message_signature.h"

namespace manager {
namespace {

using namespace hash_choice;
using tul::Algorithm;
using tul::AlgorithmMode;
using tul::Blob;
using tul::KeyParam;

constexpr size_t kVectorSize = 8;

template <class Steps>
std::optional<std::string> ErrorOf(Steps steps) {
    try {
        steps();
        return std::nullopt;
    } catch (const tul::Exception& error) {
        // The test's result: the dialog shows the error.
        return error.what();
    }
}

Blob Run(const tul::IKey& key, AlgorithmMode mode, const Blob& input) {
    return Algorithm(key, mode).Process(input);
}

void Prepare(tul::IKey& key, const SecretKeyTrial& trial) {
    Blob vector;
    if (trial.mode == "CBC" && !trial.vectorDigits.empty()) {
        vector = tul::hex2blob(trial.vectorDigits);
        if (vector.size() != kVectorSize) {
            throw tul::InvalidAlgorithmParameterException("Wrong initializing Vector Size", "EncryptDecrypt");
        }
    }
    key.SetParam(KeyParam::Mode, trial.mode);
    if (!vector.empty()) key.SetParam(KeyParam::IV, vector);
    key.SetParam(KeyParam::Padding, trial.padding);
}

}  // namespace

RoundTrip PrivateKeyTest::EncryptDecrypt(const Blob& plaintext) {
    RoundTrip result;
    result.error = ErrorOf([&] {
        const Blob ciphertext = Encrypt(*key_, plaintext);
        result = {ciphertext, Decrypt(*key_, ciphertext)};
    });
    return result;
}

std::optional<std::string> PrivateKeyTest::PresentSignaturePin(const Blob& pin) {
    return ErrorOf([&] {
        options_.verifySignaturePin(pin);
        key_->SetParam(KeyParam::Pin, pin);
    });
}

SignatureCheck PrivateKeyTest::SignVerify(const Blob& plaintext, size_t hashIndex) {
    SignatureCheck result;
    result.error = ErrorOf([&] {
        if (hashIndex < options_.hashes.size()) key_->SetParam(KeyParam::Hash, options_.hashes[hashIndex].name);
        result.signature = Sign(*key_, plaintext);

        Algorithm verifier(*key_, AlgorithmMode::Verify, result.signature);
        verifier.Write(plaintext);
        verifier.Finalize();
        result.verified = verifier.GetStatus() == tul::AlgorithmStatus::Verified;
    });
    return result;
}

Blob PrivateKeyTest::Encrypt(tul::IKey& key, const Blob& plaintext) {
    return Run(key, AlgorithmMode::Encrypt, plaintext);
}

Blob PrivateKeyTest::Decrypt(tul::IKey& key, const Blob& ciphertext) {
    return Run(key, AlgorithmMode::Decrypt, ciphertext);
}

Blob PrivateKeyTest::Sign(tul::IKey& key, const Blob& plaintext) {
    return tul::SignMessage(key, plaintext);
}

TestPrivateKeyDlg::TestPrivateKeyDlg(const tul::IKey& key) : PrivateKeyTest(key, {.hashes = {kSha1, kMd5, kMd2}}) {}

GeneralTestPrivateKeyDlg::GeneralTestPrivateKeyDlg(const tul::IKey& key)
    : PrivateKeyTest(key, {.hashes = {kSha1, kSha256, kMd5, kMd2, kNoHash}}) {}

TestPrivateECKeyDlg::TestPrivateECKeyDlg(const tul::IKey& key, Hashes hashes)
    : PrivateKeyTest(key, {.hashes = hashes == Hashes::All ? std::vector{kSha1, kMd5, kMd2} : std::vector{kSha1},
                           .offersEncryption = false}) {}

Blob RawPrivateKeyTest::Encrypt(tul::IKey& key, const Blob& plaintext) {
    // The framing takes three bytes; a text that leaves less room would be cut into.
    constexpr size_t kFraming = 3;
    const auto length = static_cast<size_t>(key.GetParam(KeyParam::KeySize) / 8);
    if (plaintext.size() > length || (plaintext.size() < length && plaintext.size() + kFraming > length)) {
        throw tul::InvalidAlgorithmParameterException("Plaintext data too large", "RawPrivateKeyTest::Encrypt");
    }
    Blob block = plaintext;
    if (plaintext.size() < length) {
        block = Blob{0x00, 0x01};
        block.resize(length - plaintext.size() - 1, 0xFF);
        block.push_back(0x00);
        block += plaintext;
    }
    key.SetParam(KeyParam::Padding, "X509");
    return Run(key, AlgorithmMode::Encrypt, block);
}

Blob RawPrivateKeyTest::Decrypt(tul::IKey& key, const Blob& ciphertext) {
    auto* tokenKey = dynamic_cast<tul::ITokenKey*>(&key);
    if (!tokenKey) return {};
    Blob block = tokenKey->DecryptData(ciphertext);
    if (block.empty() || block[0] != 0x00) return block;
    const auto separator = std::find(block.begin() + 1, block.end(), 0x00);
    return separator == block.end() ? block : Blob(separator + 1, block.end());
}

Blob RawPrivateKeyTest::Sign(tul::IKey& key, const Blob& plaintext) {
    auto* tokenKey = dynamic_cast<tul::ITokenKey*>(&key);
    if (!tokenKey) return {};
    Blob signature = tokenKey->SignData(plaintext);
    key.SetParam(KeyParam::Hash, "DummyHash");
    return signature;
}

RoundTrip EncryptDecrypt(tul::IKey& key, const SecretKeyTrial& trial) {
    RoundTrip result;
    result.error = ErrorOf([&] {
        Prepare(key, trial);
        const Blob ciphertext = Run(key, AlgorithmMode::Encrypt, trial.plaintext);
        result = {ciphertext, Run(key, AlgorithmMode::Decrypt, ciphertext)};
    });
    return result;
}

}  // namespace manager
