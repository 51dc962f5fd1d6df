/*
 * Integers cross to OpenSSL and back as big-endian magnitudes with the sign carried beside them,
 * and the calls that need scratch numbers share one context. Random operands come from an engine
 * with its default seed, so each number depends on the draws made before it. The generator slots
 * are replaced on construction and put back on destruction, so objects that do this must end in
 * reverse order of their creation.
 */
#include "tests/lib/math/oracle.h"

#include <openssl/rand.h>

#include <utility>
#include <vector>

void tul::PrintTo(const Integer& x, std::ostream* out) {
    *out << x.StringRepresentation(16);
}

namespace test {
namespace {

using namespace tul;

class OracleGenerator : public IRNGAlg {
public:
    size_t Read(uint8_t* out, size_t count) override { return RAND_bytes(out, static_cast<int>(count)) ? count : 0; }

    void Write(ByteView) override {}
    void Finalize() override {}
    size_t GetAvailableSize() const override { return 0; }
    AlgorithmStatus GetStatus() const override { return AlgorithmStatus::Open; }
    void SetParam(KeyParam, std::string_view) override {}
    void SetParam(KeyParam, int32_t) override {}
    void SetParam(KeyParam, const Blob&) override {}
    int32_t GetParam(KeyParam) const override { return 0; }
    void GetParam(KeyParam, Blob&) const override {}
    std::unique_ptr<IRNGAlg> Clone() const override { return GetCreatePointer()(); }
    void Import(const Blob&) override {}
    Blob Export() const override { return {}; }
    Factory<IRNGAlg> GetCreatePointer() const override { return Create<IRNGAlg, OracleGenerator>; }
};

}  // namespace

Bignum::Bignum(const Integer& x) : number_(BN_new(), BN_free) {
    const Blob bytes = x.GetOctetString(x.ByteLength());
    BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), *this);
    BN_set_negative(*this, x.IsNegative());
}

Integer Bignum::Value() const {
    // The extra byte becomes a leading 00, so even zero, for which BN_num_bytes gives 0, has a
    // byte to convert.
    Blob bytes(BN_num_bytes(*this) + 1);
    BN_bn2binpad(*this, bytes.data(), static_cast<int>(bytes.size()));
    const Integer magnitude = Integer::FromOctetString(bytes);
    return BN_is_negative(*this) ? -magnitude : magnitude;
}

BN_CTX* BignumContext() {
    // OpenSSL does not allow a BN_CTX to be used by several threads at once, so callers have to
    // stay on one.
    static const std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> context(BN_CTX_new(), BN_CTX_free);
    return context.get();
}

Integer Operands::Positive(std::size_t bits) {
    constexpr Limb kAwkward[] = {0, 1, Limb{1} << 63, ~Limb{1}, ~Limb{0}, ~Limb{0}, ~Limb{0}};
    const bool awkward = generator_() % 2;
    std::vector<Limb> limbs(LimbsForBits(bits));
    for (Limb& limb : limbs) limb = awkward ? kAwkward[generator_() % std::size(kAwkward)] : generator_();
    // Forces the exact length: for 160 bits the top one of three limbs gets its bit 63 and moves
    // right by 192 - 160 = 32.
    limbs.back() = (limbs.back() | Limb{1} << 63) >> (limbs.size() * kLimbBits - bits);
    return Integer::FromLimbs(limbs);
}

OracleGenerators::OracleGenerators()
    : key_(std::exchange(KeyRNGFactory, &Create<IRNGAlg, OracleGenerator>)),
      algorithm_(std::exchange(AlgorithmRNGFactory, KeyRNGFactory)) {}

OracleGenerators::~OracleGenerators() {
    KeyRNGFactory = key_;
    AlgorithmRNGFactory = algorithm_;
}

}  // namespace test
