/*
 * Queries Pkcs11Info against a Cryptoki module made of static functions. The fixture is itself the
 * library loader: Load accepts one file name, and the library it gives answers a request for any
 * symbol with Module::GetFunctionList. Functions that a test can make fail count themselves in
 * Next, so the failing one is picked by its number. initialized must be back at 0 after a query,
 * which shows that C_Finalize has matched a successful C_Initialize.
 */
#include "manager/dialogs/pkcs11_info.h"

#include <cstring>
#include <span>

#include <gmock/gmock.h>

#include "lib/core/cryptoki.h"
#include "platform/libraries.h"

namespace manager {
namespace {

const std::string kLongName(70, 'L');

/// A module whose slot n has one mechanism with the smallest key size n, one without a name, and one without details.
struct Module {
    static inline int calls, failingCall, initialized;

    // Calls count from 1, so a failingCall of 0 lets them all succeed.
    static CK_RV Next() { return ++calls == failingCall ? CKR_GENERAL_ERROR : CKR_OK; }

    // Cryptoki text fields have a fixed width, are filled up with blanks and have no terminating
    // null. An empty text arrives as blanks, which the test expects to see reported as "empty".
    static void Pad(std::span<CK_UTF8CHAR> field, std::string text) {
        text.resize(field.size(), ' ');
        std::memcpy(field.data(), text.data(), field.size());
    }

    static CK_RV List(std::initializer_list<CK_ULONG> values, CK_ULONG* out, CK_ULONG* count) {
        // A null out asks for the count alone; a second call fetches the values.
        if (out) std::copy(values.begin(), values.end(), out);
        *count = values.size();
        return Next();
    }

    static CK_RV GetFunctionList(CK_FUNCTION_LIST** out) {
        static CK_FUNCTION_LIST list;
        list.C_GetInfo = [](CK_INFO* info) {
            *info = {.cryptokiVersion = {2, 11}, .libraryVersion = {1, 0}};
            Pad(info->manufacturerID, "Maker");
            Pad(info->libraryDescription, "");
            return Next();
        };
        list.C_Initialize = [](void*) {
            // Success is reported as "already initialized", so the query must carry on after that
            // result and still finalise.
            return Next() ? CKR_GENERAL_ERROR : (++initialized, CKR_CRYPTOKI_ALREADY_INITIALIZED);
        };
        list.C_Finalize = [](void*) { return --initialized, CKR_OK; };
        list.C_GetSlotList = [](CK_BBOOL, CK_SLOT_ID* ids, CK_ULONG* count) { return List({1, 2, 3}, ids, count); };
        list.C_GetSlotInfo = [](CK_SLOT_ID slot, CK_SLOT_INFO* info) {
            // "Reader 10" comes before "Reader 1", so a match by prefix would take the wrong slot.
            // The third name is 61 characters and three dots, 64 in all, the width of the field;
            // the 70 characters of kLongName must still find it.
            const std::string names[] = {"Reader 10", "Reader 1", kLongName.substr(0, 61) + "..."};
            Pad(info->slotDescription, names[slot - 1]);
            return Next();
        };
        list.C_GetMechanismList = [](CK_SLOT_ID, CK_MECHANISM_TYPE* types, CK_ULONG* count) {
            return List({CKM_RSA_PKCS, CKM_MD2, CKM_AES_CBC}, types, count);
        };
        list.C_GetMechanismInfo = [](CK_SLOT_ID slot, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO* info) {
            *info = {slot, 2048, type == CKM_RSA_PKCS ? 0x2803u : 0u};
            // The refused mechanism must be missing from the list without ending the query. This
            // function does not call Next, so it leaves the numbering of calls alone.
            return type == CKM_MD2 ? CKR_MECHANISM_INVALID : CKR_OK;
        };
        *out = &list;
        return Next();
    }
};

class Pkcs11InfoTest : public testing::Test, platform::Libraries {
protected:
    Pkcs11InfoTest() { Module::calls = Module::failingCall = Module::initialized = 0; }

    Pkcs11Info info_;

private:
    struct Loaded : platform::Library {
        void* FindSymbol(const char*) override { return reinterpret_cast<void*>(Module::GetFunctionList); }
    };

    std::unique_ptr<platform::Library> Load(const std::string& path) override {
        return path.starts_with('/') && path.ends_with("/qvP1164.so") ? std::make_unique<Loaded>() : nullptr;
    }

    platform::Replacement<Libraries> installed_{*this};
};

TEST_F(Pkcs11InfoTest, DescribesTheModuleAndTheSlotOfExactlyThatReader) {
    using Mechanism = Pkcs11Info::Mechanism;
    using testing::Pair;
    ASSERT_TRUE(info_.Query("Reader 1"));
    EXPECT_THAT(info_.GetProperties(),
                testing::ElementsAre(Pair("Manufacturer's ID", "Maker"), Pair("Cryptoki version", "2.11"),
                                     Pair("Library description", "empty"), Pair("Library version", "1.0"),
                                     Pair("Flags", "0x00000000")));
    EXPECT_THAT(info_.GetMechanisms(),
                testing::ElementsAre(Mechanism{"CKM_RSA_PKCS", 2, 2048, "CKF_HW CKF_SIGN CKF_VERIFY "},
                                     Mechanism{"", 2, 2048, ""}));
    ASSERT_TRUE(info_.Query(kLongName));
    EXPECT_EQ(info_.GetMechanisms().at(0).minKeySize, 3u);

    EXPECT_FALSE(info_.Query("Reader"));
    EXPECT_EQ(info_.GetErrorText(), "get slot id failed");
    EXPECT_EQ(Module::initialized, 0);
}

TEST_F(Pkcs11InfoTest, NamesTheCallThatFailsAndFinalisesTheModule) {
    for (const char* text :
         {"Couldn't load PKCS11 dll.", "GetInfo failed", "Initialize PKCS11 dll failed.", "get slot list length failed",
          "get slot list failed", "get slot info failed", "get mechanismCount failed", "get mechanismCount failed"}) {
        Module::calls = 0;
        // Each round lets the query get one call further: 1 is GetFunctionList, 2 C_GetInfo, 3
        // C_Initialize, and so on to 8, the second C_GetMechanismList. "Reader 10" is the first
        // slot, so a single C_GetSlotInfo comes before the mechanism calls.
        ++Module::failingCall;
        EXPECT_FALSE(info_.Query("Reader 10"));
        EXPECT_EQ(info_.GetErrorText(), text);
        EXPECT_EQ(Module::initialized, 0);
    }
    Pkcs11Info missing("absent");
    EXPECT_FALSE(missing.Query("Reader 10"));
    EXPECT_EQ(missing.GetErrorText(), "Couldn't load PKCS11 dll.");
}

}  // namespace
}  // namespace manager
