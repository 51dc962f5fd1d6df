/*
 * Caches a data object's value between reads of the card and decides when it may be shown. Reading
 * and writing both note in isSecret_ whether the object is private, so ForgetPrivateValue can act
 * at logout without calling IsPrivate.
 */
#include "manager/shell/nodes/data.h"

#include "lib/core/conversions.h"
#include "manager/shell/token.h"

namespace manager {

DataNode::DataNode(tzToken& token, std::string label) : tzObject(TypeName::Data, &token, std::move(label)) {
    EnableIf({Command::ExportDataValue}, [this] { return IsReadable(); });
    Enable({Command::UpdateData, Command::Delete}, When::LoggedIn);
}

std::vector<Param> DataNode::GetParams() {
    std::vector<Param> params = tzObject::GetParams();
    const Blob value = Attempt([this] { return GetValue(); });
    params.push_back({"Value (ASCII)", tul::blob2string(value)});
    params.push_back({"Value (Hexadecimal)", tul::blob2hex(value)});
    return params;
}

Blob DataNode::GetValue() {
    if (hidden_) {
        if (!IsReadable()) return Blob();
        // If this throws, hidden_ stays set, and the next call has to renew the login again.
        RenewLogin();
        hidden_ = false;
    }
    // An object that was read and found empty holds an empty Blob, not nullopt, so it is not read
    // again. Before login a private object leaves value_ unset, and a later call tries anew.
    if (!value_ && IsReadable()) {
        isSecret_ = IsPrivate();
        if (isSecret_) RenewLogin();
        value_ = ReadValue();
    }
    return value_.value_or(Blob());
}

bool DataNode::SetValue(const Blob& value) {
    return Attempt([&] {
        RenewLogin();
        isSecret_ = IsPrivate();
        // After a failed write only the card knows what it holds.
        value_.reset();
        WriteValue(value);
        value_ = ValueAfterWrite(value);
        hidden_ = false;
    });
}

void DataNode::RenewLogin() {
    GetToken()->RequireCachedPin();
}

void DataNode::ForgetPrivateValue() {
    if (!isSecret_) return;
    if (keepsPrivateValue_ && value_) {
        hidden_ = true;
    } else {
        // The next GetValue after a login reads the object from the card again.
        value_.reset();
    }
}

}  // namespace manager
