#include "sim/abacos/abacos.h"

namespace sim::abacos {
namespace {

namespace ins_abacos {
constexpr uint8_t Activate = 0x44;
constexpr uint8_t PutData = 0xDA;
constexpr uint8_t GenerateKeyPair = 0x46;
}  // namespace ins_abacos

/// Where a security environment names its PINs.
constexpr size_t kEnvironmentPin = 6;
constexpr size_t kEnvironmentSecondPin = 4;

}  // namespace

Abacos::Abacos(Chip chip) : chip_(std::move(chip)) {
    On(cla::Iso, ins::Select, &Abacos::SelectFile);
    On(cla::Iso, ins::ReadBinary, &Abacos::ReadFile);
    On(cla::Iso, ins::UpdateBinary, &Abacos::UpdateFile);
    On(cla::Iso, ins::CreateFile, &Abacos::CreateAbacosFile);
    On(cla::Iso, ins::DeleteFile, &Abacos::DeleteAbacosFile);
    On(cla::Iso, ins_abacos::Activate, &Abacos::Activate);
    On(cla::Iso, ins::GetData, &Abacos::GetData);
    On(cla::Iso, ins_abacos::PutData, &Abacos::PutData);
    On(cla::Iso, ins::Verify, &Abacos::VerifyPin);
    On(cla::Iso, ins::ChangeReferenceData, &Abacos::ChangePin);
    On(cla::Iso, ins_abacos::GenerateKeyPair, &Abacos::Generate);
    On(cla::Iso, ins::PerformSecurityOperation, &Abacos::Compute);
    for (const uint8_t instruction : {ins::ReadRecord, ins::UpdateRecord, ins::AppendRecord, ins::ResetRetryCounter,
                                      ins::ManageSecurityEnvironment}) {
        Without(cla::Iso, instruction);
    }
}

void Abacos::EndSession() {
    Application::EndSession();
    verified_.clear();
    selectionLost_ = false;
}

void Abacos::Persist(Archive& archive) {
    Application::Persist(archive);
    archive(chip_.productionData, chip_.serialNumber, nodes_);
}

bool Abacos::Authenticated(Bytes directory, uint8_t environment) {
    for (;; directory.resize(directory.size() - 2)) {
        const auto node = nodes_.find(directory);
        if (node != nodes_.end() && node->second.environments.contains(environment)) {
            const Bytes& names = node->second.environments.at(environment);
            for (const uint8_t reference : {names.at(kEnvironmentPin), names.at(kEnvironmentSecondPin)}) {
                if (reference == 0) continue;
                for (Bytes holder = directory;; holder.resize(holder.size() - 2)) {
                    const auto at = nodes_.find(holder);
                    if (at != nodes_.end() && at->second.pins.contains(reference)) {
                        if (verified_.contains({holder, reference})) return true;
                        break;
                    }
                    if (holder.empty()) break;
                }
            }
            return false;
        }
        if (directory.empty()) return false;
    }
}

}  // namespace sim::abacos
