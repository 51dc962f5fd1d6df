/*
 * Gives all handles of one kind the same generator, which lives in static storage behind a mutex.
 * Each operation goes through a temporary Locked, which takes the lock, builds the generator or
 * reseeds it after a fork, and then forwards the call. Handles hold no state of their own.
 */
#include "lib/crypto/random/shared_generator.h"

#include <mutex>
#include <utility>

#include "lib/crypto/random/bbs.h"
#include "lib/crypto/random/fips186.h"
#include "lib/crypto/random/random_seed.h"
#include "lib/crypto/where_text.h"
#include "platform/process.h"

namespace tul {
namespace {

// Names the handle in error texts. Any type but BBS gets the second name, so a third generator
// would need its own case.
template <class Generator>
constexpr const char* kHandleName = std::is_same_v<Generator, BBS> ? "BBSSingleton" : "FIPS186Singleton";

/// The shared generator, seeded for this process and locked for as long as this object lives.
template <class Generator>
class Locked {
public:
    Locked() : lock_(shared_.mutex) {
        const uint64_t process = platform::ProcessId();
        if (!shared_.generator) {
            // Constructed only when a generator is first wanted, so a process that uses none has
            // nothing to wipe.
            static const WipeAtUnload wipe;
            shared_.generator = tulnew<Generator>().release();
        } else if (shared_.process != process) {
            // A forked child starts with a copy of its parent's state and would repeat the
            // parent's output without this.
            shared_.generator->Write(RandomSeed::GetSeed());
        }
        // Stored last: if seeding throws, the old id remains and the next call tries again.
        shared_.process = process;
    }

    Generator* operator->() const { return shared_.generator; }

private:
    /// Has no destructor to run, so a client that calls the module from its own exit handlers just gets a new
    /// generator.
    struct Shared {
        std::mutex mutex;
        Generator* generator = nullptr;
        uint64_t process = 0;
    };

    struct WipeAtUnload {
        ~WipeAtUnload() {
            // The lock may be held by a thread that a fork did not copy, and must not keep the process from ending.
            const std::unique_lock lock(shared_.mutex, std::try_to_lock);
            if (lock) delete std::exchange(shared_.generator, nullptr);
        }
    };

    // Each instantiation has its own copy, so the two kinds of generator do not wait for each
    // other.
    static inline Shared shared_{};
    std::lock_guard<std::mutex> lock_;
};

}  // namespace

template <class Generator>
SharedGenerator<Generator>::SharedGenerator() {
    // Only this constructor translates exceptions; a later operation that fails to reseed lets the
    // original one through.
    try {
        const Locked<Generator> built;
    } catch (const std::exception&) {
        throw BadAllocException("bad alloc", WhereText(kHandleName<Generator>, kHandleName<Generator>));
    }
}

template <class Generator>
void SharedGenerator<Generator>::Write(ByteView input) {
    // The temporary lives to the end of the full expression, so the lock covers the whole call.
    // The forwarding methods below rely on the same rule.
    Locked<Generator>()->Write(input);
}

template <class Generator>
size_t SharedGenerator<Generator>::Read(uint8_t* out, size_t count) {
    Locked<Generator>()->Read({out, count});
    return count;
}

template <class Generator>
size_t SharedGenerator<Generator>::Read(Blob& out, size_t count) {
    if (count == 0) throw LogicalException("bad size", WhereText(kHandleName<Generator>, "Read"));
    // Called without the lock, since std::mutex must not be locked twice by one thread.
    return IRNGAlg::Read(out, count);
}

template <class Generator>
void SharedGenerator<Generator>::Import(const Blob& state) {
    Locked<Generator>()->Import(state);
}

template <class Generator>
Blob SharedGenerator<Generator>::Export() const {
    return Locked<Generator>()->Export();
}

template <class Generator>
void SharedGenerator<Generator>::SetParam(KeyParam id, std::string_view text) {
    Locked<Generator>()->SetParam(id, text);
}

template <class Generator>
void SharedGenerator<Generator>::SetParam(KeyParam id, int32_t value) {
    Locked<Generator>()->SetParam(id, value);
}

template <class Generator>
void SharedGenerator<Generator>::SetParam(KeyParam id, const Blob& value) {
    Locked<Generator>()->SetParam(id, value);
}

template <class Generator>
int32_t SharedGenerator<Generator>::GetParam(KeyParam id) const {
    return Locked<Generator>()->GetParam(id);
}

template <class Generator>
void SharedGenerator<Generator>::GetParam(KeyParam id, Blob& value) const {
    Locked<Generator>()->GetParam(id, value);
}

// The member templates are defined only in this file, so another generator type needs its own line
// here.
template class SharedGenerator<BBS>;
template class SharedGenerator<FIPS186>;

}  // namespace tul
