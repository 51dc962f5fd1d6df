#pragma once

#include "lib/core/cryptoki.h"
#include "platform/prompts.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"

namespace fuzz {

/// The kinds of card that the module is fuzzed with. A row here gives a family its target.
inline constexpr std::string_view kFamilies[] = {"pkcs15",
                                                 "zr",
                                                 "fineid",
                                                 "ias",
                                                 "piv",
                                                 "piv-standard",
                                                 "gdo",
                                                 "cardos-v4-zr",
                                                 "cardos-v4-hipath",
                                                 "cardos-m4-zr",
                                                 "cardos-m4-ec-zr",
                                                 "klvd",
                                                 "acos-zr",
                                                 "acos-zr-ecc",
                                                 "acos-klvd",
                                                 "acos-edu",
                                                 "acos-edu-nomagic",
                                                 "acos-trustsign",
                                                 "cardos-v4-cns",
                                                 "cns-siemens",
                                                 "gemalto-cns",
                                                 "tarn-cns",
                                                 "abacos",
                                                 "timecos-pkcs15",
                                                 "feitian-pkcs15",
                                                 "plusid",
                                                 "plusid-pkcs15",
                                                 "netkey-old",
                                                 "netkey-pks",
                                                 "netkey-2000",
                                                 "netkey-e4",
                                                 "etrust",
                                                 "sigg",
                                                 "micardo-ec",
                                                 "raak",

                                                 "gemsafe",
                                                 "activ-identity",
                                                 "starcos3",
                                                 "starcos3-zr",
                                                 "starcos2-zr",
                                                 "starcos3-aet",
                                                 "starcos2-aet",
                                                 "java-aet",
                                                 "java-aet-records"};

/// While it lives, a personalised card of that kind is in the only reader and its settings are in force. The card is
/// made once and is as new each time. The module, which the owner initialises, is finalised at the end.
class PreparedCard {
public:
    static constexpr CK_SLOT_ID kSlot = 1;

    explicit PreparedCard(std::string_view kind);
    ~PreparedCard();

    sim::Card& Get() { return card_; }

private:
    struct Original;

    /// Enters the user PIN wherever one is asked for.
    class User : public platform::Prompts {
    public:
        explicit User(std::string_view pin) : pin_(pin) {}

    private:
        PinAnswer AskPin(const std::string& prompt) override;
        std::optional<PinChange> AskPinChange() override { return std::nullopt; }
        void ShowMessage(Icon /*icon*/, const std::string& /*text*/, const std::string& /*caption*/) override {}

        std::string_view pin_;
    };

    static const Original& OriginalOf(std::string_view kind);
    explicit PreparedCard(const Original& original);

    test::ScopedEnvironment root_;
    test::InstantClock clock_;
    User user_;
    platform::Replacement<platform::Prompts> prompts_{user_};
    test::SimulatedReader reader_;
    sim::Card& card_;
};

}  // namespace fuzz
