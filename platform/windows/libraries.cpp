#include "platform/libraries.h"

#include <windows.h>

#include "platform/windows/paths.h"
#include "platform/windows/wide_text.h"

namespace platform {
namespace {

class Dll : public Library {
public:
    explicit Dll(HMODULE handle) : handle_(handle) {}
    ~Dll() override { FreeLibrary(handle_); }

protected:
    void* FindSymbol(const char* name) override { return reinterpret_cast<void*>(GetProcAddress(handle_, name)); }

private:
    HMODULE handle_;
};

class Loader : public Libraries {
public:
    std::unique_ptr<Library> Load(const std::string& absolutePath) override {
        if (!IsAbsolutePath(absolutePath)) return nullptr;
        // The DLLs that it needs are looked for beside it and in the system's folder, not in the working directory.
        const HMODULE handle = LoadLibraryExW(Widen(absolutePath).c_str(), nullptr,
                                              LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
        return handle ? std::make_unique<Dll>(handle) : nullptr;
    }
};

}  // namespace

Libraries& Libraries::Native() {
    static Libraries& loader = *new Loader;
    return loader;
}

}  // namespace platform
