/*
 * Fills buffers with random bytes from the kernel, through one shared object that is not destroyed
 * at exit.
 */
#include "platform/entropy.h"

#include <sys/random.h>

#include <cerrno>

namespace platform {
namespace {

class KernelEntropy : public Entropy {
public:
    bool Fill(std::span<uint8_t> out) override {
        while (!out.empty()) {
            const ssize_t count = getrandom(out.data(), out.size(), 0);
            if (count < 0 && errno != EINTR) return false;
            // A signal may cut a large request short; the next round asks for the rest.
            if (count > 0) out = out.subspan(count);
        }
        return true;
    }
};

}  // namespace

Entropy& Entropy::Native() {
    static Entropy& entropy = *new KernelEntropy;
    return entropy;
}

}  // namespace platform
