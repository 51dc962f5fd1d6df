#include "platform/entropy.h"

#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

namespace platform {
namespace {

class SystemEntropy : public Entropy {
public:
    bool Fill(std::span<uint8_t> out) override {
        while (!out.empty()) {
            const auto count = static_cast<ULONG>(std::min<size_t>(out.size(), 1 << 20));
            if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out.data(), count, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
                return false;
            }
            out = out.subspan(count);
        }
        return true;
    }
};

}  // namespace

Entropy& Entropy::Native() {
    static Entropy& entropy = *new SystemEntropy;
    return entropy;
}

}  // namespace platform
