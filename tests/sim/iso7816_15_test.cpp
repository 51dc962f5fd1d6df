#include "sim/core/iso7816_15.h"

#include <gmock/gmock.h>

#include "lib/tokens/hipath/pkcs15_hipath_token.h"
#include "sim/cardos/cardos_card.h"
#include "tests/support/errors.h"
#include "tests/support/openssl.h"
#include "tests/support/personalisation.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"

// The simulator's reading of ISO 7816-15 holds the HiPath directories that our installer and token write.

namespace sim::iso7816_15 {
namespace {

using pkcs15::Directory;
using testing::ElementsAre;
using testing::Field;
using testing::Optional;

constexpr uint16_t kApplication = 0x5015;

/// A V4 chip with the HiPath application of our installer, in the reader.
struct HiPathCard {
    HiPathCard() : card(static_cast<cardos::CardOsCard&>(reader.Insert(cardos::MakeBlankCard(cardos::kV4)))) {
        sandbox.Set("KLVR_HOME", sandbox.Path());
        sandbox.Set("CARD_TABLES", "full");
        test::InstallCardOSHiPath();
        reader.Reinsert();
    }

    /// A file of the application by its path from the application's DF, as the directories give it.
    File& At(const Bytes& path) {
        Cursor ids(path);
        File* file = card.Os().Files().Find({kApplication});
        while (file && ids.Left() > 0) file = file->Child(ids.U16());
        if (!file) throw std::runtime_error("no file at " + ToHex(path));
        return *file;
    }

    /// The entries of a directory file that keeps one object in each record, after its number and its length; a free
    /// record is 00 00.
    std::vector<Entry> Entries(Directory kind) {
        std::vector<Entry> entries;
        for (const Bytes& record : At(DecodeOdf(At(Hex("5031")).content).at(kind).path).records) {
            if (record == Bytes{0x00, 0x00}) continue;
            Cursor in(record);
            in.U8();
            const size_t length = in.U8();
            const Bytes object = in.TakeRest();
            EXPECT_EQ(length, object.size() % 256);
            entries.push_back(DecodeEntry(kind, object));
        }
        return entries;
    }

    test::Sandbox sandbox;
    test::SimulatedReader reader;
    cardos::CardOsCard& card;
};

TEST(Iso7816_15, ReadsTheHiPathApplicationAsTheInstallerWritesIt) {
    HiPathCard hiPath;
    std::map<Directory, Bytes> paths;
    for (const auto& [kind, path] : DecodeOdf(hiPath.At(Hex("5031")).content)) paths[kind] = path.path;
    EXPECT_EQ(paths, (std::map<Directory, Bytes>{{Directory::PrivateKeys, Hex("4400")},
                                                 {Directory::PublicKeys, Hex("4401")},
                                                 {Directory::SecretKeys, Hex("4403")},
                                                 {Directory::Certificates, Hex("4404")},
                                                 {Directory::Data, Hex("4407")},
                                                 {Directory::Pins, Hex("4408")}}));

    const TokenInfo info = DecodeTokenInfo(hiPath.At(Hex("5032")).content);
    EXPECT_EQ(info.version, 0u);
    EXPECT_FALSE(info.serialNumber.empty());
    EXPECT_THAT(info.label, testing::HasSubstr("PKCS15"));
    EXPECT_FALSE(info.algorithms.empty());

    const auto pin = [](const std::string& label, uint32_t reference, uint32_t minLength) {
        return testing::AllOf(Field(&Entry::type, "PIN"), Field(&Entry::label, label),
                              Field(&Entry::pinReference, reference), Field(&Entry::minLength, minLength),
                              Field(&Entry::maxLength, Optional(16u)));
    };
    EXPECT_THAT(hiPath.Entries(Directory::Pins),
                ElementsAre(pin("PIN", 0x81, 4), pin("SO-PIN", 0x82, 4), pin("Secondary Authentication PIN", 0x90, 4)));
    for (const Directory kind :
         {Directory::PrivateKeys, Directory::PublicKeys, Directory::Certificates, Directory::Data}) {
        EXPECT_THAT(hiPath.Entries(kind), testing::IsEmpty());
    }
}

TEST(Iso7816_15, ReadsWhatTheHiPathTokenWritesAndFindsTheValuesWhereTheEntriesSay) {
    HiPathCard hiPath;
    const tul::Blob certificate = test::OpenSslKey::Rsa(1024).Certificate("written");
    {
        auto token = test::OpenToken<tul::PKCS15HiPathToken>();
        token->VerifyUserPin(tul::Blob(test::kUserPin));
        ASSERT_EQ(test::ErrorOf([&] { test::AddDemoKey(*token); }), "no error");
        token->WriteCertificate(certificate, tul::Blob{0x45}, tul::Blob("written"));
        token->WriteData(tul::Blob("data"), tul::Blob("application"), tul::Blob("value"), false);
    }

    const std::vector<Entry> certificates = hiPath.Entries(Directory::Certificates);
    ASSERT_EQ(certificates.size(), 2u);
    const Entry& written = certificates.back();
    EXPECT_EQ(written.label, "written");
    EXPECT_EQ(written.id, Hex("45"));
    ASSERT_TRUE(written.value);
    const Bytes& stored = hiPath.At(written.value->path).content;
    const size_t length = written.value->length.value_or(stored.size());
    ASSERT_LE(written.value->index.value_or(0) + length, stored.size());
    EXPECT_EQ(Bytes(stored.begin() + written.value->index.value_or(0),
                    stored.begin() + written.value->index.value_or(0) + length),
              Bytes(certificate.begin(), certificate.end()));

    const std::vector<Entry> data = hiPath.Entries(Directory::Data);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].label, "data");
    EXPECT_EQ(data[0].applicationName, "application");
    ASSERT_TRUE(data[0].value);
    EXPECT_EQ(hiPath.At(data[0].value->path).content, Ascii("value"));

    const std::vector<Entry> privateKeys = hiPath.Entries(Directory::PrivateKeys);
    const std::vector<Entry> publicKeys = hiPath.Entries(Directory::PublicKeys);
    ASSERT_EQ(privateKeys.size(), 1u);
    ASSERT_EQ(publicKeys.size(), 1u);
    EXPECT_EQ(privateKeys[0].label, test::kDemoKeyLabel);
    EXPECT_EQ(privateKeys[0].type, "RSA private key");
    EXPECT_EQ(publicKeys[0].id, privateKeys[0].id);
    EXPECT_EQ(certificates[0].id, privateKeys[0].id);
    EXPECT_THAT(privateKeys[0].modulusBits, Optional(testing::AnyOf(1024u, 2048u)));
    ASSERT_TRUE(privateKeys[0].value);
    EXPECT_NO_THROW(hiPath.At(privateKeys[0].value->path));
    ASSERT_TRUE(publicKeys[0].value);
    EXPECT_NO_THROW(hiPath.At(publicKeys[0].value->path));
}

TEST(Iso7816_15, AcceptsTheEncodingsOfTheSimulatorsOwnCards) {
    const auto [privateKey, publicKey] = pkcs15::AetKeyPairObjects("key", Hex("01"), Hex("02"), 2048);
    const Entry key = DecodeEntry(Directory::PrivateKeys, privateKey);
    EXPECT_EQ(key.label, "key");
    EXPECT_EQ(key.authId, Hex("82"));
    EXPECT_THAT(key.keyReference, Optional(2u));
    EXPECT_THAT(key.modulusBits, Optional(2048u));
    EXPECT_FALSE(DecodeEntry(Directory::PublicKeys, publicKey).native);

    const Pin pin{.value = Ascii("1234"), .fill = 0x00};
    const Entry decoded = DecodeEntry(
        Directory::Pins, pkcs15::PinObject({.label = "User", .reference = 0x81, .signedReference = true}, pin));
    EXPECT_EQ(decoded.pinReference, 0x81u);
    EXPECT_THAT(decoded.padChar, Optional(0x00));
    EXPECT_EQ(DecodeTokenInfo(pkcs15::TokenInfo(Hex("0102"), "card")).label, "card");
}

TEST(Iso7816_15, RefusesWhatIsNotDer) {
    // A certificate entry: label "c", iD 01, its value in EF 4304, from offset 0 and 1 byte long.
    const std::string good = "301a 3003 0c0163 3003 040101 a10e 300c 300a 0402 4304 020100 800101";
    ASSERT_EQ(DecodeEntry(Directory::Certificates, Hex(good)).label, "c");
    const struct {
        const char* what;
        std::string der;
    } broken[] = {
        {"a long form for a short length", "30811a 3003 0c0163 3003 040101 a10e 300c 300a 0402 4304 020100 800101"},
        {"an indefinite length", "3080 3003 0c0163 3003 040101 a10e 300c 300a 0402 4304 020100 800101 0000"},
        {"a negative length", "301b 3003 0c0163 3003 040101 a10f 300d 300b 0402 4304 020100 80028000"},
        {"a negative index", "301a 3003 0c0163 3003 040101 a10e 300c 300a 0402 4304 0201ff 800101"},
        {"a length without an index", "3017 3003 0c0163 3003 040101 a10b 3009 3007 0402 4304 800101"},
        {"authority as its default", "301d 3003 0c0163 3006 040101 010100 a10e 300c 300a 0402 4304 020100 800101"},
        {"no iD", "3017 3003 0c0163 3000 a10e 300c 300a 0402 4304 020100 800101"},
        {"a value past its element", "301a 3003 0c0263 3003 040101 a10e 300c 300a 0402 4304 020100 800101"},
        {"bytes after the entry", good + "00"},
        {"type attributes under [2]", "301a 3003 0c0163 3003 040101 a20e 300c 300a 0402 4304 020100 800101"},
    };
    for (const auto& [what, der] : broken) {
        EXPECT_THROW(DecodeEntry(Directory::Certificates, Hex(der)), Malformed) << what;
    }
    EXPECT_THROW(DecodeEntry(Directory::Data, Hex(good)), Malformed);
    EXPECT_THROW(DecodeOdf(Hex("a006 3004 0402 4400 a006 3004 0402 4401")), Malformed);
    EXPECT_THAT(DecodeDirectory(Directory::Certificates, Hex(good + "0000")), testing::SizeIs(1));
    EXPECT_THROW(DecodeDirectory(Directory::Certificates, Hex(good + "00 30")), Malformed);
}

}  // namespace
}  // namespace sim::iso7816_15
