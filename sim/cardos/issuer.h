#pragma once

#include <string>
#include <string_view>

#include "sim/cardos/cardos_card.h"
#include "sim/cardos/data_objects.h"
#include "sim/core/issuer.h"

namespace sim::cardos {

/// Writes a profile onto a CardOS chip with the chip's own commands.
class Issuer : public CommandIssuer {
public:
    explicit Issuer(CardOsCard& card) : CommandIssuer(card) {}

    /// CREATE FILE with the parameters of template 62: size, descriptor, id and the access bytes.
    void Create(uint8_t descriptor, uint16_t id, size_t size, std::string_view access);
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
    CardOsCard& card() const { return static_cast<CardOsCard&>(card_); }
};

}  // namespace sim::cardos
