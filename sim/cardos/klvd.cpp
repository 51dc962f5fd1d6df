#include "sim/cardos/klvd.h"

#include <stdexcept>

#include "sim/cardos/images.h"
#include "sim/core/der.h"
#include "sim/core/key.h"

namespace sim::cardos::klvd {
namespace {

using der::kOctetString;
using der::kSequence;

constexpr size_t kPart = 240;
constexpr size_t kChainLink = 246;
constexpr size_t kRecordSlack = 192;
constexpr uint16_t kDataDf = 0x2001;
constexpr uint16_t kKeyDf = 0x0004;
constexpr std::string_view kDfAccess = "00ff010101ff010101";
constexpr std::string_view kFileAccess = "000101010101010101";

class Issuer {
public:
    explicit Issuer(CardOsCard& card) : card_(card) {}

    void Send(std::string_view header, const Bytes& data = {}) {
        Bytes apdu = Hex(header);
        if (!data.empty()) Append(apdu, Join({Bytes{static_cast<uint8_t>(data.size())}, data}));
        const auto answer = card_.Transmit(apdu);
        if (!answer || answer->size() < 2 || ToHex(ByteView(*answer).last(2)) != "9000") {
            throw std::runtime_error("the CardOS card refused " + ToHex(apdu));
        }
    }

    /// CREATE FILE with CardOS V4 parameters: size, descriptor, id and nine access bytes.
    void Create(uint8_t descriptor, uint16_t id, size_t size, std::string_view access) {
        const uint8_t sizeTag = descriptor == 0x38 ? 0x81 : 0x80;
        Send("00e00000", Tlv(0x62, {Tlv(sizeTag, BigEndian16(size)), Tlv(0x82, Bytes{descriptor}),
                                    Tlv(0x83, BigEndian16(id)), Tlv(0x85, Bytes{0x00}), Tlv(0x86, Hex(access))}));
    }

    void Write(const Bytes& content) {
        for (size_t offset = 0; offset < content.size(); offset += kPart) {
            const size_t size = std::min(kPart, content.size() - offset);
            Send("00d6" + ToHex(BigEndian16(offset)), Bytes(content.begin() + offset, content.begin() + offset + size));
        }
    }

    void CreateWritten(uint16_t id, const Bytes& content, size_t size) {
        Create(0x01, id, size, kFileAccess);
        Write(content);
    }

    void LoadPackage(const std::string& codeFile) {
        const Chip& chip = card_.Os().GetChip();
        const Bytes code = StandIn(chip, Image{codeFile, Size(codeFile)});
        Send("00a4000c");
        Create(0x21, static_cast<uint16_t>(std::stoul(codeFile, nullptr, 16)), code.size(), "ff00ffffff00");
        Write(code);
        const std::string activation = "load-executable-" + codeFile;
        const Bytes cryptogram = StandIn(chip, Image{activation, Size(activation)});
        size_t offset = 0;
        for (; cryptogram.size() - offset > kChainLink; offset += kChainLink) {
            Send("94200000", Bytes(cryptogram.begin() + offset, cryptogram.begin() + offset + kChainLink));
        }
        Send("84200000", Bytes(cryptogram.begin() + offset, cryptogram.end()));
    }

    /// The serial number that the product reads: bytes 8 to 15 of GET DATA 81.
    Bytes Serial() {
        const auto answer = card_.Transmit(Hex("00ca018100"));
        if (!answer || answer->size() < 18) throw std::runtime_error("the CardOS card has no serial number");
        return Bytes(answer->begin() + 8, answer->begin() + 16);
    }

    size_t Size(const std::string& what) const {
        for (const Image& image : card_.Os().GetChip().images) {
            if (image.what == what) return image.size;
        }
        throw std::logic_error("no image " + what);
    }

private:
    CardOsCard& card_;
};

Bytes Octets(ByteView value) {
    return Tlv(kOctetString, {value});
}

Bytes Number(uint32_t value) {
    return Octets(Bytes{static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                        static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

Bytes Entry(uint8_t type, uint8_t isPrivate, uint16_t info, uint16_t value) {
    return Join({Bytes{type, isPrivate}, BigEndian16(info), BigEndian16(value)});
}

Bytes PinObject(uint8_t number, std::string_view control, std::string_view access, ByteView value) {
    return Join({Hex("8302"), Bytes{0x00, number}, Hex("8508"), Hex(control), Hex("8608"), Hex(access), Bytes{0x8F},
                 Bytes{static_cast<uint8_t>(value.size())}, value});
}

Bytes KeyPart(uint8_t keyClass, std::string_view control, const Bytes& value) {
    return Join({Bytes{0x83, 0x02, keyClass, 0x01}, Hex("8508"), Hex(control), Hex("8609 01 0101010101010101"),
                 Bytes{0x8F, static_cast<uint8_t>(value.size())}, value});
}

}  // namespace

void Issue(CardOsCard& card) {
    Issuer issuer(card);
    const Chip& chip = card.Os().GetChip();
    issuer.Send("84240000", StandIn(chip, {"change-key", issuer.Size("change-key")}));
    issuer.Send("84400001", StandIn(chip, {"format", issuer.Size("format")}));
    issuer.LoadPackage("CF13");
    issuer.LoadPackage("CF1C");

    Bytes administratorPin = Ascii(kSoPin);
    administratorPin.resize(10);
    issuer.Send("00a4000c");
    issuer.Send("00da016e", PinObject(0x73, "020a874affff000a", "0073ff0000000000", administratorPin));
    issuer.Create(0x38, kApplication, 512, "000000000000000000");
    issuer.Send("00da016f", Tlv(0x84, Hex(kApplicationId)));
    issuer.Send("00da016e", PinObject(0x02, "020a874affff0006", "0002ff0000000000", Ascii(kSoPin)));
    issuer.Send("00da016e", PinObject(0x01, "02038703ffff0004", "0003030000000000", Ascii(kUserPin)));
    issuer.Send("00da016e", PinObject(0x03, "02007f00ffff0000", "00ffffffffffffff", Hex("0102ff")));
    issuer.Send("00da016d", Hex("830140 86020000 8f06000000000000"));
    issuer.Send("00200081", Ascii(kUserPin));
    issuer.Create(0x38, kDataDf, 512, "000000000000000000");

    const auto [key, certificate] = CertifiedKey::Generate(2048, std::string(kDemoKeyLabel));
    const Bytes label = Ascii(kDemoKeyLabel);
    const Bytes keyRecord = Tlv(kSequence, {Octets(label), Octets(Bytes{0x01}), Number(0)});
    const Bytes serial = Ascii(ToHex(issuer.Serial()));
    const Bytes tokenInfo =
        Tlv(kSequence, {Octets(Ascii(kTokenLabel)), Octets(serial), Octets(Bytes{10}), Octets(Bytes{4}),
                        Octets(Bytes{8}), Octets(Bytes{10}), Octets(Bytes{6}), Octets({}), Octets({})});
    Bytes directory = Join({Entry(6, 0, 0x0002, 0), Entry(1, 1, 0x0003, kKeyDf), Entry(2, 0, 0x0005, kKeyDf),
                            Entry(3, 0, 0x0006, 0x0007), Entry(5, 0, 0x0008, 0)});
    directory.resize(480);
    issuer.Create(0x01, 0x0001, directory.size(), "000100000001010000");
    issuer.Write(directory);
    issuer.Create(0x01, 0x0002, 128, "000100000001010000");
    issuer.Write(tokenInfo);
    issuer.CreateWritten(0x0003, keyRecord, keyRecord.size() + kRecordSlack);
    issuer.CreateWritten(0x0005, keyRecord, keyRecord.size() + kRecordSlack);
    const Bytes certificateRecord = Tlv(kSequence, {Octets(label), Octets(Bytes{0x01}), Number(0), Number(3)});
    issuer.CreateWritten(0x0006, certificateRecord, certificateRecord.size() + kRecordSlack);
    issuer.CreateWritten(0x0007, certificate, certificate.size() + kRecordSlack);
    const Bytes container =
        Tlv(kSequence, {Octets(label), Number(1), Number(3), Number(0), Number(0), Octets(Bytes{0x00})});
    issuer.CreateWritten(0x0008, container, container.size() + kRecordSlack);

    issuer.Create(0x38, kKeyDf, 1024, "000101010101010101");
    issuer.Send("00da016e", KeyPart(0x20, "22000a4fffff0000", key.p));
    issuer.Send("00da016e", KeyPart(0x21, "22000a4fffff0000", key.q));
    issuer.Send("00da016e", KeyPart(0x22, "22000a4fffff0000", key.dP));
    issuer.Send("00da016e", KeyPart(0x23, "22000a4fffff0000", key.dQ));
    issuer.Send("00da016e", KeyPart(0x24, "02000a4fffff0000", key.qInverse));
    issuer.CreateWritten(0x0001, Tlv(0x7F49, {Tlv(0x81, key.modulus), Tlv(0x82, key.exponent)}),
                         2 * (key.modulus.size() + 32));

    issuer.Send("00a4040c", Hex(kApplicationId));
    issuer.Send("00da016f", Tlv(0x86, Hex(kDfAccess)));
    issuer.Send("00a4010c", BigEndian16(kDataDf));
    issuer.Send("00da016f", Tlv(0x86, Hex(kDfAccess)));
    issuer.Send("00a4000c");
    issuer.Send("00da016f", Tlv(0x86, Hex("007373737373737373")));
    issuer.Send("80100000");
    card.Reset();
}

}  // namespace sim::cardos::klvd
