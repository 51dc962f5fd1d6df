/*
 * Runs the CardOS M4 profiles against a scripted chip and checks both the errors raised and the
 * exact commands sent. A Chip object computes the answers, while the ScriptedCard that calls it
 * records the commands and belongs to the operating system object on which a profile is built.
 * Tests steer the chip through its refusals map and then search the recorded commands by prefix.
 * The chip is handed over by reference, so a change to the map takes effect at the next command
 * and the chip has to outlive the card.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "lib/cards/encoding/info_records.h"
#include "lib/cards/pin/scard_pin.h"
#include "lib/core/ber_coder.h"
#include "lib/core/key.h"
#include "lib/math/ec/ecp.h"
#include "lib/tables/library.h"
#include "lib/tokens/zr/cardos/cardos_zr_keys.h"
#include "lib/tokens/zr/cardos/cardos_zr_tokens.h"
#include "tests/lib/os/cardos/scripted_card.h"
#include "tests/support/openssl.h"

namespace tul {
namespace {

using test::ErrorOf;

// The chip's only key, eight bytes long, whichever file or key number a command names.
const Blob kKey = hex2blob("133457799bbcdff1");

/// DES as OpenSSL does it, in CBC with a zero IV.
Blob OpenSslDes(const Blob& data, bool encrypt) {
    // Triple DES enciphers, deciphers and enciphers; with the same key three times the first two
    // steps cancel, which leaves single DES.
    const Blob key = kKey + kKey + kKey;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    const Blob iv(8);
    // OpenSSL may write up to a block more than it was given; the resize at the end trims what was
    // not used.
    Blob out(data.size() + 8);
    int written = 0, last = 0;
    EVP_CipherInit_ex(context.get(), EVP_des_ede3_cbc(), nullptr, key.data(), iv.data(), encrypt);
    // Without OpenSSL's own padding the data must be a multiple of eight bytes long, so callers
    // add and strip the padding themselves.
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    EVP_CipherUpdate(context.get(), out.data(), &written, data.data(), static_cast<int>(data.size()));
    EVP_CipherFinal_ex(context.get(), out.data() + written, &last);
    out.resize(static_cast<size_t>(written) + static_cast<size_t>(last));
    return out;
}

/// A CardOS chip with a zr directory of the token information alone, and a secret key that ciphers as the chip
/// does: CBC with a zero IV and ISO padding, an indicator byte before a cryptogram.
struct Chip {
    // Six bytes and 474 zeros make 480, room for 80 entries of six. Entry 0 has type 06 and names
    // info record 0002, the file that holds tokenInfo; an entry of zeros is free.
    Blob directory = hex2blob("060000020000") + Blob(474);
    Blob tokenInfo = [] {
        TokenInfoRecord info;
        info.label = "CardOS";
        return info.Export();
    }();
    // Null until file 0001 or 0002 has been selected, so a read has to come after such a select.
    // Selecting another file leaves it as it was.
    const Blob* selected = nullptr;
    /// Answers that differ from 9000, by the start of the command.
    std::map<std::string, std::string> refusals;

    // Takes and returns hex, with the status at the end. Refusals are looked up first and so
    // override the rest. A command that no branch knows gets a bare 9000, so creating, writing and
    // deleting files succeed without changing anything here.
    std::string operator()(const std::string& command) {
        const Blob apdu = hex2blob(command);
        for (const auto& [start, status] : refusals) {
            if (command.rfind(start, 0) == 0) return status;
        }
        if (command == "00ca018301") return "109000";
        for (const auto& [id, file] : {std::pair{"0001", &directory}, std::pair{"0002", &tokenInfo}}) {
            if (command == std::string("00a4020002") + id + "00") {
                selected = file;
                // Template 6f holds the size under tag 81: the directory's 480 bytes give
                // 6f04810201e09000.
                return "6f048102" + blob2hex(short2blob(static_cast<uint16_t>(file->size()))) + "9000";
            }
        }
        if (command.rfind("00b0", 0) == 0) {
            // The two parameter bytes hold the offset and the last byte the wanted length. The
            // answer stops at the end of the file: 16 bytes asked for at offset 472 of 480 bring
            // 8.
            const size_t offset = blob2short(apdu.slice(2, 2));
            return blob2hex(selected->slice(offset, std::min<size_t>(apdu.back(), selected->size() - offset))) + "9000";
        }
        if (command.rfind("002a8680", 0) == 0) {
            Blob padded = apdu.slice(5, apdu[4]);
            // The 80 is added even to whole blocks: 8 bytes become 9 and are filled up to 16,
            // while 7 become exactly 8.
            padded.push_back(0x80);
            padded.resize((padded.size() + 7) / 8 * 8);
            return "01" + blob2hex(OpenSslDes(padded, true)) + "9000";
        }
        if (command.rfind("002a8086", 0) == 0) {
            // Index 5 holds the indicator byte, which counts in the length but is not enciphered.
            Blob plain = OpenSslDes(apdu.slice(6, apdu[4] - 1), false);
            while (!plain.empty() && plain.back() == 0x00) plain.resize(plain.size() - 1);
            // The chip gives back only what precedes the padding. To get a bare block deciphered,
            // the caller has to append another that deciphers to 80 and seven zeros, and under CBC
            // that one depends on the block before it.
            EXPECT_EQ(plain.back(), 0x80) << "the made-up block must decipher to the padding";
            plain.resize(plain.size() - 1);
            return blob2hex(plain) + "9000";
        }
        return "9000";
    }
};

TEST(CardOSBlockCipher, CiphersOneBlockAsDesDoes) {
    InitializeLibrary();
    auto access = std::make_unique<test::ScriptedCard>();
    // Taken before the pointer moves into the operating system object, which owns the card from
    // then on.
    test::ScriptedCard& card = *access;
    Chip chip;
    // By reference, so that the refusals set further down reach the card; a copy would not see
    // them.
    card.AnswerAll(std::ref(chip));
    CardOS_M4 os(std::move(access));
    M4zrProfile profile(os);
    CardOSBlockCipher cipher(profile, 0x0004, 1);

    // With a zero IV, the first block of CBC is that of ECB.
    const Blob plain = hex2blob("0123456789abcdef");
    Blob block = plain;
    // Input and output are the same buffer, so this also holds the cipher to working in place.
    cipher.Encrypt(block.data(), block.data());
    EXPECT_EQ(block, OpenSslDes(plain, true));
    cipher.Decrypt(block.data(), block.data());
    EXPECT_EQ(block, plain);

    // Every operation names key 01 of the key's DF.
    size_t environments = 0;
    for (const auto& command : card.Sent()) {
        if (command == "0022f1b80383010100") ++environments;
    }
    // Two operations but three environments: the block that supplies the padding for Decrypt has
    // to be enciphered by the chip, which holds the key, and that is an operation of its own.
    EXPECT_EQ(environments, 3u);
    EXPECT_EQ(dynamic_cast<SCardPIN&>(profile.GetUserPin()).GetPath(), hex2blob("D276000098C00000"));

    // A refused first command of the environment fails with code 0, a refused second one with the card's status.
    chip.refusals["0022034000"] = "6a88";
    EXPECT_EQ(test::CardErrorOf([&] { profile.Decrypt(0x0004, plain); }),
              "MSE failure (Mode SET), M4zrProfile::Decrypt, 0");
    // The assignment replaces the whole map. With the first refusal still in it, the failure would
    // again be that of Mode SET.
    chip.refusals = {{"0022f1b8", "6a88"}};
    EXPECT_EQ(test::CardErrorOf([&] { profile.Encrypt(0x0004, plain); }),
              "MSE failure (Mode RESTORE), M4zrProfile::Encrypt, 6a88");
}

// Keeps the order of sending and any repeats, so back() is the latest such command and size()
// tells how often one was sent.
std::vector<std::string> Starting(const std::vector<std::string>& sent, const std::string& prefix) {
    std::vector<std::string> found;
    std::copy_if(sent.begin(), sent.end(), std::back_inserter(found),
                 [&](const std::string& command) { return command.rfind(prefix, 0) == 0; });
    return found;
}

TEST(M4zrProfile, TakesOnlyDesKeysAndRewritesARecordInPlaceUnlessItGrows) {
    InitializeLibrary();
    auto access = std::make_unique<test::ScriptedCard>();
    test::ScriptedCard& card = *access;
    Chip chip;
    card.AnswerAll(test::PhaseKeeping(std::ref(chip)));
    CardOS_M4 os(std::move(access));
    M4zrProfile profile(os);

    BlockCipherKeyInfoRecord aes;
    aes.cipherName = "AES";
    // Building the profile may already have sent commands, so only growth from here on counts.
    const size_t before = card.Sent().size();
    EXPECT_EQ(test::CardErrorOf([&] { profile.ImportSecretKey(aes, Blob(16, 0x11)); }),
              "wrong algorithm id, M4zrProfile::ImportSecretKey, 0");
    EXPECT_EQ(card.Sent().size(), before) << "before the card is touched";

    // Content as long as the file goes into it; longer content into the file made anew.
    const size_t size = chip.tokenInfo.size();
    profile.UpdateRecord(2, Blob(size, 0x11), false);
    EXPECT_TRUE(Starting(card.Sent(), "00e4").empty());
    // The chip does not keep what is written, so its file still has the old size and one byte more
    // is too long. Command 00e4 deletes the old file.
    profile.UpdateRecord(2, Blob(size + 1, 0x11), false);
    EXPECT_EQ(Starting(card.Sent(), "00e4").size(), 1u);
}

/// The EC profile on a scripted chip.
struct M4ECBench {
    // Static, as it runs while the members are still being built. The library is initialised here,
    // ahead of the operating system object and the profile.
    static std::unique_ptr<test::ScriptedCard> Access(Chip& chip) {
        InitializeLibrary();
        auto access = std::make_unique<test::ScriptedCard>();
        access->AnswerAll(test::PhaseKeeping(std::ref(chip)));
        return access;
    }

    // The members depend on this order: the card answers through the chip, the reference is taken
    // while access still owns the card, then os takes the card over and the profile uses os.
    Chip chip;
    std::unique_ptr<test::ScriptedCard> access = Access(chip);
    test::ScriptedCard& card = *access;
    CardOS_M4_ECC os{std::move(access)};
    M4zrECProfile profile{os};
};

// The refused generation comes first and the same key object is used again, so a failure must
// leave neither a directory entry nor a key that counts as existing.
TEST(M4zrECProfile, GeneratesOnACurveAndLeavesNoEntryWhenTheCardRefuses) {
    M4ECBench bench;
    Chip& chip = bench.chip;
    test::ScriptedCard& card = bench.card;
    M4zrECProfile& profile = bench.profile;
    EXPECT_EQ(profile.GetSupportedKeyTypes(), 0x89);

    auto key = profile.NewKey(KeyKind::PrivateEC);
    EXPECT_EQ(ErrorOf([&] { key->SetParam(KeyParam::Curve, "SECGp160r1"); }), "unsupported curve");
    key->SetParam(KeyParam::Curve, "ANSIp256r1");
    chip.refusals["80460000"] = "6a84";
    EXPECT_EQ(ErrorOf([&] { key->Generate(nullptr); }), "Generate key pair failed");
    EXPECT_TRUE(Starting(card.Sent(), "00d6").empty()) << "nothing is written to the directory";
    // The lengths nest round a 32-byte number: 21 counts it and its byte of unused bits, 22 adds
    // the length byte itself, and 24 adds the tag 81 and its length.
    EXPECT_THAT(card.Sent(), testing::Contains(testing::StartsWith("80e2810124812221")));

    chip.refusals.clear();
    key->Generate(nullptr);
    EXPECT_EQ(key->GetParam(KeyParam::KeySize), 256);
    // The private and the public key's entries.
    // The private key's and the public key's entries name the same key DF.
    EXPECT_THAT(card.Sent(), testing::Contains("00d6000606010100030004"));
    // Offset 000c is 12, which is entry 2: type 02, info record 0005, value 0004. The private
    // key's entry at offset 6 has info record 0003 of its own.
    EXPECT_THAT(card.Sent(), testing::Contains("00d6000c06020000050004"));
}

// Operations that the EC profile shares with the plain M4 profile tell their errors under
// M4zrProfile, even when called on the EC profile.
TEST(M4zrECProfile, NamesWhatItHasOfM4InM4sName) {
    M4ECBench bench;
    M4zrECProfile& profile = bench.profile;
    bench.chip.refusals["0022034000"] = "6a88";
    EXPECT_EQ(test::CardErrorOf([&] { profile.Decrypt(0x0004, Blob(8)); }),
              "MSE failure (Mode SET), M4zrProfile::Decrypt, 0");
    BlockCipherKeyInfoRecord aes;
    aes.cipherName = "AES";
    EXPECT_EQ(test::CardErrorOf([&] { profile.ImportSecretKey(aes, Blob(16, 0x11)); }),
              "wrong algorithm id, M4zrProfile::ImportSecretKey, 0");
    const std::unique_ptr<IKey> software = KeyReg::CreateKey("ECDSA");
    EXPECT_EQ(test::CardErrorOf([&] { profile.WriteCertificate(Blob(16, 0x30), software.get()); }),
              "bad key., M4zrProfile::WriteCertificate, 0");
}

TEST(M4zrECProfile, ImportsAPairInTheFormThatGenerationLeavesAndNoEntryWhenTheCardRefuses) {
    M4ECBench bench;
    Chip& chip = bench.chip;
    test::ScriptedCard& card = bench.card;
    M4zrECProfile& profile = bench.profile;

    const ECPGroup curve("ANSIp256r1");
    const ECP base = curve.GetBasePoint();
    const Blob x = base.GetX().GetOctetString(32), y = base.GetY().GetOctetString(32);
    // The leading zero byte shows whether the value keeps its full 32 bytes; as a bare number it
    // would shrink to 31.
    const Blob value = Blob{0x00, 0x7f} + Blob(30, 0x01);
    // The DER form of the object identifier 1.2.840.10045.3.1.7, the P-256 curve.
    const Blob identifier = hex2blob("06082a8648ce3d030107");
    PrivateKeyInfoRecord privateInfo;
    PublicKeyInfoRecord publicInfo;
    privateInfo.keyType = publicInfo.keyType = CKK_EC;
    const auto import = [&](const Blob& point) {
        return profile.ImportECKeyPair(privateInfo, publicInfo, identifier, curve, value, point);
    };

    chip.refusals["00da016e"] = "6a84";
    // A compressed point holds x and only the parity of y, so y has to be worked out from the
    // curve before both coordinates can be sent.
    EXPECT_EQ(ErrorOf([&] { import(base->Export(PointFormat::Compressed)); }), "cannot write private key.");
    // The curve's identifier goes into EF 0003, and nothing into the directory.
    EXPECT_THAT(Starting(card.Sent(), "00d6"), testing::ElementsAre(testing::EndsWith(blob2hex(identifier))));
    // The point, however it came, goes as x and y, each after its length and the unused bits of the prime.
    EXPECT_THAT(card.Sent(), testing::Contains("00e2000046"
                                               "8644"
                                               "2100" +
                                               blob2hex(x) + "2100" + blob2hex(y)));
    // The private value fills the length of the prime, after E0 02 00 02 and 87.
    const std::string object =
        "8f27e00200028721"
        "00" +
        blob2hex(value);
    // Length 21 is 33: the byte of unused bits, zero for an order of 256 bits, and 32 bytes of
    // value. Length 27 is 39: four bytes before the 87, two for 87 and its length, and those 33.
    EXPECT_THAT(Starting(card.Sent(), "00da016e").back(), testing::HasSubstr(object));

    chip.refusals.clear();
    // Entry 0 belongs to the token information, so a new key's index is above 0.
    EXPECT_GT(import(base->Export(PointFormat::Uncompressed)), 0u);
    EXPECT_THAT(card.Sent(), testing::Contains("00d6000606010100030004"));

    // An order of 225 bits leaves 7 bits of the private value's first byte unused, which its length byte says.
    const ECPGroup k224("SECGp224k1");
    const ECP k224Base = k224.GetBasePoint();
    profile.ImportECKeyPair(privateInfo, publicInfo, {}, k224, Blob(28, 0x01),
                            k224Base->Export(PointFormat::Uncompressed));
    // 225 bits need 29 bytes, so the 28-byte value gets a zero byte in front. Length 1e is 30, the
    // byte 07 and those 29; 24 is 36, with six bytes before them.
    EXPECT_THAT(Starting(card.Sent(), "00da016e").back(),
                testing::HasSubstr("8f24e0020002871e0700" + blob2hex(Blob(28, 0x01))));

    // Orders of up to 320 bits go on the chip: brainpoolP320r1 of RFC 5639 has exactly 320.
    const auto hex = [](const char* digits) { return Integer(digits, 16); };
    // The arguments are the prime, the coefficients a and b, the base point's x and y, the order
    // and the cofactor.
    const ECPGroup p320(hex("D35E472036BC4FB7E13C785ED201E065F98FCFA6F6F40DEF4F92B9EC7893EC28FCD412B1F1B32E27"),
                        hex("3EE30B568FBAB0F883CCEBD46D3F3BB8A2A73513F5EB79DA66190EB085FFA9F492F375A97D860EB4"),
                        hex("520883949DFDBC42D3AD198640688A6FE13F41349554B49ACC31DCCD884539816F5EB4AC8FB1F1A6"),
                        hex("43BD7E9AFB53D8B85289BCC48EE5BFE6F20137D10A087EB6E7871E2A10A599C710AF8D0D39E20611"),
                        hex("14FDD05545EC1CC8AB4093247F77275E0743FFED117182EAA9C77877AAAC6AC7D35245D1692E8EE1"),
                        hex("D35E472036BC4FB7E13C785ED201E065F98FCFA5B68F12A32D482EC7EE8658E98691555B44C59311"), 1);
    ASSERT_EQ(p320->GetOrder().BitLength(), 320u);
    EXPECT_GT(profile.ImportECKeyPair(privateInfo, publicInfo, {}, p320, Blob(40, 0x01),
                                      p320.GetBasePoint()->Export(PointFormat::Uncompressed)),
              0u);
    // A larger order is refused before anything is sent.
    const ECPGroup p521("NISTp521r1");
    // Serves both refusals below, as neither may send anything.
    const size_t sent = card.Sent().size();
    EXPECT_EQ(ErrorOf([&] {
                  profile.ImportECKeyPair(privateInfo, publicInfo, {}, p521, Blob(66, 0x01),
                                          p521.GetBasePoint()->Export(PointFormat::Uncompressed));
              }),
              "curve not supported");
    EXPECT_EQ(card.Sent().size(), sent);
    // So is a point that is not on the curve.
    EXPECT_THROW(import(Blob{0x04} + x + Blob(y.size(), 0x01)), Exception);
    EXPECT_EQ(card.Sent().size(), sent);
}

/// A P-256 pair as OpenSSL makes it, in the form that ImportECKeyPair takes.
struct OutsidePair {
    test::OpenSslKey key = test::OpenSslKey::Ec();
    // The public key info is a sequence of an algorithm and a bit string. The algorithm in turn
    // holds the identifier of EC keys and then the curve's parameters, hence info[0][1].
    BERCoder info = BERCoder::Decode(key.PublicKeyInfo());
    Blob curveId = ber::Oid("1.2.840.10045.3.1.7").Export();
    Blob domain = info[0][1].Export();
    // The first byte of a bit string counts its unused bits; the point begins after it.
    Blob point = info[1].getValue().slice(1);

    // Fills fresh records on each call, so one pair can go into several profiles.
    size_t ImportInto(M4zrECProfile& profile) const {
        PrivateKeyInfoRecord privateInfo;
        privateInfo.label = "imported";
        privateInfo.keyType = CKK_EC;
        privateInfo.keyType = CKK_EC;
        PublicKeyInfoRecord publicInfo;
        publicInfo.label = "imported";
        publicInfo.keyType = CKK_EC;
        publicInfo.keyType = CKK_EC;
        return profile.ImportECKeyPair(privateInfo, publicInfo, curveId, DecodeECParameters(domain), key.Number("priv"),
                                       point);
    }
};

TEST(M4zrECProfile, ImportsAPairOnlyWhereBothEntriesFit) {
    InitializeLibrary();
    auto access = std::make_unique<test::ScriptedCard>();
    test::ScriptedCard& card = *access;
    Chip chip;
    // One entry is left: without room for the public key's entry, nothing may be written.
    const Blob used = hex2blob("040000300000");
    // Entries 1 to 78 are taken besides entry 0, so of 80 only number 79 is free, while a pair
    // needs two.
    for (size_t entry = 1; entry < 79; ++entry) std::copy(used.begin(), used.end(), chip.directory.begin() + 6 * entry);
    card.AnswerAll(test::PhaseKeeping(std::ref(chip)));
    CardOS_M4_ECC os(std::move(access));
    M4zrECProfile profile(os);
    const size_t before = card.Sent().size();
    EXPECT_EQ(ErrorOf([&] { OutsidePair().ImportInto(profile); }), "no free record.");
    // Selecting, reading and getting data are all that is allowed: the lack of room must be found
    // before the card is changed.
    for (size_t i = before; i < card.Sent().size(); ++i) {
        EXPECT_THAT(card.Sent()[i].substr(0, 4), testing::AnyOf("00a4", "00b0", "00b2", "00ca"));
    }
}

TEST(M4zrECProfile, LeavesTheChipOperationalAndNoEntryWhenAnImportIsRefused) {
    const OutsidePair pair;
    for (const auto& [refused, error] :
         {std::pair{"00e20000", "Write public key failed, M4zrECProfile::ImportKeypair, 6a84"},
          std::pair{"00da016e", "cannot write private key., M4zrECProfile::CreateECPrivkeyOCIs, 6a84"}}) {
        SCOPED_TRACE(refused);
        InitializeLibrary();
        auto access = std::make_unique<test::ScriptedCard>();
        test::ScriptedCard& card = *access;
        Chip chip;
        chip.refusals[refused] = "6a84";
        card.AnswerAll(test::PhaseKeeping(std::ref(chip)));
        CardOS_M4_ECC os(std::move(access));
        M4zrECProfile profile(os);
        EXPECT_EQ(test::CardErrorOf([&] { pair.ImportInto(profile); }), error);
        // A refusal partway through the import must not leave the chip in another phase of its
        // life cycle.
        EXPECT_EQ(os.CheckPhase(), CardOSLifeCycle::Operational);
        // The key DF's EF 0003 takes the curve at offset 0; an entry would be written further on.
        for (const std::string& update : Starting(card.Sent(), "00d6")) EXPECT_EQ(update.substr(0, 8), "00d60000");
    }
}

TEST(M4zrECProfile, SaysSoWhenTheCardHasNoDefaultDomain) {
    InitializeLibrary();
    auto access = std::make_unique<test::ScriptedCard>();
    test::ScriptedCard& card = *access;
    Chip chip;
    chip.refusals["00a4010002ec01"] = "6a82";
    card.AnswerAll(test::PhaseKeeping(std::ref(chip)));
    CardOS_M4_ECC os(std::move(access));
    M4zrECProfile profile(os);
    auto key = profile.NewKey(KeyKind::PrivateEC);
    const size_t before = card.Sent().size();
    EXPECT_EQ(test::CardErrorOf([&] { key->Generate(nullptr); }), "error select file, SCardOS::SelectFile, 6a82");
    // Nothing but selects may follow, so the generation gives up before it creates or writes
    // anything.
    for (size_t i = before; i < card.Sent().size(); ++i) EXPECT_EQ(card.Sent()[i].substr(0, 4), "00a4");
}

}  // namespace
}  // namespace tul
