#pragma once

#include <string>
#include <string_view>

#include "sim/cardos/cardos_card.h"

namespace sim::cardos {

/// Writes a profile onto a CardOS chip with the chip's own commands, as an issuer's software would. Every method
/// throws `std::runtime_error` when the card answers anything but 90 00.
class Issuer {
public:
    explicit Issuer(CardOsCard& card) : card_(card) {}

    /// One short command; the data, when there is any, gets its Lc.
    void Send(std::string_view header, const Bytes& data = {});
    /// CREATE FILE with the parameters of template 62: size, descriptor, id and the access bytes.
    void Create(uint8_t descriptor, uint16_t id, size_t size, std::string_view access);
    /// UPDATE BINARY of the current EF from offset 0, in parts that fit a short command.
    void Write(const Bytes& content);
    void CreateWritten(uint16_t id, const Bytes& content, size_t size, std::string_view access);
    /// Changes the start key and formats the chip with the maker's files, then loads each code file.
    void Format(std::initializer_list<std::string_view> codeFiles);
    /// PUT DATA OCI into the current DF: a PIN, a list of PINs or a part of a key, with its control parameters and
    /// access conditions in hexadecimal.
    void PutObject(uint8_t objectClass, uint8_t number, std::string_view control, std::string_view access,
                   ByteView value);
    /// The serial number that the product reads: bytes 8 to 15 of GET DATA 81.
    Bytes Serial();

private:
    void LoadPackage(const std::string& codeFile);
    size_t Size(std::string_view what) const;

    CardOsCard& card_;
};

/// A length byte, 00 and the number without leading zeros: how CardOS keeps the parts of a key of up to 1024 bits.
Bytes EncodedKeyPart(ByteView number);
/// A record of a public-key EF: its tag (10 the modulus, 11 the exponent), a length byte and the encoded number.
Bytes PublicKeyRecord(uint8_t tag, ByteView number);

}  // namespace sim::cardos
