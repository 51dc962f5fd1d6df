/*
 * Converts object identifiers between dotted text and contents octets, for arcs too large for a
 * machine integer. An arc is held as digits to the base of the output: 128 for encoding, so that a
 * digit is one octet, and 10^9 for decoding, so that a digit is nine decimal places. Input is fed
 * in one digit or octet at a time by multiplying and adding. The first two arcs share one number,
 * which both directions treat separately from the rest.
 */
#include <algorithm>
#include <charconv>
#include <vector>

#include "lib/core/asn_util.h"
#include "lib/core/exceptions.h"

namespace tul {
namespace {

// Set on each octet of an arc except its last.
constexpr uint8_t kMoreOctets = 0x80;
constexpr uint32_t kArcsPerRoot = 40;

/// Converting an arc takes quadratic time, so a hostile one must not be endless. The longest in use have 19 octets.
constexpr size_t kMaxArcOctets = 1024;

/// A natural number of any size as digits to a base, least significant first.
template <uint32_t kBase>
class Digits {
public:
    // Appends digits only for a carry that is left over, so the top digit is never zero unless the
    // number is 0. IsBelow relies on that. In base 128, 12 * 10 + 8 leaves digit 0 and carries 1,
    // which makes 128.
    void MultiplyAdd(uint32_t factor, uint32_t addend) {
        uint64_t carry = addend;
        for (uint32_t& digit : digits_) {
            carry += uint64_t{digit} * factor;
            digit = carry % kBase;
            carry /= kBase;
        }
        for (; carry != 0; carry /= kBase) digits_.push_back(carry % kBase);
    }

    /// The amount is below the base and not above the number.
    void Subtract(uint32_t amount) {
        for (uint32_t& digit : digits_) {
            const bool borrow = digit < amount;
            digit = digit + (borrow ? kBase : 0) - amount;
            // From here on only the borrow, 0 or 1, is left to subtract.
            amount = borrow;
        }
        // The amount is a single digit, so at most the top digit can vanish: 1000000010 - 80
        // becomes the one digit 999999930.
        if (digits_.size() > 1 && digits_.back() == 0) digits_.pop_back();
    }

    bool IsBelow(uint32_t limit) const { return digits_.size() == 1 && digits_[0] < limit; }
    // Iteration runs from the most significant digit, the order in which both forms are written.
    auto begin() const { return digits_.rbegin(); }
    auto end() const { return digits_.rend(); }

private:
    std::vector<uint32_t> digits_{0};
};

using Septets = Digits<128>;
using Decimal = Digits<1'000'000'000>;

[[noreturn]] void FailEncoding() {
    throw LogicalException("error", "AsnUtil::encode_oid");
}
[[noreturn]] void FailDecoding() {
    throw LogicalException("error", "AsnUtil::decode_oid");
}

std::string ToText(const Decimal& number) {
    constexpr size_t kWidth = 9;
    std::string text;
    for (const uint32_t digit : number) {
        const std::string group = std::to_string(digit);
        // Groups after the first need their leading zeros: the digits 1 and 5 mean 1000000005, not
        // 15.
        if (!text.empty()) text.append(kWidth - group.size(), '0');
        text += group;
    }
    return text;
}

/// Arcs are written like any integer of the library, and fail like one.
Septets ParseArc(std::string_view text) {
    if (text.empty()) throw BadException("empty string", "Integer::SetStringRepresentation()");
    if (text.starts_with('-') || text.size() > 3 * kMaxArcOctets) FailEncoding();
    // A bare "0x" is read as decimal and fails at the 'x'.
    const bool hexadecimal = text.size() > 2 && text.starts_with("0x");
    if (hexadecimal) {
        text.remove_prefix(2);
    } else if (text.size() > 1 && text.starts_with('+')) {
        text.remove_prefix(1);
    }

    const int base = hexadecimal ? 16 : 10;
    Septets arc;
    for (const char& c : text) {
        uint32_t digit = 0;
        if (std::from_chars(&c, &c + 1, digit, base).ec != std::errc()) {
            throw BadException("unexpected character",
                               "Integer::SetStringRepresentation(" + std::to_string(base) + ")");
        }
        arc.MultiplyAdd(base, digit);
    }
    return arc;
}

void AppendArc(Blob& contents, const Septets& arc) {
    // Marks all octets as continued, then clears the last. 840 is 6 * 128 + 72 and becomes 86 48.
    // Zero still has one digit, so back() belongs to this arc.
    for (const uint32_t septet : arc) contents.push_back(septet | kMoreOctets);
    contents.back() -= kMoreOctets;
}

Decimal TakeSubidentifier(ByteView& contents) {
    Decimal number;
    // Moves the caller's view past the octets used. Contents that end before an unmarked octet
    // fail, as does an arc longer than the limit.
    for (size_t i = 0; i < std::min(contents.size(), kMaxArcOctets); ++i) {
        number.MultiplyAdd(128, contents[i] & ~kMoreOctets);
        if (!(contents[i] & kMoreOctets)) {
            contents = contents.subspan(i + 1);
            return number;
        }
    }
    FailDecoding();
}

}  // namespace

Blob AsnUtil::encode_oid(std::string_view dotted) {
    if (dotted.empty()) return {};
    std::vector<std::string_view> arcs;
    // Running up to and including size() makes a final dot yield an empty arc, which ParseArc
    // rejects.
    for (size_t start = 0; start <= dotted.size(); start += arcs.back().size() + 1) {
        arcs.push_back(dotted.substr(start, dotted.find('.', start) - start));
    }
    if (arcs.size() < 2 || (arcs[0] != "0" && arcs[0] != "1" && arcs[0] != "2") || arcs[1].empty()) FailEncoding();
    if (arcs.size() == 2) arcs.emplace_back();  // The third arc is required, and fails as an empty one.

    Blob contents;
    Septets firstTwo = ParseArc(arcs[1]);
    // A factor of 1 makes this a plain addition: 2.999 becomes 1079, or 88 37.
    firstTwo.MultiplyAdd(1, kArcsPerRoot * (arcs[0][0] - '0'));
    AppendArc(contents, firstTwo);
    for (size_t i = 2; i < arcs.size(); ++i) AppendArc(contents, ParseArc(arcs[i]));
    return contents;
}

std::string AsnUtil::decode_oid(ByteView contents) {
    if (contents.empty()) return {};
    Decimal firstTwo = TakeSubidentifier(contents);
    // Root 2 takes everything from 80 up, so its second arc has no upper bound: 85 is 2.5.
    const uint32_t root = firstTwo.IsBelow(kArcsPerRoot) ? 0 : firstTwo.IsBelow(2 * kArcsPerRoot) ? 1 : 2;
    firstTwo.Subtract(root * kArcsPerRoot);

    std::string dotted = std::to_string(root) + '.' + ToText(firstTwo);
    while (!contents.empty()) dotted += '.' + ToText(TakeSubidentifier(contents));
    return dotted;
}

}  // namespace tul
