/*
 * Holds what signature encodings share: the block length in bits, the refusal of unsupported
 * parameters, and the hash with its settings in DER. A derived class supplies the encoded length
 * and the final step, for which FinishDigest and SignatureBlock are building blocks. Setting a
 * modulus or importing settings ends in Reset, which starts a new message.
 */
#include "lib/crypto/emsa/encoding.h"

#include "lib/core/ber_coder.h"
#include "lib/crypto/component.h"
#include "lib/math/integer.h"

namespace tul {

template <class Interface>
void Encoding<Interface>::Reset(size_t bits) {
    // Checked before anything changes, so a refused length leaves the current message intact. The
    // limit also keeps the bit count within the int32_t that GetParam returns.
    if (bits >= kBitsLimit) throw LogicalException("wrong size in bits.", Where("Reset"));
    bits_ = bits;
    ResetHash();
    this->SetOutput({});
}

template <class Interface>
void Encoding<Interface>::SetParam(KeyParam, std::string_view) {
    RefuseParameter("SetParam");
}

template <class Interface>
void Encoding<Interface>::SetParam(KeyParam id, int32_t) {
    // Verifying is accepted without effect; other numeric parameters are refused.
    if (id != KeyParam::Verifying) RefuseParameter("SetParam");
}

template <class Interface>
void Encoding<Interface>::SetParam(KeyParam id, const Blob& value) {
    if (id != KeyParam::Modulus) RefuseParameter("SetParam");
    Reset(BitsForModulus(Integer::FromTwosComplement(value).BitLength()));
}

template <class Interface>
int32_t Encoding<Interface>::GetParam(KeyParam id) const {
    if (id == KeyParam::KeySize) return static_cast<int32_t>(bits_);
    if (id == KeyParam::EncodedLength) return static_cast<int32_t>(EncodedLength());
    RefuseParameter("GetParam");
}

template <class Interface>
void Encoding<Interface>::GetParam(KeyParam, Blob&) const {
    RefuseParameter("GetParam");
}

template <class Interface>
void Encoding<Interface>::RefuseParameter(const char* operation) const {
    throw InvalidAlgorithmParameterException("parameter not supported", Where(operation));
}

// The member templates are defined in this source file, so both instantiations must be made here
// for other sources to link.
template class Encoding<IEMSAAlg>;
template class Encoding<IEMSAWithHashAlg>;

HashedEncoding::HashedEncoding(const char* className) : Encoding(className) {
    SetHash(nullptr);
}

// The hash has a single owner, so a copy gets a clone with its own state.
HashedEncoding::HashedEncoding(const HashedEncoding& other)
    : Encoding(other), hash_(other.hash_->Clone()), declaredHash_(other.declaredHash_) {}

void HashedEncoding::Import(const Blob& settings) {
    const BERCoder sequence = BERCoder::Decode(settings);
    if (sequence.getTag() != tag::Sequence || sequence[0].getTag() != tag::Integer ||
        sequence[1].getTag() != tag::IA5String) {
        throw LogicalException("wrong format.", Where("Import"));
    }
    SetHash(HashReg::CreateHashAlg(ParameterText(sequence[1].getValue())));
    const Integer bits = Integer::FromTwosComplement(sequence[0].getValue());
    // A negative length becomes the limit itself, which Reset refuses with its exception.
    Reset(bits.IsNegative() ? kBitsLimit : bits.GetWord(0) % kBitsLimit);
}

Blob HashedEncoding::Export() const {
    return ber::Sequence(ber::Integer(static_cast<int64_t>(Bits())), BERCoder(tag::IA5String, AsBytes(HashName())))
        .Export();
}

void HashedEncoding::SetParam(KeyParam id, std::string_view text) {
    if (id != KeyParam::Hash) return Encoding::SetParam(id, text);
    // In "DummyHash|SHA256" the bar is at 9: DummyHash is created to run and SHA256 is stored as
    // the declared name. Without a bar the whole text names the hash.
    const size_t bar = text.find('|');
    SetHash(HashReg::CreateHashAlg(text.substr(0, bar)));
    if (bar != text.npos) declaredHash_ = text.substr(bar + 1);
}

void HashedEncoding::SetParam(KeyParam id, const Blob& value) {
    if (id != KeyParam::Hash) return Encoding::SetParam(id, value);
    SetParam(id, ParameterText(value));
}

void HashedEncoding::GetParam(KeyParam id, Blob& value) const {
    if (id != KeyParam::Hash) return Encoding::GetParam(id, value);
    value = Blob(HashName());
}

void HashedEncoding::SetHash(std::unique_ptr<IHashAlg> hash) {
    hash_ = hash ? std::move(hash) : HashReg::CreateHashAlg("SHA1");
}

std::string_view HashedEncoding::HashName() const {
    return RegistryName(hash_->GetCreatePointer());
}

Blob FinishDigest(IHashAlg& hash) {
    hash.Finalize();
    // Reading the hash itself would leave a second Finalize to encode an empty digest.
    Blob digest;
    hash.Clone()->Read(digest, 0);
    return digest;
}

// Builds 0x01, a run of 0xFF, 0x00 and the payload. With a size of 127 and a payload of 51 bytes,
// 76 bytes precede the payload, 74 of them 0xFF. The size must exceed the payload by at least 2,
// since the subtraction is unsigned and both marker bytes need a place.
Blob SignatureBlock(const Blob& payload, size_t size) {
    Blob block(size - payload.size(), 0xFF);
    block.front() = 0x01;
    block.back() = 0x00;
    return block + payload;
}

}  // namespace tul
