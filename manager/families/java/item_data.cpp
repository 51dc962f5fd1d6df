#include "manager/families/java/item_data.h"

#include "lib/os/java/java_card_os.h"
#include "manager/families/java/profile_creation.h"
#include "manager/families/zr/token.h"

namespace manager {
namespace {

constexpr char kTripleDes[] = "TripleDES";

/// A key size in bytes as the secret-key dialog lists it, in bits.
std::string BitText(size_t bytes) {
    return std::to_string(bytes * 8);
}

}  // namespace

JCOPItemData::JCOPItemData(tzObject& node, ObjectTree& tree) : qvItemData(node, tree) {
    KeyCommandOptions& options = UseKeyCommands().options;
    options.keyPairAlgorithms = [this] { return GetKeyPairAlgorithms(); };
    options.privateKeyTest = [this](tul::IKey& key) { return MakePrivateKeyTest(key); };
}

tul::JavaCardOS* JCOPItemData::GetJavaCardOS() const {
    const tul::SCardToken* profile = GetToken() ? GetToken()->GetProfile() : nullptr;
    return profile ? dynamic_cast<tul::JavaCardOS*>(&profile->GetCardOS()) : nullptr;
}

bool JCOPItemData::CreateTokenProfile() {
    return JavaProfileCreation(*this).Run();
}

std::vector<std::string> JCOPItemData::GetRsaKeySizes(int32_t cardType) {
    return SizeTexts(tul::JavaCardTypeTraitsOf(cardType).keys.offeredRSABits);
}

KeyAlgorithmTable JCOPItemData::GetKeyPairAlgorithms() {
    const tul::JavaCardOS* cardOS = GetJavaCardOS();
    if (!cardOS) throw tul::SmartcardException(kUnsupportedFunction, "JCOPItemData::GetKeyPairAlgorithms");
    KeyAlgorithmTable table = {{"RSA", GetRsaKeySizes(cardOS->GetCardType())}};
    const tul::KeyLimits& keys = cardOS->GetTypeTraits().Keys(GetToken()->GetProfile()->GetCardFlag());
    if (!keys.offeredECBits.empty()) table.push_back({"ECC", SizeTexts(keys.offeredECBits)});
    return table;
}

std::unique_ptr<PrivateKeyTest> JCOPItemData::MakePrivateKeyTest(tul::IKey& key) {
    return TestRsaOrEcKey(key);
}

KeyAlgorithmTable JCOPItemData::GetSecretKeyAlgorithms() {
    const tul::JavaCardOS* cardOS = GetJavaCardOS();
    const tul::KeyLimits& keys = cardOS ? cardOS->GetTypeTraits().SecretKeys() : tul::kTwoKeyDES3Keys;
    KeyAlgorithmTable table = {{kTripleDes, {}}, {"DES", {BitText(tul::kDESBytes)}}};
    for (const size_t size : keys.offeredDES3Bytes) table.front().parameters.push_back(BitText(size));
    return table;
}

bool JCOPItemData::AcceptSecretKey(const SecretKeyEntry& entry) {
    const tul::JavaCardOS* cardOS = GetJavaCardOS();
    const bool hasThreeKeys = entry.cipher == kTripleDes && entry.key.size() == tul::kThreeKeyDES3Bytes;
    return !hasThreeKeys || !cardOS ||
           cardOS->GetTypeTraits().SecretKeys().des3Bytes->Contains(tul::kThreeKeyDES3Bytes) ||
           Fail("Invalid keysize.");
}

bool JCOPItemData::NeedsAppletSelected() const {
    return dynamic_cast<const qvToken*>(GetToken()) != nullptr;
}

bool JCOPItemData::ShowPkcs11Info() {
    if (!qvItemData::ShowPkcs11Info()) return false;
    // The probes leave selected what they find.
    if (tul::JavaCardOS* cardOS = GetJavaCardOS(); cardOS && NeedsAppletSelected()) cardOS->GetTokenProfileType();
    return true;
}

}  // namespace manager
