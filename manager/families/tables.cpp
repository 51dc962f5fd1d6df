#include "manager/families/tables.h"

#include "lib/os/abacos/abacos_os.h"
#include "lib/os/acos/acos_os.h"
#include "lib/os/aios/aios.h"
#include "lib/os/cardos/cardos_m4_ecc.h"
#include "lib/os/cardos/cardos_v4.h"
#include "lib/os/feitian/feitian_cos.h"
#include "lib/os/fineid/fineid_os.h"
#include "lib/os/java/gem_cns_os.h"
#include "lib/os/java/java_card_os.h"
#include "lib/os/piv/piv_os.h"
#include "lib/os/plusid/plusid60_os.h"
#include "lib/os/starcos/starcos20.h"
#include "lib/os/starcos/starcos30.h"
#include "lib/os/timecos/timecos.h"
#include "lib/tokens/abacos/abacos_p15_token.h"
#include "lib/tokens/activ_identity/ai_token.h"
#include "lib/tokens/aet/aet_certisign_token.h"
#include "lib/tokens/aet/starcos20_aet_token.h"
#include "lib/tokens/aet/starcos30_aet_token.h"
#include "lib/tokens/cns/gem_cns_profile.h"
#include "lib/tokens/cns/v4_cns_profile.h"
#include "lib/tokens/feitian/feitian_p15_token.h"
#include "lib/tokens/gdo/m4_siemens_profile.h"
#include "lib/tokens/gemsafe/gemsafe_token.h"
#include "lib/tokens/hipath/pkcs15_hipath_token.h"
#include "lib/tokens/ias/ias_token.h"
#include "lib/tokens/minidriver/raak_token.h"
#include "lib/tokens/plusid/pkcs15_plusid60_token.h"
#include "lib/tokens/starcos/pkcs15_starcos30_token.h"
#include "lib/tokens/timecos/timecos_p15_token.h"
#include "lib/tokens/zr/cardos/cardos_zr_tokens.h"
#include "lib/tokens/zr/java/java_card_zr_profile_token.h"
#include "lib/tokens/zr/plusid/plusid60_profile.h"
#include "lib/tokens/zr/starcos/starcos20_zr_profile.h"
#include "lib/tokens/zr/starcos/starcos30_token.h"
#include "lib/tpm/tss_system.h"
#include "manager/families/abacos/token.h"
#include "manager/families/acos/edu.h"
#include "manager/families/acos/item_data.h"
#include "manager/families/acos/token.h"
#include "manager/families/acos/trust.h"
#include "manager/families/applets/activ_identity.h"
#include "manager/families/applets/gemsafe.h"
#include "manager/families/applets/item_data.h"
#include "manager/families/cardos/hipath.h"
#include "manager/families/cardos/token.h"
#include "manager/families/cns/gemalto.h"
#include "manager/families/cns/v4_cns.h"
#include "manager/families/fineid/item_data.h"
#include "manager/families/fineid/token.h"
#include "manager/families/gdo/item_data.h"
#include "manager/families/gdo/token.h"
#include "manager/families/generic/item_data.h"
#include "manager/families/generic/token.h"
#include "manager/families/java/item_data.h"
#include "manager/families/java/token.h"
#include "manager/families/minidriver/raak.h"
#include "manager/families/piv/item_data.h"
#include "manager/families/piv/token.h"
#include "manager/families/pkcs15/jcop.h"
#include "manager/families/plusid/item_data.h"
#include "manager/families/plusid/token.h"
#include "manager/families/starcos/item_data.h"
#include "manager/families/starcos/token.h"
#include "manager/families/timecos/token.h"
#include "manager/families/tpm/item_data.h"

namespace manager {

const Families& KnownFamilies() {
    static const std::vector<TokenRow> tokens = {
        {typeid(tul::JavaCardzrProfileToken), &CreateToken<JCOPToken>},
        {typeid(tul::PKCS15JCOPToken), &CreateToken<PKCS15JCOPtzToken>},
        {typeid(tul::IASToken), &CreateToken<PKCS15JCOPtzToken>},
        {typeid(tul::FinEIDToken), &CreateToken<FinEidToken>},
        {typeid(tul::PIVToken), &CreateToken<PIVtzToken>},
        {typeid(tul::V4zrProfile), &CreateToken<CardOSV4Token>},
        {typeid(tul::M4zrProfile), &CreateToken<CardOSM4Token>},
        {typeid(tul::M4zrECProfile), &CreateToken<CardOSM4ECToken>},
        {typeid(tul::PKCS15HiPathToken), &CreateToken<PKCS15SiemensHiPathToken>},
        {typeid(tul::M4SiemensProfile), &CreateToken<M4SiemensToken>},
        {typeid(tul::ACOSzrProfile), &CreateToken<ACzrToken>},
        {typeid(tul::ACOSklvdProfile), &CreateToken<ACzrToken>},
        {typeid(tul::ACOSzrECCProfile), &CreateToken<ACzrECCToken>},
        {typeid(tul::ACOSeduProfile), &CreateToken<ACOSeduToken>},
        {typeid(tul::AcosTrustProfile), &CreateToken<ACOStrustToken>},
        {typeid(tul::TSSToken), &CreateToken<TSStzToken>},
        // ABACOS, TimeCOS, Feitian and plusID.
        {typeid(tul::ABACOSP15Token), &CreateToken<ABACOSToken>},
        {typeid(tul::TimeCOSP15Token), &CreateToken<TimeOSP15Token>},
        {typeid(tul::FeitianP15Token), &CreateToken<FtP15Token>},
        {typeid(tul::PlusID60Profile), &CreateToken<PlusID60zrToken>},
        {typeid(tul::PKCS15PlusID60Token), &CreateToken<PKCS15PlusID60TokenUI>},
        // The CNS cards.
        {typeid(tul::GemCNSProfile), &CreateToken<GemaltoCNSToken>},
        {typeid(tul::TarnCNSProfile), &CreateToken<GemaltoCNSToken>},
        {typeid(tul::V4CNSProfile), &CreateToken<V4CNSzrToken>},
        {typeid(tul::V4SiemensCNSProfile), &CreateToken<V4CNSSiemensToken>},
        // The StarCOS cards, and the AET layouts.
        {typeid(tul::StarCOS30Token), &CreateToken<StarCOS30ZrToken>},
        {typeid(tul::StarCOS20zrProfile), &CreateToken<StarCOS20ZrToken>},
        {typeid(tul::PKCS15StarCOS30Token), &CreateToken<PKCS15StarCOS30Token>},
        {typeid(tul::PKCS15StarCOS30AETToken), &CreateToken<PKCS15StarCOS30Token>},
        {typeid(tul::PKCS15StarCOS20AETToken), &CreateToken<PKCS15StarCOS20Token>},
        {typeid(tul::P15JCOPAETToken), &CreateToken<PKCS15JCOPtzToken>},
        {typeid(tul::AETcertisignToken), &CreateToken<PKCS15JCOPtzToken>},
        // The ActivIdentity, GemSafe and Raak cards.
        {typeid(tul::AIToken), &CreateToken<ActivIdentityToken>},
        {typeid(tul::GemSafeToken), &CreateToken<GemSafeTzToken>},
        {typeid(tul::MiniDriverRaak), &CreateToken<MiniDriverRaakToken>},
    };

    static const std::vector<ProfileNameRow> profiles = {
        {GenericToken::kProfileName, &CreateItemData<GenericItemData>},
        {JCOPToken::kProfileName, &CreateItemData<JCOPItemData>},
        {PKCS15JCOPtzToken::kProfileName, &CreateItemData<PKCS15JCOPItemData>},
        {FinEidToken::kProfileName, &CreateItemData<FinEidItemData>},
        {PIVtzToken::kProfileName, &CreateItemData<PIVItemData>},
        {CardOSV4Token::kProfileName, &CreateItemData<CardOSV4ItemData>},
        {CardOSM4Token::kProfileName, &CreateItemData<CardOSM4ItemData>},
        {CardOSM4ECToken::kProfileName, &CreateItemData<CardOSM4ECItemData>},
        {PKCS15SiemensHiPathToken::kProfileName, &CreateItemData<PKCS15HiPathItemData>},
        {M4SiemensToken::kProfileName, &CreateItemData<M4SiemensItemData>},
        {ACzrToken::kProfileName, &CreateItemData<ACzrItemData>},
        {ACOSeduToken::kProfileName, &CreateItemData<ACOSeduItemData>},
        {ACOStrustToken::kProfileName, &CreateItemData<ACOStrustItemData>},
        {TSStzToken::kProfileName, &CreateItemData<TSSItemData>},
        // ABACOS, TimeCOS, Feitian and plusID.
        {ABACOSToken::kProfileName, &CreateItemData<ABACOSItemData>},
        {TimeOSP15Token::kProfileName, &CreateItemData<TimeCOSP15ItemData>},
        {FtP15Token::kProfileName, &CreateItemData<FeitianP15ItemData>},
        {PlusID60zrToken::kProfileName, &CreateItemData<PlusID60ItemData>},
        {PKCS15PlusID60TokenUI::kProfileName, &CreateItemData<PKCS15PlusID60ItemData>},
        // The CNS cards.
        {GemaltoCNSToken::kProfileName, &CreateItemData<GemaltoCNSItemData>},
        {V4CNSzrToken::kProfileName, &CreateItemData<V4CNSzrItemData>},
        // The StarCOS cards.
        {kStarCOS30ZrToken, &CreateItemData<StarCOS30ItemData>},
        {PKCS15StarCOS30Token::kProfileName, &CreateItemData<PKCS15StarCOS30ItemData>},
        {kStarCOS20ZrToken, &CreateItemData<StarCOS20ItemData>},
        {PKCS15StarCOS20Token::kProfileName, &CreateItemData<PKCS15StarCOS20ItemData>},
        // The ActivIdentity, GemSafe and Raak cards.
        {ActivIdentityToken::kProfileName, &CreateItemData<AppletItemData>},
        {GemSafeTzToken::kProfileName, &CreateItemData<AppletItemData>},
        {MiniDriverRaakToken::kProfileName, &CreateItemData<MiniDriverRaakItemData>},
    };

    static const std::vector<CardOSRow> cardSystems = {
        {&tul::CreateJavaCardOS, &CreateItemData<JCOPItemData>},
        {&tul::CreatePivOS, &CreateItemData<JCOPItemData>},
        {&tul::CreateFinEIDOS, &CreateItemData<FinEidItemData>},
        {&tul::CreateCardOS_V4, &CreateItemData<CardOSV4ItemData>},
        {&tul::CreateCardOS_M4, &CreateItemData<CardOSM4ItemData>},
        {&tul::CreateCardOS_M4_ECC, &CreateItemData<CardOSM4ECItemData>},
        {&tul::CreateACOS, &CreateItemData<ACzrItemData>},
        // ABACOS, TimeCOS, Feitian and plusID.
        {&tul::CreateABACOS, &CreateItemData<ABACOSItemData>},
        {&tul::CreateTimeCOS, &CreateItemData<TimeCOSP15ItemData>},
        {&tul::CreateFeitianCOS, &CreateItemData<FeitianP15ItemData>},
        {&tul::CreatePlusID60OS, &CreateItemData<PlusID60ItemData>},
        // The CNS cards.
        {&tul::CreateGemCNSOS, &CreateItemData<GemaltoCNSItemData>},
        // The StarCOS cards.
        {&tul::CreateStarCOS30, &CreateItemData<StarCOS30ItemData>},
        {&tul::CreateStarCOS20, &CreateItemData<StarCOS20ItemData>},
        // The ActivIdentity cards.
        {&tul::CreateAIOS, &CreateItemData<AppletItemData>},
    };

    static const std::vector<SlotOpener> otherSlots = {&tul::OpenTSSSlot};

    static const Families families{tokens, &CreateToken<GenericToken>, profiles, cardSystems, otherSlots};
    return families;
}

}  // namespace manager
