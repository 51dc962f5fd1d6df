/*
 * Shows a Raak minidriver card in the manager, on top of the shaped token that kShape configures.
 * The token makes a container for a key index, the container makes the private key node, and both
 * look the key up again in the library token by that index. The item data names the key commands
 * on offer. What would write to the card is switched off in the rules and again at the private
 * key.
 */
#include "manager/families/minidriver/raak.h"

#include "lib/core/conversions.h"
#include "lib/tokens/minidriver/raak_pin.h"
#include "manager/libext/display_text.h"

namespace manager {
namespace {

using tul::KeyParam;

// Registering a certificate needs a login, while the request and the key test are offered without
// one. Deletion and self-signed certificates are ruled out because the card stores nothing new.
constexpr CommandRule kRules[] = {
    {Command::RegisterCertificate, When::LoggedIn},
    {Command::RequestCertificate, When::Always},
    {Command::CreateSelfSignedCertificate, When::Never},
    {Command::CheckPrivateKey, When::Always},
    {Command::Delete, When::Never},
};

// The empty members stand for what this card lacks, such as data areas. The lower PIN limit is set
// in the token's constructor.
const CardShape kShape{
    .profileName = MiniDriverRaakToken::kProfileName,
    .userPinMaximum = tul::MiniDriverRaakPIN::kLimits.max,
    .hasCertificateFolder = true,
    .rules = kRules,
    .refusedCalls = tul::MiniDriverRaak::kRefusedCalls,
    .certificateMenu = {{Command::RegisterCertificate, "Register Certificate"}},
    .containerNames = {},
    .containerMenu = {},
    .dataAreas = {},
    .dataApplication = {},
    .dataMenu = {},
};

// The cast is to a reference, so a key of another class ends in std::bad_cast.
const tul::MiniDriverRaakKey& RaakKey(const tul::IKey& key) {
    return dynamic_cast<const tul::MiniDriverRaakKey&>(key);
}

}  // namespace

// raak_ is taken from the base, so the base must have received the card token first; members are
// initialised after it.
MiniDriverRaakToken::MiniDriverRaakToken(std::unique_ptr<tul::IToken> cardToken)
    : ShapedToken(std::move(cardToken), kShape), raak_(GetCardTokenAs<tul::MiniDriverRaak>()) {
    // Set before the parameters below, which display it.
    userPinLimits_.minimum = tul::MiniDriverRaakPIN::kLimits.min;
    SetParam("File system capacity", std::to_string(raak_.GetInfoTag81()));
    SetParam("Free Card Memory (in Bytes)", std::to_string(raak_.GetInfoTag80()));
    SetParam("Maximum User PIN Length", std::to_string(userPinLimits_.maximum));
    SetParam("Minimum User PIN Length", std::to_string(userPinLimits_.minimum));
}

size_t MiniDriverRaakToken::CertificatePlaceOf(const tul::IKey& key) const {
    // The reference must have at least two bytes; the first two together select the certificate's
    // place.
    const Blob reference = RaakKey(key).GetKeyReference();
    return raak_.CertificatePlace(reference[0], reference[1]);
}

std::unique_ptr<ShapedContainer> MiniDriverRaakToken::MakeContainer(size_t keyIndex) {
    return std::make_unique<MiniDriverRaakContainer>(*this, keyIndex);
}

MiniDriverRaakContainer::MiniDriverRaakContainer(MiniDriverRaakToken& token, size_t keyIndex)
    : ShapedContainer(token, keyIndex) {
    const tul::IKey& key = token.GetCardToken().GetTokenKey(keyIndex);
    // Fills name_ in place, so it has to precede the label that is built from it.
    key.GetParam(KeyParam::ContainerName, name_);
    isDefault_ = key.GetParam(KeyParam::IsDefaultContainer) != 0;
    SetLabel("Container " + tul::blob2string(name_));
}

void MiniDriverRaakContainer::CreatePrivateKeyNodes() {
    TryToCreate<MiniDriverRaakPrivateKey>(GetPair().privateKey, *GetToken(), keyIndex_);
}

MiniDriverRaakPrivateKey::MiniDriverRaakPrivateKey(tzToken& token, size_t keyIndex)
    : GenericPrivateKey(token, keyIndex, true) {
    const tul::IKey& key = token.GetCardToken().GetTokenKey(keyIndex);
    // A pointer cast, unlike RaakKey: a key of another class gives a node without an ID instead of
    // an exception.
    if (const auto* raak = dynamic_cast<const tul::MiniDriverRaakKey*>(&key)) {
        SetParam("ID", BlobToDisplayText(raak->GetKeyReference()));
    }
    Enable({Command::CreateSelfSignedCertificate}, When::Never);
}

MiniDriverRaakItemData::MiniDriverRaakItemData(tzObject& node, ObjectTree& tree) : GenericItemData(node, tree) {
    UseKeyCommands().options.commands = {Command::RegisterCertificate, Command::RequestCertificate,
                                         Command::CheckPrivateKey};
}

}  // namespace manager
