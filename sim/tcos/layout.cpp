/*
 * Puts application directories, PIN-based write conditions and RSA keys with their certificates
 * into a simulated card. Adding a key generates it, stores its public half as records if asked,
 * registers it under its reference and then writes the certificate file. That file takes the
 * directory's write access as it stands at the call, so `directory.write` has to be set before
 * keys are added.
 */
#include "sim/tcos/layout.h"

#include "sim/core/der.h"

namespace sim::tcos {
namespace {

/// userCertificate of X.520.
constexpr std::string_view kCertificateIdentifier = "550424";
constexpr uint32_t kObjectIdentifier = 0x06;
constexpr uint8_t kLongLength = 0x81;
constexpr uint8_t kModulusTag = 0x81;
constexpr uint8_t kExponentTag = 0x82;

/// Always three bytes before the value, which limits keys to 2040 bits.
Bytes KeyRecord(uint8_t tag, ByteView value) {
    // The length byte follows 81 even below 80, where DER would do without it: a 3-byte exponent
    // gives 82 81 03.
    return Join({Bytes{tag, kLongLength, static_cast<uint8_t>(value.size())}, value});
}

}  // namespace

File& AddApplication(TcosApplication& app, uint16_t id, const Bytes& name) {
    return app.Files().Add(app.Files().Root(), File::Directory(id, Access::Never(), name));
}

Access WrittenAfter(TcosApplication& app, const File& directory, const Bytes& pins) {
    Bytes stored;
    // Access conditions name PINs by their stored numbers: in a directory with slot 1, PIN 81 goes
    // in as 89.
    for (const uint8_t pin : pins) stored.push_back(app.Stored(directory, pin));
    return Access::After(stored);
}

CertifiedKey AddKey(TcosApplication& app, File& directory, const KeyFiles& where, std::initializer_list<uint8_t> pins,
                    const std::string& name) {
    CertifiedKey made = CertifiedKey::Generate(kKeyBits, name);
    FileSystem& files = app.Files();
    if (where.records != 0) {
        files.Add(directory, File::Records(where.records, {KeyRecord(kModulusTag, made.key.modulus),
                                                           KeyRecord(kExponentTag, made.key.exponent)}));
    }
    app.AddKey(directory, where.reference, made.key, pins);
    const Bytes content =
        where.withIdentifier
            ? Tlv(der::kSequence, {Tlv(kObjectIdentifier, Hex(kCertificateIdentifier)), made.certificate})
            : made.certificate;
    files.Add(directory, File::Transparent(where.certificate, content, Access::Always(), directory.write));
    return made;
}

}  // namespace sim::tcos
