/*
 * Binds instruction bytes to the handlers of the plusID application and manages the state behind
 * them. The constructor fills the dispatch table through On and Without, so a handler not
 * registered there is not reached by a command. FactorMode reads the setting by which the PIN and
 * finger handlers choose their path. EndSession drops what a session has gained, while Persist
 * carries the per-file nodes and the standing finger result with the card.
 */
#include "sim/plusid/plusid.h"

#include "sim/plusid/plusid_card.h"

namespace sim::plusid {
namespace {

namespace ins_plusid {
constexpr uint8_t Activate = 0x44;
constexpr uint8_t Generate = 0x47;
constexpr uint8_t Fingerprint = 0x02;
constexpr uint8_t Logout = 0x22;
constexpr uint8_t FileInformation = 0xA8;
}  // namespace ins_plusid

}  // namespace

PlusId::PlusId() {
    On(cla::Iso, ins::Select, &PlusId::SelectFile);
    On(cla::Iso, ins::ReadBinary, &PlusId::ReadFile);
    On(cla::Iso, ins::UpdateBinary, &PlusId::UpdateFile);
    On(cla::Proprietary, ins_plusid::FileInformation, &PlusId::CurrentFileInformation);
    On(cla::Iso, ins::CreateFile, &PlusId::CreatePlusIdFile);
    On(cla::Iso, ins::DeleteFile, &PlusId::DeletePlusIdFile);
    On(cla::Iso, ins_plusid::Activate, &PlusId::Activate);
    On(cla::Iso, ins::GetDataObject, &PlusId::GetData);
    On(cla::Iso, ins::PutDataObject, &PlusId::PutData);
    On(cla::Iso, ins::Verify, &PlusId::VerifyPin);
    On(cla::Proprietary, ins_plusid::Logout, &PlusId::Logout);
    On(cla::Iso, ins::ChangeReferenceData, &PlusId::ChangePin);
    On(cla::Iso, ins::ResetRetryCounter, &PlusId::ResetUserPin);
    On(cla::Proprietary, ins_plusid::Fingerprint, &PlusId::MatchFinger);
    On(cla::Iso, ins_plusid::Generate, &PlusId::Generate);
    On(cla::Iso, ins::GeneralAuthenticate, &PlusId::Authenticate);
    for (const uint8_t instruction : {ins::ReadRecord, ins::UpdateRecord, ins::AppendRecord,
                                      ins::ManageSecurityEnvironment, ins::PerformSecurityOperation}) {
        Without(cla::Iso, instruction);
    }
}

// Reads the stored object on each call, so a rewritten setting counts from the next command on. A
// stored 01 gives 2 + 1 = 3. The settings file must exist and hold at least one byte under the
// tag.
int PlusId::FactorMode() {
    File* settings = Files().Find({kDeviceData, kDeviceSettings});
    const Bytes& mode = NodeOf(*settings).objects.at(kFactorModeTag);
    return 2 + mode.at(0);
}

void PlusId::EndSession() {
    Application::EndSession();
    sessionPin_.clear();
    fingerMatched_ = false;
    selectionLost_ = false;
}

// The session fields and the scripted fingers_ are not archived; a new field that must outlive the
// session has to be added here.
void PlusId::Persist(Archive& archive) {
    Application::Persist(archive);
    archive(nodes_, everyFinger_);
}

}  // namespace sim::plusid
