#include "manager/families/pkcs15/data.h"

#include "lib/core/conversions.h"
#include "lib/pkcs15/object_values.h"
#include "manager/families/pkcs15/token.h"

namespace manager {

PKCS15Data::PKCS15Data(PKCS15GenToken& token, DataObject object)
    : DataNode(token, tul::blob2string(object->label)), card_(*token.GetProfile()), object_(std::move(object)) {
    SetParam("Label", tzObject::GetLabel());
    SetParam("Application", tul::blob2string(object_->applicationName));
    SetMenus({{Command::Delete, "&Delete Data"},
              {Command::UpdateData, "&Update Data"},
              {Command::ExportDataValue, "Export Data &Value"}});
}

Blob PKCS15Data::ReadValue() {
    Blob value = tul::pkcs15::ReadValue(card_, *object_);
    // The library gives nothing for a file that it can't read. That must not be exported, or edited and written back.
    if (value.empty() && card_.GetValueSize(*object_) != 0) {
        throw tul::SmartcardException("The data object cannot be read.", "PKCS15Data::ReadValue");
    }
    return value;
}

void PKCS15Data::WriteValue(const Blob& value) {
    tul::pkcs15::UpdateData(card_, *object_, value, nullptr, true);
}

void PKCS15Data::DeleteObject() {
    GetToken()->RequireCachedPin();
    tul::pkcs15::DeleteData(card_, *object_);
}

}  // namespace manager
