#pragma once

#include "manager/shell/nodes/object.h"

namespace manager {

/// A data object. Its value is read when it is first needed, and follows the subclass's rows as "Value (ASCII)" and
/// "Value (Hexadecimal)". Exporting it is enabled while it can be read, updating and deleting after login.
class DataNode : public tzObject {
public:
    std::vector<Param> GetParams() override;

    /// Empty for a private object before login. It throws if the card refuses.
    Blob GetValue() override;
    bool SetValue(const Blob& value) override;

    /// At logout: wipes the value of a private object, or only hides it where the value is kept.
    void ForgetPrivateValue();

protected:
    DataNode(tzToken& token, std::string label = {});

    /// Whether only a user who is logged in may read it.
    virtual bool IsPrivate() = 0;

    /// Before a write, and before the read of a private object: verifies the cached PIN, or throws.
    virtual void RenewLogin();

    // RenewLogin has run before these. Both throw.
    virtual Blob ReadValue() = 0;
    virtual void WriteValue(const Blob& value) = 0;
    /// What the object holds once that has been written; here just that.
    virtual Blob ValueAfterWrite(const Blob& written) { return written; }

    /// For families whose private values are read once: after a logout the value stays, hidden, and the next login
    /// shows it again after RenewLogin, without reading it anew.
    void KeepPrivateValueAfterLogout() { keepsPrivateValue_ = true; }

private:
    bool IsReadable() { return IsLoggedIn() || !IsPrivate(); }

    std::optional<Blob> value_;
    bool isSecret_ = false;
    bool keepsPrivateValue_ = false;
    /// Whether a kept private value waits for RenewLogin before it is shown again.
    bool hidden_ = false;
};

}  // namespace manager
