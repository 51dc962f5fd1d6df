#include "pkcs11/families/zr/jcop_zr_token.h"

#include "lib/os/java/java_card_os.h"

namespace PKCS11 {
namespace {

constexpr CardTokenTraits kTraits{
    .manufacturer = "IBM", .refusedCalls = 0, .isPersonalizable = true, .seedsApplet = true};

}  // namespace

JCOPzrToken::JCOPzrToken(std::unique_ptr<tul::JavaCardzrProfileToken> profile) : qvToken(std::move(profile), kTraits) {}

void JCOPzrToken::initMechanisms() {
    tul::JavaCardOS& os = static_cast<tul::JavaCardzrProfileToken&>(getCard()).GetJavaCardOS();
    addRSAMechanisms(os.GetRSAKeySizeRange());
    if (getCard().GetCardFlag()) addMechanisms({CKM_EC_KEY_PAIR_GEN, CKM_ECDSA_SHA1}, {128, 192});
    addDESMechanisms({16, os.GetCardType() == tul::java_type::Gemalto ? 24u : 16u});
}

}  // namespace PKCS11
