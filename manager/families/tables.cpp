#include "manager/families/tables.h"

#include "lib/os/fineid/fineid_os.h"
#include "lib/os/java/java_card_os.h"
#include "lib/os/piv/piv_os.h"
#include "lib/tokens/ias/ias_token.h"
#include "lib/tokens/zr/java/java_card_zr_profile_token.h"
#include "lib/tpm/tss_system.h"
#include "manager/families/fineid/item_data.h"
#include "manager/families/fineid/token.h"
#include "manager/families/generic/item_data.h"
#include "manager/families/generic/token.h"
#include "manager/families/java/item_data.h"
#include "manager/families/java/token.h"
#include "manager/families/piv/item_data.h"
#include "manager/families/piv/token.h"
#include "manager/families/pkcs15/jcop.h"
#include "manager/families/tpm/item_data.h"

namespace manager {

const Families& KnownFamilies() {
    static const std::vector<TokenRow> tokens = {
        {typeid(tul::JavaCardzrProfileToken), &CreateToken<JCOPToken>},
        {typeid(tul::PKCS15JCOPToken), &CreateToken<PKCS15JCOPtzToken>},
        {typeid(tul::IASToken), &CreateToken<PKCS15JCOPtzToken>},
        {typeid(tul::FinEIDToken), &CreateToken<FinEidToken>},
        {typeid(tul::PIVToken), &CreateToken<PIVtzToken>},
        {typeid(tul::TSSToken), &CreateToken<TSStzToken>},
    };

    static const std::vector<ProfileNameRow> profiles = {
        {GenericToken::kProfileName, &CreateItemData<GenericItemData>},
        {JCOPToken::kProfileName, &CreateItemData<JCOPItemData>},
        {PKCS15JCOPtzToken::kProfileName, &CreateItemData<PKCS15JCOPItemData>},
        {FinEidToken::kProfileName, &CreateItemData<FinEidItemData>},
        {PIVtzToken::kProfileName, &CreateItemData<PIVItemData>},
        {TSStzToken::kProfileName, &CreateItemData<TSSItemData>},
    };

    static const std::vector<CardOSRow> cardSystems = {
        {&tul::CreateJavaCardOS, &CreateItemData<JCOPItemData>},
        {&tul::CreatePivOS, &CreateItemData<JCOPItemData>},
        {&tul::CreateFinEIDOS, &CreateItemData<FinEidItemData>},
    };

    static const std::vector<SlotOpener> otherSlots = {&tul::OpenTSSSlot};

    static const Families families{tokens, &CreateToken<GenericToken>, profiles, cardSystems, otherSlots};
    return families;
}

}  // namespace manager
