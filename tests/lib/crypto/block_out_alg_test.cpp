/*
 * Checks the cost of streaming data through Algorithm rather than its results: memory stays flat
 * while output is read as it comes, and processor time grows in line with the amount of data. Each
 * case is built by type, cipher and mode, so block ciphers, stream ciphers, MACs and a hash pass
 * through the same loops. A last test finalizes a block cipher whose output has already been read
 * completely.
 */
#include <malloc.h>
#include <ctime>

#include <functional>

#include "tests/lib/crypto/symmetric_fixture.h"

// NOLINTNEXTLINE(bugprone-reserved-identifier): the address sanitizer's own name
extern "C" [[gnu::weak]] size_t __sanitizer_get_current_allocated_bytes();

namespace tul {
namespace {

using Streaming = test::SymmetricFixture;

size_t AllocatedBytes() {
    // The weak symbol has a null address unless the address sanitizer is linked in. With the
    // sanitizer, its own allocator serves the requests and glibc's mallinfo2 would not see them;
    // without it, uordblks gives the bytes in use.
    return __sanitizer_get_current_allocated_bytes ? __sanitizer_get_current_allocated_bytes() : mallinfo2().uordblks;
}

TEST_F(Streaming, KeepsMemoryFlatWhileOutputIsReadAsItComes) {
    const struct {
        const char *type, *cipher;
        AlgorithmMode mode;
    } streams[] = {
        {"BlockCipher", "AES", AlgorithmMode::Encrypt},
        {"BlockCipher", "AES", AlgorithmMode::Decrypt},
        {"StreamCipher", "ARC4", AlgorithmMode::Encrypt},
        {"SecretKeyMAC", "AES", AlgorithmMode::MAC},
    };
    // 4099 is 256 blocks of 16 bytes plus 3, so writes keep ending inside a block and some input
    // has to be carried over.
    const Blob piece = test::Noise(4099);
    for (const auto& stream : streams) {
        Algorithm algorithm(test::CipherKey(stream.type, stream.cipher, test::Noise(16)), stream.mode);
        const size_t before = AllocatedBytes();
        Blob output;
        for (int i = 0; i < 500; ++i) {
            algorithm.Write(piece);
            algorithm.Read(output);
        }
        // About 2 MB have gone through by now, so keeping even a twentieth of it would break the
        // limit. The output buffer was created after the first measurement and counts too.
        EXPECT_LT(AllocatedBytes(), before + 100'000) << stream.type;
    }
}

double ProcessorSecondsPerByte(const std::function<Algorithm()>& make, size_t size) {
    const Blob input = test::Noise(size);
    Algorithm algorithm = make();
    timespec start{}, end{};
    // Starts after the input and the algorithm have been made, so setup is left out. The thread's
    // own processor time is used because waiting for other processes would distort wall-clock
    // time.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    test::ProcessInOddPieces(algorithm, input);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    return (static_cast<double>(end.tv_sec - start.tv_sec) + 1e-9 * static_cast<double>(end.tv_nsec - start.tv_nsec)) /
           static_cast<double>(size);
}

// Output that piles up unread and is then read in small pieces shows any step that copies or walks what has come
// before: sixteen times the data would then take far more than sixteen times as long.
TEST_F(Streaming, TakesTimeInProportionToTheData) {
    constexpr size_t kSize = 256 * 1024, kScale = 16;
    // With linear work the time per byte stays about equal; with quadratic work it grows about 16
    // times. A factor of 4 leaves room for noise and still tells the two apart.
    constexpr double kTolerance = 4;
    const auto keyed = [](const char* type, const char* cipher, AlgorithmMode mode) {
        // Captures by value, since the returned factory outlives this call; the two pointers refer
        // to string literals and stay valid.
        return [=] {
            Key key = test::CipherKey(type, cipher, test::Noise(16));
            // Noise has no padding to take off.
            if (mode == AlgorithmMode::Decrypt) key.SetParam(KeyParam::Padding, "NOPAD");
            return Algorithm(key, mode);
        };
    };
    const struct {
        const char* name;
        std::function<Algorithm()> make;
    } streams[] = {
        {"AES encryption", keyed("BlockCipher", "AES", AlgorithmMode::Encrypt)},
        {"AES decryption", keyed("BlockCipher", "AES", AlgorithmMode::Decrypt)},
        {"ARC4", keyed("StreamCipher", "ARC4", AlgorithmMode::Encrypt)},
        {"secret-key MAC", keyed("SecretKeyMAC", "AES", AlgorithmMode::MAC)},
        {"SHA256", [] { return Algorithm("SHA256"); }},
    };
    for (const auto& stream : streams) {
        const double small = ProcessorSecondsPerByte(stream.make, kSize);
        const double large = ProcessorSecondsPerByte(stream.make, kSize * kScale);
        EXPECT_LT(large, kTolerance * small) << stream.name;
    }
}

TEST_F(Streaming, FinalizesAfterWholeChunksHaveBeenRead) {
    Key key = test::CipherKey("BlockCipher", "AES", test::Noise(16));
    key.SetParam(KeyParam::Mode, "ECB");
    key.SetParam(KeyParam::Padding, "NOPAD");
    for (const AlgorithmMode mode : {AlgorithmMode::Encrypt, AlgorithmMode::Decrypt}) {
        Algorithm algorithm(key, mode);
        algorithm.Write(Blob(65536));
        Blob output;
        EXPECT_EQ(algorithm.Read(output), 65536u);
        // 65536 bytes are exactly 4096 blocks, and without padding all of them were handed out by
        // Read. Finalizing with nothing left must give an empty result, not an error.
        EXPECT_EQ(algorithm.Process({}), Blob());
    }
}

}  // namespace
}  // namespace tul
