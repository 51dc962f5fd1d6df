/*
 * Holds what the token families share: command rules, rows, the node lists, the PIN login and the
 * search for a certificate's key. Card calls mostly run inside Attempt, so that a library
 * exception becomes a false or null result with an error text. The PIN methods share cachedPin_
 * and loggedIn_: a successful verification sets both, a logout clears both, and a PIN change
 * during a login renews the cached PIN. Writing methods that a family does not override end in
 * Unsupported.
 */
#include "manager/shell/token.h"

#include <stdexcept>

#include "lib/core/certificate.h"
#include "lib/core/text.h"
#include "manager/shell/prompts.h"

namespace manager {
namespace {

using tul::KeyParam;

/// Keys differ in whether they put a zero byte before a number whose top bit is set.
bool SameNumber(const tul::IKey& a, const tul::IKey& b, KeyParam id) {
    // Drops the leading zero bytes, so 00 80 01 and 80 01 compare as equal.
    const auto significant = [id](const tul::IKey& key) {
        const Blob number = key.GetBlobParam(id);
        return Blob(std::find_if(number.begin(), number.end(), [](uint8_t byte) { return byte != 0; }), number.end());
    };
    return significant(a) == significant(b);
}

/// The call of a token that each command makes.
constexpr std::pair<Command, tul::TokenCalls> kCallOfCommand[] = {
    {Command::ImportPKCS12, tul::call::CreatePrivateKey},
    {Command::GenerateKeyPair, tul::call::GenerateKeyPair},
    {Command::ImportCertificate, tul::call::CreateCertificate},
    {Command::CreateData, tul::call::CreateData},
    {Command::GenerateSecretKey, tul::call::GenerateKey},
    {Command::StoreSecretKey, tul::call::CreateSecretKey},
    {Command::ChangeUserPin, tul::call::SetPIN},
    {Command::ChangeSOPin, tul::call::SetSOPIN},
    {Command::UnlockUserPin, tul::call::InitPIN},
};

}  // namespace

tzToken::tzToken(std::unique_ptr<tul::IToken> cardToken) : cardToken_(std::move(cardToken)) {
    // The member is tested and not the parameter, which has been moved from by now.
    if (!cardToken_) throw std::invalid_argument("no library token");
    Enable({Command::OpenToken, Command::UserPinTimeout, Command::SupportedOs, Command::Exit}, When::Always);
    Enable({Command::Login}, When::LoggedOut);
    Enable({Command::Logout}, When::LoggedIn);
}

tzToken::~tzToken() = default;

int tzToken::GetProgressSeconds(const std::string& /*algorithm*/, const std::string& /*parameter*/) const {
    return ProgressWindow::kDefaultSeconds;
}

void tzToken::EnablePinAndInfoCommands() {
    Enable({Command::ChangeSOPin, Command::ChangeUserPin, Command::UnlockUserPin, Command::CspInfo, Command::Pkcs11Info,
            Command::Manual},
           When::Always);
}

void tzToken::DisableRefusedCommands(tul::TokenCalls refused) {
    for (const auto& [command, call] : kCallOfCommand) {
        // The refused calls are bit flags, so one value can switch off several commands.
        if (refused & call) Enable({command}, When::Never);
    }
}

void tzToken::AddCardholderParam() {
    const Blob holder = cardToken_->GetTokenData();
    if (!holder.empty()) SetParam("Cardholder Name", tul::CardTextToUtf8(holder));
}

void tzToken::AddPinLengthParams(const tul::SizeRange& userPin, const tul::SizeRange& soPin) {
    userPinLimits_ = {userPin.min, userPin.max};
    SetParam("Maximum User PIN Length", std::to_string(userPin.max));
    SetParam("Minimum User PIN Length", std::to_string(userPin.min));
    soPinLimits_ = {soPin.min, soPin.max};
    SetParam("Maximum SO PIN Length", std::to_string(soPin.max));
    SetParam("Minimum SO PIN Length", std::to_string(soPin.min));
}

void tzToken::AddFreeMemoryParam(std::function<int32_t()> read) {
    SetLiveParam("Free Card Memory (in Bytes)", [read = std::move(read)] {
        const int32_t bytes = read();
        return bytes == -1 ? "?" : std::to_string(bytes);
    });
}

// Nodes are matched by address. The first list that held the node ends the search, and the
// reference dangles from then on, so it must not be used again. A node in none of the lists is
// sought among the children of the containers.
void tzToken::ReleaseNode(const tzObject& node) {
    const auto removeFrom = [&node](auto& list) {
        return std::erase_if(list, [&node](const auto& listed) { return listed.get() == &node; }) > 0;
    };
    if (removeFrom(certificates_) || removeFrom(dataObjects_) || removeFrom(secretKeys_) || removeFrom(containers_)) {
        return;
    }
    for (const auto& container : containers_) {
        if (container->PairOf(node)) return container->ReleaseChild(node);
    }
}

bool tzToken::ForgetNodesToListAnew() {
    // False tells the caller that the nodes are still there and its pointers to them still hold.
    if (!ListsAnewAfterFailedWrite()) return false;
    DeleteObjects();
    return true;
}

void tzToken::DeleteObjects() {
    certificates_.clear();
    dataObjects_.clear();
    secretKeys_.clear();
    containers_.clear();
}

bool tzToken::ReadContainerKeys(tzObject& node) {
    auto* container = dynamic_cast<ContainerNode*>(&node);
    if (!container) return Fail("No container object.");
    return Attempt([&] { container->CreatePrivateKeyNodes(); });
}

void tzToken::ReleasePrivateObjects() {
    secretKeys_.clear();
    // The containers themselves stay in their list, and so do the data nodes below.
    for (const auto& container : containers_) container->ReleasePrivateKeyNodes();
    for (const auto& data : dataObjects_) data->ForgetPrivateValue();
}

bool tzToken::verifyPin(const Blob& pin) {
    return Attempt([&] {
        OnBeforeVerify(pin);
        // An empty PIN during a login ends here with success: the card is not asked and
        // OnAfterVerify does not run, though OnBeforeVerify already has.
        if (!NeedsPinVerify(pin)) return;
        try {
            cardToken_->VerifyUserPin(pin);
        } catch (const tul::InvalidPinException&) {
            // Only a refusal of the cached PIN clears it. If the user mistypes another PIN during
            // a login, the cached one stays for later writes.
            if (pin == cachedPin_) cachedPin_.clear();
            throw;
        }
        // Reached only after the card has accepted the PIN. Both members are set before
        // OnAfterVerify, so an override can rely on them.
        cachedPin_ = pin;
        loggedIn_ = true;
        OnAfterVerify();
    });
}

bool tzToken::VerifyCachedPin() {
    // The copy keeps the argument apart from cachedPin_, which verifyPin may clear or assign while
    // it still holds the reference.
    return verifyPin(Blob(cachedPin_));
}

void tzToken::RequireCachedPin() {
    // Passes on the text that the failed verification left, so the reason survives the change from
    // a result to an exception.
    if (!VerifyCachedPin()) throw tul::SmartcardException(GetErrorText(), "tzToken::RequireCachedPin");
}

bool tzToken::logOut() {
    // The user has ended the login, whether the card could or not.
    cachedPin_.clear();
    loggedIn_ = false;
    return Attempt([&] { cardToken_->ResetSecurityState(); });
}

bool tzToken::changePIN(const Blob& oldPin, const Blob& newPin, PinOwner owner) {
    return Attempt([&] {
        // A new SO PIN never enters the cache, which is the user's.
        if (owner == PinOwner::SO) return cardToken_->ChangeSOPin(oldPin, newPin);
        cardToken_->ChangeUserPin(oldPin, newPin);
        // If the card refuses the change, the exception skips this line and the old PIN stays
        // cached. Without a login nothing is cached.
        if (loggedIn_) cachedPin_ = newPin;
    });
}

bool tzToken::unlockUserPIN(const Blob& soPin, const Blob& newPin) {
    return Attempt([&] {
        cardToken_->UnlockUserPin(soPin, newPin);
        if (loggedIn_) cachedPin_ = newPin;
    });
}

bool tzToken::EndLoginsOfPinChange() {
    // Resetting the card here would also end the login that the user still has.
    if (loggedIn_) return true;
    return Attempt([&] { cardToken_->ResetSecurityState(); });
}

// The null pointer type converts to each kind of node pointer, so one helper serves all the
// methods below.
std::nullptr_t tzToken::Unsupported() {
    Fail(kUnsupportedFunction);
    return nullptr;
}

ContainerNode* tzToken::GenerateKeyPair(const std::string&, const std::string&) {
    return Unsupported();
}

ContainerNode* tzToken::ImportKeyAndCertificate(const KeyAndCertificate&) {
    return Unsupported();
}

KeyNode* tzToken::GenerateSecretKey(const std::string&, size_t) {
    return Unsupported();
}

KeyNode* tzToken::StoreSecretKey(const std::string&, const Blob&) {
    return Unsupported();
}

DataNode* tzToken::CreateDataObject(const Blob&, const Blob&, const Blob&, bool) {
    return Unsupported();
}

CertificateNode* tzToken::AddCertificate(const Blob&) {
    return Unsupported();
}

CertificateNode* tzToken::ImportCertificate(const Blob& certificate) {
    // Null has two meanings here, and the error text tells them apart. A text left by an earlier
    // operation would make a duplicate look like a failure.
    ClearErrorText();
    for (const auto& node : certificates_) {
        if (node->GetValue() == certificate) return nullptr;
    }
    return Attempt([&] { return AddCertificate(certificate); });
}

// Takes the public key out of the certificate and compares it with each pair's token key. The
// result points into the container's node, so it must not outlive that node.
std::optional<KeyPlace> tzToken::FindContainerForCertificate(const Blob& certificate) {
    const auto publicKey = Attempt([&] { return tul::Certificate("X509", certificate).CreatePublicKey(); });
    if (!publicKey) return std::nullopt;
    for (const auto& container : containers_) {
        for (KeyPair& pair : container->GetPairs()) {
            const auto matches = [&] {
                // A pair without a private-key node, or whose node has no token key, counts as no
                // match.
                const tul::IKey* tokenKey = pair.privateKey ? pair.privateKey->GetTokenKey() : nullptr;
                return tokenKey && IsKeyOf(*tokenKey, *publicKey);
            };
            // Each pair has its own Attempt: a comparison that throws, as for keys of different
            // kinds, only skips that pair and the search goes on.
            if (Attempt(matches)) return KeyPlace{container.get(), &pair};
        }
    }
    return std::nullopt;
}

bool tzToken::IsKeyOf(const tul::IKey& tokenKey, const tul::IKey& publicKey) {
    const char* name = tul::KeyReg::GetName(publicKey.GetCreatePointer());
    // A key type without a registered name becomes an empty string and is rejected below.
    const std::string_view algorithm = name ? name : "";
    if (algorithm != "RSA" && algorithm != "ECDSA") return false;
    // Both numbers must agree. Many RSA keys share the exponent 65537, so the modulus tells them
    // apart; EC keys often share a curve, so there the point does.
    return SameNumber(tokenKey, publicKey, KeyParam::PublicKey) &&
           SameNumber(tokenKey, publicKey, algorithm == "RSA" ? KeyParam::Modulus : KeyParam::CurveParameters);
}

}  // namespace manager
