/*
 * Converts an Integer to and from text and big-endian bytes. Text goes through a Radix, which
 * selects one of two ways in each direction: bases that are powers of two map digits straight to
 * bits, while the others multiply or divide by a limb's worth of digits at a time. Bytes are
 * handled as an unsigned magnitude, and the two's-complement forms add or subtract a power of two
 * around that.
 */
#include <algorithm>
#include <bit>
#include <limits>

#include "lib/core/exceptions.h"
#include "lib/math/integer.h"
#include "lib/math/words/words.h"

namespace tul {
namespace {

constexpr std::string_view kDigits = "0123456789abcdef";
constexpr std::string_view kHexPrefix = "0x";

// A base, with as many of its digits as one limb holds.
struct Radix {
    Radix(int value, const char* where) : base(static_cast<Limb>(value)) {
        if (value != 16 && (value < 2 || value > 10)) throw LogicalException("invalid or not supported IOBasis", where);
        if (std::has_single_bit(base)) bitsPerDigit = std::countr_zero(base);
        // The test comes before the multiplication, so chunk cannot overflow: base 10 stops at
        // 10^19, with 19 digits. The check above must come first, since this loop would not end
        // for base 1.
        for (; chunk <= std::numeric_limits<Limb>::max() / base; chunk *= base) ++digitsPerChunk;
    }

    Limb base;
    std::size_t bitsPerDigit = 0;  ///< 0 unless the base is a power of two.
    Limb chunk = 1;
    std::size_t digitsPerChunk = 0;
};

[[noreturn]] void ThrowUnexpectedCharacter(Limb base) {
    const char* where = base == 2    ? "Integer::SetStringRepresentation(2)"
                        : base == 4  ? "Integer::SetStringRepresentation(4)"
                        : base == 8  ? "Integer::SetStringRepresentation(8)"
                        : base == 10 ? "Integer::SetStringRepresentation(10)"
                        : base == 16 ? "Integer::SetStringRepresentation(16)"
                                     : "Integer::SetStringRepresentation()";
    throw BadException("unexpected character", where);
}

Limb DigitValue(char c, Limb base) {
    const std::size_t value = kDigits.find(c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c);
    // For a character outside kDigits, find returns npos, the largest size_t, so one test rejects
    // it as well as an 8 in base 8.
    if (value >= base) ThrowUnexpectedCharacter(base);
    return value;
}

Limbs PlaceDigits(std::string_view digits, const Radix& radix) {
    std::size_t position = digits.size() * radix.bitsPerDigit;
    Limbs limbs(LimbsForBits(position));
    for (const char c : digits) {
        const Limb digit = DigitValue(c, radix.base);
        // Bits go in singly because an octal digit may straddle two limbs. For "1f" in base 16 the
        // position starts at 8, and the 1 lands on bit 4.
        for (std::size_t bit = radix.bitsPerDigit; bit-- > 0;) {
            --position;
            limbs[position / kLimbBits] |= (digit >> bit & 1) << position % kLimbBits;
        }
    }
    return limbs;
}

Limbs AccumulateDigits(std::string_view digits, const Radix& radix) {
    Limbs limbs;
    for (std::size_t start = 0; start < digits.size(); start += radix.digitsPerChunk) {
        Limb chunk = 0;
        Limb scale = 1;
        for (const char c : digits.substr(start, radix.digitsPerChunk)) {
            chunk = chunk * radix.base + DigitValue(c, radix.base);
            // The scale follows the digits actually read, as the last chunk may be short: 21
            // decimal digits scale by 10^19 and then by 100.
            scale *= radix.base;
        }
        limbs.push_back(words::MulWordsByWord(limbs.data(), limbs, scale, chunk));
    }
    return limbs;
}

// The next two give the digits lowest first.

std::string DigitsFromBits(const Integer& x, const Radix& radix) {
    std::string digits;
    // Zero has a bit length of 1, so it still yields one digit.
    for (std::size_t position = 0, end = x.BitLength(); position < end; position += radix.bitsPerDigit) {
        std::size_t digit = 0;
        for (std::size_t bit = 0; bit < radix.bitsPerDigit; ++bit)
            digit |= std::size_t{x.GetBit(position + bit)} << bit;
        digits += kDigits[digit];
    }
    return digits;
}

std::string DigitsByDivision(const Integer& x, const Radix& radix) {
    std::string digits;
    Limbs quotient(x.GetLimbs().begin(), x.GetLimbs().end());
    words::Words rest = quotient;
    // Each remainder gives a full chunk of digits, because zeros inside the number count. The
    // surplus ones at the top are removed afterwards, all but one, so that zero prints as 0.
    do {
        Limb chunk = words::DivideWordsByWord(quotient.data(), rest, radix.chunk);
        for (std::size_t i = 0; i < radix.digitsPerChunk; ++i, chunk /= radix.base)
            digits += kDigits[chunk % radix.base];
        rest = words::Trimmed(rest);
    } while (!rest.empty());
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    return digits;
}

}  // namespace

Integer::Integer(std::string_view text, int base) {
    SetStringRepresentation(text, base);
}

void Integer::SetStringRepresentation(std::string_view text, int base) {
    if (text.empty()) throw BadException("empty string", "Integer::SetStringRepresentation()");

    const char sign = text.front();
    if (sign == '-' || sign == '+') text.remove_prefix(1);
    // The prefix counts after a minus or no sign; after a plus its x is a foreign character.
    if (sign != '+' && text.starts_with(kHexPrefix)) {
        text.remove_prefix(kHexPrefix.size());
        base = 16;
    }
    const Radix radix(base, "Integer::SetStringRepresentation");
    // Both readers return new limbs, so a bad character throws before the value changes.
    limbs_ = radix.bitsPerDigit ? PlaceDigits(text, radix) : AccumulateDigits(text, radix);
    negative_ = sign == '-';
    Trim();
}

std::string Integer::StringRepresentation(int base) const {
    const Radix radix(base, "Integer::StringRepresentation");
    const std::string digits = radix.bitsPerDigit ? DigitsFromBits(*this, radix) : DigitsByDivision(*this, radix);
    std::string text = IsNegative() ? "-" : "";
    if (base == 16) text += kHexPrefix;
    text.append(digits.rbegin(), digits.rend());
    return text;
}

Integer Integer::FromOctetString(ByteView bytes) {
    if (bytes.empty()) throw OutOfRangeException("Blob is empty", "Integer::SetOctetString");
    Integer result;
    result.limbs_.resize(LimbsForBits(8 * bytes.size()));
    words::ReadBigEndian(result.limbs_.data(), result.limbs_.size(), bytes);
    result.Trim();
    return result;
}

Integer Integer::FromTwosComplement(ByteView bytes) {
    if (bytes.empty()) throw OutOfRangeException("Blob is empty", "Integer::Import");
    Integer result = FromOctetString(bytes);
    // A set top bit means the value is 2^(8n) less than its unsigned reading: FF 80 is 65408 -
    // 65536 = -128.
    if (bytes.front() & 0x80) result -= PowerOfTwo(8 * bytes.size());
    return result;
}

Integer& Integer::SetOctetString(ByteView bytes) {
    return *this = FromOctetString(bytes);
}

void Integer::Import(ByteView bytes) {
    *this = FromTwosComplement(bytes);
}

Blob Integer::GetOctetString(std::size_t length) const {
    Blob bytes(length);
    words::WriteBigEndian(bytes, limbs_);
    return bytes;
}

Blob Integer::Export(std::size_t length) const {
    // This leaves room for a sign bit: 127 has 7 bits and takes 1 byte, 128 has 8 and takes 2.
    const std::size_t minimal = BitLength() / 8 + 1;
    if (length == 0) length = minimal;
    if (length < minimal) throw OutOfRangeException("Integer too long", "Integer::Export");
    // Adding 2^(8 * length) turns a negative value into its two's complement: -128 in 2 bytes is
    // 65536 - 128 = 65408, or FF 80.
    return IsNegative() ? (PowerOfTwo(8 * length) + *this).GetOctetString(length) : GetOctetString(length);
}

}  // namespace tul
