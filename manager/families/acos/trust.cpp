/*
 * Describes the card to ShapedToken through one constant table, then adds what a table can't hold:
 * a live memory row, the place of a key's certificate and a login for each container. A
 * container's login state is the PIN that it remembers, and an empty one means logged out. The
 * token's answer on logins and the containers' command conditions all read that one field, so
 * LogIn and LogOut must keep it in step with the PIN given to the library's key.
 */
#include "manager/families/acos/trust.h"

#include <algorithm>

#include "lib/tokens/acos/acos_pins.h"

namespace manager {
namespace {

// Derived from the library's tables, so that a name changed there reaches the tree without an edit
// here.
constexpr auto kAreaLabels = NamesOf(tul::AcosTrustProfile::kDataObjects);
constexpr auto kApplicationNames = NamesOf(tul::AcosTrustProfile::kApplications);
// Logging in and the PINs belong to the containers.
constexpr CommandRule kRules[] = {
    {Command::RegisterCertificate, When::Always},
    {Command::RequestCertificate, When::Always},
    {Command::CreateSelfSignedCertificate, When::Always},
    {Command::CheckPrivateKey, When::Never},
    {Command::ImportCertificate, When::Never},
    {Command::UpdateData, When::Never},
    {Command::Login, When::Never},
    {Command::Logout, When::Never},
    {Command::ChangeSOPin, When::Never},
    {Command::UnlockUserPin, When::Never},
};

// The rules refuse Login, Logout and ImportCertificate for the token as a whole; each container
// sets its own conditions for them in its constructor, which is why containerMenu can still list
// the first two.
const CardShape kShape{
    .profileName = ACOStrustToken::kProfileName,
    .userPinMaximum = tul::kAcosPinLengths.max,
    .hasCertificateFolder = false,
    .rules = kRules,
    // The module refuses every new object, but a logged-in container takes a certificate here.
    .refusedCalls = 0,
    .certificateMenu = {{Command::RegisterCertificate, "Register Certificate"}},
    .containerNames = kApplicationNames,
    .containerMenu = {{Command::Login, "&Login"},
                      {Command::Logout, "Log&out"},
                      {Command::Separator},
                      {Command::ChangeUserPin, "Change user PIN"},
                      {Command::UnlockUserPin, "Unlock user PIN"},
                      {Command::ChangeSOPin, "Change SO PIN"}},
    .dataAreas = kAreaLabels,
    .dataApplication = "ATrust Sign Application",
    .dataMenu = {{Command::ExportDataValue, "Export Data &Value"}},
};

}  // namespace

ACOStrustToken::ACOStrustToken(std::unique_ptr<tul::IToken> cardToken) : ShapedToken(std::move(cardToken), kShape) {
    // The last number that the card has told.
    SetLiveParam("Free Card Memory (in Bytes)", [this, shown = std::string()]() mutable {
        const int32_t bytes = GetTrustProfile().GetFreeMemory();
        // -1 stands for no answer. After 1200 and then -1 the row still shows "1200"; until a
        // first number arrives it is empty. `shown` lives in the mutable lambda, so it lasts from
        // one call to the next.
        if (bytes != -1) shown = std::to_string(bytes);
        return shown;
    });
}

size_t ACOStrustToken::CertificatePlaceOf(const tul::IKey& key) const {
    return static_cast<size_t>(key.GetParam(tul::KeyParam::DirectoryIndex));
}

std::unique_ptr<ShapedContainer> ACOStrustToken::MakeContainer(size_t keyIndex) {
    return std::make_unique<ACOStrustContainer>(*this, keyIndex);
}

// Asks the containers for their remembered PINs, not the card, so it costs no card access.
bool ACOStrustToken::HoldsCardLogin() const {
    return std::ranges::any_of(GetContainers(), [](const auto& container) {
        const auto* trust = dynamic_cast<const ACOStrustContainer*>(container.get());
        return trust && trust->IsContainerLoggedIn();
    });
}

bool ACOStrustToken::ReadDataObjects() {
    return Attempt([this] {
        for (size_t area = 0; area < tul::AcosTrustProfile::kDataObjectCount; ++area) Add<ACOStrustData>(*this, area);
        // Comes last, so an exception while the nodes are added skips the folder. A folder from an
        // earlier read is kept.
        if (!dataFolder_) dataFolder_ = std::make_unique<FolderNode>(*this, TypeName::DataFolder, "Data");
    });
}

ACOStrustContainer::ACOStrustContainer(ACOStrustToken& token, size_t keyIndex) : ShapedContainer(token, keyIndex) {
    // The two conditions are opposites on the same PIN, so Login and Logout are never both
    // offered.
    EnableIf({Command::Login}, [this] { return !IsContainerLoggedIn(); });
    EnableIf({Command::Logout, Command::ImportCertificate}, [this] { return IsContainerLoggedIn(); });
    // The PIN entries follow the token, which allows only a change of the container's own PIN.
}

ACOStrustContainer::~ACOStrustContainer() = default;

tul::ITokenKey& ACOStrustContainer::GetKey() const {
    return dynamic_cast<tul::ITokenKey&>(GetToken()->GetCardToken().GetTokenKey(keyIndex_));
}

tul::ITokenPIN& ACOStrustContainer::GetUnblockingPin() const {
    // Each application has one, in the order of the keys.
    tul::IToken& card = GetToken()->GetCardToken();
    size_t before = keyIndex_;
    for (size_t i = 0; i < card.GetPINCount(); ++i) {
        tul::ITokenPIN& pin = card.GetPIN(i);
        if (pin.GetKind() != tul::PinKind::SO || !(pin.GetFlags() & tul::pin_flag::Unblocks)) continue;
        // Counts down the matching PINs. For key index 1 the first match finds 1 and lowers it to
        // 0, and the second finds 0 and is returned.
        if (before-- == 0) return pin;
    }
    throw tul::SmartcardException("no SO PIN", "ACOStrustContainer::GetUnblockingPin");
}

// The order matters: if the check throws, neither the key nor pin_ has changed. The PIN must not
// be empty, because an empty pin_ reads as logged out.
void ACOStrustContainer::LogIn(const Blob& pin) {
    tul::ITokenKey& key = GetKey();
    key.GetPIN().VerifyPin(pin);
    key.SetParam(tul::KeyParam::Pin, pin);
    pin_ = pin;
}

void ACOStrustContainer::LogInAgain(const std::optional<Blob>& changed) {
    // value_or returns a copy, so LogIn may assign pin_ without changing its own argument.
    if (IsContainerLoggedIn()) LogIn(changed.value_or(pin_));
}

void ACOStrustContainer::LogOut() {
    // Cleared first, so the container counts as logged out even if the key can't be reached
    // afterwards.
    pin_ = {};
    Attempt([this] { GetKey().SetParam(tul::KeyParam::Pin, Blob()); });
}

}  // namespace manager
