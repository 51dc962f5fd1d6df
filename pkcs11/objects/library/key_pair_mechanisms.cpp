#include "pkcs11/objects/library/key_pair_mechanisms.h"

#include "lib/cards/token/token_key.h"
#include "lib/core/message_signature.h"
#include "lib/crypto/component.h"
#include "lib/crypto/pk/dl/dsa_misc.h"
#include "lib/math/ec/ecp_group.h"

namespace PKCS11 {
namespace {

using tul::Algorithm;
using tul::AlgorithmMode;
using tul::IKey;
using tul::KeyParam;

constexpr std::string_view kPkcs1 = "PKCS1V1_5EMSA";
constexpr std::string_view kNoHash = "DummyHash";

std::string_view NameOr(const MechanismInfo& info, KeyParam id, std::string_view fallback) {
    const std::string& name = TulMechanismInfo::From(info).getParam(id);
    return name.empty() ? fallback : name;
}

bool IsRaw(const MechanismInfo& info) {
    return info.getType() == CKM_RSA_X_509;
}

bool IsECDSA(const MechanismInfo& info) {
    return info.getType() == CKM_ECDSA || info.getType() == CKM_ECDSA_SHA1;
}

/// PKCS#11 gives an ECDSA signature as r and s, each as long as the curve's order. The library speaks DER.
size_t NumberLength(const IKey& key) {
    return tul::ECPGroup(key.GetBlobParam(KeyParam::CurveParameters))->GetOrder().ByteLength();
}

Blob PlainSignature(const Blob& der, const IKey& key) {
    const size_t length = NumberLength(key);
    const auto [r, s] = tul::pk::DSAMisc::asnDecodeSignature(der);
    if (r.ByteLength() > length || s.ByteLength() > length) {
        throw tul::LogicalException("signature longer than the order", "PlainSignature");
    }
    return r.GetOctetString(length) + s.GetOctetString(length);
}

Blob DerSignature(ByteView plain, const IKey& key, const char* where) {
    const size_t length = NumberLength(key);
    if (plain.size() != 2 * length) throw PKCS11Exception(CKR_SIGNATURE_LEN_RANGE, nullptr, where);
    return tul::pk::DSAMisc::asnEncodeSignature(tul::Integer::FromOctetString(plain.first(length)),
                                                tul::Integer::FromOctetString(plain.subspan(length)));
}

Algorithm CreateSigner(const MechanismInfo& info, IKey& key) {
    return LibraryErrorsAs(CKR_FUNCTION_FAILED, nullptr, [&] {
        key.SetParam(KeyParam::Encoding, NameOr(info, KeyParam::Encoding, kPkcs1));
        key.SetParam(KeyParam::Hash, NameOr(info, KeyParam::Hash, kNoHash));
        return Algorithm(key, AlgorithmMode::Sign);
    });
}

/// Returns the hash for the message, and makes the key take that hash's result as its input.
Algorithm PrepareVerification(const MechanismInfo& info, IKey& key) {
    return LibraryErrorsAs(CKR_FUNCTION_FAILED, nullptr, [&] {
        const std::string_view encoding = NameOr(info, KeyParam::Encoding, kPkcs1);
        const std::string_view hash = NameOr(info, KeyParam::Hash, kNoHash);
        // A PKCS#1 block still has to name the hash.
        const bool namesHash = encoding == kPkcs1 && hash != kNoHash;
        key.SetParam(KeyParam::Encoding, encoding);
        key.SetParam(KeyParam::Hash, namesHash ? std::string("DummyHash|").append(hash) : std::string(kNoHash));
        return Algorithm(hash);
    });
}

Algorithm CreateCipher(const MechanismInfo& info, IKey& key, AlgorithmMode mode) {
    try {
        if (IsRaw(info)) key.SetParam(KeyParam::Padding, "X509");
        return Algorithm(key, mode);
    } catch (const tul::Exception& error) {
        const bool cannotDecrypt =
            mode == AlgorithmMode::Decrypt && error.what() == std::string_view("unsupported algorithm");
        throw PKCS11Exception(
            LibraryErrorCode(error, cannotDecrypt ? CKR_KEY_FUNCTION_NOT_PERMITTED : CKR_FUNCTION_FAILED));
    }
}

size_t ModulusLength(const IKey& key) {
    const bool isOnToken = dynamic_cast<const tul::ITokenKey*>(&key) != nullptr;
    return (key.GetParam(isOnToken ? KeyParam::KeySize : KeyParam::ModulusSize) + 7) / 8;
}

bool IsRSA(const IKey& key) {
    return tul::RegistryName(key.GetCreatePointer()) == "RSA";
}

/// What the failure of an encryption's last step says of the caller's data: the padding refuses a message that does
/// not fit in the block, and the cipher a raw block that is not below the modulus.
CK_RV EncryptionErrorOf(const tul::Exception& error) {
    if (dynamic_cast<const tul::PaddingException*>(&error)) return CKR_DATA_LEN_RANGE;
    // The library tells this one from its other failures by the text alone.
    if (error.what() == std::string_view("Message representation out of range")) return CKR_DATA_INVALID;
    return LibraryErrorCode(error, CKR_GENERAL_ERROR);
}

/// The library drops the zeros in front of a number.
Blob AtModulusLength(Blob number, const IKey& key) {
    const size_t length = ModulusLength(key);
    if (number.size() < length) number.insert(number.begin(), length - number.size(), 0x00);
    return number;
}

/// What follows 00 01, at least eight bytes FF, and 00.
std::optional<ByteView> DataOfSignatureBlock(const Blob& block) {
    constexpr ptrdiff_t kShortestFill = 8;
    if (block.size() < 2 || block[0] != 0x00 || block[1] != 0x01) return std::nullopt;
    const auto fill = block.begin() + 2;
    const auto separator = std::find_if(fill, block.end(), [](uint8_t byte) { return byte != 0xFF; });
    if (separator - fill < kShortestFill || separator == block.end() || *separator != 0x00) return std::nullopt;
    return ByteView(separator + 1, block.end());
}

}  // namespace

TulPrivateKeyMechanismSign::TulPrivateKeyMechanismSign(const MechanismInfo& info, std::unique_ptr<IKey> key)
    : isECDSA_(IsECDSA(info)), key_(std::move(key)), signer_(CreateSigner(info, *key_)) {
    // The EC keys of Java cards take what they are given for the hash value, whatever hash they have been told.
    if (dynamic_cast<tul::SignsHashValue*>(&static_cast<tul::IAlgorithm&>(signer_))) {
        hash_.emplace(NameOr(info, KeyParam::Hash, kNoHash));
    }
}

void TulPrivateKeyMechanismSign::signUpdate(ByteView in) {
    if (!signature_.isComputed()) (hash_ ? *hash_ : signer_).Write(in);
}

void TulPrivateKeyMechanismSign::signFinal(Output signature) {
    constexpr auto kWhere = "TulPrivateKeyMechanismSign::signFinal";
    signature_.deliver(signature, kWhere, [&] {
        return LibraryErrorsAs(CKR_FUNCTION_FAILED, kWhere, [&] {
            if (hash_) signer_.Write(Computation::Finish(*hash_));
            const Blob signature = Computation::Finish(signer_);
            return isECDSA_ ? PlainSignature(signature, *key_) : signature;
        });
    });
}

TulPrivateKeyMechanismDecrypt::TulPrivateKeyMechanismDecrypt(const MechanismInfo& info, std::unique_ptr<IKey> key)
    : isRaw_(IsRaw(info)), key_(std::move(key)), plaintext_(CreateCipher(info, *key_, AlgorithmMode::Decrypt)) {}

void TulPrivateKeyMechanismDecrypt::decryptUpdate(ByteView in, Output out) {
    constexpr auto kWhere = "TulPrivateKeyMechanismDecrypt::decryptUpdate";
    if (!plaintext_.isComputed()) {
        cryptogramLength_ += in.size();
        // The library would refuse more than a block, and say nothing of why.
        if (IsRSA(*key_) && cryptogramLength_ > ModulusLength(*key_)) {
            throw PKCS11Exception(CKR_ENCRYPTED_DATA_LEN_RANGE, nullptr, kWhere);
        }
        LibraryErrorsAs(CKR_GENERAL_ERROR, kWhere, [&] { plaintext_.write(in); });
    }
    out.deliverNothing();
}

void TulPrivateKeyMechanismDecrypt::decryptFinal(Output out) {
    constexpr auto kWhere = "TulPrivateKeyMechanismDecrypt::decryptFinal";
    plaintext_.deliver(out, kWhere, [&](Algorithm& algorithm) {
        RequireCryptogramLength(cryptogramLength_, *key_, kWhere);
        try {
            const Blob plaintext = Computation::Finish(algorithm);
            return isRaw_ ? AtModulusLength(plaintext, *key_) : plaintext;
        } catch (const tul::PaddingException&) {
            throw PKCS11Exception(CKR_ENCRYPTED_DATA_INVALID, nullptr, kWhere);
        } catch (const tul::Exception& error) {
            throw PKCS11Exception(LibraryErrorCode(error, CKR_GENERAL_ERROR), nullptr, kWhere);
        }
    });
}

TulPublicKeyMechanismVerify::TulPublicKeyMechanismVerify(const MechanismInfo& info, std::unique_ptr<IKey> key)
    : isRaw_(IsRaw(info)), isECDSA_(IsECDSA(info)), key_(std::move(key)), hash_(PrepareVerification(info, *key_)) {}

void TulPublicKeyMechanismVerify::verifyUpdate(ByteView in) {
    LibraryErrorsAs(CKR_GENERAL_ERROR, "TulPublicKeyMechanismVerify::verifyUpdate", [&] { hash_.Write(in); });
}

void TulPublicKeyMechanismVerify::verifyFinal(ByteView signature) {
    constexpr auto kWhere = "TulPublicKeyMechanismVerify::verifyFinal";
    // An RSA signature is a number as long as the modulus.
    if (IsRSA(*key_) && signature.size() != ModulusLength(*key_)) {
        throw PKCS11Exception(CKR_SIGNATURE_LEN_RANGE, nullptr, kWhere);
    }
    const bool verified = LibraryErrorsAs(CKR_GENERAL_ERROR, kWhere, [&] {
        Algorithm verifier(*key_, AlgorithmMode::Verify,
                           isECDSA_ ? DerSignature(signature, *key_, kWhere) : Blob(signature));
        verifier.Write(Computation::Finish(hash_));
        try {
            verifier.Finalize();
        } catch (const tul::SmartcardException&) {
            throw;
        } catch (const tul::RuntimeException&) {
            throw;
        } catch (const tul::Exception&) {
            // The verifier decodes the signature only now: one that does not decode was not made by the key.
            return false;
        }
        return verifier.GetStatus() == tul::AlgorithmStatus::Verified;
    });
    if (!verified) throw PKCS11Exception(CKR_SIGNATURE_INVALID, nullptr, kWhere);
}

void TulPublicKeyMechanismVerify::verifyRecover(Output out, ByteView signature) {
    constexpr auto kWhere = "TulPublicKeyMechanismVerify::verifyRecover";
    Blob block;
    try {
        // With this encoding a verifier gives out the whole block, or nothing for a signature that is out of range.
        const auto key = key_->Clone();
        key->SetParam(KeyParam::Encoding, "RAW_EMSA");
        Algorithm verifier(*key, AlgorithmMode::Verify, Blob(signature));
        block = Computation::Finish(verifier);
    } catch (const tul::Exception& error) {
        throw PKCS11Exception(LibraryErrorCode(error, CKR_GENERAL_ERROR), nullptr, kWhere);
    }

    const std::optional<ByteView> data = isRaw_ ? ByteView(block) : DataOfSignatureBlock(block);
    if (block.empty() || !data) throw PKCS11Exception(CKR_SIGNATURE_INVALID, nullptr, kWhere);
    out.deliver(*data, kWhere);
}

TulPublicKeyMechanismEncrypt::TulPublicKeyMechanismEncrypt(const MechanismInfo& info, std::unique_ptr<IKey> key)
    : key_(std::move(key)), ciphertext_(CreateCipher(info, *key_, AlgorithmMode::Encrypt)) {}

void TulPublicKeyMechanismEncrypt::encryptUpdate(ByteView in, Output out) {
    constexpr auto kWhere = "TulPublicKeyMechanismEncrypt::encryptUpdate";
    try {
        ciphertext_.write(in);
    } catch (const tul::AlgorithmException&) {
        // The cipher takes no more than a block.
        throw PKCS11Exception(CKR_DATA_LEN_RANGE, nullptr, kWhere);
    } catch (const tul::Exception& error) {
        throw PKCS11Exception(LibraryErrorCode(error, CKR_GENERAL_ERROR), nullptr, kWhere);
    }
    out.deliverNothing();
}

void TulPublicKeyMechanismEncrypt::encryptFinal(Output out) {
    constexpr auto kWhere = "TulPublicKeyMechanismEncrypt::encryptFinal";
    // An RSA ciphertext comes from the library at the length of the modulus.
    try {
        ciphertext_.deliver(out, kWhere, Computation::Finish);
    } catch (const tul::Exception& error) {
        throw PKCS11Exception(EncryptionErrorOf(error), nullptr, kWhere);
    }
}

void RequireCryptogramLength(size_t length, const IKey& key, const char* where) {
    if (IsRSA(key) && length != ModulusLength(key)) throw PKCS11Exception(CKR_ENCRYPTED_DATA_LEN_RANGE, nullptr, where);
}

}  // namespace PKCS11
