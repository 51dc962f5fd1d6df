#include "platform/crypto_api.h"

#include <windows.h>
// After windows.h, which it needs.
#include <winscard.h>

#include "platform/windows/wide_text.h"

// CryptoAPI from the system's advapi32, loaded on first use and kept; the card database of winscard. The ANSI forms
// of the provider calls are the ones that the table names: container and provider names are ASCII there.

namespace platform {
namespace {

/// The system's folder only, so that no DLL of that name elsewhere stands in for it.
HMODULE LoadSystemLibrary(const wchar_t* name) {
    return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

/// A context for the card database, which needs no reader.
class DatabaseContext {
public:
    DatabaseContext() {
        if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context_) != SCARD_S_SUCCESS) context_ = 0;
    }
    ~DatabaseContext() {
        if (context_) SCardReleaseContext(context_);
    }
    SCARDCONTEXT get() const { return context_; }

private:
    SCARDCONTEXT context_ = 0;
};

std::vector<std::wstring> SplitList(const wchar_t* list, DWORD size) {
    std::vector<std::wstring> names;
    const wchar_t* end = list + size;
    for (const wchar_t* name = list; name < end && *name != L'\0';) {
        names.emplace_back(name);
        name += names.back().size() + 1;
    }
    return names;
}

class AdvancedServices : public CryptoApi {
public:
    std::optional<capi::Calls> Bind() override {
        static const HMODULE library = LoadSystemLibrary(L"advapi32.dll");
        if (!library) return std::nullopt;
        capi::Calls calls{};
        calls.ForEach([](const char* name, auto& call) {
            call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(
                reinterpret_cast<void*>(GetProcAddress(library, name)));
        });
        return calls;
    }

    uint32_t GetLastError() override { return ::GetLastError(); }

    std::string ProviderNameForCard(std::span<const uint8_t> atr) override {
        const auto names = CardNamesOf(atr);
        if (!names || names->empty()) return {};
        const DatabaseContext context;
        wchar_t provider[1024] = {};
        DWORD size = static_cast<DWORD>(std::size(provider));
        if (SCardGetCardTypeProviderNameW(context.get(), Widen(names->front()).c_str(), SCARD_PROVIDER_CSP, provider,
                                          &size) != SCARD_S_SUCCESS) {
            return {};
        }
        return Narrow(
            std::wstring_view(provider, std::min<size_t>(size, std::size(provider))).substr(0, wcslen(provider)));
    }

    std::optional<std::vector<std::string>> CardNamesForATR(std::span<const uint8_t> atr) override {
        return CardNamesOf(atr);
    }

private:
    static std::optional<std::vector<std::string>> CardNamesOf(std::span<const uint8_t> atr) {
        const DatabaseContext context;
        if (atr.empty()) return std::nullopt;
        wchar_t list[1024] = {};
        DWORD size = static_cast<DWORD>(std::size(list));
        if (SCardListCardsW(context.get(), atr.data(), nullptr, 0, list, &size) != SCARD_S_SUCCESS) return std::nullopt;
        std::vector<std::string> names;
        for (const std::wstring& name : SplitList(list, std::min<DWORD>(size, std::size(list)))) {
            names.push_back(Narrow(name));
        }
        return names;
    }
};

}  // namespace

CryptoApi& CryptoApi::Native() {
    static auto* const service = new AdvancedServices;
    return *service;
}

}  // namespace platform
