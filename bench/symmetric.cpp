/*
 * Times SHA-256 and CBC encryption of one shared 1 MiB buffer against Botan. Each timed run
 * creates the algorithm by name and processes the whole buffer, so setup counts on both sides,
 * though at this size the data outweighs it. CbcEncryption builds both contenders of a cipher from
 * our name and Botan's name for it.
 */
#include <botan/cipher_mode.h>
#include <botan/hash.h>

#include "bench/comparison.h"
#include "lib/core/key.h"
#include "lib/crypto/register_algorithms.h"

// Both sides start from a name and a key each time, and leave their input as it is.
namespace {

// Also the source of the raw key and of Botan's IV, which are its first bytes.
const tul::Blob& Message() {
    static const tul::Blob message(1 << 20, 0x5A);
    return message;
}

void Hash(benchmark::State& state) {
    tul::RegisterAlgorithms();
    for (auto _ : state) benchmark::DoNotOptimize(tul::Algorithm("SHA256").Process(Message()));
}

void HashWithBotan(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            Botan::HashFunction::create_or_throw("SHA-256")->process(Message().data(), Message().size()));
    }
}

// The lambdas capture by value because they run long after this function has returned; the names
// must be literals or live as long.
bench::Comparison CbcEncryption(const char* name, const char* cipher, const char* botanMode, size_t keySize) {
    const auto ours = [=](benchmark::State& state) {
        tul::RegisterAlgorithms();
        for (auto _ : state) {
            tul::Key key("BlockCipher");
            key.SetParam(tul::KeyParam::Cipher, cipher);
            key.SetParam(tul::KeyParam::RawKey, tul::Blob(Message().begin(), Message().begin() + keySize));
            benchmark::DoNotOptimize(tul::Algorithm(key, tul::AlgorithmMode::Encrypt).Process(Message()));
        }
    };
    const auto peer = [=](benchmark::State& state) {
        for (auto _ : state) {
            const auto mode = Botan::Cipher_Mode::create_or_throw(botanMode, Botan::ENCRYPTION);
            mode->set_key(Message().data(), keySize);
            mode->start(Message().data(), mode->default_nonce_length());
            Botan::secure_vector<uint8_t> data;
            // One byte more than the message makes room for the padding. 1048576 bytes are whole
            // AES blocks already, so PKCS7 adds a block of 16: output_length(1048577) rounds up to
            // 1048592, and finish need not reallocate.
            data.reserve(mode->output_length(Message().size() + 1));
            // finish encrypts in place, so the shared message is copied first, and the copy is
            // part of the time.
            data.assign(Message().begin(), Message().end());
            mode->finish(data);
            benchmark::DoNotOptimize(data);
        }
    };
    return {.name = name, .ours = ours, .peer = peer};
}

const bench::Case kSha256({.name = "sha256", .ours = Hash, .peer = HashWithBotan});
const bench::Case kAes(CbcEncryption("aes128-cbc", "AES", "AES-128/CBC/PKCS7", 16));
const bench::Case kTripleDes(CbcEncryption("3des-cbc", "TripleDES", "TripleDES/CBC/PKCS7", 24));

}  // namespace
