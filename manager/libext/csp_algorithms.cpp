#include "manager/libext/csp_algorithms.h"

#include <algorithm>
#include <string_view>

#include "lib/core/exceptions.h"
#include "lib/core/hash.h"
#include "manager/libext/csp_token_key.h"

namespace tul {
namespace {

namespace capi = platform::capi;

struct Named {
    std::string_view name;
    uint32_t algorithm;
};

constexpr Named kHashes[] = {
    {"SHA1", capi::kAlgorithmSHA1}, {"MD2", capi::kAlgorithmMD2}, {"MD5", capi::kAlgorithmMD5}};

struct Signing {
    uint32_t algorithm;
    bool noHashOid;
};

/// What the provider is to hash and how it is to sign, for the key's encoding.
Signing SigningFor(const IEMSAAlg& encoder) {
    const auto unsupported = [] { return SmartcardException("EMSA not supported", "CSPSignAlg::SetEMSA"); };
    const char* encoding = EMSAReg::GetName(encoder.GetCreatePointer());
    if (!encoding) throw unsupported();
    const std::string_view name = encoding;
    if (name == "TLS_EMSA") return {capi::kAlgorithmSSL3SHAMD5, true};
    if (name != "EMSA1" && name != "PKCS1V1_5EMSA") throw unsupported();

    const auto* withHash = dynamic_cast<const IEMSAWithHashAlg*>(&encoder);
    const char* hash = withHash ? HashReg::GetName(withHash->GetHash().GetCreatePointer()) : nullptr;
    if (!hash) throw unsupported();
    const auto row =
        std::find_if(std::begin(kHashes), std::end(kHashes), [&](const Named& r) { return r.name == hash; });
    if (row == std::end(kHashes)) throw unsupported();
    return {row->algorithm, name == "EMSA1"};
}

void Require(capi::Result result, const char* what, const char* where) {
    if (!result) throw SmartcardException(what, where);
}

}  // namespace

CSPSignAlg::CSPSignAlg(const CSPTokenKey& key) {
    constexpr char kWhere[] = "CSPSignAlg::CSPSignAlg";
    const auto [algorithm, noHashOid] = SigningFor(key.GetEMSA());
    algorithm_ = algorithm;
    noHashOid_ = noHashOid;

    const capi::Calls& calls = key.GetCalls();
    const capi::Handle context = key.GetContext();
    const auto create = [&](uint32_t id, CSPHandle& into, const char* what) {
        capi::Handle hash = 0;
        Require(calls.CryptCreateHash(context, id, 0, 0, &hash), what, kWhere);
        into = CSPHandle::Hash(calls, hash);
    };
    create(algorithm_, hash_, "CryptCreateHash failed");
    if (algorithm_ == capi::kAlgorithmSSL3SHAMD5) {
        create(capi::kAlgorithmSHA1, sha1_, "CryptCreateHash (SHA1) failed");
        create(capi::kAlgorithmMD5, md5_, "CryptCreateHash (MD5) failed");
    }
    key_ = key.CloneKey();
}

void CSPSignAlg::Write(ByteView input) {
    constexpr char kWhere[] = "CSPSignAlg::Write";
    const capi::Calls& calls = key_->GetCalls();
    const auto size = static_cast<uint32_t>(input.size());
    if (algorithm_ == capi::kAlgorithmSSL3SHAMD5) {
        Require(calls.CryptHashData(sha1_.get(), input.data(), size, 0), "CryptHashData (SHA1) failed", kWhere);
        Require(calls.CryptHashData(md5_.get(), input.data(), size, 0), "CryptHashData (MD5) failed", kWhere);
    } else {
        Require(calls.CryptHashData(hash_.get(), input.data(), size, 0), "CryptHashData failed", kWhere);
    }
}

void CSPSignAlg::Finalize() {
    constexpr char kWhere[] = "CSPSignAlg::Finalize";
    const capi::Calls& calls = key_->GetCalls();
    if (algorithm_ == capi::kAlgorithmSSL3SHAMD5) {
        Blob sha1(20);
        Blob md5(16);
        uint32_t length = static_cast<uint32_t>(sha1.size());
        Require(calls.CryptGetHashParam(sha1_.get(), capi::kHashParamValue, sha1.data(), &length, 0),
                "CryptGetHashParam (SHA1) failed", kWhere);
        length = static_cast<uint32_t>(md5.size());
        Require(calls.CryptGetHashParam(md5_.get(), capi::kHashParamValue, md5.data(), &length, 0),
                "CryptGetHashParam (MD5) failed", kWhere);
        const Blob both = md5 + sha1;
        Require(calls.CryptSetHashParam(hash_.get(), capi::kHashParamValue, both.data(), 0), "CryptSetHashParam failed",
                kWhere);
    }

    // The key exchange key signs, also for a key that was found under the other key spec.
    const uint32_t flags = noHashOid_ ? capi::kNoHashOid : 0;
    uint32_t length = 0;
    Require(calls.CryptSignHashA(hash_.get(), capi::kKeyExchange, nullptr, flags, nullptr, &length),
            "CryptSignHash failed", kWhere);
    Blob signature(length);
    Require(calls.CryptSignHashA(hash_.get(), capi::kKeyExchange, nullptr, flags, signature.data(), &length),
            "CryptSignHash failed", kWhere);
    signature.resize(std::min<size_t>(length, signature.size()));
    std::reverse(signature.begin(), signature.end());
    SetOutput(std::move(signature));
}

CSPDecAlg::CSPDecAlg(const CSPTokenKey& key)
    : PKCiphAlg((static_cast<size_t>(key.GetParam(KeyParam::ModulusSize)) + 7) / 8), key_(key.CloneKey()) {}

Blob CSPDecAlg::finalizeImpl(const Blob& input) {
    Blob block(input);
    std::reverse(block.begin(), block.end());
    auto length = static_cast<uint32_t>(block.size());
    if (!key_->GetCalls().CryptDecrypt(key_->GetKeyHandle(), 0, 1, 0, block.data(), &length)) {
        throw SmartcardException("CryptDecrypt failed", "CSPDecAlg::computeBlock");
    }
    block.resize(std::min<size_t>(length, block.size()));
    return block;
}

}  // namespace tul
