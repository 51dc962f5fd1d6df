#pragma once

#include "manager/libext/catalogue.h"
#include "manager/shell/inspectable.h"

namespace manager {

class tzToken;

enum class TypeName {
    Manager,
    Slot,
    CertificateFolder,
    Certificate,
    DataFolder,
    Data,
    SecretKeyFolder,
    SecretKey,
    Container,
    PublicKey,
    PrivateKey,
    TpmUser,
};

/// The tree's icons, in the order of its image list.
enum class Image {
    Computer,
    Slot,
    Certificates,
    Certificate,
    DataFolder,
    SecretKeyFolder,
    SecretKey,
    Container,
    PublicKey,
    PrivateKey,
    SlotWithoutToken,
    Data,
    TokenNotPresent,
    Tpm,
};

/// What an item of the tree stands for. A node knows neither the tree nor any window.
class tzObject : public Inspectable {
public:
    /// The text in the tree: translated already, and otherwise like the value of a Param.
    virtual std::string GetLabel() { return label_; }
    TypeName GetTypeName() const { return type_; }
    /// That of its type.
    virtual Image GetImage();

    /// Null for the root and for a reader whose token is not open.
    virtual tzToken* GetToken() const { return token_; }

    virtual Menu GetPopupMenu() const { return popupMenu_; }
    /// What the node adds to the top of the Token menu while it is selected.
    const Menu& GetTokenMenu() const { return tokenMenu_; }
    /// By the node's own rule, else by its token's.
    bool IsCommandEnabled(Command command) override;

    /// The DER of a certificate, the content of a data object.
    virtual Blob GetValue() { return {}; }
    virtual bool SetValue(const Blob& /*value*/) { return Fail(kUnsupportedFunction); }

    /// Deletes from the card what the node shows, or throws.
    virtual void DeleteObject() {}
    /// Has the token delete the node. Delete its tree item first.
    void Release();

protected:
    tzObject(TypeName type, tzToken* token, std::string label = {})
        : type_(type), token_(token), label_(std::move(label)) {}

    void SetLabel(std::string label) { label_ = std::move(label); }

    void SetPopupMenu(Menu menu) { popupMenu_ = std::move(menu); }
    void SetTokenMenu(Menu menu) { tokenMenu_ = std::move(menu); }
    /// The same entries in both.
    void SetMenus(const Menu& menu) { popupMenu_ = tokenMenu_ = menu; }

    bool IsLoggedIn() const override;

private:
    TypeName type_;
    tzToken* token_;
    std::string label_;
    Menu popupMenu_;
    Menu tokenMenu_;
};

}  // namespace manager
