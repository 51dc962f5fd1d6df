#pragma once

#include "sim/java/vendor_base.h"
#include "sim/piv/card_edge.h"

namespace sim::java {

/// The vendor's PIV applet. It begins without keys and objects, and differs from the standard in these points:
///
/// - Selecting it again ends the logins, and a master file can be selected.
/// - The PUK can be verified and changed as an ISO PIN, filled or not. It admits a new administration key.
/// - A challenge can be asked for without naming the administration key.
/// - After the PIN it imports and uses secret keys, whose references are apart from those of the standard's keys.
class PivApplet : public VendorBase {
public:
    static constexpr std::string_view kAid = piv::kAid;

    explicit PivApplet(Host host);

    Answer OnSelect() override;
    bool AnswersTo(const Bytes& aid) const override { return piv::CardEdge::IsAid(aid); }
    void EndSession() override;
    void Persist(Archive& archive) override;

protected:
    void Personalise(uint8_t layout, size_t memory, Cursor& in) override;

private:
    Answer SelectApplicationOrMaster(const Command& command);
    Answer ImportAdministrationKey(const Command& command);
    Answer ImportSecretKey(const Command& command);
    Answer ChooseSecretKey(const Command& command);
    Answer UseSecretKey(const Command& command);

    piv::CardEdge edge_{*this};
    std::map<uint8_t, SecretKey> secretKeys_;
    std::optional<uint8_t> chosen_;
};

}  // namespace sim::java
