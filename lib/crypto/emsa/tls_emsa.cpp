/*
 * Feeds one message to both MD5 and SHA1 and signs the two digests together, MD5 first, with no
 * identifier of either hash.
 */
#include "lib/crypto/emsa/tls_emsa.h"

namespace tul {

TLS_EMSA::TLS_EMSA()
    : Encoding("TLS_EMSA"), md5_(HashReg::CreateHashAlg("MD5")), sha1_(HashReg::CreateHashAlg("SHA1")) {}

TLS_EMSA::TLS_EMSA(const TLS_EMSA& other) : Encoding(other), md5_(other.md5_->Clone()), sha1_(other.sha1_->Clone()) {}

void TLS_EMSA::Write(ByteView input) {
    md5_->Write(input);
    sha1_->Write(input);
}

void TLS_EMSA::Finalize() {
    constexpr size_t kMinimumPadding = 2;
    const Blob digests = FinishDigest(*md5_) + FinishDigest(*sha1_);
    // 16 + 20 digest bytes and the block's 01 and 00 need at least 38 bytes.
    if (digests.size() + kMinimumPadding > EncodedLength()) {
        throw LogicalException("wrong size in bits.", Where("Finalize"));
    }
    SetOutput(SignatureBlock(digests, EncodedLength()));
}

void TLS_EMSA::ResetHash() {
    md5_->Reset();
    sha1_->Reset();
}

}  // namespace tul
