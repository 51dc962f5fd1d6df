#include "sim/core/application.h"

namespace sim {

Application::Application(const Dialect& dialect) : dialect_(dialect), files_(dialect.memory) {
    On(cla::Iso, ins::Select, &Application::Select);
    On(cla::Iso, ins::ReadBinary, &Application::ReadBinary);
    On(cla::Iso, ins::UpdateBinary, &Application::UpdateBinary);
    On(cla::Iso, ins::ReadRecord, &Application::ReadRecord);
    On(cla::Iso, ins::UpdateRecord, &Application::UpdateRecord);
    On(cla::Iso, ins::AppendRecord, &Application::AppendRecord);
    On(cla::Iso, ins::CreateFile, &Application::CreateFile);
    On(cla::Iso, ins::DeleteFile, &Application::DeleteFile);
    On(cla::Iso, ins::Verify, &Application::Verify);
    On(cla::Iso, ins::ChangeReferenceData, &Application::ChangeReferenceData);
    On(cla::Iso, ins::ResetRetryCounter, &Application::ResetRetryCounter);
    On(cla::Iso, ins::GetChallenge, &Application::GetChallenge);
    On(cla::Iso, ins::ManageSecurityEnvironment, &Application::ManageSecurityEnvironment);
    On(cla::Iso, ins::PerformSecurityOperation, &Application::PerformSecurityOperation);
}

// Out of line, since GCC 14 takes the empty keys of a slot built at the caller for uninitialized ones wherever the
// assignment into the map is inlined there.
void Application::PutKey(uint8_t reference, KeySlot key) {
    keys_[reference] = std::move(key);
}

void Application::EndSession() {
    CommandSet::EndSession();
    files_.Select(files_.Root());
    pins_.LogOutAll();
    chosenKeys_.clear();
}

}  // namespace sim
