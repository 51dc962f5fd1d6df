/*
 * Turns the token that the library recognised into the PKCS#11 token of its family. The table
 * holds one instantiation of Family for each pair of classes, and CreateFamilyToken tries them in
 * order against the dynamic type of the library's token. A row that does not fit leaves the
 * pointer untouched for the next one; the row that fits moves it into the new token and ends the
 * search. The row of SCardToken has to stay last, since it would otherwise take tokens meant for a
 * more specific row after it.
 */
#include "pkcs11/families/family_table.h"

#include "lib/tokens/ias/ias_token.h"
#include "pkcs11/families/abacos/abacos_token.h"
#include "pkcs11/families/acos/acos_edu_token.h"
#include "pkcs11/families/acos/acos_trust_token.h"
#include "pkcs11/families/acos/acos_zr_token.h"
#include "pkcs11/families/activ_identity/activ_identity_token.h"
#include "pkcs11/families/cardos/cardos_zr_tokens.h"
#include "pkcs11/families/cardos/hipath_token.h"
#include "pkcs11/families/cns/gemalto_cns_token.h"
#include "pkcs11/families/cns/v4_cns_token.h"
#include "pkcs11/families/fineid/fineid_token.h"
#include "pkcs11/families/gdo/m4_siemens_token.h"
#include "pkcs11/families/gemsafe/gemsafe_token.h"
#include "pkcs11/families/generic/generic_token.h"
#include "pkcs11/families/ias/ias_token.h"
#include "pkcs11/families/jcop/jcop_token.h"
#include "pkcs11/families/minidriver/raak_token.h"
#include "pkcs11/families/piv/piv_token.h"
#include "pkcs11/families/plusid/plusid_pkcs15_token.h"
#include "pkcs11/families/plusid/plusid_zr_token.h"
#include "pkcs11/families/starcos/pkcs15_starcos30_token.h"
#include "pkcs11/families/starcos/starcos_aet_tokens.h"
#include "pkcs11/families/starcos/starcos_zr_tokens.h"
#include "pkcs11/families/timecos/timecos_tokens.h"
#include "pkcs11/families/zr/jcop_zr_token.h"

namespace PKCS11 {
namespace {

/// Takes the library's token if it is of that class or derived from it.
template <class LibraryToken, class FamilyToken>
std::unique_ptr<TulToken> Family(std::unique_ptr<tul::IToken>& token) {
    // Tested before anything is released, because the static_cast below checks nothing itself. A
    // null pointer fails the test as well.
    if (!dynamic_cast<LibraryToken*>(token.get())) return nullptr;
    // The released pointer goes straight into a new owner, so a constructor that throws while it
    // reads the card still frees the library's token. The caller's pointer is null from here on.
    return std::make_unique<FamilyToken>(std::unique_ptr<LibraryToken>(static_cast<LibraryToken*>(token.release())));
}

/// The first row that fits wins, so a library class has to stand before its bases.
constexpr std::unique_ptr<TulToken> (*kFamilies[])(std::unique_ptr<tul::IToken>&) = {
    Family<tul::JavaCardzrProfileToken, JCOPzrToken>,
    Family<tul::IASToken, IASTokenP11>,
    Family<tul::FinEIDToken, FinEidToken>,
    Family<tul::PKCS15JCOPToken, JCOPPKCS15Token>,
    Family<tul::PIVToken, PIVTokenP11>,
    Family<tul::V4CNSProfile, V4qvToken>,
    Family<tul::GemCNSProfile, GemaltoCNSToken>,
    Family<tul::M4SiemensProfile, M4SiemensToken>,
    Family<tul::ACOSzrProfile, ACOSzrToken>,
    Family<tul::ACOSeduProfile, ACOSeduToken>,
    Family<tul::AcosTrustProfile, ACOStrustToken>,
    Family<tul::M4zrProfile, CardOSM4Token>,
    Family<tul::V4zrProfile, CardOSV4Token>,
    Family<tul::PKCS15HiPathToken, HiPathToken>,
    Family<tul::PlusID60Profile, PlusID60zrToken>,
    Family<tul::PKCS15PlusID60Token, PKCS15PlusID60TokenP11>,
    Family<tul::ABACOSP15Token, P11ABACOSP15Token>,
    Family<tul::FeitianP15Token, P11FeitianP15Token>,
    Family<tul::TimeCOSP15Token, P11TimeCOSP15Token>,
    Family<tul::MiniDriverRaak, MiniDriverRaakToken>,
    Family<tul::AIToken, ActivIdentityToken>,
    Family<tul::GemSafeToken, GemSafeP11Token>,
    Family<tul::StarCOS30Token, StarCOS30zrToken>,
    Family<tul::StarCOS20zrProfile, StarCOS20zrToken>,
    Family<tul::PKCS15StarCOS30Token, PKCS15StarCOS30Token>,
    Family<tul::PKCS15StarCOS30AETToken, AETStarCOS30Token>,
    Family<tul::PKCS15StarCOS20AETToken, PKCS15StarCOS20Token>,

    Family<tul::SCardToken, GenericToken>,
};

}  // namespace

std::unique_ptr<TulToken> CreateFamilyToken(std::unique_ptr<tul::IToken> libraryToken,
                                            const std::function<Blob()>& getCardName) {
    for (const auto create : kFamilies) {
        std::unique_ptr<TulToken> token = create(libraryToken);
        if (!token) continue;
        // The callback runs only for a token that is a GenericToken. If it throws, the new token
        // is destroyed on the way out, and the library's token with it.
        if (auto* generic = dynamic_cast<GenericToken*>(token.get())) generic->setCardName(getCardName());
        return token;
    }
    // Reached for a null token or one that fits no row. The parameter still owns such a token, so
    // it is destroyed on return.
    return nullptr;
}

}  // namespace PKCS11
