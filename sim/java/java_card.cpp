/*
 * Takes a simulated Java card from its transport key to its applets. Until the card is protected,
 * `Process` hands commands to `PrePersonalise`; later it deals with selection and the secure
 * channel itself and passes the rest through `Dispatch` to the selected applet or the card
 * manager. A null `selected_` stands for the card manager, and whenever the selection changes, the
 * channel is closed. `InstallApplet` fills a card by talking to the manager directly, without a
 * channel.
 */
#include "sim/java/java_card.h"

#include <algorithm>
#include <stdexcept>

namespace sim::java {
namespace {

enum Instruction : uint8_t { kFuse = 0x00, kProtect = 0x10, kInitializeUpdate = 0x50, kBoot = 0xF0 };

constexpr uint8_t kRootClass = 0xC0;
constexpr uint8_t kSelectWithoutAnswer = 0x0C;
constexpr uint16_t kProductionDataTag = 0x9F7F;
constexpr std::string_view kIdentificationAid = "a000000167413000ff";

/// Where the chip keeps its ENC, MAC and DEK keys.
constexpr std::array<uint16_t, 3> kKeyAddresses = {0x0305, 0x0321, 0x033D};
constexpr size_t kKeySize = 16;

bool IsSelectByName(const Command& command) {
    return command.Is(cla::Iso, ins::Select) && command.p1 == select_by::Name;
}

/// The chip answers with 19 bytes, of which the fifteenth tells whether it is personalised, and with an error status.
Answer Identification(bool personalised) {
    constexpr size_t kPersonalisedFlag = 14;
    Bytes data(19);
    data[kPersonalisedFlag] = personalised;
    return {data, sw::FileNotFound};
}

}  // namespace

// A card without a transport key starts out fused, so it skips the whole preparation.
JavaCard::JavaCard(const Profile& profile)
    : Card({profile.historicalBytes, profile.protocol}),
      profile_(profile),
      stage_(profile.transportKey ? Stage::Transport : Stage::Fused) {}

Applet& JavaCard::InstalledApplet(std::string_view aid) {
    Applet* applet = manager_.FindApplet(Hex(aid));
    if (!applet) throw std::out_of_range("the card has no applet " + std::string(aid));
    return *applet;
}

Answer JavaCard::Process(const Command& command) {
    // This comes before the stage is looked at, since `PrePersonalise` would take the SELECT for a
    // wrong transport key and withdraw the right one shown earlier.
    if (IsSelectByName(command) && command.data == Hex(kIdentificationAid)) {
        return Identification(stage_ >= Stage::Protected);
    }
    // Fusing follows protection, so its command must still reach `PrePersonalise` when others no
    // longer do. As SELECT is among those others, fusing has to happen in the session that showed
    // the transport key.
    if (stage_ < Stage::Protected || command.Is(cla::Iso, kFuse)) return PrePersonalise(command);
    if (auto answer = SelectByAid(command)) return *answer;
    if (command.Is(cla::Proprietary, ins::GetData) && command.P1P2() == kProductionDataTag) return ProductionData();
    if (command.Is(cla::Proprietary, kInitializeUpdate)) return channel_.InitializeUpdate(command);
    if (command.Is(cla::Proprietary | cla::SecuredBit, ins::ExternalAuthenticate)) {
        return channel_.ExternalAuthenticate(command);
    }
    // An applet may take a secured class as its own, with a protection that it checks itself.
    if ((command.cla & cla::SecuredBit) == 0 || (selected_ && selected_->Knows(command))) {
        return Dispatch(command, false);
    }

    // The channel accepts the command only after it has succeeded; an error status or an exception
    // skips that step.
    Answer answer = Dispatch(channel_.Unwrap(command), true);
    if (answer.status == sw::Ok) channel_.Accept();
    return answer;
}

Answer JavaCard::PrePersonalise(const Command& command) {
    if (command.Is(cla::Iso, ins::Select)) {
        // Every SELECT decides anew, so a wrong one also takes back a transport key that was shown
        // before.
        transportKeyShown_ = IsSelectByName(command) && command.data == profile_.transportKey;
        Require(transportKeyShown_, sw::FileNotFound);
        return {};
    }
    Require(transportKeyShown_, sw::UnknownInstruction);

    if (command.Is(cla::Iso, kBoot)) {
        stage_ = Stage::Booted;
    } else if (command.Is(kRootClass, ins::UpdateBinary)) {
        const auto address = std::find(kKeyAddresses.begin(), kKeyAddresses.end(), command.P1P2());
        Require(stage_ == Stage::Booted, sw::ConditionsNotMet);
        Require(address != kKeyAddresses.end(), sw::WrongParameters);
        Require(command.data.size() == kKeySize, sw::WrongLength);
        // The position in `kKeyAddresses` becomes the key kind: address 0321 is entry 1. The table
        // and the enumeration must keep the same order.
        channel_.SetStaticKey(static_cast<SecureChannel::KeyKind>(address - kKeyAddresses.begin()), command.data);
    } else if (command.Is(cla::Iso, kProtect)) {
        Require(stage_ == Stage::Booted, sw::ConditionsNotMet);
        stage_ = Stage::Protected;
    } else {
        Require(command.Is(cla::Iso, kFuse), sw::UnknownInstruction);
        Require(stage_ == Stage::Protected, sw::ConditionsNotMet);
        stage_ = Stage::Fused;
    }
    return {};
}

/// Nothing if the command names neither the card manager nor an applet: it is then for the selected application.
std::optional<Answer> JavaCard::SelectByAid(const Command& command) {
    if (!IsSelectByName(command)) return std::nullopt;
    Applet* applet = manager_.FindApplet(command.data);
    Applet* bySecondAid = applet ? nullptr : manager_.FindAppletBySecondAid(command.data);
    // A second AID only switches to its applet. The function then returns nothing, so that the
    // same SELECT reaches the applet, which answers it itself. If the applet is already selected,
    // its session goes on.
    if (bySecondAid && bySecondAid != selected_) {
        channel_.Close();
        manager_.EndSession();
        selected_ = bySecondAid;
    }
    // Empty data or the manager's AID gets past this line with `applet` null, which selects the
    // card manager.
    if (!applet && !command.data.empty() && command.data != profile_.managerAid) return std::nullopt;

    channel_.Close();
    // Selecting the current applet again keeps its session, though the channel is closed all the
    // same. Selecting the card manager ends the session in any case, and the shared ones too.
    if (!applet || applet != selected_) manager_.EndSession();
    if (!applet) manager_.EndSharedSessions();
    selected_ = applet;
    Answer answer = applet ? applet->OnSelect() : manager_.ControlInformation();
    if (command.p2 == kSelectWithoutAnswer) answer.data.clear();
    return answer;
}

Answer JavaCard::Dispatch(const Command& command, bool secured) {
    // The channel's state is not checked for an applet; the conditions below concern the card
    // manager alone.
    if (selected_) return selected_->Process(command);

    // The card manager has no files.
    Require(!command.Is(cla::Iso, ins::Select), IsSelectByName(command) ? sw::FileNotFound : sw::WrongParameters);
    Require(manager_.Knows(command), sw::UnknownInstruction);
    // The comparison works both ways: a plain command is refused when the channel asks for a MAC,
    // and a secured one when it does not.
    Require(channel_.IsOpen() && secured == channel_.AsksForMac(), sw::NotAuthorised);
    return manager_.Process(command);
}

/// CPLC: fabricator, chip type, operating system and dates; the serial number; the batch; 24 bytes that nobody reads.
Bytes JavaCard::ProductionData() const {
    return Tlv(kProductionDataTag, {Hex("4790 5040 4791 8102 3100 7042"), profile_.chipSerial, Hex("0815"), Bytes(24)});
}

Logins JavaCard::HeldLogins() const {
    return manager_.HeldLogins();
}

void JavaCard::EndSession() {
    transportKeyShown_ = false;
    channel_.Close();
    manager_.EndSession();
    manager_.EndSharedSessions();
    // After a reset the default applet is selected, or the card manager if there is none.
    selected_ = manager_.DefaultApplet();
}

void JavaCard::Persist(Archive& archive) {
    // `selected_` and `transportKeyShown_` belong to the session and are not archived.
    archive(profile_, stage_, manager_, channel_);
}

void InstallApplet(JavaCard& card, const Bytes& package, const Bytes& aid, const std::vector<Bytes>& instances,
                   uint8_t privileges) {
    // Puts the length before an AID: five bytes A0 00 00 00 63 become 05 A0 00 00 00 63.
    const auto counted = [](const Bytes& id) { return Join({Bytes{uint8_t(id.size())}, id}); };
    CardManager& manager = card.Manager();
    // INSTALL for load: the package's AID, then four zero bytes as the lengths of fields left
    // empty.
    manager.Process({0x80, 0xE6, 0x02, 0, Join({Bytes{uint8_t(package.size())}, package, Bytes(4)})});
    // P1 80 marks the last block, so the whole load file goes in one LOAD command. It must come
    // between the two INSTALLs, as the package has to be on the card before an applet is made from
    // it.
    manager.Process({0x80, 0xE8, 0x80, 0, Package{package, {aid}}.ToLoadFile(4096)});
    // Without instance AIDs the applet gets a single instance under its own AID.
    for (const Bytes& instance : instances.empty() ? std::vector<Bytes>{aid} : instances) {
        // INSTALL for install and make selectable. The 01 is the length of the privileges, 02 C9
        // 00 holds empty parameters, and the last 00 stands for no token.
        manager.Process(
            {0x80, 0xE6, 0x0C, 0,
             Join({counted(package), counted(aid), counted(instance), Bytes{0x01, privileges}, Hex("02c900 00")})});
    }
}

std::unique_ptr<JavaCard> MakeBlankCard(const Profile& profile) {
    return std::make_unique<JavaCard>(profile);
}

}  // namespace sim::java
