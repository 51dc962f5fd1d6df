/*
 * Keeps packages and applet instances in two maps by AID and changes them through commands of the
 * proprietary class. A package arrives in steps: INSTALL for load opens `upload_`, LOAD commands
 * append numbered blocks to it, and the last block turns the collected bytes into a `Package`.
 * INSTALL for install then picks a module of a stored package and builds its applet. The lookups
 * hand out raw pointers to applets that the instance map owns, so a DELETE ends their lifetime.
 */
#include "sim/java/card_manager.h"

#include <algorithm>
#include <stdexcept>

namespace sim::java {
namespace {

enum Instruction : uint8_t { kDelete = 0xE4, kInstall = 0xE6, kLoad = 0xE8, kGetStatus = 0xF2 };
enum Listing : uint8_t { kListManager = 0x80, kListApplications = 0x40, kListPackages = 0x20 };
enum InstallMode : uint8_t { kForLoad = 0x02, kForInstallAndMakeSelectable = 0x0C };
enum LifeCycle : uint8_t { kLoaded = 0x01, kSelectable = 0x07, kSecured = 0x0F };
enum Privileges : uint8_t { kNoPrivileges = 0x00, kDefaultSelected = 0x04, kManagerPrivileges = 0x9E };
enum Tag : uint32_t { kAidTag = 0x4F, kControlInformationTag = 0x6F, kAppletParametersTag = 0xC9 };

constexpr uint8_t kLastBlock = 0x80;
constexpr uint8_t kWithRelatedObjects = 0x80;

/// GlobalPlatform's answer where there is no receipt.
Bytes NoReceipt() {
    return {0x00};
}

Bytes StatusEntry(const Bytes& aid, uint8_t lifeCycle, uint8_t privileges) {
    return Join({Bytes{static_cast<uint8_t>(aid.size())}, aid, Bytes{lifeCycle, privileges}});
}

// A length byte and then 5 to 16 bytes, the size that ISO 7816 allows an AID.
Bytes TakeAid(Cursor& in) {
    Bytes aid = in.TakeCounted();
    Require(aid.size() >= 5 && aid.size() <= 16, sw::WrongData);
    return aid;
}

}  // namespace

CardManager::CardManager(Host host) : host_(host) {
    On(cla::Proprietary, kGetStatus, &CardManager::GetStatus);
    On(cla::Proprietary, kInstall, &CardManager::Install);
    On(cla::Proprietary, kLoad, &CardManager::Load);
    On(cla::Proprietary, kDelete, &CardManager::Delete);
}

Bytes CardManager::ControlInformation() const {
    const Bytes longestCommand = Hex("a504 9f6501ff");
    return Tlv(kControlInformationTag, {Tlv(fcp::Name, host_.profile.managerAid), longestCommand});
}

// Asks `contains` first, because `operator[]` would insert an instance without an applet, and the
// loops over `instances_` dereference the applets unchecked.
Applet* CardManager::FindApplet(const Bytes& aid) {
    return instances_.contains(aid) ? instances_[aid].applet.get() : nullptr;
}

std::optional<Bytes> CardManager::AidOf(const Application& applet) const {
    for (const auto& [aid, instance] : instances_) {
        if (instance.applet.get() == &applet) return aid;
    }
    return std::nullopt;
}

Applet* CardManager::FindAppletBySecondAid(const Bytes& aid) {
    for (const auto& [instanceAid, instance] : instances_) {
        if (instance.applet->AnswersTo(aid)) return instance.applet.get();
    }
    return nullptr;
}

Applet* CardManager::DefaultApplet() {
    for (const auto& [aid, instance] : instances_) {
        if (instance.privileges & kDefaultSelected) return instance.applet.get();
    }
    return nullptr;
}

// Packages, instances and the manager share one AID space, so `Delete` can tell from the AID alone
// what it is to remove.
bool CardManager::IsTaken(const Bytes& aid) const {
    return packages_.contains(aid) || instances_.contains(aid) || aid == host_.profile.managerAid;
}

Answer CardManager::GetStatus(const Command& command) {
    Require(command.p2 == 0, sw::WrongParameters);
    Require(TlvList(command.data).Get(kAidTag).empty(), sw::WrongData);
    Bytes list;
    switch (command.p1) {
        case kListManager:
            return StatusEntry(host_.profile.managerAid, kSecured, kManagerPrivileges);
        case kListApplications:
            for (const auto& [aid, instance] : instances_)
                Append(list, StatusEntry(aid, kSelectable, instance.privileges));
            break;
        case kListPackages:
            for (const auto& [aid, package] : packages_) Append(list, StatusEntry(aid, kLoaded, kNoPrivileges));
            break;
        default:
            throw Refusal{sw::WrongParameters};
    }
    Require(!list.empty(), sw::ReferenceNotFound);
    return list;
}

Answer CardManager::Install(const Command& command) {
    // Dropped before the parameters are checked, so even a refused INSTALL ends a running upload.
    upload_.reset();
    Require((command.p1 == kForLoad || command.p1 == kForInstallAndMakeSelectable) && command.p2 == 0,
            sw::WrongParameters);
    Cursor in(command.data);
    if (command.p1 == kForLoad) {
        InstallForLoad(in);
    } else {
        InstallAndMakeSelectable(in);
    }
    return NoReceipt();
}

void CardManager::InstallForLoad(Cursor& in) {
    const Bytes aid = TakeAid(in);
    const Bytes securityDomain = in.TakeCounted();
    in.Expect(Hex("00 00 00"));  // no hash, no parameters, no token
    in.ExpectEnd();
    Require(securityDomain.empty() || securityDomain == host_.profile.managerAid, sw::ReferenceNotFound);
    Require(!IsTaken(aid), sw::ConditionsNotMet);
    // Set last, so a refused request opens no upload. As any INSTALL drops the upload, no instance
    // can take the AID before `Load` stores the package.
    upload_ = Upload{aid};
}

Answer CardManager::Load(const Command& command) {
    // Any refusal ends the upload.
    std::optional<Upload> upload = std::exchange(upload_, std::nullopt);
    Require(upload.has_value(), sw::ConditionsNotMet);
    // `blocks` starts at 0 and counts up here, so P2 must run 00, 01, 02 without a gap or repeat.
    // After block FF the count is 256, which no P2 byte equals: an upload has at most 256 blocks.
    Require((command.p1 == 0 || command.p1 == kLastBlock) && command.p2 == upload->blocks++, sw::WrongParameters);
    Require(!command.data.empty(), sw::WrongLength);
    Append(upload->received, command.data);

    // The collected bytes begin with the header at each block, so a wrong AID or CAP version is
    // refused with the first block, not after the whole file.
    const Package header = Package::FromHeader(upload->received);
    Require(header.aid == upload->aid, sw::WrongData);
    Require(header.capMinor == 1 ? host_.profile.loadsCap21 : host_.profile.loadsCap22, sw::WrongData);
    if (command.p1 != kLastBlock) {
        upload_ = std::move(upload);
        return {};
    }
    packages_.emplace(upload->aid, Package::FromLoadFile(upload->received));
    return NoReceipt();
}

void CardManager::InstallAndMakeSelectable(Cursor& in) {
    // Braced initialisers run from left to right, so the package's AID is read before the
    // module's, as they stand in the data.
    Instance instance{.package = TakeAid(in), .module = TakeAid(in)};
    const Bytes aid = TakeAid(in);
    in.Expect({1});
    instance.privileges = in.U8();
    Require(TlvList(in.TakeCounted()).Has(kAppletParametersTag), sw::WrongData);
    in.Expect({0});  // no token
    in.ExpectEnd();

    // Must come before the subscript below, which would add an empty package for an unknown AID.
    Require(HasPackage(instance.package), sw::ReferenceNotFound);
    const std::vector<Bytes>& modules = packages_[instance.package].applets;
    Require(std::find(modules.begin(), modules.end(), instance.module) != modules.end(), sw::ReferenceNotFound);
    Require(!IsTaken(aid), sw::ConditionsNotMet);
    instance.applet = MakeApplet(instance.module, host_);
    // A module that `MakeApplet` has no applet for ends here, so nothing without an applet enters
    // the map.
    Require(instance.applet != nullptr, sw::NotSupported);
    instances_[aid] = std::move(instance);
}

Answer CardManager::Delete(const Command& command) {
    const bool withRelated = command.p2 == kWithRelatedObjects && host_.profile.deletesRelated;
    Require(command.p1 == 0 && (command.p2 == 0 || withRelated), sw::WrongParameters);
    const Bytes aid = TlvList(command.data).Get(kAidTag);
    if (instances_.erase(aid) != 0) return NoReceipt();

    Require(HasPackage(aid), sw::ReferenceNotFound);
    const auto isOfPackage = [&](const auto& entry) { return entry.second.package == aid; };
    // Without P2 80, one remaining instance keeps the package. With it, the instances built from
    // the package go first, so none is left naming a package that is gone.
    Require(withRelated || std::none_of(instances_.begin(), instances_.end(), isOfPackage), sw::ConditionsNotMet);
    std::erase_if(instances_, isOfPackage);
    packages_.erase(aid);
    return NoReceipt();
}

Logins CardManager::HeldLogins() const {
    Logins held;
    for (const auto& [aid, instance] : instances_) {
        for (const auto& [directory, reference] : instance.applet->HeldLogins()) {
            // An instance AID of 5 bytes and the DF 1400 give a 7-byte key, so equal DFs of two
            // applets stay apart.
            held.insert({Join({aid, directory}), reference});
        }
    }
    return held;
}

void CardManager::EndSession() {
    CommandSet::EndSession();
    upload_.reset();
    for (const auto& [aid, instance] : instances_) instance.applet->EndSession();
}

void CardManager::EndSharedSessions() {
    for (const auto& [aid, instance] : instances_) instance.applet->EndSharedSession();
}

void CardManager::Persist(Archive& archive) {
    // The maps go first: an `Instance` archives no applet, so on loading each applet is rebuilt
    // from its module and then reads its own state. Saving and loading walk the map in the same
    // order, which keeps the states matched to their instances.
    archive(packages_, instances_);
    for (auto& [aid, instance] : instances_) {
        if (archive.IsLoading()) instance.applet = MakeApplet(instance.module, host_);
        if (!instance.applet) throw std::runtime_error("the card's saved state holds an unknown applet");
        instance.applet->Persist(archive);
    }
}

}  // namespace sim::java
