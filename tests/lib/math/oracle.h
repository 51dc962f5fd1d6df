#pragma once

/// OpenSSL's numbers as a second opinion, and the operands to ask it about.

#include <openssl/bn.h>

#include <memory>
#include <ostream>
#include <random>
#include <string>

#include "lib/core/random.h"
#include "lib/math/integer.h"
#include "tests/support/errors.h"

namespace tul {

void PrintTo(const Integer& x, std::ostream* out);

}  // namespace tul

namespace test {

/// A BIGNUM that converts from and to an Integer without the help of its arithmetic.
class Bignum {
public:
    Bignum(const tul::Integer& x = {});

    operator BIGNUM*() const { return number_.get(); }
    tul::Integer Value() const;

private:
    std::unique_ptr<BIGNUM, decltype(&BN_free)> number_;
};

BN_CTX* BignumContext();

/// The result of an OpenSSL function of the form f(result, operands..., context).
template <class Function, class... Operands>
tul::Integer Oracle(Function function, const Operands&... operands) {
    const Bignum result;
    if (!function(result, Bignum(operands)..., BignumContext())) throw std::runtime_error("OpenSSL refused");
    return result.Value();
}

/// The same numbers in every run.
class Operands {
public:
    /// A number of exactly that many bits. Every second one is mostly limbs like 0 and 2^64 - 1, which carry far.
    tul::Integer Positive(std::size_t bits);
    tul::Integer Signed(std::size_t bits) { return generator_() % 2 ? Positive(bits) : -Positive(bits); }

private:
    std::mt19937_64 generator_;
};

/// "Class: message @ place" for the library's exception that the action throws, or "no error".
template <class Action>
std::string FailureOf(Action action) {
    const auto describe = [](const char* kind, const tul::Exception& e) {
        return std::string(kind) + ": " + e.what() + " @ " + e.where();
    };
    try {
        action();
    } catch (const tul::OutOfRangeException& e) {
        return describe("OutOfRange", e);
    } catch (const tul::BadException& e) {
        return describe("Bad", e);
    } catch (const tul::LogicalException& e) {
        return describe("Logical", e);
    }
    return "no error";
}

/// Fills both generator slots with OpenSSL's generator for as long as it lives.
class OracleGenerators {
public:
    OracleGenerators();
    ~OracleGenerators();

private:
    tul::Factory<tul::IRNGAlg> key_;
    tul::Factory<tul::IRNGAlg> algorithm_;
};

}  // namespace test

#define EXPECT_FAILURE(expression, description) EXPECT_EQ(test::FailureOf([&] { (void)(expression); }), description)
