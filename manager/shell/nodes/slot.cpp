#include "manager/shell/nodes/slot.h"

#include "lib/cards/recognition/atr.h"
#include "lib/core/conversions.h"
#include "lib/core/text.h"
#include "manager/dialogs/csp_info.h"
#include "manager/dialogs/pkcs11_info.h"
#include "manager/shell/families.h"
#include "platform/clock.h"

namespace manager {
namespace {

// A card that has just been inserted or reset may need a moment before it answers.
constexpr int kOpenAttempts = 4;
constexpr std::chrono::milliseconds kPauseAfterAttempt{700};

}  // namespace

tzSlot::tzSlot(const tul::ISlot& slot, const Families& families, EventQueue& events)
    : tzObject(TypeName::Slot, nullptr),
      families_(families),
      events_(events),
      slot_(slot.Clone()),
      hasPinPadParameter_(!slot.GetParameter(tul::SlotParameter::PinPad).empty()) {
    Enable({Command::OpenToken, Command::SupportedOs, Command::Exit}, When::Always);
    EnableIf({Command::CreateTokenProfile}, [this] { return IsBlankCard(); });
    slot_->NotifyEvent(*this);
}

tzSlot::~tzSlot() {
    if (auto* monitored = dynamic_cast<tul::RefSlot*>(slot_.get())) monitored->StopMonitor();
}

void tzSlot::OnEvent(tul::SlotEvent event) {
    using enum tul::SlotEvent;
    // A reader that was unplugged for a moment is still listed, but its token is lost all the same.
    if (event == CardInserted || event == CardRemoved || event == ReaderRemoved) events_.Post({event, GetReaderName()});
}

std::string tzSlot::GetLabel() {
    const std::string tokenLabel = token_ ? token_->Attempt([this] { return ' ' + token_->GetTokenLabel(); }) : "";
    return GetReaderName() + tul::CardTextToUtf8(tul::AsBytes(tokenLabel));
}

Image tzSlot::GetImage() {
    return token_ || IsTokenPresent() ? Image::Slot : Image::SlotWithoutToken;
}

std::vector<Param> tzSlot::GetParams() {
    const Blob atr = GetATR();
    std::vector<Param> params;
    // A slot that is no reader, like the TPM's, has a token and no ATR.
    if (!atr.empty()) {
        params = {
            {"ATR", tul::blob2hex(atr)},
            {"Chip Operating System", std::string(tul::GetCardNameByATR(atr))},
            {"Historical Bytes", tul::blob2hex(tul::GetHistoricalBytes(atr))},
        };
    }
    if (token_) {
        for (Param& param : token_->GetParams()) params.push_back(std::move(param));
    }
    return params;
}

Menu tzSlot::GetPopupMenu() const {
    if (!token_) return {};
    Menu menu = {{Command::OpenToken, "Open &Token"}};
    if (token_->HasTokenLogin()) menu.insert(menu.end(), {{Command::Login, "&Login"}, {Command::Logout, "Log&out"}});
    const Menu& own = token_->GetSlotMenu();
    if (!own.empty()) menu.push_back({Command::Separator});
    menu.insert(menu.end(), own.begin(), own.end());
    return menu;
}

bool tzSlot::IsCommandEnabled(Command command) {
    return token_ ? token_->IsCommandEnabled(command) : tzObject::IsCommandEnabled(command);
}

bool tzSlot::IsBlankCard() {
    if (!IsTokenPresent()) return false;
    // A card that fails while it is asked throws: a new profile would erase what it may hold.
    const std::optional<tul::TokenProfileType> profile = ReadTokenProfileType();
    return profile == tul::TokenProfileType::Empty || profile == tul::TokenProfileType::Unknown;
}

bool tzSlot::OpenToken() {
    ClearErrorText();
    if (!IsTokenPresent()) return Fail(kTokenNotPresent);
    try {
        for (int attempt = 0; attempt < kOpenAttempts && !token_; ++attempt) {
            if (std::unique_ptr<tul::IToken> cardToken = slot_->CreateToken()) {
                token_ = families_.tzTokenFactory(std::move(cardToken));
                SetTokenMenu(token_->GetSlotMenu());
            } else {
                platform::Clock::Get().Sleep(kPauseAfterAttempt);
            }
        }
        return true;
    } catch (const tul::Exception& error) {
        // The reader shows the error and no token; the next selection reads the card again.
        return Fail(error.what());
    } catch (const std::exception&) {
        // The reader shows the error and no token; the next selection reads the card again.
        return Fail("Unsupported function for this token profile.");
    }
}

void tzSlot::CloseToken() {
    token_.reset();
    SetTokenMenu({});
    cspName_.clear();
}

std::string tzSlot::GetCspName() {
    if (CSPInfo info; cspName_.empty() && info.FindCspName(GetReaderName())) cspName_ = info.GetProviderName();
    return cspName_;
}

std::unique_ptr<CSPInfo> tzSlot::GetCspInfo() {
    auto info = std::make_unique<CSPInfo>();
    if (!info->Fill(GetReaderName())) {
        Fail(info->GetErrorText());
        return nullptr;
    }
    cspName_ = info->GetProviderName();
    return info;
}

std::unique_ptr<Pkcs11Info> tzSlot::GetPkcs11Info() {
    const std::string module = token_ ? token_->GetPkcs11ModuleName() : "";
    if (module.empty()) {
        Fail(token_ ? kUnsupportedFunction : kTokenNotPresent);
        return nullptr;
    }
    auto info = std::make_unique<Pkcs11Info>(module);
    if (info->Query(GetReaderName())) return info;
    Fail(info->GetErrorText());
    return nullptr;
}

}  // namespace manager
