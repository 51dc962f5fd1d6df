#include "manager/dialogs/key_entry.h"

#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"

namespace manager {
namespace {

SecretKeyCipher TripleDes() {
    return {"Triple-DES", "TripleDES", {16, 24}};
}

}  // namespace

std::vector<std::string> SizeTexts(std::span<const size_t> sizes) {
    std::vector<std::string> texts;
    for (const size_t bits : sizes) texts.push_back(std::to_string(bits));
    return texts;
}

KeyAlgorithmTable OfferedKeyPairs(const tul::KeyLimits& limits) {
    KeyAlgorithmTable table;
    if (!limits.offeredRSABits.empty()) table.push_back({"RSA", SizeTexts(limits.offeredRSABits)});
    if (!limits.offeredECBits.empty()) {
        table.insert(limits.offersECFirst ? table.begin() : table.end(), {"ECC", SizeTexts(limits.offeredECBits)});
    }
    return table;
}

KeyPairRequest KeyPairRequest::ForPurposes(std::string caption, const std::vector<std::string>& purposes,
                                           const std::vector<std::string>& lengths) {
    KeyPairRequest request{.table = {}, .caption = std::move(caption), .namesArePurposes = true};
    for (const std::string& purpose : purposes) request.table.push_back({purpose, lengths});
    return request;
}

SecretKeyDlg::SecretKeyDlg() : SecretKeyRequest{"Store Secret Key", {TripleDes(), {"DES", "DES", {8}}}} {}

FtSecretKeyDlg::FtSecretKeyDlg(const tul::KeyLimits& limits)
    : SecretKeyRequest{"Store Secret Key",
                       {{"Triple-DES", "TripleDES", {limits.offeredDES3Bytes.begin(), limits.offeredDES3Bytes.end()}},
                        {"AES", "AES", {limits.offeredAESBytes.begin(), limits.offeredAESBytes.end()}}}} {}

UpdateSecretKeyDlg::UpdateSecretKeyDlg() : SecretKeyRequest{"Update Secret Key", {TripleDes()}} {}

SecretKeyEntry ParseSecretKey(const SecretKeyCipher& cipher, const tul::Blob& digits) {
    tul::Blob key = tul::hex2blob(tul::AsText(digits));
    if (std::find(cipher.keySizes.begin(), cipher.keySizes.end(), key.size()) == cipher.keySizes.end()) {
        throw tul::InvalidKeyException("Wrong Keysize", "ParseSecretKey");
    }
    return {cipher.name, std::move(key)};
}

}  // namespace manager
