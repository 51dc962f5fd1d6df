#include "manager/families/cardos/item_data.h"

#include "lib/os/cardos/cardos_v4.h"
#include "manager/families/cardos/profile_creation.h"
#include "manager/families/cardos/token.h"

namespace manager {
namespace {

const std::vector<std::string> kRsaKeySizes = {"512", "768", "1024"};
const std::vector<std::string> kLargeRsaKeySizes = {"1536", "2048"};

std::vector<std::string> EcKeySizes() {
    std::vector<std::string> sizes;
    for (const auto& [size, curve] : CardOSM4ECToken::kCurves) sizes.emplace_back(size);
    return sizes;
}

}  // namespace

CardOSV4ItemData::CardOSV4ItemData(tzObject& node, ObjectTree& tree) : qvItemData(node, tree) {
    UseKeyCommands().options.keyPairAlgorithms = [this] { return GetKeyPairAlgorithms(); };
}

bool CardOSV4ItemData::CreateTokenProfile() {
    return CardOSV4ProfileCreation(*this).Run();
}

KeyAlgorithmTable CardOSV4ItemData::GetKeyPairAlgorithms() {
    KeyAlgorithmChoice rsa{"RSA", kRsaKeySizes};
    const tul::SCardToken* profile = RequireToken().GetProfile();
    // A card error here is the command's failure, with its text.
    auto* cardOS = profile ? dynamic_cast<tul::CardOS_V4*>(&profile->GetCardOS()) : nullptr;
    if (cardOS && cardOS->HasRSA2048Package()) {
        rsa.parameters.insert(rsa.parameters.end(), kLargeRsaKeySizes.begin(), kLargeRsaKeySizes.end());
    }
    return {rsa};
}

CardOSM4ItemData::CardOSM4ItemData(tzObject& node, ObjectTree& tree) : qvItemData(node, tree) {
    UseKeyCommands().options.keyPairAlgorithms = [] { return KeyAlgorithmTable{{"RSA", kRsaKeySizes}}; };
}

bool CardOSM4ItemData::CreateTokenProfile() {
    return CardOSM4ProfileCreation(*this).Run();
}

CardOSM4ECItemData::CardOSM4ECItemData(tzObject& node, ObjectTree& tree) : CardOSM4ItemData(node, tree) {
    KeyCommandOptions& options = UseKeyCommands().options;
    options.keyPairAlgorithms = [] { return KeyAlgorithmTable{{"RSA", kRsaKeySizes}, {"ECC", EcKeySizes()}}; };
    options.privateKeyTest = &TestEcOrRsaKey;
}

}  // namespace manager
