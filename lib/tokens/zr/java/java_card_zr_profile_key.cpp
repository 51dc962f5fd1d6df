/*
 * Ties a key object to a key in the applet, which it addresses by the low byte of its key number.
 * An RSA key is chosen by a command that names the operation and the key; an EC key gets its point
 * from the token and its signature from the card OS. The EC public key is built from the point on
 * first demand and then kept in the object.
 */
#include "lib/tokens/zr/java/java_card_zr_profile_key.h"

#include "lib/cards/device_failure.h"
#include "lib/core/conversions.h"
#include "lib/os/java/java_card_os.h"
#include "lib/tokens/zr/java/java_card_zr_profile_token.h"

namespace tul {

JavaCardzrProfileKey::JavaCardzrProfileKey(JavaCardzrProfileToken& token, int32_t usage, uint16_t keyReference,
                                           int32_t index)
    : zrProfileKey(token, usage, keyReference, index) {}

std::unique_ptr<IKey> JavaCardzrProfileKey::Clone() const {
    return tulnew<JavaCardzrProfileKey>(*this);
}

JavaCardzrProfileToken& JavaCardzrProfileKey::GetToken() const {
    return static_cast<JavaCardzrProfileToken&>(token_);
}

void JavaCardzrProfileKey::ManageSecurityEnvironment(int32_t usage) {
    constexpr auto kSetSignatureKey = "0022f1b6038401";
    constexpr auto kSetCipherKey = "0022f1b8038301";

    GetToken().SelectRecordFile();
    // Signing with key 3 sends 00 22 F1 B6 03 84 01 03: the length byte 03 covers 84, 01 and the
    // appended key number. A usage other than Sign takes the cipher form.
    const Blob command =
        hex2blob(usage == key_usage::Sign ? kSetSignatureKey : kSetCipherKey) + Blob{static_cast<uint8_t>(keyNumber_)};
    Require(token_.GetCardAccess().SendAPDU(command), "MSE failure (Mode RESTORE)",
            "JavaCardzrProfileKey::ManageSecurityEnvironment");
}

std::unique_ptr<IKey> zrECKey::Clone() const {
    return tulnew<zrECKey>(*this);
}

void zrECKey::Generate(IRNGAlg* /*generator*/) {
    GeneratePair(CKK_EC, "zrECKey::Generate");
}

// The key object owns the result, so the caller must not delete it. A null result is not kept: the
// next call asks the card again.
IKey* zrECKey::GetPublicKey() const {
    if (publicKey_) return publicKey_.get();
    // A point that the card does not give, or that names no curve, is none; a card that failed may hold one.
    return ReadOr(
        [this]() -> IKey* {
            const Blob point = GetToken().ReadECPublicKey(static_cast<uint16_t>(keyNumber_));
            return KeepPublicKey(VendorApplet::MakeECPublicKey(point, "zrECKey::GetPublicKey()"));
        },
        [] { return nullptr; });
}

Blob zrECKey::SignData(const Blob& hash) {
    return Perform(key_usage::Sign, [&] { return GetToken().GetJavaCardOS().ComputeECDigitalSignature(hash); });
}

}  // namespace tul
