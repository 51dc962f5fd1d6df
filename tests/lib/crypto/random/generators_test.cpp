/*
 * Compares the two random generators with known or recomputed output, then tests the shared
 * streams behind CreateKeyRNG and CreateAlgorithmRNG. Take draws from a generator object,
 * RandomBytes from a handle, and Export with Import puts two streams at one starting point. The
 * last tests make the entropy source fail, draw from two threads and fork the process.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "lib/core/hash.h"
#include "lib/crypto/random/bbs.h"
#include "lib/crypto/random/fips186.h"
#include "platform/entropy.h"
#include "tests/lib/crypto/symmetric_fixture.h"

namespace tul {
namespace {

using test::ErrorOf;
using test::FailureOf;
using Generators = test::SymmetricFixture;

template <class Generator>
Blob Take(Generator& generator, size_t count) {
    Blob bytes(count);
    generator.Read(bytes);
    return bytes;
}

Integer NumberOf(const IParameters& generator, KeyParam id) {
    return Integer::FromTwosComplement(generator.GetBlobParam(id));
}

// Serves as the entropy source only while the object lives: the fork test loops twice and needs
// working entropy again in its second round.
struct NoEntropy : platform::Entropy {
    bool Fill(std::span<uint8_t>) override { return false; }
    platform::Replacement<platform::Entropy> installed{*this};
};

/// What the action returns in the child of a fork.
template <class Action>
Blob InChild(Action action) {
    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error("pipe");
    const pid_t child = fork();
    if (child == 0) {
        const Blob result = action();
        // _exit ends the child without the exit handlers and stream buffers it inherited, so the
        // test run isn't finished twice.
        _exit(write(ends[1], result.data(), result.size()) < 0);
    }
    // With the parent's own write end still open, read would wait forever for a child that died
    // without writing.
    close(ends[1]);
    Blob result(256);
    result.resize(static_cast<size_t>(read(ends[0], result.data(), result.size())));
    close(ends[0]);
    waitpid(child, nullptr, 0);
    return result;
}

TEST_F(Generators, Fips186GivesThePublishedBlocks) {
    // FIPS 186-2, change notice 1, as NIST's examples for the general-purpose generator have it.
    const Blob xkey = hex2blob("bd029bbe7f51960bcf9edb2b61f06f0feb5a38b6");
    const Blob blocks = hex2blob("2070b3223dba372fde1c0ffc7b2e3b498b2606143c6c18bacb0f6c55babb13788e20d737a3275116");
    FIPS186 generator;
    generator.SetParam(KeyParam::GeneratorState, xkey + Blob("ignored"));
    // Blocks have 20 bytes, so reads of 7 and 33 stop inside the first one and must carry its
    // other 13 bytes over.
    const Blob first = Take(generator, 7);
    EXPECT_EQ(first + Take(generator, 33), blocks);

    // An XSEED is added to XKEY, and the rest of the block is dropped.
    generator.SetParam(KeyParam::GeneratorState, (Integer::FromOctetString(xkey) - 0xFFFF).GetOctetString(20));
    // The state was set 0xFFFF below xkey, so adding these two bytes as a number brings it back to
    // xkey.
    generator.Write(Blob{0xFF, 0xFF});
    const Blob state = generator.Export();
    EXPECT_EQ(state, hex2blob("30160414") + xkey);
    // Leaves a partly used block behind, which Import has to drop, or the next 40 bytes would
    // begin with its remainder.
    Take(generator, 3);
    generator.Import(state);
    EXPECT_EQ(Take(generator, 40), blocks);
    EXPECT_EQ(ErrorOf([&] { generator.Import(hex2blob("3003040100")); }), "invalid XKEY size");
    EXPECT_EQ(ErrorOf([&] { generator.Import(hex2blob("3000")); }), "bad format");
}

TEST_F(Generators, BbsGivesTheLowBitsOfEachSquare) {
    const struct {
        bool multiBit;
        // A size that isn't taken falls back: asking for 4096 bits gives 1024.
        int32_t asked;
        // With multiBit, a square gives log2(size) bits rounded down: 10 for 1024 to 1792, 11 for
        // 2048.
        size_t size, bitsPerSquare;
    } kCases[] = {{true, 4096, 1024, 10}, {true, 1280, 1280, 10}, {true, 1536, 1536, 10},
                  {true, 1792, 1792, 10}, {true, 2048, 2048, 11}, {false, 1024, 1024, 1}};
    for (const auto& row : kCases) {
        BBS generator(row.multiBit, row.asked);
        const Integer n = NumberOf(generator, KeyParam::Modulus);
        EXPECT_EQ(n.BitLength(), row.size);
        EXPECT_EQ(n % 4, 1);

        Integer x = NumberOf(generator, KeyParam::GeneratorState), expected;
        // Eight squares of b bits fill exactly b bytes. The present x gives its bits before it is
        // squared.
        for (int square = 0; square < 8; ++square, x = x * x % n) {
            expected = (expected << row.bitsPerSquare) + x % Integer::PowerOfTwo(row.bitsPerSquare);
        }
        const Blob first = Take(generator, 1);
        EXPECT_EQ(first + Take(generator, row.bitsPerSquare - 1), expected.GetOctetString(row.bitsPerSquare));
    }
}

TEST_F(Generators, BbsStateCanBeCarriedOverAndStirred) {
    BBS generator, twin(true, 1280), stirred;
    twin.Import(generator.Export());
    stirred.Import(generator.Export());
    stirred.Write(Blob{1});
    // Comes after the good import, so twin's output below also shows that a refused import leaves
    // the state alone.
    EXPECT_EQ(ErrorOf([&] { twin.Import(hex2blob("3009020107020102020103")); }), "bad format");
    const Blob output = Take(generator, 16);
    EXPECT_EQ(Take(twin, 16), output);
    EXPECT_NE(Take(stirred, 16), output);
}

TEST_F(Generators, StartFromTheSystemsEntropyOrNotAtAll) {
    EXPECT_NE(BBS().Export(), BBS().Export());
    EXPECT_NE(FIPS186().Export(), FIPS186().Export());
    const NoEntropy none;
    EXPECT_THROW(BBS(), RuntimeException);
    EXPECT_THROW(FIPS186(), RuntimeException);
}

TEST_F(Generators, HandlesShareOneStreamAcrossThreads) {
    EXPECT_EQ(FailureOf<LogicalException>([] {
                  Blob out;
                  CreateKeyRNG()->Read(out, 0);
              }),
              "BBSSingleton::Read: bad size");

    const auto generator = CreateAlgorithmRNG();
    const Blob state = generator->Export();
    // The order in which the threads draw is open, so the draws are compared as a multiset, which
    // holds only if no read of 13 bytes is split between threads.
    std::multiset<Blob> drawn[2], expected;
    const auto draw = [](std::multiset<Blob>* into) {
        for (int i = 0; i < 200; ++i) into->insert(CreateAlgorithmRNG()->RandomBytes(13));
    };
    generator->Import(state);
    std::thread other(draw, &drawn[0]);
    draw(&drawn[1]);
    other.join();
    drawn[0].merge(drawn[1]);

    // Importing through a clone resets the stream that new handles draw from, so clones share it
    // too.
    generator->Clone()->Import(state);
    draw(&expected);
    draw(&expected);
    EXPECT_EQ(drawn[0], expected);
}

TEST_F(Generators, TheChildOfAForkGetsItsOwnStreamOrNone) {
    for (const auto create : {CreateKeyRNG, CreateAlgorithmRNG}) {
        const auto generator = create();
        const auto draw = [&] { return generator->RandomBytes(16); };
        draw();
        // The empty Blob is the fourth value: a child that returned nothing would coincide with it
        // and lower the count.
        EXPECT_EQ((std::set{InChild(draw), InChild(draw), draw(), Blob()}.size()), 4u);

        const NoEntropy none;
        // The second draw shows that a failed restart isn't followed by output from the inherited
        // state.
        EXPECT_EQ(AsText(InChild([&] { return Blob(ErrorOf(draw) + ", " + ErrorOf(draw) + ", " + ErrorOf(create)); })),
                  "no entropy, no entropy, bad alloc");
    }
}

}  // namespace
}  // namespace tul
