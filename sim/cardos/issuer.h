#pragma once

#include <string>
#include <string_view>

#include "sim/cardos/cardos_card.h"
#include "sim/cardos/data_objects.h"
#include "sim/core/issuer.h"
#include "sim/core/key.h"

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
    /// A list of PINs or keys of class 00 in the current DF, their numbers in hexadecimal: an access byte of its number
    /// is met by any of them.
    void PutList(uint8_t number, std::string_view members);
    /// The PINs of an application, in the current DF: 01 the user PIN (3 tries), 02 the SO PIN (10 tries), the list
    /// 03 of both and of the objects that `alsoListed` numbers (hexadecimal), and environment 40; then presents the
    /// user PIN, so that the issuer may write files that it guards.
    void PutUserAndSoPins(std::string_view user, std::string_view so, std::string_view alsoListed = "");
    /// PUT DATA of the current DF's access bytes, in hexadecimal.
    void SetAccess(std::string_view access);
    /// Ends the administration phase and resets the card, as an issuer hands it out.
    void Finish();
    /// The five CRT parts of an RSA key as key objects `number` of the current DF, used under the access bytes.
    void PutCrtKey(uint8_t number, const RsaKey& key, std::string_view access);
    /// The serial number that the product reads: bytes 8 to 15 of GET DATA 81.
    Bytes Serial();

private:
    void LoadPackage(const std::string& codeFile);
    size_t Size(std::string_view what) const;
    CardOsCard& card() const { return static_cast<CardOsCard&>(card_); }
};

}  // namespace sim::cardos
