// The files that a user imports: PKCS#8, PKCS#7 and PKCS#12.

#include "fuzz/target.h"
#include "lib/core/key.h"
#include "lib/core/private_key_info.h"
#include "lib/x509/pfx.h"
#include "lib/x509/pkcs7.h"
#include "manager/certificates/export_formats.h"
#include "tests/support/openssl.h"

namespace fuzz {
namespace {

/// That of the stored PKCS#12 files.
constexpr std::string_view kPassword = "seed";

// The element is extracted in an Attempt of its own, so Import runs whether or not that succeeds.
// Import and the two exports share the caller's scope: the first of them to throw skips the rest.
void ReadKey(const tul::Blob& input) {
    Attempt([&] { tul::ExtractPkcs8KeyElement(input); });
    tul::Key key;
    key.Import(input);
    key.Export(tul::KeyExportType::Public);
    key.Export(tul::KeyExportType::PKCS8);
}

/// Whether a salt is followed by a count above 255. The password's hashing then takes long by design.
bool HasManyIterations(const tul::BERCoder& element, size_t depth = 0) {
    if (!element.isConstructed()) {
        // A primitive value can hold a whole encoding, as an OCTET STRING in PKCS#12 does, so its
        // bytes are decoded and searched too. If they don't decode, the result stays false. Depth
        // counts constructed levels and reopened values alike, and past the limit no value is
        // reopened.
        bool inside = false;
        if (depth < tul::BERCoder::kMaxDepth) {
            Attempt([&] { inside = HasManyIterations(tul::BERCoder::Decode(element.getValue()), depth + 1); });
        }
        return inside;
    }
    bool afterSalt = false;
    for (const tul::BERCoder& component : element) {
        // The size decides, not the number: a salt followed by 02 02 08 00 (2048) has a value of
        // two bytes and ends the search.
        if (afterSalt && !component.isConstructed() && component.getSize() > 1) return true;
        if (HasManyIterations(component, depth + 1)) return true;
        // Set anew for each component, so only the one directly after an OCTET STRING is taken for
        // a count.
        afterSalt = component.getTag() == tul::tag::OctetString;
    }
    return false;
}

void Run(const tul::Blob& input) {
    Attempt([&] { ReadKey(input); });
    Attempt([&] { tul::ImportPKCS7(input); });
    Attempt([&] { tul::ImportPKCS7Files(input); });
    // Checked only here, so an input with a costly count still reaches the key and PKCS#7 readers
    // above.
    if (HasManyIterations(tul::BERCoder::Decode(input))) return;
    for (const tul::Blob& key : tul::Pfx(input, kPassword).privateKeys) ReadKey(key);
}

Seeds MakeSeeds() {
    using test::OpenSslKey;
    Seeds seeds = StoredSeeds("containers");
    // The last key is on sect163k1, a curve over a binary field, beside the default curve.
    for (const OpenSslKey& key :
         {OpenSslKey::Rsa(512), OpenSslKey::Dsa(), OpenSslKey::Dh(), OpenSslKey::Ec(), OpenSslKey::Ec("sect163k1")}) {
        seeds.push_back(key.PrivateKeyInfo());
    }
    seeds.push_back(EncodeForExport(OpenSslKey::Rsa(512).Certificate("Seed"), ExportFormat::Pkcs7));
    return seeds;
}

}  // namespace

Target ContainerTarget() {
    return {"containers", Run, MakeSeeds};
}

}  // namespace fuzz
