/*
 * Sets up a plusID card in its delivered state. The constructor hands a new PlusId to NativeCard,
 * then adds the two PINs and builds the file tree from the root downwards, since a child needs its
 * parent directory. Each file gets a matching node with its rules and descriptor, and the two data
 * files also get their objects.
 */
#include "sim/plusid/plusid_card.h"

namespace sim::plusid {
namespace {

/// Creating files and activating in the MF after the administrator PIN.
constexpr std::string_view kRootRules = "800106 a008a406830100950108 800110 9000";
constexpr std::string_view kDeviceDataRules = "800110 9000";
constexpr std::string_view kInformationRules = "8c0400cb80a8 9000";
constexpr std::string_view kSettingsRules = "8c0400cb80a8 9000 8703db0000 a008a406830100950108";
constexpr std::string_view kPinRecordRules = "8c0280a8 9000 8703db0000 a008a406830100950108";

// The rules are given as hex text and stored as bytes; the node starts in the operational state,
// so they hold from the start.
Node Operational(std::string_view rules, uint8_t descriptor) {
    return {.lifeCycle = LifeCycle::Operational, .descriptor = descriptor, .rules = Hex(rules)};
}

// Appends a zero byte, so the six characters of "1.10.0" are stored as seven bytes.
Bytes Text(std::string_view text) {
    return Join({Ascii(text), Bytes{0x00}});
}

}  // namespace

PlusIdCard::PlusIdCard()
    : NativeCard({.historicalBytes = Hex(kHistoricalBytes), .protocol = Protocol::T0}, std::make_unique<PlusId>()) {
    PlusId& os = Os();
    FileSystem& files = os.Files();
    os.PinStore().Add(kAdministratorPin, {.value = Ascii(kAdministratorPinValue), .maxTries = 10, .triesLeft = 10});
    os.PinStore().Add(kUserPin, {.value = Ascii(kUserPinValue)});

    // NodeOf inserts a node under the file's path on first use, so this assignment creates it. The
    // file must already be in the tree, because the path is the key.
    os.NodeOf(files.Root()) = Operational(kRootRules, 0x38);
    File& deviceData = files.Add(files.Root(), File::Directory(kDeviceData));
    os.NodeOf(deviceData) = Operational(kDeviceDataRules, 0x38);
    File& information = files.Add(deviceData, File::Transparent(kDeviceInformation, {}));
    // The reference stays valid while further nodes are added, because std::map does not move its
    // elements.
    Node& informationNode = os.NodeOf(information) = Operational(kInformationRules, 0x01);
    informationNode.objects = {{0x5F8201, Text(kModel)},
                               {0x5F8202, RandomBytes(8)},
                               {0x5F8204, Text(kVersion)},
                               {0x5F8206, Bytes{0x01}},
                               {0x5F8207, Bytes{80}}};
    File& settings = files.Add(deviceData, File::Transparent(kDeviceSettings, {}));
    Node& settingsNode = os.NodeOf(settings) = Operational(kSettingsRules, 0x01);
    // The mode is stored less 2, so 01 makes FactorMode return 3. FactorMode relies on this object
    // being there.
    settingsNode.objects = {{kFactorModeTag, Bytes{0x01}}};
    File& record = files.Add(files.Root(), File::Transparent(kUserPinRecord, {}));
    os.NodeOf(record) = Operational(kPinRecordRules, 0x01);
}

std::unique_ptr<PlusIdCard> MakeBlankCard() {
    return std::make_unique<PlusIdCard>();
}

}  // namespace sim::plusid
