#pragma once

#include "lib/os/java/cns_applet.h"
#include "lib/os/java/java_card_os.h"

namespace tul {

/// The Gemalto card with the Italian CNS applet: a Java card whose files are those of the applet.
class GemCNSOS : public JavaCardOS {
public:
    explicit GemCNSOS(std::unique_ptr<ISCardAccess> access);

    using JavaCardOS::CreateEF;
    using JavaCardOS::SelectFile;
    /// With the file control information.
    Blob SelectFile(SelectType type, const Blob& id) override;
    void CreateEF(const Blob& fileId, uint16_t size, bool isPrivate) override;
    /// CNS with the applet and DF 1400 that holds its token information; empty with the applet alone or with a DF
    /// 1400 that a pulled personalisation has left without it, which the installer takes over; else unknown.
    TokenProfileType GetTokenProfileType() override;

    CNSAppletCommands& Commands() { return commands_; }

    /// Writes the CNS profile into the applet: the administration keys of the MF, DF 1400 with its keys, PIN and PUK,
    /// the objects and files of the key pairs, and an empty zr directory with its token information. The keys have 16
    /// bytes; PIN and PUK up to 8, filled with FF; the token information, of the label and the serial number, up to the
    /// 128 bytes of its file. What does not fit is refused before the card is changed.
    void Write_CNSProfile(const Blob& rootKey, const Blob& secondKey, const Blob& pin, const Blob& puk,
                          const Blob& label, const Blob& serialNumber);

private:
    /// Removes DF 1400 where a run that was cut short has left it without its token information.
    void RemoveUnfinishedProfile();

    CNSAppletCommands commands_;
};

std::unique_ptr<ISCardOS> CreateGemCNSOS(std::unique_ptr<ISCardAccess> access);

}  // namespace tul
