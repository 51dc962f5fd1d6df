#include "sim/cardos/issuer.h"

#include <stdexcept>

#include "sim/cardos/images.h"

namespace sim::cardos {
namespace {

constexpr size_t kChainLink = 246;

}  // namespace

void Issuer::Create(uint8_t descriptor, uint16_t id, size_t size, std::string_view access) {
    const uint8_t sizeTag = descriptor == 0x38 ? 0x81 : 0x80;
    Send("00e00000", Tlv(0x62, {Tlv(sizeTag, BigEndian16(size)), Tlv(0x82, Bytes{descriptor}),
                                Tlv(0x83, BigEndian16(id)), Tlv(0x85, Bytes{0x00}), Tlv(0x86, Hex(access))}));
}

// Relies on CREATE FILE selecting the new file. The size may exceed the content, as for the GDO
// directory, to leave room for growth.
void Issuer::CreateWritten(uint16_t id, const Bytes& content, size_t size, std::string_view access) {
    Create(0x01, id, size, access);
    Write(content);
}

void Issuer::Format(std::initializer_list<std::string_view> codeFiles) {
    const Chip& chip = card().Os().GetChip();
    if (chip.changesStartKey) Send("84240000", StandIn(chip, {"change-key", Size("change-key")}));
    Send("84400001", StandIn(chip, {"format", Size("format")}));
    for (std::string_view codeFile : codeFiles) LoadPackage(std::string(codeFile));
}

void Issuer::LoadPackage(const std::string& codeFile) {
    const Chip& chip = card().Os().GetChip();
    const Bytes code = StandIn(chip, Image{codeFile, Size(codeFile)});
    Send("00a4000c");
    Create(0x21, static_cast<uint16_t>(std::stoul(codeFile, nullptr, 16)), code.size(), "ff00ffffff00");
    Write(code);
    const std::string activation = "load-executable-" + codeFile;
    const Bytes cryptogram = StandIn(chip, Image{activation, Size(activation)});
    size_t offset = 0;
    // Links before the last go with class 94, the last with 84. A cryptogram of 500 bytes goes as
    // 246, 246 and 8; one of exactly 246 is sent as a single last link, because the comparison is
    // strict.
    for (; cryptogram.size() - offset > kChainLink; offset += kChainLink) {
        Send("94200000", Bytes(cryptogram.begin() + offset, cryptogram.begin() + offset + kChainLink));
    }
    Send("84200000", Bytes(cryptogram.begin() + offset, cryptogram.end()));
}

// The value's length is a single plain byte, so 130 bytes are announced as 82 and a value must not
// exceed 255.
void Issuer::PutObject(uint8_t objectClass, uint8_t number, std::string_view control, std::string_view access,
                       ByteView value) {
    Send("00da016e", Join({Tlv(0x83, Bytes{objectClass, number}), Tlv(0x85, Hex(control)), Tlv(0x86, Hex(access)),
                           Bytes{0x8F, static_cast<uint8_t>(value.size())}, value}));
}

void Issuer::PutUserAndSoPins(std::string_view user, std::string_view so, std::string_view alsoListed) {
    PutObject(object_class::Pin, 0x02, "020a874affff0006", "0002ff0000000000", Ascii(so));
    PutObject(object_class::Pin, 0x01, "02038703ffff0004", "0003030000000000", Ascii(user));
    PutList(0x03, "0102" + std::string(alsoListed));
    Send("00da016d", Hex("830140 86020000 8f06000000000000"));
    // P2 of 81 refers to PIN 01 of the current DF, whereas the GDO profile presents its PIN in the
    // MF with 01.
    Send("00200081", Ascii(user));
}

void Issuer::PutList(uint8_t number, std::string_view members) {
    PutObject(object_class::Pin, number, "02007f00ffff0000", "00ffffffffffffff", Join({Hex(members), Bytes{0xFF}}));
}

void Issuer::SetAccess(std::string_view access) {
    Send("00da016f", Tlv(0x86, Hex(access)));
}

void Issuer::Finish() {
    Send("80100000");
    card_.Reset();
}

void Issuer::PutCrtKey(uint8_t number, const RsaKey& key, std::string_view access) {
    PutObject(0x20, number, "22000a4fffff0000", access, key.p);
    PutObject(0x21, number, "22000a4fffff0000", access, key.q);
    PutObject(0x22, number, "22000a4fffff0000", access, key.dP);
    PutObject(0x23, number, "22000a4fffff0000", access, key.dQ);
    // This control string begins with 02 and the four before it with 22; the private exponent, the
    // last key part of the GDO profile, has 02 as well.
    PutObject(0x24, number, "02000a4fffff0000", access, key.qInverse);
}

Bytes Issuer::Serial() {
    const auto answer = card_.Transmit(Hex("00ca018100"));
    // The 18 bytes are 16 of data, of which the last eight are the serial number, and two of
    // status.
    if (!answer || answer->size() < 18) throw std::runtime_error("the CardOS card has no serial number");
    return Bytes(answer->begin() + 8, answer->begin() + 16);
}

size_t Issuer::Size(std::string_view what) const {
    for (const Image& image : card().Os().GetChip().images) {
        if (image.what == what) return image.size;
    }
    throw std::logic_error("no image " + std::string(what));
}

}  // namespace sim::cardos
