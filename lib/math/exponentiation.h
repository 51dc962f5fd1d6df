#pragma once

/// Powers in any abelian group, written multiplicatively: for a curve, Multiply adds and Square doubles.
///
/// A group is an object with a type `Element` and the operations
///
///     Element Identity();
///     void Multiply(Element& x, const Element& y);   // x = x * y
///     void Square(Element& x);
///     void Invert(Element& x);                       // only for WindowNafPower
///
/// All methods use the magnitude of the exponent, and none creates an element inside its main loop.

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <vector>

#include "lib/math/integer.h"

namespace tul::exponentiation {

template <class Group>
using ElementOf = typename Group::Element;

template <class Group>
void SquareRepeatedly(Group& group, ElementOf<Group>& x, std::size_t times) {
    for (; times > 0; --times) group.Square(x);
}

/// result = base^e by square-and-multiply, for exponents too short to repay a table. `result` is not `base`.
template <class Group>
void BinaryPower(Group& group, ElementOf<Group>& result, const ElementOf<Group>& base, std::uint32_t e) {
    if (e == 0) {
        result = group.Identity();
        return;
    }
    result = base;
    for (std::uint32_t bit = std::bit_floor(e) >> 1; bit != 0; bit >>= 1) {
        group.Square(result);
        if (e & bit) group.Multiply(result, base);
    }
}

/// base, base^3, base^5, ...
template <class Group>
std::vector<ElementOf<Group>> OddPowers(Group& group, const ElementOf<Group>& base, std::size_t count) {
    auto square = base;
    group.Square(square);
    std::vector<ElementOf<Group>> powers(count, square);
    powers[0] = base;
    for (std::size_t i = 1; i < count; ++i) group.Multiply(powers[i], powers[i - 1]);
    return powers;
}

/// base^e with a sliding window that widens with the exponent.
template <class Group>
ElementOf<Group> WindowPower(Group& group, const ElementOf<Group>& base, const Integer& e) {
    constexpr std::size_t kMaxWidth = 10;
    std::size_t width = 3;
    for (std::size_t limit = 256; e.BitLength() > limit && width < kMaxWidth; limit *= 2) ++width;
    const auto powers = OddPowers(group, base, std::size_t{1} << (width - 1));

    auto result = group.Identity();
    for (std::size_t left = e.BitLength(); left > 0;) {
        if (!e.GetBit(left - 1)) {
            group.Square(result);
            --left;
            continue;
        }
        std::size_t last = left - std::min(width, left);
        while (!e.GetBit(last)) ++last;
        std::size_t window = 0;
        for (; left > last; --left) {
            window = window << 1 | e.GetBit(left - 1);
            group.Square(result);
        }
        group.Multiply(result, powers[window / 2]);
    }
    return result;
}

/// base^e from the non-adjacent form of e, four digits at a time (IEEE 1363, A.10.3). For groups that invert cheaply.
template <class Group>
ElementOf<Group> WindowNafPower(Group& group, const ElementOf<Group>& base, const Integer& e) {
    if (e.IsZero()) return group.Identity();

    // Four such digits are worth 10 at most, so the odd part of a window is 9 at most.
    constexpr std::size_t kWidth = 4;
    const auto powers = OddPowers(group, base, 5);
    auto inverses = powers;
    for (auto& inverse : inverses) group.Invert(inverse);

    // Bit i of 3e less bit i of e is the digit of weight 2^(i - 1). The leading digit is 1.
    const Integer triple = e * 3;
    const auto digit = [&](std::size_t i) { return int{triple.GetBit(i)} - int{e.GetBit(i)}; };

    auto result = base;
    for (std::size_t i = triple.BitLength() - 2; i > 0;) {
        if (digit(i) == 0) {
            group.Square(result);
            --i;
            continue;
        }
        std::size_t last = i - std::min(kWidth, i) + 1;
        while (digit(last) == 0) ++last;
        int window = 0;
        for (; i >= last; --i) {
            window = 2 * window + digit(i);
            group.Square(result);
        }
        group.Multiply(result, (window > 0 ? powers : inverses)[std::abs(window) / 2]);
    }
    return result;
}

/// a^x * b^y by Shamir's method, two bits of both exponents at a time.
template <class Group>
ElementOf<Group> SimultaneousPower(Group& group, const ElementOf<Group>& a, const ElementOf<Group>& b, const Integer& x,
                                   const Integer& y) {
    // Entry 4i + j is a^i * b^j.
    std::vector<ElementOf<Group>> products(16, group.Identity());
    for (std::size_t entry = 1; entry < products.size(); ++entry) {
        products[entry] = products[entry < 4 ? entry - 1 : entry - 4];
        group.Multiply(products[entry], entry < 4 ? b : a);
    }

    const auto pair = [](const Integer& e, std::size_t i) { return 2 * e.GetBit(2 * i + 1) + e.GetBit(2 * i); };
    auto result = group.Identity();
    for (std::size_t i = (std::max(x.BitLength(), y.BitLength()) + 1) / 2; i-- > 0;) {
        SquareRepeatedly(group, result, 2);
        if (const int entry = 4 * pair(x, i) + pair(y, i)) group.Multiply(result, products[entry]);
    }
    return result;
}

/// Lengthens a table of g^(2^(32i)), which holds g at least, to `size` entries.
template <class Group>
void ExtendBaseTable(Group& group, std::vector<ElementOf<Group>>& table, std::size_t size) {
    while (table.size() < size) {
        table.push_back(table.back());
        SquareRepeatedly(group, table.back(), Integer::kWordBits);
    }
}

/// g^e from such a table by de Rooij's method, which runs Euclid's algorithm on the words of e.
template <class Group>
ElementOf<Group> FixedBasePower(Group& group, std::vector<ElementOf<Group>> table, const Integer& e) {
    const std::size_t count = std::max<std::size_t>(e.WordCount(), 2);
    ExtendBaseTable(group, table, count);
    Limbs words(count);
    for (std::size_t i = 0; i < count; ++i) words[i] = e.GetWord(i);

    const auto largestBut = [&](std::size_t excluded) {
        std::size_t largest = excluded == 0 ? 1 : 0;
        for (std::size_t i = largest + 1; i < count; ++i) {
            if (i != excluded && words[i] > words[largest]) largest = i;
        }
        return largest;
    };

    // Each step keeps the product of all table[i]^words[i], since x^(qw + r) * y^w = x^r * (x^q * y)^w.
    auto power = group.Identity();
    std::size_t first = largestBut(count);
    for (std::size_t second; words[second = largestBut(first)] != 0; first = second) {
        BinaryPower(group, power, table[first], static_cast<std::uint32_t>(words[first] / words[second]));
        group.Multiply(table[second], power);
        words[first] %= words[second];
    }
    BinaryPower(group, power, table[first], static_cast<std::uint32_t>(words[first]));
    return power;
}

}  // namespace tul::exponentiation
