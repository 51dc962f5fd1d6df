/*
 * Connects the shared key commands to the shape of the node's token, so one class serves both
 * applet families.
 */
#include "manager/families/applets/item_data.h"

#include "manager/families/applets/applet.h"

namespace manager {

AppletItemData::AppletItemData(tzObject& node, ObjectTree& tree) : tzTreeItemData(node, tree) {
    KeyCommandOptions& options = UseKeyCommands().options;
    options.commands = {Command::RegisterCertificate, Command::RegisterCertificateForMachine,
                        Command::RequestCertificate, Command::CheckPrivateKey};
    options.privateKeyTest = [this](tul::IKey& key) {
        // Looked up when the test is asked for; a token of another class throws std::bad_cast.
        return dynamic_cast<const AppletToken&>(RequireToken()).GetShape().privateKeyTest(key);
    };
}

}  // namespace manager
