// The writes that the module keeps for the user who has logged in, on every kind: without the login the card keeps
// every byte it had, and each write that reaches the card after the login is refused with CKR_USER_NOT_LOGGED_IN. A
// public object that a token changes or drops in memory alone is no write of the card's.

#include <functional>

#include "tests/pkcs11/token_fixture.h"

namespace test {
namespace {

/// An object that the token shows without a login: the module lists the card's objects in the same order each time.
struct Shown {
    CK_OBJECT_CLASS objectClass;
    size_t rank;
};

struct Write {
    std::string name;
    std::function<CK_RV()> run;
    /// Who takes it: the user, or for C_InitPIN the SO.
    CK_USER_TYPE taker = CKU_USER;
};

struct Kind {
    const char* name;
    /// Else no write of the user's reaches its card.
    bool writes = true;
};

void PrintTo(const Kind& kind, std::ostream* out) {
    *out << kind.name;
}

class LoginGuard : public TokenTest, public testing::WithParamInterface<Kind> {
protected:
    LoginGuard() { Open(GetParam().name); }

    /// Whether the card keeps what it kept in that snapshot, once both are reset, which ends what a session selected
    /// and proved. It leaves the card reset.
    bool Unchanged(const sim::Bytes& before) {
        const sim::Bytes now = card->Snapshot();
        card->Restore(before);
        const sim::Bytes kept = card->Snapshot();
        card->Restore(now);
        return card->Snapshot() == kept;
    }

    CK_OBJECT_HANDLE Found(const Shown& object) {
        const std::vector<CK_OBJECT_HANDLE> all = session->FindAll({{CKA_TOKEN, true}});
        EXPECT_LT(object.rank, all.size());
        return object.rank < all.size() ? all[object.rank] : CK_INVALID_HANDLE;
    }

    /// The writes that a session without the user may try.
    std::vector<Write> Writes(const std::vector<Shown>& shown) {
        std::vector<Write> writes = {
            {"private data",
             [this] {
                 return TryCreate({{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, true}, {CKA_PRIVATE, true}, {CKA_VALUE, "x"}});
             }},
            {"certificate",
             [this] { return ResultOf([&] { WriteCertificate(SampleRsaKey().Certificate("c"), "c"); }); }},
            {"private key", [this] { return ResultOf([&] { ImportPrivateKey(SampleRsaKey(), true, "k"); }); }},
            {"secret key",
             [this] {
                 return TryCreate({{CKA_CLASS, CKO_SECRET_KEY},
                                   {CKA_KEY_TYPE, CKK_DES3},
                                   {CKA_TOKEN, true},
                                   {CKA_VALUE, tul::Blob(24, 0x5A)}});
             }},
            {"generated secret key",
             [this] {
                 CK_MECHANISM mechanism{CKM_DES3_KEY_GEN, nullptr, 0};
                 Attributes attributes{{CKA_TOKEN, true}};
                 CK_OBJECT_HANDLE made = CK_INVALID_HANDLE;
                 return C_GenerateKey(*session, &mechanism, attributes.data(), attributes.size(), &made);
             }},
            {"generated pair",
             [this] {
                 CK_MECHANISM mechanism{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
                 Attributes forPublic{{CKA_TOKEN, true}, {CKA_MODULUS_BITS, CK_ULONG{1024}}};
                 Attributes forPrivate{{CKA_TOKEN, true}};
                 CK_OBJECT_HANDLE publicKey = CK_INVALID_HANDLE, privateKey = CK_INVALID_HANDLE;
                 return C_GenerateKeyPair(*session, &mechanism, forPublic.data(), forPublic.size(), forPrivate.data(),
                                          forPrivate.size(), &publicKey, &privateKey);
             }},
            {"user PIN",
             [this] {
                 const std::string pin(userPin);
                 return C_InitPIN(*session, Input(pin), pin.size());
             },
             CKU_SO},
        };
        // Each object that is shown to all, the card's own keys too.
        for (const Shown& object : shown) {
            const std::string name =
                "object " + std::to_string(object.rank) + " of class " + std::to_string(object.objectClass) + ": ";
            writes.push_back({name + "label", [this, object] { return Set(Found(object), {{CKA_LABEL, "changed"}}); }});
            writes.push_back({name + "destroy", [this, object] { return C_DestroyObject(*session, Found(object)); }});
        }
        return writes;
    }
};

TEST_P(LoginGuard, RefusesEveryWriteWithoutTheLoginAndLeavesTheCardAsItWas) {
    const sim::Bytes start = card->Snapshot();
    Reinsert(false);
    std::vector<Shown> shown;
    for (const CK_OBJECT_HANDLE object : session->FindAll({{CKA_TOKEN, true}})) {
        shown.push_back({static_cast<CK_OBJECT_CLASS>(Number(object, CKA_CLASS)), shown.size()});
    }
    size_t offered = 0;
    for (const Write& write : Writes(shown)) {
        SCOPED_TRACE(write.name);
        card->Restore(start);
        Reinsert(false);
        card->ForgetCommands();
        const sim::Bytes before = card->Snapshot();
        const CK_RV refused = write.run();
        EXPECT_TRUE(Unchanged(before)) << "the card has changed: " << testing::PrintToString(card->Commands());

        // The kind offers the write where it changes the card after the login; then the login is what it lacked.
        card->Restore(start);
        Reinsert(false);
        if (ResultOf([&] { session->Login(write.taker == CKU_SO ? kSoPin : userPin, write.taker); }) != CKR_OK)
            continue;
        const sim::Bytes loggedIn = card->Snapshot();
        if (write.run() != CKR_OK || Unchanged(loggedIn)) continue;
        ++offered;
        EXPECT_EQ(refused, CKR_USER_NOT_LOGGED_IN);
    }
    EXPECT_EQ(offered > 0, GetParam().writes);
}

constexpr Kind kKinds[] = {
    {"pkcs15"},
    {"fineid"},
    {"ias"},
    {"piv-standard", false},
    {"zr"},
    {"piv"},
    {"acos-zr"},
    {"acos-zr-ecc"},
    {"acos-klvd"},
    {"acos-edu"},
    {"acos-edu-nomagic", false},
    {"acos-trustsign", false},
    {"starcos3"},
    {"starcos3-zr"},
    {"starcos2-zr"},
    {"starcos2-aet"},
    {"starcos3-aet"},
    {"java-aet"},
    {"java-aet-records"},
    {"cardos-v4-zr"},
    {"cardos-v4-hipath"},
    {"cardos-m4-zr"},
    {"cardos-m4-ec-zr"},
    {"klvd"},
    {"abacos"},
    {"plusid"},
    {"plusid-pkcs15"},
    {"timecos-pkcs15"},
    {"feitian"},
    {"feitian-pkcs15"},
    {"gdo"},
    {"gemalto-cns"},
    {"tarn-cns"},
    {"cns-siemens", false},
    {"cardos-v4-cns"},
    {"netkey-old", false},
    {"netkey-pks", false},
    {"netkey-2000", false},
    {"netkey-e4", false},
    {"etrust", false},
    {"sigg", false},
    {"activ-identity", false},
    {"gemsafe", false},
    {"raak", false},
    {"micardo-ec", false},
};

INSTANTIATE_TEST_SUITE_P(Kinds, LoginGuard, testing::ValuesIn(kKinds), [](const auto& info) {
    std::string name = info.param.name;
    std::erase(name, '-');
    return name;
});

}  // namespace
}  // namespace test
