#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "lib/core/ber_coder.h"
#include "lib/math/ec/ecp.h"
#include "lib/math/modulo.h"

namespace tul {
namespace {

/// What each thread computes, and must compute alike, from objects that all of them only read.
using Job = std::function<Blob()>;

constexpr int kThreads = 6;

// Every thread starts at once, so that first uses overlap.
std::vector<Blob> RunTogether(const Job& job) {
    std::vector<Blob> results(kThreads);
    std::vector<std::thread> threads;
    threads.reserve(results.size());
    for (Blob& result : results) threads.emplace_back([&] { result = job(); });
    for (std::thread& thread : threads) thread.join();
    return results;
}

// A domain equal to a named curve but for its base point, so that it shares neither the named curve's arithmetic nor
// its table of base-point multiples.
ECPGroup UnnamedDomain(const char* name) {
    const ECPGroup named(name);
    BERCoder der = BERCoder::Decode(named->Export());
    const ECP g = named.GetBasePoint();
    der[3].setValue((g + g)->Export(PointFormat::Uncompressed));
    return ECPGroup(der.Export());
}

TEST(SharedNumbers, GiveEveryThreadTheSameResults) {
    const Integer k("0x123456789abcdef0123456789abcdef0123456789");
    const Integer p = Integer::PowerOfTwo(521) - 1, q = Integer::PowerOfTwo(607) - 1;
    const Modulo shared(CreateModuloRing(p, q), k);
    const FixedBasePowers powers(Modulo(CreateModuloRing(p), 3), p);

    std::vector<Job> jobs;
    for (const char* curve : {"NISTp256r1", "NISTz163k1"}) {
        // Keys clone their domain into each session, and the first multiple of G builds the table that all share.
        const ECPGroup unnamed = UnnamedDomain(curve);
        const ECP point = unnamed.GetBasePoint() + unnamed.GetBasePoint();
        jobs.push_back([=] {
            const ECPGroup clone(unnamed->Clone());
            const ECP sum = clone.GetBasePoint() * k + ECP(clone, point->Export(PointFormat::Compressed));
            return sum->Export(PointFormat::Uncompressed) + (point * k - point)->Export(PointFormat::Hybrid);
        });
    }
    jobs.push_back([&] { return shared.Pow(k).GetValue().Export() + (-shared * shared).GetValue().Export(); });
    jobs.push_back([&] { return powers.Pow(k).GetValue().Export(); });

    for (const Job& job : jobs) {
        const std::vector<Blob> together = RunTogether(job);
        const Blob alone = job();
        for (const Blob& result : together) EXPECT_EQ(result, alone);
    }
}

}  // namespace
}  // namespace tul
