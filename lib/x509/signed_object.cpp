/*
 * Builds, signs and checks the three-part structure of X.509 signed objects: content, algorithm
 * and signature. Unsigned leaves the last two blank, and SignObject fills them in. For a check,
 * KeyForAlgorithm sets up a key, SignatureOf extracts the signature, and IsSignedBy verifies it
 * with the encoding that its key already has.
 */
#include "lib/x509/signed_object.h"

#include "lib/core/message_signature.h"
#include "lib/core/x509_registries.h"

namespace tul::x509 {

BERCoder Unsigned(BERCoder toBeSigned) {
    return ber::Sequence(std::move(toBeSigned), ber::Sequence(), BERCoder(tag::BitString));
}

void SignObject(BERCoder& object, size_t algorithmField, const IKey& privateKey) {
    object[kSignatureAlgorithm] = BERCoder::Decode(X509SignReg::GetAlgID(privateKey));
    // The algorithm also stands inside the signed part, so it has to be in place before that part
    // is exported and signed.
    object[kToBeSigned][algorithmField] = object[kSignatureAlgorithm];
    const Blob signature = SignMessage(privateKey, object[kToBeSigned].Export());
    object[kSignatureValue] = ber::BitString(signature);
}

std::optional<Blob> SignatureOf(const BERCoder& object) {
    const Blob& bits = object[kSignatureValue].getValue();
    // The first octet of a BIT STRING counts its unused bits, and a signature consists of whole
    // octets: 00 A1 B2 gives A1 B2. The blank left by Unsigned gives nothing.
    if (bits.empty() || bits.front() != 0) return std::nullopt;
    return bits.slice(1);
}

std::unique_ptr<IKey> KeyForAlgorithm(const IKey& publicKey, const BERCoder& algorithm) {
    // SetAlgID changes the key it is given, so it gets a copy and the caller's key keeps its
    // settings.
    std::unique_ptr<IKey> key = publicKey.Clone();
    X509SignReg::SetAlgID(algorithm.Export(), *key);
    return key;
}

bool IsSignedBy(const IKey& publicKey, const Blob& message, const Blob& signature) {
    Algorithm verifier(publicKey, AlgorithmMode::Verify, signature);
    verifier.Write(message);
    try {
        verifier.Finalize();
    } catch (const LogicalException& error) {
        // This is how the PSS encoding reports a bad signature.
        if (std::string_view(error.what()) == "inconsistent") return false;
        throw;
    }
    return verifier.GetStatus() == AlgorithmStatus::Verified;
}

}  // namespace tul::x509
