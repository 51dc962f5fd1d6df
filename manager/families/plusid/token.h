#pragma once

#include "lib/os/plusid/plusid60_os.h"
#include "manager/families/pkcs15/token.h"
#include "manager/families/zr/token.h"

// Privaris plusID devices with their fingerprint sensor, in either of their profiles. The device knows its user by a
// finger alone (two-factor mode, in which the PIN rows mean nothing) or by a finger and the user PIN (three-factor).

namespace manager {

/// What both GUI tokens of the device add to their base: five rows about the device, read once, and the rules of the
/// PIN commands by its factor mode. They have no secret keys.
template <class Base>
class PlusIDToken : public Base {
public:
    static constexpr int kProgressSeconds = 300;

    /// The device gives its keys slowly.
    int GetProgressSeconds(const std::string& /*algorithm*/, const std::string& /*parameter*/) const override {
        return kProgressSeconds;
    }

protected:
    /// Throws if the device can't be asked.
    PlusIDToken(std::unique_ptr<tul::IToken> cardToken, std::initializer_list<std::string_view> pinLengthRows)
        : Base(std::move(cardToken)) {
        if (GetDevice().GetNativeFactorMode() == tul::PlusID60OS::kTwoFactor) this->RemoveParams(pinLengthRows);
        AddDeviceParams(GetDevice());
        this->secretKeyFolder_.reset();
        this->Enable({Command::GenerateSecretKey}, When::Never);
        this->Enable({Command::CreateTokenProfile, Command::ChangeSOPin}, When::Always);
        this->EnableIf({Command::ChangeUserPin, Command::UnlockUserPin},
                       [this] { return GetDevice().GetNativeFactorMode() == tul::PlusID60OS::kThreeFactor; });
    }

    tul::PlusID60OS& GetDevice() const { return dynamic_cast<tul::PlusID60OS&>(this->GetProfile()->GetCardOS()); }

private:
    void AddDeviceParams(tul::PlusID60OS& device) {
        this->SetParam("Largest possible file", std::to_string(device.GetTotalMemory()));
        this->SetParam("File system capacity", std::to_string(device.GetNativeLimit()));
        this->SetParam("Firmware version", device.GetNativeVersion());
        this->SetParam("Battery level", device.GetChargeState());
        this->SetParam("Factor mode", std::to_string(device.GetNativeFactorMode()));
    }
};

/// The zr profile. Its SO PIN is the device's administrator PIN. A logout ends the device's login, and with it the
/// session PIN of a two-factor device.
class PlusID60zrToken : public PlusIDToken<qvToken> {
public:
    static constexpr char kProfileName[] = "Privaris PlusID";

    /// Throws unless the library token is a tul::PlusID60Profile.
    explicit PlusID60zrToken(std::unique_ptr<tul::IToken> cardToken);

    std::string GetProfileName() const override { return kProfileName; }
};

/// Our PKCS#15 application. Its free memory is that of the moment when it was opened.
class PKCS15PlusID60TokenUI : public PlusIDToken<PKCS15GenToken> {
public:
    static constexpr char kProfileName[] = "PKCS15PlusID60Token";

    /// Throws unless the library token is a tul::PKCS15PlusID60Token.
    explicit PKCS15PlusID60TokenUI(std::unique_ptr<tul::IToken> cardToken);

    std::string GetProfileName() const override { return kProfileName; }
};

}  // namespace manager
