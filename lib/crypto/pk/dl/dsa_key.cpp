/*
 * Narrows DLKey to what a DSA key accepts, and chooses between PKCS#8 and the library's own form
 * for encodings. The overrides refuse parameter ids before the base classes see them, so an id
 * that GroupKey handles is not automatically open here. Key values, generation and signing stay in
 * DLKey.
 */
#include "lib/crypto/pk/dl/dsa_key.h"

#include "lib/crypto/pk/dl/dsa_algorithms.h"
#include "lib/crypto/pk/key_format.h"
#include "lib/crypto/pk/pkcs8.h"

namespace tul {
namespace {

constexpr char kUnknownId[] = "Unknown parameter id";
constexpr KeyTexts kTexts{.className = "DSAKey",
                          .unknownTextToSet = kUnknownId,
                          .unknownIntToSet = kUnknownId,
                          .unknownToGet = kUnknownId,
                          .unnamedComponent = "Encoder not found"};

constexpr int32_t kLargestModulusSize = 1024;

}  // namespace

DSAKey::DSAKey() : DLKey(kTexts) {}

void DSAKey::Import(const Blob& encoded) {
    const BERCoder key = BERCoder::Decode(encoded);
    if (pk::BeginsLikePKCS8(key)) return PKCS8::importToDsaKey(*this, encoded);
    // The body is the second element; this method does not look at the first.
    ImportBody(key[1]);
}

Blob DSAKey::Export(KeyExportType type) const {
    switch (type) {
        case KeyExportType::PKCS8:
            return PKCS8::exportDsaKey(*this);
        case KeyExportType::Default:
        case KeyExportType::Private:
        case KeyExportType::Public:
            return ExportOwnForm(type);
        default:
            return ExportOwnForm(KeyExportType::Parameters);
    }
}

void DSAKey::SetParam(KeyParam id, int32_t value) {
    if (id != KeyParam::ModulusSize) throw InvalidKeyException(kUnknownId, Where("SetParam"));
    // Sets the size for a later Generate and leaves a present p alone. 1000 is rounded up to 1024,
    // which the limit still allows.
    SetModulusSize<InvalidKeyException>(value, kLargestModulusSize);
}

void DSAKey::SetParam(KeyParam id, const Blob& value) {
    // Empty input is refused before the base class can read it as a number. Encoding is exempt and
    // goes on to the base even when empty.
    if (value.empty() && id != KeyParam::Encoding) throw OutOfRangeException("Blob is empty", "Integer::Import");
    DLKey::SetParam(id, value);
}

int32_t DSAKey::GetParam(KeyParam id) const {
    // These are the two ids that DLKey answers itself; others would go on to GroupKey.
    if (id != KeyParam::ModulusSize && id != KeyParam::DomainValid) {
        throw InvalidKeyException(kUnknownId, Where("GetParam"));
    }
    return DLKey::GetParam(id);
}

std::unique_ptr<IAlgorithm> DSAKey::CreateVerifier(const Blob& signature) const {
    // The verifier takes the domain as it stands, unlike that of DHKey; KeyParam::DomainValid
    // reports whether the domain passes the tests.
    return tulnew<pk::DSAVer>(Domain(), PublicValue(), signature, GetEMSA().Clone());
}

}  // namespace tul
