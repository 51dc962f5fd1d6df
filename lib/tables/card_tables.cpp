/*
 * Holds the rows of the named table sets and swaps one set at a time into the two registries. A
 * name goes through FindSet to a TableSet, whose cards and families RegisterCardTables puts into
 * CardOSReg and whose tokens it puts into TokenFactoryReg. The address of that TableSet is then
 * kept in registeredSet, which AreCardTablesRegistered compares with the set that its own name
 * leads to. Both functions resolve names in the same way, so an unknown name counts as "default"
 * in both.
 */
#include "lib/tables/card_tables.h"

#include <atomic>

#include "lib/cards/recognition/token_factory_reg.h"
#include "lib/os/sigg/sigg_os.h"
#include "lib/tables/card_os_factories.h"
#include "lib/tokens/abacos/abacos_p15_token.h"
#include "lib/tokens/acos/acos_edu_profile.h"
#include "lib/tokens/acos/acos_trust_profile.h"
#include "lib/tokens/activ_identity/ai_token.h"
#include "lib/tokens/aet/aet_certisign_token.h"
#include "lib/tokens/aet/java_aet_token.h"
#include "lib/tokens/aet/starcos20_aet_token.h"
#include "lib/tokens/aet/starcos30_aet_token.h"
#include "lib/tokens/cns/gem_cns_profile.h"
#include "lib/tokens/cns/v4_cns_profile.h"
#include "lib/tokens/feitian/feitian_p15_token.h"
#include "lib/tokens/fineid/fineid_token.h"
#include "lib/tokens/gdo/m4_siemens_profile.h"
#include "lib/tokens/gemsafe/gemsafe_token.h"
#include "lib/tokens/hipath/pkcs15_hipath_token.h"
#include "lib/tokens/ias/ias_token.h"
#include "lib/tokens/jcop/pkcs15_jcop_token.h"
#include "lib/tokens/micardo/micardo_ec_token.h"
#include "lib/tokens/minidriver/minidriver_cardos.h"
#include "lib/tokens/minidriver/minidriver_java.h"
#include "lib/tokens/minidriver/raak_token.h"
#include "lib/tokens/netkey/etrust_token.h"
#include "lib/tokens/netkey/netkey_token.h"
#include "lib/tokens/piv/piv_token.h"
#include "lib/tokens/plusid/pkcs15_plusid60_token.h"
#include "lib/tokens/sigg/sigg_profile.h"
#include "lib/tokens/starcos/pkcs15_starcos30_token.h"
#include "lib/tokens/timecos/timecos_p15_token.h"
#include "lib/tokens/zr/acos/acos_zr_profile.h"
#include "lib/tokens/zr/cardos/cardos_zr_tokens.h"
#include "lib/tokens/zr/java/java_card_zr_profile_token.h"
#include "lib/tokens/zr/plusid/plusid60_profile.h"
#include "lib/tokens/zr/starcos/starcos20_zr_profile.h"
#include "lib/tokens/zr/starcos/starcos30_token.h"

// Tokens are tried in the order of their rows, so a layout goes before any whose detection also accepts it.

namespace tul {
namespace {

constexpr CardTableRow kDefaultCards[] = {
    {"0073c84012009000", card_os::JavaCard, "TARN"},
};
constexpr FamilyTableRow kDefaultFamilies[] = {
    {"JCOP", card_os::JavaCard},
    {"Java Card", card_os::JavaCard},
};
// A constexpr list at namespace scope keeps its backing array for the whole run, so the span that
// TableSet takes of it stays valid.
constexpr std::initializer_list<TokenFactoryRow> kDefaultTokens = {
    {DetectPKCS15JCOPToken, CreatePKCS15JCOPToken},
};

// Several names may share one card OS, as NetKey and Telesec share TCOS, and the token rows then
// tell their layouts apart.
constexpr FamilyTableRow kAllFamilies[] = {
    {"CardOS M4", card_os::CardOSM4},
    {"CardOS V4", card_os::CardOSV4},
    {"NetKey", card_os::TCOS},
    {"Telesec", card_os::TCOS},
    {"StarCOS SPK 2.x", card_os::StarCOS2},
    {"StarCOS", card_os::StarCOS3},
    {"Micardo", card_os::Micardo},
    {"ACOS", card_os::ACOS},
    {"JCOP", card_os::JavaCard},
    {"GemXpresso", card_os::JavaCard},
    {"SmartCafe Expert", card_os::JavaCard},
    {"jTOP", card_os::JavaCard},
    {"Java Card", card_os::JavaCard},
    {"ActivIdentity", card_os::ActivIdentity},
    {"FINEID", card_os::FinEID},
    {"plusID", card_os::PlusID},
    {"ABACOS", card_os::ABACOS},
    {"Feitian", card_os::Feitian},
    {"TimeCOS", card_os::TimeCOS},
};
// Each row pairs a detection with the function that makes the same token. A row in the wrong place
// still compiles, but an earlier detection may then claim the card. PIV, GemSAFE and the Java
// minidriver have no row here; they are reached through the other sets.
constexpr std::initializer_list<TokenFactoryRow> kAllTokens = {
    // The TCOS 2 layouts. An E4 card would pass for a PKS or an old one, and a card without EF.DIR for eTrust only.
    {DetectNetKey2000Token, CreateNetKey2000Token},
    {DetectNetKeyE4Token, CreateNetKeyE4Token},
    {DetectNetKeyPKSToken, CreateNetKeyPKSToken},
    {DetectNetKeyOldToken, CreateNetKeyOldToken},
    {DetecteTrustToken, CreateeTrustToken},
    {DetectMicardoECToken, CreateMicardoECToken},
    {DetectM4zrECProfile, CreateM4zrECProfile},
    {DetectV4zrProfile, CreateV4zrProfile},
    {DetectCardOSklvdProfile, CreateCardOSklvdProfile},
    {DetectV4CNSProfile, CreateV4CNSProfile},
    {DetectV4SiemensCNSProfile, CreateV4SiemensCNSProfile},
    {DetectM4zrProfile, CreateM4zrProfile},
    {DetectM4SiemensProfile, CreateM4SiemensProfile},
    {DetectStarCOS20zrProfile, CreateStarCOS20zrProfile},
    {DetectStarCOS30Token, CreateStarCOS30Token},
    {DetectPKCS15HiPathToken, CreatePKCS15HiPathToken},
    {DetectPKCS15StarCOS30Token, CreatePKCS15StarCOS30Token},
    {DetectAIToken, CreateAIToken},
    {DetectGemCNSProfile, CreateGemCNSProfile},
    {DetectTarnCNSProfile, CreateTarnCNSProfile},
    {DetectJavaCardzrProfileToken, CreateJavaCardzrProfileToken},
    {DetectACOSzrECCProfile, CreateACOSzrECCProfile},
    {DetectACOSzrProfile, CreateACOSzrProfile},
    {DetectACOSklvdProfile, CreateACOSklvdProfile},
    {DetectACOSeduProfile, CreateACOSeduProfile},
    {DetectAcosTrustProfile, CreateAcosTrustProfile},
    {DetectPKCS15JCOPToken, CreatePKCS15JCOPToken},
    {DetectFinEIDToken, CreateFinEIDToken},
    {DetectIASToken, CreateIASToken},
    {DetectABACOSP15Token, CreateABACOSP15Token},
    {DetectPKCS15PlusID60Token, CreatePKCS15PlusID60Token},
    {DetectPlusID60Profile, CreatePlusID60Profile},
    // The AET layouts.
    {DetectPKCS15StarCOS20AETToken, CreatePKCS15StarCOS20AETToken},
    {DetectPKCS15StarCOS30AETToken, CreatePKCS15StarCOS30AETToken},
    {DetectAETcertisignToken, CreateAETcertisignToken},
    {DetectP15JCOPAETToken, CreateP15JCOPAETToken},
    {DetectFeitianP15Token, CreateFeitianP15Token},
    {DetectTimeCOSP15Token, CreateTimeCOSP15Token},
    {DetectMiniDriverCardOS, CreateMiniDriverCardOS},
    {DetectMiniDriverRaak, CreateMiniDriverRaak},
};

// In "piv" this is the only card row. In "piv-gemsafe" the same row serves as the fallback, behind
// the known cards.
constexpr CardTableRow kPivCards[] = {
    {"*", card_os::PIV, "PIV"},
};
constexpr FamilyTableRow kPivFamilies[] = {
    {"PIV", card_os::PIV},
};
constexpr std::initializer_list<TokenFactoryRow> kPivTokens = {
    {DetectPIVToken, CreatePIVToken},
};

// The set that uses this list has the cards and families of "default", so the same Java cards are
// recognised but tried for the minidriver layout in place of the JCOP one.
constexpr std::initializer_list<TokenFactoryRow> kJavaMiniDriverTokens = {
    {DetectMiniDriverJava, CreateMiniDriverJava},
};

// PIV cards, and GemSAFE applets on the Java cards of the full table.
constexpr std::initializer_list<TokenFactoryRow> kPivAndGemSafeTokens = {
    {DetectPIVToken, CreatePIVToken},
    {DetectGemSafeToken, CreateGemSafeToken},
};
// The Java rows repeat those of kAllFamilies. A Java family added there needs a row here too, or
// "piv-gemsafe" won't know it by its family.
constexpr FamilyTableRow kPivAndJavaFamilies[] = {
    {"PIV", card_os::PIV},
    {"JCOP", card_os::JavaCard},
    {"GemXpresso", card_os::JavaCard},
    {"SmartCafe Expert", card_os::JavaCard},
    {"jTOP", card_os::JavaCard},
    {"Java Card", card_os::JavaCard},
};

// One named choice of tables. The spans own nothing, so the rows behind them must live as long as
// the set, which is until the program ends.
struct TableSet {
    std::string_view name;
    std::span<const CardTableRow> cards;
    std::span<const FamilyTableRow> families;
    std::span<const TokenFactoryRow> tokens;
    /// Rows that only a card in no other row falls back on.
    std::span<const CardTableRow> fallbackCards = {};
};

// The sets are built at the first call and stay at fixed addresses, so a set can be identified by
// its address. KnownCards() is called at that moment, not during static initialisation.
const TableSet& FindSet(std::string_view name) {
    static const TableSet sets[] = {
        {"default", kDefaultCards, kDefaultFamilies, kDefaultTokens},
        {"full", KnownCards(), kAllFamilies, kAllTokens},
        {"piv", kPivCards, kPivFamilies, kPivTokens},
        {"java-minidriver", kDefaultCards, kDefaultFamilies, kJavaMiniDriverTokens},
        {"piv-gemsafe", KnownCards(), kPivAndJavaFamilies, kPivAndGemSafeTokens, kPivCards},
    };
    // Names are compared exactly, with case: "PIV" matches no set and gets "default".
    for (const TableSet& set : sets) {
        if (set.name == name) return set;
    }
    // The first row is the fallback for unknown names, so "default" has to stay first.
    return sets[0];
}

// Null until the first registration. Being atomic protects this pointer alone, not the contents of
// the registries.
std::atomic<const TableSet*> registeredSet = nullptr;

}  // namespace

// Replaces and does not add: both registries are emptied before the rows of the new set go in.
// InitializeLibrary calls this under its lock; the function takes none of its own.
void RegisterCardTables(std::string_view name) {
    const TableSet& set = FindSet(name);
    CardOSReg::Clear();
    CardOSReg::Insert(set.cards);
    // After the set's own cards, as these rows are meant for a card that none of those fits. The
    // span is empty for all sets but "piv-gemsafe".
    CardOSReg::Insert(set.fallbackCards);
    CardOSReg::InsertFamilies(set.families);
    TokenFactoryReg::Clear();
    TokenFactoryReg::Insert(set.tokens);
    // A card that no table knows may still carry the SigG application.
    TokenFactoryReg::SetLastResort({CreateSigGOS, {DetectSigGToken, CreateSigGToken}});
    // Stored last, so that a newly chosen set is reported as registered only once its rows are in.
    registeredSet = &set;
}

// False for any name before the first registration, as the pointer is null then. After
// RegisterCardTables("default") it is true for "default" and also for a name that no set has.
bool AreCardTablesRegistered(std::string_view name) {
    return registeredSet == &FindSet(name);
}

}  // namespace tul
