#include <botan/bigint.h>
#include <botan/numthry.h>

#include <random>
#include <string>

#include "bench/comparison.h"
#include "lib/math/modulo.h"

namespace {

// An odd number of exactly 2048 bits, as text that both libraries read.
std::string Number(char topDigit) {
    std::mt19937 generator(topDigit);
    std::string text = std::string("0x") + topDigit;
    while (text.size() < 2 + 2048 / 4 - 1) text += "0123456789abcdef"[generator() % 16];
    return text + "1";
}

const std::string kModulus = Number('c');
const std::string kBase = Number('a');
const std::string kExponent = Number('b');

// Both sides start from the bare modulus each time.
void Power(benchmark::State& state) {
    const tul::Integer modulus(kModulus), base(kBase), exponent(kExponent);
    for (auto _ : state) benchmark::DoNotOptimize(tul::Modulo(tul::CreateModuloRing(modulus), base).Pow(exponent));
}

void PowerWithBotan(benchmark::State& state) {
    const Botan::BigInt modulus(kModulus), base(kBase), exponent(kExponent);
    for (auto _ : state) benchmark::DoNotOptimize(Botan::power_mod(base, exponent, modulus));
}

const bench::Case kModExp({.name = "modexp2048", .ours = Power, .peer = PowerWithBotan});

}  // namespace
