/*
 * Combines a cipher, a mode, a padding, a derivator and an IV into one key, and builds encryption
 * and decryption algorithms from clones of them. The raw key bytes are held by the cipher, not
 * here. Import and Export use the same field order, so a change to one needs the same change in
 * the other. Parameters that this class does not know go on to BasicSecretKey.
 */
#include "lib/crypto/secret/block_cipher_key.h"

#include "lib/crypto/block/rc2.h"

namespace tul {
namespace {

// The base class keeps a reference to this object, so it must outlive all keys. The default size
// of 10 bytes applies, and NewKeySize later fits it to the cipher.
constexpr SecretKeyType kType{"BlockCipherKey", CreateBlockCipherKey, SecretKeyType::Family::Cipher};

bc::RC2& RequireRC2(IBlockCipher* cipher, const char* where) {
    // The cast gives null for a null pointer as well as for another cipher, so both end in the
    // exception.
    auto* rc2 = dynamic_cast<bc::RC2*>(cipher);
    if (!rc2) throw InvalidKeyException("Parameter not supported", where);
    return *rc2;
}

}  // namespace

BlockCipherKey::BlockCipherKey() : BasicSecretKey(kType) {}

BlockCipherKey::BlockCipherKey(const BlockCipherKey& other) try
    : BasicSecretKey(other), padding_(other.padding_), mode_(other.mode_), cipher_(other.cipher_), iv_(other.iv_) {
} catch (const std::exception&) {
    // The members are already destroyed when this handler runs, so it must not touch them.
    throw InvalidKeyException("wrong key", "BlockCipherKey::BlockCipherKey");
}

std::unique_ptr<IKey> BlockCipherKey::Clone() const {
    // The copy constructor translates failures itself, so CloneKey is not needed.
    return tulnew<BlockCipherKey>(*this);
}

void BlockCipherKey::Import(const Blob& encoded) {
    constexpr uint8_t kName = tag::IA5String, kBytes = tag::OctetString;
    // All tags are checked before the first component is replaced. Nine fields are accepted as
    // well as ten, since the IV may be absent.
    const BERCoder fields = type_.ImportFields(
        encoded, {kName, kBytes, kName, kBytes, kName, kBytes, kName, kBytes, tag::Integer, kBytes}, /*optional=*/1);
    // The name passes through the Blob overload and the base class to the text overload, which
    // installs a new cipher. Its key bytes can be imported only after that.
    SetParam(KeyParam::Cipher, fields[0].getValue());
    GetBlockCipher().Import(fields[1].getValue());
    SetParam(KeyParam::Mode, fields[2].getValue());
    GetMode().Import(fields[3].getValue());
    SetParam(KeyParam::Padding, fields[4].getValue());
    GetPadding().Import(fields[5].getValue());
    SetParam(KeyParam::Derivator, fields[6].getValue());
    GetDerivator().Import(fields[7].getValue());
    // Assigned without the test in SetKeySize, so a size that the cipher would round, such as the
    // default, survives export and import.
    keySize_ = type_.ImportKeySize(fields[8]);
    // Comes after the cipher, whose block size SetIV checks against.
    if (fields.getSize() > 9) SetIV(fields[9].getValue());
}

Blob BlockCipherKey::Export(KeyExportType type) const {
    type_.RequireSecretExport(type);
    BERCoder fields(tag::Sequence);
    ExportComponent(fields, KeyParam::Cipher, GetBlockCipher().Export());
    ExportComponent(fields, KeyParam::Mode, GetMode().Export());
    ExportComponent(fields, KeyParam::Padding, GetPadding().Export());
    ExportComponent(fields, KeyParam::Derivator, GetDerivator().Export());
    fields.append(ber::Integer(static_cast<int32_t>(keySize_)));
    if (!iv_.empty()) fields.append(ber::OctetString(iv_));
    return ExportFields(*this, std::move(fields));
}

void BlockCipherKey::SetParam(KeyParam id, std::string_view text) {
    if (id == KeyParam::Cipher) return cipher_.SetByName(text);
    if (id == KeyParam::Padding) return padding_.SetByName(text);
    if (id == KeyParam::Mode) return mode_.SetByName(text);
    BasicSecretKey::SetParam(id, text);
}

void BlockCipherKey::SetParam(KeyParam id, int32_t value) {
    if (id != KeyParam::EffectiveKeyLength) return BasicSecretKey::SetParam(id, value);
    RequireRC2(cipher_.Peek(), "BlockCipherKey::SetParam").setEffectiveKeysize(static_cast<uint32_t>(value));
}

void BlockCipherKey::SetParam(KeyParam id, const Blob& value) {
    if (id == KeyParam::IV) return SetIV(value);
    BasicSecretKey::SetParam(id, value);
}

int32_t BlockCipherKey::GetParam(KeyParam id) const {
    if (id == KeyParam::BlockSize) return static_cast<int32_t>(GetBlockCipher().GetBlockSize());
    if (id != KeyParam::EffectiveKeyLength) return BasicSecretKey::GetParam(id);
    return static_cast<int32_t>(RequireRC2(cipher_.Peek(), "BlockCipherKey::GetParam").getEffectiveKeysize());
}

void BlockCipherKey::GetParam(KeyParam id, Blob& value) const {
    // The name is looked up through the virtual getter, so a subclass that supplies its own cipher
    // is reported correctly.
    if (id == KeyParam::Cipher) return value.assign(AsBytes(RegistryName(GetBlockCipher().GetCreatePointer())));
    if (id == KeyParam::Padding) return value.assign(AsBytes(RegistryName(GetPadding().GetCreatePointer())));
    if (id == KeyParam::Mode) return value.assign(AsBytes(RegistryName(GetMode().GetCreatePointer())));
    if (id == KeyParam::IV) return value.assign(iv_);
    BasicSecretKey::GetParam(id, value);
}

std::unique_ptr<IAlgorithm> BlockCipherKey::CreateAlgorithm(AlgorithmMode mode) const {
    if (mode == AlgorithmMode::Encrypt) return CreateEncAlg();
    if (mode == AlgorithmMode::Decrypt) return CreateDecAlg();
    // Does not return, so the function needs no value here.
    type_.RefuseMode();
}

std::unique_ptr<IAlgorithm> BlockCipherKey::CreateEncAlg() const {
    // The algorithm gets clones, so later changes to the key's components do not reach it. If this
    // call throws, the IV is kept.
    auto algorithm = GetMode().CreateEncAlg(GetBlockCipher().Clone(), GetPadding().Clone(), iv_);
    iv_.clear();
    return algorithm;
}

std::unique_ptr<IAlgorithm> BlockCipherKey::CreateDecAlg() const {
    return GetMode().CreateDecAlg(GetBlockCipher().Clone(), GetPadding().Clone());
}

void BlockCipherKey::SetIV(const Blob& iv) {
    // An empty IV is refused too. AES needs 16 bytes, DES 8.
    if (iv.size() != GetBlockCipher().GetBlockSize())
        throw InvalidKeyException("bad vector size", "BlockCipherKey::SetIV");
    iv_ = iv;
}

std::unique_ptr<IKey> CreateBlockCipherKey() {
    return tulnew<BlockCipherKey>();
}

}  // namespace tul
