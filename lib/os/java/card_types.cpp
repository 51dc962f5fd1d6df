#include "lib/os/java/card_types.h"

#include "lib/core/conversions.h"

namespace tul {
namespace {

struct JavaCardTypeRow {
    std::string_view historicalBytes;
    int32_t cardType;
    std::string_view name;
};

constexpr JavaCardTypeRow kJavaCardTypes[] = {
    {"4a434f503230", 16, "JCOP20"},
    {"4a434f503330", 18, "JCOP30"},
    {"4a434f503231563232", 17, "JCOP21"},
    {"4a434f503231563231", 17, "JCOP21"},
    {"4a434f5076323431", 17, "JCOP21"},
    {"4a434f503331563232", 19, "JCOP31"},
    {"4a434f5033313336474454", 19, "JCOP31"},
    {"4a434f50343156323231", 20, "JCOP41"},
    {"8031806540907b015183079000", 32, "JCX32 jTOP v2"},
    {"80318065b08311d0a983009000", 48, "GemXpresso Pro R3.2 64K"},
    {"80318065b08302047e83009000", 48, "GemXpresso Pro R3.2 64K"},
    {"80318065b0831140c883009000", 48, "Gemalto TOP IM GX4"},
    {"80318065b0831100c883009000", 48, "Gemalto TOP IM GX4"},
    {"80318065b0831111e583009000", 48, "Gemalto TOP DL V2"},
    {"80318065b0831117d683009000", 50, "Gemalto TOP DL GX4"},
    {"8065a20101013d72d643", 48, "GemXpresso Pro R3"},
    {"8065b08301017483009000", 48, "Gemalto 64K"},
    {"80318065b0831111ac83009000", 50, "Gemalto 72K"},
    {"80318065b0840100c883009000", 49, "Gemalto EMV - PKI"},
    {"534653452d43583332322d56180308", 66, "Giesecke & Devrient Sm@rtCafe Expert 2.0"},
    {"0073c840100090", 64, "Giesecke & Devrient Sm@rtCafe Expert 2.1"},
    {"0073c84010009000", 64, "Giesecke & Devrient Sm@rtCafe Expert 2.1"},
    {"0073c84013009000", 65, "Giesecke & Devrient Sm@rtCafe Expert 3.0/3.1"},
    {"73c840130090009b", 67, "Giesecke & Devrient Sm@rtCafe Expert 3.2"},
    {"736674652d6364303830", 67, "Giesecke & Devrient Sm@rtCafe Expert 3.2"},
    {"804100574a2d49444d3634837f9000", 21, "Sagem Orga J-IDMark"},
    {"80318066409093060f1283019000", 33, "Infineon JCX36 jTOP15"},
    {"80318066409093060f1583019000", 33, "Infineon JCX36 jTOP15"},
    {"80318066409093060f1783019000", 93, "Infineon SLE 66CX360PE"},
    {"80621151", 80, "Setec SetCard+ 64K"},
    {"0031c06477e91000019000", 81, "Cosmo V5.4"},
    {"0031c064b0fc1000019000", 83, "Oberthur ID-one Cosmo V7.0"},
    {"0031c064c3080100019000", 83, "Oberthur ID-one Cosmo V7.0"},
    {"0031c064bf080100019000", 83, "Oberthur ID-one Cosmo V7.0"},
    {"80f9a000000077010800079000", 83, "Oberthur ID-one Cosmo V7.0"},
    {"80f9a00000030800001000", 84, "Oberthur CosmopolIC 64K V5.2"},
    {"0031c064b0f31000019000", 84, "Oberthur CosmopolIC 64K V5.2"},
    {"0073c84011009000", 85, "Tarn"},
    {"0073c84012009000", 85, "Tarn"},
    {"5441524e323000009000", 85, "Tarn"},
    {"5441524e323700009000", 85, "Tarn"},
    {"5441524e323600009000", 85, "Tarn"},
    {"5441524e323500009000", 85, "Tarn"},
    {"0073c84000009000", 89, "DRVT JCOP 31"},
    {"5441524e313031009000", 85, "Tarn"},
    {"8025a0000000685319000173c82113", 86, "CardLogix"},
    {"0031c06477e30300829000", 87, "Oberthur CosmopolIC 64K V5.2"},
    {"0031c064c7fc1000019000", 87, "Oberthur Cosmo ID one V7.0"},
    {"0031c064bafc1000019000", 87, "Oberthur Cosmo V7.0"},
    {"0031b9640000ecc1739401c00f9000", 87, "Oberthur Cosmo V7.0"},
    {"8073cc91cbf9a00000030800001000", 87, "Oberthur ID one PIV2.3.2"},
    {"ae01030000", 1, "Axalto Cyberflex Access 64K V2c"},
    {"2905010201", 1, "Axalto Cyberflex Access 64K V2c"},
    {"2905010401", 1, "Axalto Cyberflex 64K"},
    {"8073002113574a544861314700", 68, "Giesecke & Devrient Sm@rtCafe Expert 64K"},
    {"53462d3443432d3031", 94, "Giesecke & Devrient Sm@rtCafe Expert 5.0"},
    {"80574e454f57415645", 88, "Weneo by NEOWAVE"},
    {"0031b8645023ecc173940180829000", 90, "Sagem Orga IAS ECC"},
    {"805759505349443033836f9000", 90, "Sagem Orga Yps ID s2"},
    {"494465616c", 90, "Safran Morpho Yps ID S3"},
    {"804f0ca00000030603000200000000", 90, "Safran Morpho Yps ID S3"},
    {"805759505349443033837f9000", 90, "Safran Morpho Yps ID S2"},
    {"59494465616c5f312e34", 90, "Safran Morpho Yps ID S3"},
    {"001225006480000310009000", 92, "CPS IAS-ECC"},
    {"0031b8644070141073940180829000", 48, "Gemalto IAS-ECC"},
    {"5241414b43327631", java_type::Raak, "OCS/Sagem Raak MD 2v1"},
};

using applet_keys::kOfferedRSABits;
using applet_keys::RSALimits;

constexpr size_t kOfferedUpTo1024[] = {512, 768, 1024};
constexpr size_t kOffered1024[] = {1024};
constexpr size_t kOfferedFrom1024[] = {1024, 1280, 1536, 1984, 2048};

constexpr KeyLimits kUpTo1024 = RSALimits({512, 1024}, kOfferedUpTo1024);
constexpr KeyLimits kFrom1024 = RSALimits({1024, 2048}, kOfferedFrom1024);

constexpr uint32_t kInfineonMemorySizes[] = {10240, 9216};
constexpr uint32_t kLargeMemorySizes[] = {32700, 23552, 21504, 14336, 12288, 10240};

constexpr JavaCardTypeTraits kDefaultTraits{};

constexpr JavaCardTypeTraits kJavaCardTypeTraits[] = {
    {.cardType = java_type::Gemalto, .cardManagerAID = "A000000018434D00", .hasThreeKeyTripleDES = true},
    {.cardType = java_type::CardLogix, .cardManagerAID = "A0000001510000"},
    {.cardType = java_type::InfineonJcx36, .keys = kUpTo1024, .refusesRSAOver1024 = true},
    {.cardType = java_type::SmartCafe20, .keys = kUpTo1024, .refusesRSAOver1024 = true},
    {.cardType = java_type::SetCard, .keys = kUpTo1024, .refusesRSAOver1024 = true},
    {.cardType = java_type::Cosmo54, .keys = RSALimits({1024, 1024}, kOffered1024)},
    {.cardType = java_type::Cosmo70, .keys = kFrom1024},
    {.cardType = java_type::Cosmopolic, .keys = kFrom1024},
    // The token manager offers this card's sizes from 512 bits on, which the module does not.
    {.cardType = java_type::Morpho, .keys = RSALimits({1024, 2048}, kOfferedRSABits)},
    {.cardType = java_type::InfineonSle66,
     .memorySizes = kInfineonMemorySizes,
     .installsInfineonPKCS15 = true,
     .isLimited = true},
    {.cardType = java_type::SmartCafe50, .zrImage = &image::ZrApplet22},
    {.cardType = java_type::Tarn,
     .takesECKeys = false,
     .memorySizes = kLargeMemorySizes,
     .zrImage = &image::ZrApplet22Short,
     .finEIDImage = &image::FinEIDAppletShort,
     .pkcs15Manufacturer = "DRVT",
     .isLimited = true},
    {.cardType = java_type::Drvt,
     .takesECKeys = false,
     .memorySizes = kLargeMemorySizes,
     .zrImage = &image::ZrApplet22Short,
     .pkcs15Manufacturer = "DRVT",
     .isLimited = true},
};

}  // namespace

const JavaCardTypeTraits& JavaCardTypeTraitsOf(int32_t cardType) {
    for (const JavaCardTypeTraits& row : kJavaCardTypeTraits) {
        if (row.cardType == cardType) return row;
    }
    return kDefaultTraits;
}

int32_t LookupJavaCardType(const Blob& historicalBytes) {
    const std::string text = blob2hex(historicalBytes);
    for (const JavaCardTypeRow& row : kJavaCardTypes) {
        if (row.historicalBytes == text) return row.cardType;
    }
    return java_type::Unknown;
}

std::string_view JavaCardTypeName(int32_t cardType) {
    for (const JavaCardTypeRow& row : kJavaCardTypes) {
        if (row.cardType == cardType) return row.name;
    }
    return "unknown java card";
}

}  // namespace tul
