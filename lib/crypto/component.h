#pragma once

#include <memory>
#include <string_view>

#include "lib/core/blob.h"
#include "lib/core/registry.h"

namespace tul {

/// The name under which the class of a key or component is registered; empty if it is not.
template <class Interface>
std::string_view RegistryName(Factory<Interface> create) {
    const char* name = NameRegistry<Interface>::GetName(create);
    return name ? name : "";
}

/// A parameter that is a text but came as a Blob. It ends before the first zero byte.
inline std::string_view ParameterText(const Blob& value) {
    const std::string_view text = AsText(value);
    return text.substr(0, text.find('\0'));
}

/// An exchangeable part of a key or algorithm, which owns it. One that was never set is created on first use:
///
///     Component<IPadding> padding_{PaddingReg::CreatePadding, "PKCS5"};
///
/// A copy holds a clone.
template <class Interface>
class Component {
public:
    using CreateByName = std::unique_ptr<Interface> (*)(std::string_view name);

    Component(CreateByName create, const char* defaultName) : create_(create), defaultName_(defaultName) {}
    Component(const Component& other)
        : create_(other.create_),
          defaultName_(other.defaultName_),
          object_(other.object_ ? other.object_->Clone() : nullptr) {}
    Component& operator=(const Component&) = delete;

    /// Null brings back the default.
    void Set(std::unique_ptr<Interface> object) { object_ = std::move(object); }
    /// An unknown name throws and leaves the old object in place.
    void SetByName(std::string_view name) { object_ = create_(name); }

    /// Valid until the next `Set` or `SetByName`.
    Interface& Get() const {
        if (!object_) object_ = create_(defaultName_);
        return *object_;
    }
    Interface* operator->() const { return &Get(); }

    /// What is held now, without creating the default; may be null.
    Interface* Peek() const { return object_.get(); }

    std::string_view Name() const { return RegistryName(Get().GetCreatePointer()); }

private:
    CreateByName create_;
    const char* defaultName_;
    mutable std::unique_ptr<Interface> object_;
};

}  // namespace tul
