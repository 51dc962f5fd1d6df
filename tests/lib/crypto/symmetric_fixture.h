#pragma once

#include <gtest/gtest.h>

#include <random>
#include <typeinfo>

#include "lib/core/key.h"
#include "lib/core/random.h"
#include "lib/crypto/register_algorithms.h"
#include "lib/crypto/without_settings.h"
#include "tests/support/errors.h"

namespace test {

class SymmetricFixture : public testing::Test {
protected:
    void SetUp() override { tul::RegisterAlgorithms(); }
};

/// Bytes that look random and are the same in every run.
inline tul::Blob Noise(size_t size, unsigned seed = 1) {
    std::mt19937 generator(seed);
    tul::Blob bytes(size);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(generator());
    return bytes;
}

/// The whole output, with writes and reads of sizes that keep missing the block borders.
inline tul::Blob ProcessInOddPieces(tul::IAlgorithm& algorithm, tul::ByteView input, bool readEarly = false) {
    constexpr size_t kSizes[] = {1, 0, 7, 63, 2, 65, 17, 131, 1021};
    tul::Blob output, piece;
    for (size_t i = 0; !input.empty(); ++i) {
        const size_t size = std::min(input.size(), kSizes[i % std::size(kSizes)]);
        algorithm.Write(input.first(size));
        input = input.subspan(size);
        if (readEarly && algorithm.Read(piece, 97) > 0) output += piece;
    }
    algorithm.Finalize();
    while (algorithm.Read(piece, 1013) > 0) output += piece;
    return output;
}

/// "where: what" of the exception that the action throws, which must be of exactly that class.
template <class Expected, class Action>
std::string FailureOf(Action action) {
    try {
        action();
    } catch (const tul::Exception& error) {
        if (typeid(error) != typeid(Expected)) return std::string("another class: ") + typeid(error).name();
        return std::string(error.where()) + ": " + error.what();
    }
    return "no error";
}

/// A secret key of that type with a cipher and key bytes.
inline tul::Key CipherKey(const char* type, const char* cipher, const tul::Blob& bytes) {
    tul::Key key(type);
    key.SetParam(tul::KeyParam::Cipher, cipher);
    key.SetParam(tul::KeyParam::RawKey, bytes);
    return key;
}

/// A generator that gives 00, 01, 02 and so on.
class CountingGenerator final : public tul::WithoutSettings<tul::IRNGAlg> {
public:
    CountingGenerator() : WithoutSettings({"CountingGenerator"}) {}

    using IRNGAlg::Read;
    size_t Read(uint8_t* out, size_t count) override {
        std::generate_n(out, count, [this] { return next_++; });
        return count;
    }
    void Write(tul::ByteView) override {}
    void Finalize() override {}
    size_t GetAvailableSize() const override { return 0; }
    tul::AlgorithmStatus GetStatus() const override { return tul::AlgorithmStatus::Open; }
    std::unique_ptr<IRNGAlg> Clone() const override { return std::make_unique<CountingGenerator>(*this); }
    tul::Factory<IRNGAlg> GetCreatePointer() const override { return nullptr; }

private:
    uint8_t next_ = 0;
};

}  // namespace test
