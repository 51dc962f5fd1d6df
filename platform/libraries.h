#pragma once

#include <memory>
#include <string>

#include "platform/service.h"

namespace platform {

/// A loaded shared library. Its functions may be called as long as this object lives.
class Library {
public:
    virtual ~Library() = default;

    /// The exported function of that name, or null.
    template <class Function>
    Function* Find(const char* name) {
        return reinterpret_cast<Function*>(FindSymbol(name));
    }

protected:
    virtual void* FindSymbol(const char* name) = 0;
};

class Libraries : public Service<Libraries> {
public:
    static Libraries& Native();

    /// Null if the library can't be loaded. A path that is not absolute is refused, so no search order decides what
    /// runs.
    virtual std::unique_ptr<Library> Load(const std::string& absolutePath) = 0;
};

}  // namespace platform
