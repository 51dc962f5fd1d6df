#include "manager/dialogs/pkcs11_info.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>

#include "lib/core/exceptions.h"
#include "manager/dialogs/mechanism_names.h"
#include "manager/libext/catalogue.h"
#include "manager/libext/display_text.h"
#include "platform/libraries.h"
#include "platform/process.h"

namespace manager {
namespace {

void Require(bool condition, const char* failure) {
    if (!condition) throw tul::LogicalException(failure, "Pkcs11Info::Query");
}

const CK_FUNCTION_LIST& FunctionsOf(platform::Library* library) {
    auto* getFunctionList = library ? library->Find<CK_RV(CK_FUNCTION_LIST**)>("C_GetFunctionList") : nullptr;
    CK_FUNCTION_LIST* functions = nullptr;
    Require(getFunctionList && getFunctionList(&functions) == CKR_OK && functions, "Couldn't load PKCS11 dll.");
    return *functions;
}

std::string VersionText(const CK_VERSION& version) {
    return std::to_string(version.major) + "." + std::to_string(version.minor);
}

std::vector<Pkcs11Info::Property> PropertiesOf(const CK_FUNCTION_LIST& module) {
    CK_INFO info{};
    Require(module.C_GetInfo(&info) == CKR_OK, "GetInfo failed");
    char flags[24];
    std::snprintf(flags, sizeof flags, "0x%08" PRIx64, uint64_t{info.flags});
    return {
        {"Manufacturer's ID", BytesToDisplayText(info.manufacturerID)},
        {"Cryptoki version", VersionText(info.cryptokiVersion)},
        {"Library description", BytesToDisplayText(info.libraryDescription)},
        {"Library version", VersionText(info.libraryVersion)},
        {"Flags", flags},
    };
}

/// Cryptoki gives a list in two calls, of which the first tells the length.
template <class Call>
std::vector<CK_ULONG> ReadList(Call call, const char* lengthFailure, const char* listFailure) {
    CK_ULONG count = 0;
    Require(call(nullptr, &count) == CKR_OK, lengthFailure);
    std::vector<CK_ULONG> list(count);
    Require(call(list.data(), &count) == CKR_OK && count <= list.size(), listFailure);
    list.resize(count);
    return list;
}

/// As the module fills the field: with blanks after the name, or with dots at the end of one that is too long.
std::string SlotDescriptionOf(std::string readerName) {
    constexpr size_t kWidth = sizeof CK_SLOT_INFO::slotDescription;
    constexpr std::string_view kDots = "...";
    if (readerName.size() > kWidth) readerName.replace(kWidth - kDots.size(), std::string::npos, kDots);
    readerName.resize(kWidth, ' ');
    return readerName;
}

class InitializedModule {
public:
    explicit InitializedModule(const CK_FUNCTION_LIST& module) : module_(module) {
        const CK_RV result = module_.C_Initialize(nullptr);
        Require(result == CKR_OK || result == CKR_CRYPTOKI_ALREADY_INITIALIZED, "Initialize PKCS11 dll failed.");
    }
    ~InitializedModule() { module_.C_Finalize(nullptr); }
    InitializedModule(const InitializedModule&) = delete;
    InitializedModule& operator=(const InitializedModule&) = delete;

    CK_SLOT_ID FindSlot(const std::string& readerName) const {
        const auto list = [&](CK_SLOT_ID* ids, CK_ULONG* count) { return module_.C_GetSlotList(CK_TRUE, ids, count); };
        for (const CK_SLOT_ID slot : ReadList(list, "get slot list length failed", "get slot list failed")) {
            CK_SLOT_INFO info{};
            Require(module_.C_GetSlotInfo(slot, &info) == CKR_OK, "get slot info failed");
            if (tul::AsText(info.slotDescription) == SlotDescriptionOf(readerName)) return slot;
        }
        return kNoSlot;
    }

    std::vector<Pkcs11Info::Mechanism> Mechanisms(CK_SLOT_ID slot) const {
        Require(slot != kNoSlot, "get slot id failed");
        const auto list = [&](CK_MECHANISM_TYPE* types, CK_ULONG* count) {
            return module_.C_GetMechanismList(slot, types, count);
        };
        constexpr char kFailure[] = "get mechanismCount failed";

        std::vector<Pkcs11Info::Mechanism> mechanisms;
        for (const CK_MECHANISM_TYPE type : ReadList(list, kFailure, kFailure)) {
            CK_MECHANISM_INFO info{};
            if (module_.C_GetMechanismInfo(slot, type, &info) != CKR_OK) continue;
            mechanisms.push_back({std::string(MechanismName(type)), info.ulMinKeySize, info.ulMaxKeySize,
                                  MechanismFlagNames(info.flags)});
        }
        return mechanisms;
    }

private:
    /// Our module counts its slots from 1.
    static constexpr CK_SLOT_ID kNoSlot = 0;

    const CK_FUNCTION_LIST& module_;
};

}  // namespace

bool Pkcs11Info::Query(const std::string& readerName) {
    errorText_.clear();
    try {
        const auto library = platform::Libraries::Get().Load(platform::InstalledLibrary(libraryName_));
        const CK_FUNCTION_LIST& functions = FunctionsOf(library.get());
        properties_ = PropertiesOf(functions);
        const InitializedModule module(functions);
        mechanisms_ = module.Mechanisms(module.FindSlot(readerName));
        return true;
    } catch (const tul::Exception& error) {
        // The dialog shows the error.
        errorText_ = Translate(error.what());
        return false;
    }
}

std::string Pkcs11Info::GetModuleName() const {
    return std::filesystem::path(platform::InstalledLibrary(libraryName_)).filename().string();
}

}  // namespace manager
