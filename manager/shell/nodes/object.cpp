/*
 * Gives tree nodes their default icon, command rules and login state. What a node does not decide
 * itself it passes to its token; without a token, a command that has no rule is disabled and the
 * node counts as logged out.
 */
#include "manager/shell/nodes/object.h"

#include "manager/shell/token.h"

namespace manager {

Image tzObject::GetImage() {
    // clang-format off
    switch (type_) {
        case TypeName::Manager:           return Image::Computer;
        case TypeName::Slot:              return Image::Slot;
        case TypeName::CertificateFolder: return Image::Certificates;
        case TypeName::Certificate:       return Image::Certificate;
        case TypeName::DataFolder:        return Image::DataFolder;
        case TypeName::Data:              return Image::Data;
        case TypeName::SecretKeyFolder:   return Image::SecretKeyFolder;
        case TypeName::SecretKey:         return Image::SecretKey;
        case TypeName::Container:         return Image::Container;
        case TypeName::PublicKey:         return Image::PublicKey;
        case TypeName::PrivateKey:        return Image::PrivateKey;
        case TypeName::TpmUser:           return Image::Tpm;
    }
    // clang-format on
    return Image::Data;
}

bool tzObject::IsCommandEnabled(Command command) {
    // This tests whether there is a rule, not what it says: a rule that gives false is final, and
    // the token is not asked.
    if (const std::optional<bool> enabled = ApplyRule(command)) return *enabled;
    return token_ && token_->IsCommandEnabled(command);
}

void tzObject::Release() {
    // The token deletes this node during the call, so no member may be used afterwards.
    if (token_) token_->ReleaseNode(*this);
}

bool tzObject::IsLoggedIn() const {
    return token_ && token_->IsLoggedIn();
}

}  // namespace manager
