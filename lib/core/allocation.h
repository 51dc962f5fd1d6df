#pragma once

#include <memory>
#include <new>
#include <utility>

#include "lib/core/exceptions.h"

namespace tul {

/// Like std::make_unique, but running out of memory is the library's BadAllocException.
template <class T, class... Args>
std::unique_ptr<T> tulnew(Args&&... args) {
    try {
        return std::make_unique<T>(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        throw BadAllocException();
    }
}

/// Makes a new object and never returns null. Its address also serves as the identity of the object's type.
template <class Interface>
using Factory = std::unique_ptr<Interface> (*)();

/// The factory of a class: `&Create<IKey, RSAKey>`.
template <class Interface, class T>
std::unique_ptr<Interface> Create() {
    return tulnew<T>();
}

}  // namespace tul
