#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

/// Blanks are skipped. Throws `std::invalid_argument` for any other text that is not pairs of hexadecimal digits.
Bytes Hex(std::string_view digits);
/// Lower case, without separators.
std::string ToHex(ByteView bytes);
Bytes Ascii(std::string_view text);
/// The low 16 bits, most significant byte first.
Bytes BigEndian16(size_t value);
Bytes Join(std::initializer_list<ByteView> parts);
void Append(Bytes& to, ByteView bytes);

/// Reads a command's data from the front. Reading past the end refuses the command with `sw::WrongLength`.
class Cursor {
public:
    explicit Cursor(ByteView bytes) : rest_(bytes) {}

    uint8_t U8();
    uint16_t U16();
    Bytes Take(size_t count);
    /// A length byte and that many bytes.
    Bytes TakeCounted() { return Take(U8()); }
    Bytes TakeRest() { return Take(Left()); }
    /// Refuses with `sw::WrongData` unless these bytes come next.
    void Expect(const Bytes& bytes);
    /// Refuses with `sw::WrongLength` if anything is left.
    void ExpectEnd() const;

    size_t Left() const { return rest_.size(); }

private:
    ByteView rest_;
};

}  // namespace sim
