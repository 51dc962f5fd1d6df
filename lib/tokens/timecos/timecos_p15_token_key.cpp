/*
 * Signs and decrypts on the card with a private key that each command names by its file path, and
 * rebuilds the RSA public key from a file on the token. Both card operations run inside Perform,
 * which gets the usage and the call to make; the block for a signature is prepared before that.
 */
#include "lib/tokens/timecos/timecos_p15_token_key.h"

#include "lib/cards/encoding/rsa_public_key.h"
#include "lib/core/allocation.h"
#include "lib/core/byte_reader.h"
#include "lib/os/encoded_block.h"
#include "lib/os/timecos/timecos.h"
#include "lib/tokens/timecos/timecos_p15_token.h"

namespace tul {
namespace {

TimeCOS& RequireTimeCOS(ISCardOS& os) {
    auto* timeCOS = dynamic_cast<TimeCOS*>(&os);
    if (!timeCOS) throw SmartcardException("wrong OS type", "TimeCOSP15TokenKey");
    return *timeCOS;
}

}  // namespace

std::unique_ptr<IKey> TimeCOSP15TokenKey::Clone() const {
    return tulnew<TimeCOSP15TokenKey>(*this);
}

void TimeCOSP15TokenKey::ManageSecurityEnvironment(int32_t /*usage*/) {
    GetToken().SelectPKCS15Application();
}

Blob TimeCOSP15TokenKey::SignData(IEMSAAlg& encoder) {
    return SignData(ReadFullLengthBlock(encoder));
}

Blob TimeCOSP15TokenKey::SignData(const Blob& block) {
    return Perform(key_usage::Sign,
                   [&] { return RequireTimeCOS(GetCardOS()).ComputeDigitalSignature(block, keyPath_); });
}

Blob TimeCOSP15TokenKey::DecryptData(const Blob& cryptogram) {
    return Perform(key_usage::Decrypt, [&] { return RequireTimeCOS(GetCardOS()).Decrypt(cryptogram, keyPath_); });
}

std::unique_ptr<IKey> TimeCOSP15TokenKey::ReadPublicKey() const {
    namespace file = timecos_public_key;
    auto& token = dynamic_cast<TimeCOSP15Token&>(GetToken());
    for (size_t i = 0; i < token.GetPKCS15PuKeyObjCount(); ++i) {
        const auto object = token.GetPKCS15PuKeyObj(i);
        // The first object with this key's ID decides: past this line each path returns, so a file
        // of another form gives nullptr and no later object is tried.
        if (object->iD != GetKeyID()) continue;
        const Blob file = token.ReadPublicKeyFile(object->valuePath());
        ByteReader in(file);
        if (in.U8() != file::kModulusTag) return nullptr;
        const uint8_t lengthCode = in.U8();
        if (lengthCode != file::kShortModulus && lengthCode != file::kLongModulus) return nullptr;
        const Blob modulus =
            in.Take(lengthCode == file::kShortModulus ? file::kShortModulusSize : file::kLongModulusSize);
        if (in.U8() != file::kExponentTag) return nullptr;
        // The inner call reads the length byte and the outer one takes that many bytes: 03 01 00
        // 01 gives the exponent 01 00 01, which is 65537.
        const Blob exponent = in.Take(in.U8());
        // An exponent of no bytes is no key: the certificate's is taken, not a made-up one.
        return exponent.empty() ? nullptr : MakeRSAPublicKey(modulus, exponent);
    }
    return nullptr;
}

}  // namespace tul
