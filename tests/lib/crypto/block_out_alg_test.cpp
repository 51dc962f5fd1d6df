#include <malloc.h>

#include "tests/lib/crypto/symmetric_fixture.h"

extern "C" [[gnu::weak]] size_t __sanitizer_get_current_allocated_bytes();

namespace tul {
namespace {

using Streaming = test::SymmetricFixture;

size_t AllocatedBytes() {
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
    const Blob piece = test::Noise(4099);
    for (const auto& stream : streams) {
        Algorithm algorithm(test::CipherKey(stream.type, stream.cipher, test::Noise(16)), stream.mode);
        const size_t before = AllocatedBytes();
        Blob output;
        for (int i = 0; i < 500; ++i) {
            algorithm.Write(piece);
            algorithm.Read(output);
        }
        EXPECT_LT(AllocatedBytes(), before + 100'000) << stream.type;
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
        EXPECT_EQ(algorithm.Process({}), Blob());
    }
}

}  // namespace
}  // namespace tul
