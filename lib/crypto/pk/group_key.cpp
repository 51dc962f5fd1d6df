/*
 * Routes parameters, creates signature algorithms and writes the own form for keys that have a
 * private number and a public group element. Each parameter is tried first as a number, then as
 * one of the component's, and is refused if it is neither. Derived classes supply the numbers, the
 * domain, the public value and the algorithms through virtual methods, while this code fixes the
 * order of checks and of exported fields.
 */
#include "lib/crypto/pk/group_key.h"

#include "lib/crypto/pk/key_format.h"

namespace tul {

void GroupKey::SetParam(KeyParam id, std::string_view text) {
    if (IsNumber(id)) return SetNumber(id, Integer(text));
    if (!SetComponentParam(id, text)) throw KeyException(texts_->unknownTextToSet, Where("SetParam"));
}

void GroupKey::SetParam(KeyParam, int32_t) {
    throw KeyException(texts_->unknownIntToSet, Where("SetParam"));
}

void GroupKey::SetParam(KeyParam id, const Blob& value) {
    // The top bit is the sign: the byte FF reads as -1, and 00 FF as 255. A positive number whose
    // top bit is set needs the leading zero byte.
    if (IsNumber(id)) return SetNumber(id, Integer::FromTwosComplement(value));
    // This call is virtual, so a class that overrides the text overload also gets the blobs that
    // are not numbers.
    SetParam(id, ParameterText(value));
}

int32_t GroupKey::GetParam(KeyParam) const {
    throw KeyException(texts_->unknownToGet, Where("GetParam"));
}

void GroupKey::GetParam(KeyParam id, Blob& value) const {
    if (IsNumber(id)) {
        value = GetNumber(id).Export();
    } else if (!GetComponentParam(id, value)) {
        throw KeyException(texts_->unknownToGet, Where("GetParam"));
    }
}

void GroupKey::Derive(const Blob&, const Blob&) {
    throw NoSuchAlgorithmException("unsupported function", Where("Derive"));
}

std::unique_ptr<IAlgorithm> GroupKey::CreateAlgorithm(AlgorithmMode mode) const {
    // Verifying needs the signature as a parameter, so this overload can only sign.
    if (mode != AlgorithmMode::Sign) RefuseAlgorithm();
    RequirePrivateValue();
    return CreateSigner(pk::Nonce(CreateAlgorithmRNG()));
}

std::unique_ptr<IAlgorithm> GroupKey::CreateAlgorithm(AlgorithmMode mode, const Blob& parameter) const {
    if (mode == AlgorithmMode::Sign) {
        RequirePrivateValue();
        // The caller's bytes become the nonce here, and no random generator is created.
        return CreateSigner(pk::Nonce(parameter));
    }
    if (mode != AlgorithmMode::Verify) RefuseAlgorithm();
    if (!HasPublicValue()) throw InvalidKeyException("this is not a public key", Where("CreateAlgorithm"));
    return CreateVerifier(parameter);
}

void GroupKey::RefuseAlgorithm() const {
    throw NoSuchAlgorithmException("unsupported algorithm", Where("CreateAlgorithm"));
}

void GroupKey::RequirePrivateValue() const {
    if (privateValue_.IsZero()) throw InvalidKeyException("this is not a private key", Where("CreateAlgorithm"));
}

Blob GroupKey::ExportOwnForm(KeyExportType type) const {
    // Default counts as a private export, and a private export includes the public value.
    const bool withPrivate = type == KeyExportType::Default || type == KeyExportType::Private;
    const bool withPublic = withPrivate || type == KeyExportType::Public;
    BERCoder body = ber::Sequence();
    if (withPublic || type == KeyExportType::Parameters) {
        ExportComponent(body);
        body.append(ExportDomain());
    }
    // The order of the operands matters: ExportPublicValue appends as a side effect and must run
    // before the private number is added. For Public it runs and the chain ends there; for
    // Parameters it does not run. With the component written by this class, a full private body
    // has five elements: name, settings, domain, public value, private value.
    if (withPublic && ExportPublicValue(body) && withPrivate) body.append(pk::NumberElement(privateValue_));
    return pk::EncodeKey(*this, std::move(body));
}

bool GroupKey::SetComponentParam(KeyParam id, std::string_view text) {
    if (id == KeyParam::Encoding) {
        encoder_.SetByName(text);
    } else if (id == KeyParam::Hash) {
        GetEMSA().SetParam(id, text);
    } else {
        // False leaves the refusal to the caller, which knows the operation and words the error
        // for the key's class.
        return false;
    }
    return true;
}

bool GroupKey::GetComponentParam(KeyParam id, Blob& value) const {
    if (id == KeyParam::Encoding) {
        value = pk::RequireName(encoder_.Name(), texts_->unnamedComponent, Where("GetParam"));
    } else if (id == KeyParam::Hash) {
        GetEMSA().GetParam(id, value);
    } else {
        return false;
    }
    return true;
}

void GroupKey::ImportComponent(const BERCoder& body) {
    SetEMSA(nullptr);
    // The name must come first, because the settings in the next line are read by the encoder that
    // it chose.
    encoder_.SetByName(ParameterText(body[kComponentName].getValue()));
    GetEMSA().Import(body[kComponentSettings].getValue());
}

void GroupKey::ExportComponent(BERCoder& body) const {
    pk::AppendComponent(body, *this, KeyParam::Encoding, GetEMSA().Export());
}

}  // namespace tul
