#include "lib/pkcs15/model/default_token_info.h"

#include "lib/core/conversions.h"

namespace tul {
namespace {

constexpr auto kRsaEncryption = "2a864886f70d010101";
constexpr auto kSha1WithRsa = "2a864886f70d010105";
constexpr auto kSignDecipherGenerate = "0045";
constexpr auto kSignGenerate = "0041";
constexpr auto kDecipherGenerate = "0005";
constexpr auto kSign = "0640";

PKCS15AlgorithmInfo Algorithm(uint8_t reference, uint8_t algorithm, const char* operations, const char* objId,
                              const char* algRef) {
    return {.reference = Blob{reference},
            .algorithm = Blob{algorithm},
            .parameters = hex2blob("0500"),
            .supportedOperations = hex2blob(operations),
            .objId = hex2blob(objId),
            .algRef = hex2blob(algRef)};
}

}  // namespace

PKCS15TokenInfo PKCS15DefaultTokenInfo() {
    PKCS15TokenInfo info;
    info.version = Blob{0x00};
    info.manufacturerID = Blob(std::string_view("Siemens AG (C)"));
    info.label = Blob(std::string_view("CardOS PKCS#15 Default Profile"));
    info.tokenflags = hex2blob("0560");  // loginRequired, prnGeneration
    info.supportedAlgorithms = {
        Algorithm(1, 1, kSignDecipherGenerate, kRsaEncryption, "0c"),
        Algorithm(2, 1, kSignGenerate, kRsaEncryption, "0088"),
        Algorithm(3, 1, kDecipherGenerate, kRsaEncryption, "08"),
        Algorithm(4, 6, kSign, kSha1WithRsa, "0088"),
        Algorithm(17, 1, kSignDecipherGenerate, kRsaEncryption, "0a"),
        Algorithm(18, 1, kSignGenerate, kRsaEncryption, "0086"),
        Algorithm(19, 1, kDecipherGenerate, kRsaEncryption, "06"),
        Algorithm(20, 6, kSign, kSha1WithRsa, "0086"),
    };
    return info;
}

}  // namespace tul
