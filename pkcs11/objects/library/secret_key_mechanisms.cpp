/*
 * Runs block ciphers and MACs over data that arrives in pieces. CipherStream moves the IV between
 * the mechanism's parameter and the front of the library's ciphertext, and collects output in
 * pending_ until the caller takes it. Input is fed with update, any number of times, and finish
 * then ends the computation. The MAC classes take their input the same way and differ only at the
 * end, where one delivers the result and the other compares it.
 */
#include "pkcs11/objects/library/secret_key_mechanisms.h"

namespace PKCS11 {
namespace {

using tul::KeyParam;

constexpr auto kFinishMAC = "TulMechanismSignMAC::signFinal";

// A length of zero means no parameter, whatever the pointer says. A length without a pointer is an
// error, since the bytes would be read from null.
Blob ParameterOf(const CK_MECHANISM& mechanism) {
    if (mechanism.ulParameterLen == 0) return {};
    if (!mechanism.pParameter) throw PKCS11Exception(CKR_MECHANISM_PARAM_INVALID);
    return Blob(ByteView(static_cast<const uint8_t*>(mechanism.pParameter), mechanism.ulParameterLen));
}

}  // namespace

CipherStream::CipherStream(const CK_MECHANISM& mechanism, std::unique_ptr<tul::IKey> key, tul::AlgorithmMode direction)
    : key_(std::move(key)), encrypts_(direction == tul::AlgorithmMode::Encrypt) {
    const auto blockSize = static_cast<size_t>(key_->GetParam(KeyParam::BlockSize));
    const bool chains = key_->GetTextParam(KeyParam::Mode) != "ECB";
    // Without a padding the library would drop an incomplete last block and say nothing.
    if (key_->GetTextParam(KeyParam::Padding) == "NOPAD") inputUnit_ = blockSize;

    const Blob iv = ParameterOf(mechanism);
    // Without one the library would draw an IV, which the caller never gets to see.
    const bool needsIV = chains && encrypts_;
    if (!iv.empty() && iv.size() != blockSize) throw PKCS11Exception(CKR_MECHANISM_PARAM_INVALID);
    if (needsIV && iv.empty()) throw PKCS11Exception(CKR_FUNCTION_FAILED);
    // Has to come before the algorithm is created from this key in the next step.
    if (needsIV) key_->SetParam(KeyParam::IV, iv);
    algorithm_.emplace(*key_, direction);
    // The library puts the IV in front of its ciphertext. The caller already has it, so that first
    // block is dropped.
    if (needsIV) skipBytes_ = blockSize;
    if (chains && !encrypts_) algorithm_->Write(iv.empty() ? Blob(blockSize) : iv);
}

void CipherStream::collectOutput() {
    Blob output;
    algorithm_->Read(output);
    const size_t skipped = std::min(skipBytes_, output.size());
    // The IV may arrive in parts. With 8 bytes to skip, an output of 5 is dropped whole and leaves
    // 3 to drop from the next.
    skipBytes_ -= skipped;
    pending_.append(ByteView(output).subspan(skipped));
}

void CipherStream::update(ByteView in, Output out, const char* where) {
    // After a call that only asked for the length or had too small a buffer, the caller repeats
    // the same input. It must not be enciphered twice.
    if (!inputTaken_) {
        LibraryErrorsAs(CKR_GENERAL_ERROR, where, [&] {
            algorithm_->Write(in);
            collectOutput();
        });
        // With a unit of 8, pieces of 5 and 11 bytes leave 5 and then 0. With a unit of 1 the rest
        // is always 0.
        inputRest_ = (inputRest_ + in.size()) % inputUnit_;
        inputTaken_ = true;
    }
    if (out.length && out.deliver(pending_, where)) {
        pending_.clear();
        inputTaken_ = false;
    }
}

void CipherStream::finish(Output out, const char* where) {
    if (!out.length) throw PKCS11Exception(CKR_ARGUMENTS_BAD, nullptr, where);
    if (inputRest_ != 0)
        throw PKCS11Exception(encrypts_ ? CKR_DATA_LEN_RANGE : CKR_ENCRYPTED_DATA_LEN_RANGE, nullptr, where);
    // A repeated call must not finalize again; it only delivers what is pending.
    if (!finalized_) {
        try {
            algorithm_->Finalize();
            collectOutput();
        } catch (const tul::PaddingException&) {
            // Only a deciphered last block can have a padding that is wrong.
            throw PKCS11Exception(encrypts_ ? CKR_GENERAL_ERROR : CKR_ENCRYPTED_DATA_INVALID, nullptr, where);
        } catch (const tul::Exception& error) {
            throw PKCS11Exception(LibraryErrorCode(error, CKR_GENERAL_ERROR), nullptr, where);
        }
        finalized_ = true;
    }
    out.deliver(pending_, where);
}

void TulMechanismSignMAC::signFinal(Output signature) {
    mac_.deliver(signature, kFinishMAC);
}

void TulMechanismVerifyMAC::verifyFinal(ByteView signature) {
    const Blob mac = LibraryErrorsAs(CKR_FUNCTION_FAILED, kFinishMAC, [&] { return Computation::Finish(mac_); });
    // The time taken must not tell how many leading bytes of a wrong MAC were right.
    if (!tul::ConstantTimeEqual(mac, signature)) throw PKCS11Exception(CKR_SIGNATURE_INVALID);
}

}  // namespace PKCS11
