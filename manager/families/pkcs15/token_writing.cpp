// PKCS15GenToken: what it stores on a card. A new object is the last of its directory.

#include <cstdlib>

#include "lib/core/conversions.h"
#include "lib/core/private_key_info.h"
#include "lib/crypto/secret/block_cipher_key.h"
#include "manager/families/pkcs15/data.h"
#include "manager/families/pkcs15/token.h"

namespace manager {
namespace {

using tul::KeyParam;

void ImportRsaKey(tul::PKCS15Token& card, const tul::IKey& key, const Blob& publicExponent) {
    tul::AttributeList privateKey = tul::NewKeyName();
    tul::AttributeList publicKey = privateKey;
    privateKey.SetBoolAttribute(CKA_DECRYPT, true);
    privateKey.SetBoolAttribute(CKA_SIGN, true);
    publicKey.SetBoolAttribute(CKA_ENCRYPT, true);
    publicKey.SetBoolAttribute(CKA_VERIFY, true);
    card.ImportRSAKeyPairCRT(privateKey, publicKey, key.GetBlobParam(KeyParam::PrimeP),
                             key.GetBlobParam(KeyParam::PrimeQ), key.GetBlobParam(KeyParam::PrivateKey),
                             publicExponent);
}

Blob RandomKey(const std::string& cipher, size_t bytes) {
    tul::BlockCipherKey key;
    key.SetParam(KeyParam::Cipher, cipher);
    key.SetParam(KeyParam::KeySize, static_cast<int32_t>(bytes));
    key.Generate(nullptr);
    return key.GetBlobParam(KeyParam::RawKey);
}

}  // namespace

ContainerNode* PKCS15GenToken::AddContainerForNewestKey(const Blob& certificate) {
    PKCS15Container* container = AddContainer(GetNewestKey());
    container->ReadKeyObjects(certificate);
    container->CreatePrivateKeyNodes();
    return container;
}

ContainerNode* PKCS15GenToken::GenerateKeyPair(const std::string& algorithm, const std::string& parameter) {
    if (algorithm != "RSA" && algorithm != "ECC") {
        Fail("Unknown algorithmus!");
        return nullptr;
    }
    return Attempt([&] {
        const size_t bits = std::strtoul(parameter.c_str(), nullptr, 10);
        RequireCachedPin();
        algorithm == "RSA" ? card_.GenerateKeyPairBySize(bits) : card_.GenerateECCKeyPair(bits);
        return AddContainerForNewestKey();
    });
}

ContainerNode* PKCS15GenToken::ImportKeyAndCertificate(const KeyAndCertificate& pair) {
    return Attempt([&] {
        const std::unique_ptr<tul::IKey> key = tul::KeyReg::CreateKey("RSA");
        key->Import(pair.privateKey);
        RequireCachedPin();
        ImportRsaKey(card_, *key, tul::ExtractPkcs8KeyElement(pair.privateKey));

        const Blob iD = GetNewestKey()->iD;
        try {
            RequireCachedPin();
            card_.WriteCertificate(pair.certificate, iD, Blob());
        } catch (const tul::Exception&) {
            Attempt([&] { card_.DeleteKeyPair(iD); });
            throw;
        }
        return AddContainerForNewestKey(pair.certificate);
    });
}

KeyNode* PKCS15GenToken::GenerateSecretKey(const std::string& cipher, size_t bytes) {
    return Attempt([&] { return StoreSecretKey(cipher, RandomKey(cipher, bytes)); });
}

KeyNode* PKCS15GenToken::StoreSecretKey(const std::string& cipher, const Blob& key) {
    ClearErrorText();
    if (!secretKeyFolder_) return nullptr;
    return Attempt([&] {
        tul::BlockCipherKeyInfoRecord record;
        record.label = tul::createUUID();
        record.cipherName = cipher;
        record.keyLength = static_cast<uint32_t>(key.size());
        RequireCachedPin();
        card_.ImportSecretKey(record, key);
        return Add<PKCS15SecretKey>(*this, card_.GetPKCS15SecretKeyObj(card_.GetPKCS15SecretKeyObjCount() - 1));
    });
}

DataNode* PKCS15GenToken::CreateDataObject(const Blob& label, const Blob& application, const Blob& value,
                                           bool isPrivate) {
    return Attempt([&] {
        RequireCachedPin();
        card_.WriteData(label, application, value, isPrivate);
        return AddNode(MakeData(card_.GetPKCS15DataObj(card_.GetPKCS15DataObjCount() - 1)));
    });
}

CertificateNode* PKCS15GenToken::AddCertificate(const Blob& certificate) {
    return Attempt(
        [&] { return Add<PKCS15Certificate>(*this, StoreCertificate(*this, certificate), false, certificate); });
}

bool PKCS15GenToken::DeleteAllObjects() {
    const bool deleted = Attempt([this] {
        RequireCachedPin();
        card_.DeleteAll();
    });
    DeleteObjects();
    return deleted;
}

}  // namespace manager
