#pragma once

#include "manager/families/pkcs15/objects.h"

namespace manager {

class PKCS15DataFolder : public FolderNode {
public:
    explicit PKCS15DataFolder(tzToken& token) : FolderNode(token, TypeName::DataFolder, "Data") {
        SetMenus({{Command::CreateData, "&Create Data"}});
    }
};

class PKCS15Data : public DataNode {
public:
    PKCS15Data(PKCS15GenToken& token, DataObject object);

    void DeleteObject() override;

protected:
    bool IsPrivate() override { return object_->IsPrivate(); }
    Blob ReadValue() override;
    void WriteValue(const Blob& value) override;

    tul::PKCS15Token& card_;
    const DataObject object_;
};

}  // namespace manager
