// The exports with each of their arguments spoilt in turn. The sanitizers judge what that does to memory.

#include <tuple>

#include "pkcs11/front/include/kelvarin/qvp11.h"
#include "tests/pkcs11/module_fixture.h"

namespace test {
namespace {

/// Calls functions by their types alone. A sound number is 1, which is the slot, the session, an object and a length;
/// a sound pointer leads to zeros.
class CarelessCaller : public ModuleTest, public testing::WithParamInterface<bool> {
protected:
    // A parameter of true installs a callback that drops its messages. It is set before Start, so
    // the start of the module already runs with it.
    CarelessCaller() {
        if (GetParam()) QVSetLogCallback([](const char*, uint32_t) {});
        Start("pkcs15");
    }
    // Runs before the destructor of ModuleTest, so the base is torn down without the callback, and
    // the next test does not inherit it.
    ~CarelessCaller() override { QVSetLogCallback(nullptr); }

    /// `prepare` runs before each call, in a new session in which the user is logged in.
    template <class... Functions>
    void Sweep(const std::function<void()>& prepare, Functions... functions) {
        // The types do not carry a function's name, so a failure reports numbers, counted from 1.
        // "sweep 2, function 3, argument 1" is the session handle of C_DigestFinal.
        ++sweep_;
        int position = 0;
        (SpoilEach(prepare, functions, ++position), ...);
    }

    static constexpr CK_SESSION_HANDLE kSession = 1;

private:
    // As a number, Nothing is 0, Stale is 99 and MinusOne has all bits set. A pointer knows only
    // Nothing, which makes it null.
    enum class Flaw { Nothing, Stale, MinusOne };

    // Spoils one argument per call and leaves the others sound. A function of two numbers and a
    // pointer is called 3 + 3 + 1 = 7 times.
    template <class... Arguments>
    void SpoilEach(const std::function<void()>& prepare, CK_RV (*function)(Arguments...), int position) {
        constexpr bool kIsPointer[] = {std::is_pointer_v<Arguments>...};
        for (size_t spoilt = 0; spoilt < sizeof...(Arguments); ++spoilt) {
            for (const Flaw flaw : {Flaw::Nothing, Flaw::Stale, Flaw::MinusOne}) {
                if (kIsPointer[spoilt] && flaw != Flaw::Nothing) continue;
                // `prepare` and the sound arguments name the session by kSession, so the one
                // opened here has to receive handle 1 in each round.
                const Pkcs11Session session(Module());
                session.Login(kUserPin);
                prepare();
                size_t index = 0;
                const auto nextFlaw = [&] { return index++ == spoilt ? std::optional(flaw) : std::nullopt; };
                // The braces matter: they evaluate the pack from left to right, so the count in
                // nextFlaw agrees with the argument's position. In parentheses the order would be
                // unspecified.
                const std::tuple<Arguments...> arguments{Make<Arguments>(nextFlaw())...};
                // Which code comes back is left open, even CKR_OK, since a spoilt argument may be
                // one that the function can do without.
                EXPECT_NE(std::apply(function, arguments), CKR_GENERAL_ERROR)
                    << "sweep " << sweep_ << ", function " << position << ", argument " << spoilt + 1;
                // Only now may the buffers go, as the call has used the pointers into them.
                memory_.clear();
                RequireOk(C_CloseAllSessions(kSlot));
            }
        }
    }

    template <class Type>
    Type Make(std::optional<Flaw> flaw) {
        // Serves as the stale number and as the size of a sound buffer, counted in attributes. A
        // spoilt count of 99 therefore still fits the memory behind a sound pointer, even for a
        // template, while MinusOne goes far beyond it.
        constexpr size_t kStale = 99;
        // Has to come before the pointer case: a function pointer is a pointer too, but a void*
        // cannot be static_cast to it. Callbacks are therefore null even where the argument counts
        // as sound.
        if constexpr (std::is_function_v<std::remove_pointer_t<Type>>) {
            return nullptr;
        } else if constexpr (std::is_pointer_v<Type>) {
            // A zeroed CK_MECHANISM names mechanism 0, which is CKM_RSA_PKCS_KEY_PAIR_GEN and thus
            // a real one.
            return flaw ? nullptr : static_cast<Type>(static_cast<void*>(memory_.emplace_back(kStale).data()));
        } else {
            return static_cast<Type>(!flaw ? 1 : flaw == Flaw::Nothing ? 0 : flaw == Flaw::Stale ? kStale : ~size_t{0});
        }
    }

    // Growth of the outer vector moves the inner ones, which keep their buffers, so pointers made
    // for earlier arguments stay valid.
    std::vector<std::vector<CK_ATTRIBUTE>> memory_;
    int sweep_ = 0;
};

TEST_P(CarelessCaller, GetsACodeFromEveryFunction) {
    Sweep([] {}, C_GetInfo, C_GetSlotList, C_GetSlotInfo, C_GetTokenInfo, C_GetMechanismList, C_GetMechanismInfo,
          C_CloseSession, C_CloseAllSessions, C_GetSessionInfo, C_GetOperationState, C_SetOperationState, C_Logout,
          C_InitPIN, C_SetPIN, C_CreateObject, C_CopyObject, C_GetObjectSize, C_GetAttributeValue, C_SetAttributeValue,
          C_FindObjectsInit, C_FindObjects, C_FindObjectsFinal, C_EncryptInit, C_DecryptInit, C_DigestInit, C_DigestKey,
          C_SignInit, C_SignRecoverInit, C_VerifyInit, C_VerifyRecoverInit, C_VerifyRecover, C_DigestEncryptUpdate,
          C_DecryptDigestUpdate, C_SignEncryptUpdate, C_DecryptVerifyUpdate, C_GenerateKey, C_WrapKey, C_UnwrapKey,
          C_DeriveKey, C_SeedRandom, C_GenerateRandom, C_GetFunctionStatus, C_CancelFunction, GetSerialNumber, SetPIN2,
          CloseProfile, QVGetXMLCardDescription, QVGetSupportedCards, QVGetSupportedFamilies);

    CK_MECHANISM sha1{CKM_SHA_1}, ecb{CKM_DES_ECB}, rsa{CKM_SHA256_RSA_PKCS};
    CK_OBJECT_HANDLE key;
    {
        const Pkcs11Session session(Module());
        key = session.Create({{CKA_CLASS, CKO_SECRET_KEY}, {CKA_KEY_TYPE, CKK_DES}, {CKA_VALUE, "8 bytes."}});
    }
    Sweep([&] { RequireOk(C_DigestInit(kSession, &sha1)); }, C_Digest, C_DigestUpdate, C_DigestFinal);
    // The open operation spares the test the generations.
    Sweep([&] { RequireOk(C_DigestInit(kSession, &sha1)); }, C_GenerateKeyPair);
    Sweep([&] { RequireOk(C_EncryptInit(kSession, &ecb, key)); }, C_Encrypt, C_EncryptUpdate, C_EncryptFinal);
    Sweep([&] { RequireOk(C_DecryptInit(kSession, &ecb, key)); }, C_Decrypt, C_DecryptUpdate, C_DecryptFinal);
    Sweep([&] { RequireOk(C_SignInit(kSession, &rsa, key)); }, C_Sign, C_SignUpdate, C_SignFinal, C_SignRecover);
    Sweep([&] { RequireOk(C_VerifyInit(kSession, &rsa, key)); }, C_Verify, C_VerifyUpdate, C_VerifyFinal);
    // SpoilEach has logged the user in by then, and C_Login is to be tried by a user who is not.
    Sweep([] { RequireOk(C_Logout(kSession)); }, C_Login, C_DestroyObject);
    // These come last, as a call that got through could leave a token that the logins of other
    // sweeps do not fit.
    Sweep([] {}, C_InitToken, CreateProfile, C_OpenSession);

    // A sweep of these would wait for ever, or erase the card.
    EXPECT_EQ(C_WaitForSlotEvent(0, nullptr, nullptr), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(EraseProfile(kSlot, nullptr, 1), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(EraseProfile(kSlot, Input(kSoPin), UINT32_MAX), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(C_GetFunctionList(nullptr), CKR_ARGUMENTS_BAD);
    // Answers with the very code that a sweep counts as a failure, unlike C_GetFunctionList, and
    // so is checked by hand.
    EXPECT_EQ(QVGetFunctionList(nullptr), CKR_GENERAL_ERROR);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutLog, CarelessCaller, testing::Bool());

TEST_F(ModuleTest, TellsWhyAnAttributeCannotBeRead) {
    Start("pkcs15");
    const Pkcs11Session session(Module());
    session.Login(kUserPin);
    CK_MECHANISM ec{CKM_EC_KEY_PAIR_GEN}, des{CKM_DES3_KEY_GEN};
    // Puts the DES key on the card. The EC pair is made with empty templates, so the listing
    // covers objects made in both ways.
    Attributes onCard{{CKA_TOKEN, true}};
    CK_OBJECT_HANDLE made;
    RequireOk(C_GenerateKeyPair(session, &ec, nullptr, 0, nullptr, 0, &made, &made));
    RequireOk(C_GenerateKey(session, &des, onCard.data(), onCard.size(), &made));

    for (const CK_OBJECT_HANDLE object : session.FindAll({})) {
        // Walks through the numbers from 0 to 0x181, 386 for each object, including those that
        // name no attribute.
        for (CK_ATTRIBUTE_TYPE type = CKA_CLASS; type <= CKA_EC_POINT; ++type) {
            // With no buffer in the entry the call asks only for the length, so
            // CKR_BUFFER_TOO_SMALL is no possible excuse.
            CK_ATTRIBUTE entry{type};
            EXPECT_THAT(C_GetAttributeValue(session, object, &entry, 1),
                        testing::AnyOf(CKR_OK, CKR_ATTRIBUTE_TYPE_INVALID, CKR_ATTRIBUTE_SENSITIVE))
                << "object " << object << ", attribute " << type;
        }
    }
}

}  // namespace
}  // namespace test
