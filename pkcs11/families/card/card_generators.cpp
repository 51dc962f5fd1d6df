/*
 * Sorts requests for new keys into those for the card and those that the base classes serve. For
 * the card, the template and mechanism are checked first, and generateOnCard then does the work.
 * Secret keys go by a table of mechanisms, from which a record with cipher, length and origin is
 * filled.
 */
#include "pkcs11/families/card/card_generators.h"

#include "pkcs11/families/card/new_objects.h"

namespace PKCS11 {
namespace {

// The length is in bytes and counts only when the template has no CKA_VALUE_LEN.
struct SecretKeyKind {
    CK_MECHANISM_TYPE mechanism;
    const char* cipher;
    int32_t length;
};

constexpr SecretKeyKind kSecretKeyKinds[] = {
    {CKM_DES_KEY_GEN, "DES", 8},
    {CKM_DES3_KEY_GEN, "TripleDES", 0},  // The generator's.
    {CKM_AES_KEY_GEN, "AES", 32},
};

}  // namespace

KeyPair CardKeyPairGenerator::generateKeyPair(const CK_MECHANISM& mechanism, Template publicTemplate,
                                              Template privateTemplate) {
    if (!isForCard(publicTemplate, privateTemplate)) {
        return TulMechanismGenerateKeyPair::generateKeyPair(mechanism, publicTemplate, privateTemplate);
    }
    // A modulus comes out of the generation, so a template can't prescribe one.
    if (TemplateFind(CKA_MODULUS, publicTemplate)) throw PKCS11Exception(CKR_TEMPLATE_INCONSISTENT, nullptr, where_);
    if (mechanism.ulParameterLen != 0) throw PKCS11Exception(CKR_MECHANISM_PARAM_INVALID, nullptr, where_);
    if (!generatesOnCard(mechanism.mechanism)) throw PKCS11Exception(mechanismRefusal_, nullptr, where_);
    return generateOnCard(mechanism.mechanism, publicTemplate, privateTemplate);
}

std::unique_ptr<Storage> CardKeyGenerator::generateKey(const CK_MECHANISM& mechanism, Template attributes) {
    const PKCS11Exception refusal(CKR_ARGUMENTS_BAD, nullptr, where_);
    // Refused before the split below, so for session keys as well; generateKeyPair tests the
    // parameter only for pairs meant for the card.
    if (mechanism.ulParameterLen != 0) throw refusal;
    if (!TemplateIsTrue(CKA_TOKEN, attributes)) return TulMechanismGenerateKey::generateKey(mechanism, attributes);
    token_.ensureUserLogin();

    const auto kind = std::find_if(std::begin(kSecretKeyKinds), std::end(kSecretKeyKinds),
                                   [&](const SecretKeyKind& row) { return row.mechanism == mechanism.mechanism; });
    // The AES row is always in the table, but counts only for a generator that makes AES keys.
    if (kind == std::end(kSecretKeyKinds) || (kind->mechanism == CKM_AES_KEY_GEN && !makesAESKeys_)) {
        throw PKCS11Exception(CKR_ARGUMENTS_BAD, nullptr, mechanismWhere_);
    }
    tul::BlockCipherKeyInfoRecord record = SecretKeyRecordOf(attributes, kind->cipher);
    const std::optional<int32_t> length = TemplateGetSize(CKA_VALUE_LEN, attributes);
    // For AES, a template without CKA_VALUE_LEN gives 32 bytes, and one with 16 gives 16. Triple
    // DES falls back to the generator's own length, not to the 0 of its row.
    record.keyLength = length.value_or(kind->mechanism == CKM_DES3_KEY_GEN ? tripleDESLength_ : kind->length);
    RecordOrigin(record.attributes, Origin::Generated, true);
    // Only a length from the template is tested; a default is taken as it is.
    if (length && !takesLength(record)) throw refusal;
    // A failure of the card, or one that a layer below has given its code, is told as it is.
    return LibraryErrorsAs(CKR_FUNCTION_FAILED, where_, [&] { return generateOnCard(record); });
}

// Has the library generate a key of the record's cipher and length, and returns its raw bytes; the
// record itself is not changed.
Blob CardKeyGenerator::GenerateValue(const tul::BlockCipherKeyInfoRecord& record) {
    tul::Key key("BlockCipher");
    key.SetParam(tul::KeyParam::Cipher, record.cipherName);
    key.SetParam(tul::KeyParam::KeySize, static_cast<int32_t>(record.keyLength));
    key.Generate();
    return key.GetBlobParam(tul::KeyParam::RawKey);
}

}  // namespace PKCS11
