/*
 * Loads shared objects and looks up their symbols. A library closes its handle when it is
 * destroyed, so its symbols must not be used after that.
 */
#include "platform/libraries.h"

#include <dlfcn.h>

namespace platform {
namespace {

class SharedObject : public Library {
public:
    explicit SharedObject(void* handle) : handle_(handle, &dlclose) {}

protected:
    void* FindSymbol(const char* name) override { return dlsym(handle_.get(), name); }

private:
    std::unique_ptr<void, int (*)(void*)> handle_;
};

class DynamicLoader : public Libraries {
public:
    std::unique_ptr<Library> Load(const std::string& absolutePath) override {
        if (!absolutePath.starts_with('/')) return nullptr;
        // RTLD_NOW makes a library with unresolved functions fail here and not at a later call.
        void* handle = dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
        return handle ? std::make_unique<SharedObject>(handle) : nullptr;
    }
};

}  // namespace

Libraries& Libraries::Native() {
    static Libraries& loader = *new DynamicLoader;
    return loader;
}

}  // namespace platform
