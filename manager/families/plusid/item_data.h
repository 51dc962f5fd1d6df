#pragma once

#include "manager/families/zr/item_data.h"

namespace manager {

/// The commands for plusID devices, blank or with the zr profile. A login asks the device for a matching finger: in
/// two-factor mode that alone gives the PIN, in three-factor mode it has to follow the typed PIN, which is sent only
/// after a match. A new profile needs firmware 1.2.1 or later and the administrator PIN.
class PlusID60ItemData : public qvItemData {
public:
    PlusID60ItemData(tzObject& node, ObjectTree& tree);

protected:
    bool Login() override;
    bool CreateTokenProfile() override;

private:
    /// The PIN that the login sends; nothing, with the reason, if there is none.
    std::optional<Blob> AskLoginPin(tzToken& token);
};

/// The same for our PKCS#15 application, which has no default container.
class PKCS15PlusID60ItemData : public PlusID60ItemData {
public:
    PKCS15PlusID60ItemData(tzObject& node, ObjectTree& tree);
};

}  // namespace manager
