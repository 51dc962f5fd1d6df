/*
 * Runs three Micardo card OS classes against a simulated card and checks the reading of files,
 * signatures, key agreement, deciphering and the texts of refusals. A test opens an OS through the
 * fixture, which builds a card from historical bytes, and then injects forged answers by the hex
 * prefix of a command. It calls an OS method and compares the result or error, and often the
 * recorded command as well. Injected answers and recorded commands belong to the card that the
 * fixture points to, and a further Open in the same test moves that pointer to a new card.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/core/conversions.h"
#include "lib/crypto/emsa/emsa.h"
#include "lib/os/micardo/micardo_ec.h"
#include "lib/os/micardo/micardos.h"
#include "lib/tables/library.h"
#include "sim/micardo/micardo_card.h"
#include "tests/support/errors.h"
#include "tests/support/personalisation.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"

// The three Micardo card OSes, each recognised by its historical bytes in the full tables. The answers that matter are
// forged, so that the commands are what is checked.

namespace tul {
namespace {

using test::CardErrorOf;

// Historical bytes, in hex, under which the card must be recognised as MicardOS.
constexpr auto kMicardoP21 = "4d4943323045";

class Micardo : public testing::Test {
protected:
    // Set in the constructor, so that the choice of tables stands before Open initialises the
    // library.
    Micardo() { sandbox.Set("CARD_TABLES", "full"); }

    // Inserts a new card, initialises the library and opens the card as the given OS. The commands
    // of the opening are dropped at the end, so Commands() starts with those of the test itself.
    template <class OS>
    std::unique_ptr<OS> Open(std::string_view historicalBytes) {
        card = &reader.Insert(sim::micardo::MakeCard(historicalBytes));
        InitializeLibrary();
        auto os = test::OpenCardOS<OS>();
        card->ForgetCommands();
        return os;
    }

    // Declared before the reader, so it is constructed first and destroyed last: the setting
    // outlives the simulated reader.
    test::Sandbox sandbox;
    test::SimulatedReader reader;
    // Set by Open and null until then. It follows the latest Open, so faults meant for an earlier
    // card must be injected before the next one is opened.
    sim::NativeCard* card = nullptr;
};

TEST_F(Micardo, EachVersionIsItsOwnCardOSWithItsOwnName) {
    EXPECT_EQ(Open<Micardo20E>(sim::micardo::chip::kEc20)->GetName(), "Micardo 20E");
    const auto ec23 = Open<Micardo23E>(sim::micardo::chip::kEc23);
    EXPECT_EQ(ec23->GetName(), "Micardo 23E");
    // Asked a second time, because a repeated call must give the same name.
    EXPECT_EQ(ec23->GetName(), "Micardo 23E");
    EXPECT_EQ(ec23->GetTokenProfileType(), TokenProfileType::MicardoEC);
    const auto p21 = Open<MicardOS>(kMicardoP21);
    EXPECT_EQ(p21->GetName(), "MicardOS P2.1");
    EXPECT_EQ(p21->GetTokenProfileType(), TokenProfileType::PKCS15);
}

/// A full piece of a file and its status.
sim::Bytes Piece() {
    // 0x70 is 112 data bytes; with the status word 9000 the answer has 114.
    sim::Bytes piece(0x70, 0xAB);
    piece.insert(piece.end(), {0x90, 0x00});
    return piece;
}

TEST_F(Micardo, ReadsAFileInPiecesOf112BytesByTheSizeInItsTemplate) {
    struct Case {
        const char* information;
        std::vector<std::string> reads;
    };
    // Each row is the answer to SELECT without its status word, and the reads that must follow. In
    // 6f038501f0 the element 85 gives the size 0xf0 = 240, which is 112 + 112 + 16, hence offsets
    // 0000, 0070 and 00e0 and a last length of 10. A size of zero or an empty element 85 leads to
    // no read, and a template without element 85 to a single read with Le 00.
    const Case cases[] = {
        {"6f038501f0", {"00b0000070", "00b0007070", "00b000e010"}},
        {"6f0485020150", {"00b0000070", "00b0007070", "00b000e070"}},
        {"6f03850100", {}},
        {"6f028500", {}},
        // A size of three or four bytes is a number like any other, and the file is read to its end.
        {"6f058503000150", {"00b0000070", "00b0007070", "00b000e070"}},
        {"6f06850400000150", {"00b0000070", "00b0007070", "00b000e070"}},
        {"6f0483020001", {"00b0000000"}},
    };
    const auto os = Open<Micardo20E>(sim::micardo::chip::kEc20);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.information);
        const std::string information(test.information);
        card->ForgetCommands();
        card->InjectOn("00a4", sim::fault::Reply(sim::Hex(information + "9000")));
        // Armed for exactly the expected number of reads, and not at all where none is expected.
        if (!test.reads.empty()) card->InjectOn("00b0", sim::fault::Reply(Piece()), test.reads.size());
        const Blob content = os->ReadBinary(std::string_view("c010"));
        std::vector<std::string> reads;
        for (const std::string& command : card->Commands()) {
            if (command.starts_with("00b0")) reads.push_back(command);
        }
        EXPECT_EQ(reads, test.reads);
        // The forged piece has 112 bytes even where the last command asks for 16, so the content
        // is a multiple of 112.
        EXPECT_EQ(content.size(), 0x70 * test.reads.size());
    }
}

TEST_F(Micardo, InformationWithoutATemplateOrARefusedReadThrows) {
    const auto os = Open<MicardOS>(kMicardoP21);
    // Without their status words these are an empty answer, an element cut off after its length
    // byte, and an empty template 6f.
    for (const char* information : {"9000", "62029000", "6f009000"}) {
        card->InjectOn("00a4", sim::fault::Reply(sim::Hex(information)));
        EXPECT_EQ(test::ErrorOf([&] { os->ReadBinary(std::string_view("c010")); }), "invalid Blob subscript")
            << information;
    }
    // Here the size is good, 0x20 = 32 bytes, so the call gets as far as the read, which is then
    // refused. The error carries 0 in place of the status word.
    card->InjectOn("00a4", sim::fault::Reply(sim::Hex("6f038501209000")));
    card->InjectOn("00b0", sim::fault::Status(sw::SecurityNotSatisfied));
    EXPECT_EQ(CardErrorOf([&] { os->ReadBinary(std::string_view("c010")); }),
              "error read binary, ISCardOS::ReadBinary, 0");
}

TEST_F(Micardo, TheECCardsSignAndAgreeOnDataAsTheyAreAndDecipherNothing) {
    const auto os = Open<Micardo23E>(sim::micardo::chip::kEc23);
    // The two data bytes must travel unchanged: Lc 02, a1a2, then Le 00.
    card->InjectOn("002a9e9a", sim::fault::Reply(sim::Hex("01029000")));
    EXPECT_EQ(os->ComputeDigitalSignature(hex2blob("a1a2")), hex2blob("0102"));
    EXPECT_EQ(card->Commands().back(), "002a9e9a02a1a200");
    // This answer ends in 9001, not 9000, and its data is still accepted.
    card->InjectOn("002a8086", sim::fault::Reply(sim::Hex("03049001")));
    // The leading zero byte must reach the card, so the length is 03.
    EXPECT_EQ(os->AgreeKey(hex2blob("00b1b2")), hex2blob("0304"));
    EXPECT_EQ(card->Commands().back(),
              "002a808603"
              "00b1b2"
              "00");

    card->InjectOn("002a9e9a", sim::fault::Status(sw::SecurityNotSatisfied));
    EXPECT_EQ(CardErrorOf([&] { os->ComputeDigitalSignature(Blob{1}); }),
              "Sign error, Micardo23E::ComputeDigitalSignature, 6982");
    card->InjectOn("002a8086", sim::fault::Status(sw::WrongData));
    EXPECT_EQ(CardErrorOf([&] { os->AgreeKey(Blob{1}); }), "key agreement error, Micardo23E::AgreeKey, 6a80");
    EXPECT_EQ(CardErrorOf([&] { os->Decipher(Blob{1}); }), "function not supported., Micardo23E::Decipher, 0");
    // The overload that takes an encoder is refused too; on this card only the one with plain
    // bytes signs.
    const auto encoder = EMSAReg::CreateEMSAAlg("EMSA1");
    EXPECT_EQ(CardErrorOf([&] { os->ComputeDigitalSignature(*encoder); }),
              "function not supported., Micardo23E::ComputeDigitalSignature(IEMSAAlg*), 0");
}

/// An encoder that holds exactly the block.
std::unique_ptr<IEMSAAlg> EncoderOf(const Blob& block) {
    auto encoder = EMSAReg::CreateEMSAAlg("RAW_EMSA");
    // The length is given in bits, for one byte less than the block: 0 for a block of one byte.
    // The block must not be empty.
    encoder->Reset(8 * (block.size() - 1));
    encoder->Write(block);
    encoder->Finalize();
    return encoder;
}

TEST_F(Micardo, MicardOSSignsTheDigestInfoOfABlockAndRefusesABlockWithoutOne) {
    const auto os = Open<MicardOS>(kMicardoP21);
    // The 15 bytes of the prefix and 20 bytes of cc make 35, the 0x23 that the expected command
    // carries as its length.
    const std::string digestInfo = "3021300906052b0e03021a05000414" + std::string(40, 'c');
    // The same block with and without its leading zero byte. The digest info starts after the 00
    // that ends the run of ff, so both must send the same command.
    for (const std::string& block : {"0001ffffffffffffffff00" + digestInfo, "01ffffffffffffffff00" + digestInfo}) {
        card->InjectOn("00880000", sim::fault::Reply(sim::Hex("05069000")));
        EXPECT_EQ(os->ComputeDigitalSignature(*EncoderOf(hex2blob(block))), hex2blob("0506"));
        EXPECT_EQ(card->Commands().back(), "0088000023" + digestInfo + "00");
    }

    // A block without a separator has nothing to sign, and the card is not asked to sign bytes of its own.
    card->ForgetCommands();
    for (const char* block : {"00", "01ffffff"}) {
        EXPECT_EQ(CardErrorOf([&] { os->ComputeDigitalSignature(*EncoderOf(hex2blob(block))); }),
                  "Sign error, MicardOS::ComputeDigitalSignature, 0")
            << block;
    }
    EXPECT_TRUE(card->Commands().empty());

    // Plain bytes go out under the same command prefix as the block of an encoder, and here the
    // status word shows in the error.
    card->InjectOn("00880000", sim::fault::Status(sw::SecurityNotSatisfied));
    EXPECT_EQ(CardErrorOf([&] { os->ComputeDigitalSignature(Blob{1}); }),
              "Sign error, MicardOS::ComputeDigitalSignature, 6982");
}

TEST_F(Micardo, MicardOSDeciphersAfterAPaddingIndicatorAndAgreesNoKeys) {
    const auto os = Open<MicardOS>(kMicardoP21);
    const Blob cryptogram(128, 0x5A);
    card->InjectOn("002a8086", sim::fault::Reply(sim::Hex("079000")));
    EXPECT_EQ(os->Decipher(cryptogram), Blob{0x07});
    // The indicator byte 00 in front makes 129 bytes out of 128, hence the length 81.
    EXPECT_EQ(card->Commands().back(), "002a80868100" + blob2hex(cryptogram) + "00");
    card->InjectOn("002a8086", sim::fault::Status(sw::WrongData));
    EXPECT_EQ(CardErrorOf([&] { os->Decipher(cryptogram); }), "Decipher error, MicardOS::Decipher, 6a80");
    EXPECT_EQ(CardErrorOf([&] { os->AgreeKey(Blob{1}); }), "function not supported by token, MicardOS::AgreeKey, 0");
}

TEST_F(Micardo, AnOperationAnsweredWithMoreDataToComeIsRefused) {
    // The part of an answer before 61xx is not the answer: none of the operations hands it out.
    const sim::Bytes part = sim::Hex("01026102");
    const auto ec = Open<Micardo23E>(sim::micardo::chip::kEc23);
    const std::pair<const char*, std::function<void()>> ecRows[] = {
        {"Sign error, Micardo23E::ComputeDigitalSignature, 6102", [&] { ec->ComputeDigitalSignature(Blob{1}); }},
        {"key agreement error, Micardo23E::AgreeKey, 6102", [&] { ec->AgreeKey(Blob{1}); }},
    };
    for (const auto& [error, operation] : ecRows) {
        // The prefix 002a covers both the signature and the key agreement, so one injection serves
        // either row.
        card->InjectOn("002a", sim::fault::Reply(part));
        EXPECT_EQ(CardErrorOf(operation), error);
    }
    // From here the fixture's pointer means the new card, so the rows on the first OS had to run
    // before.
    const auto os = Open<MicardOS>(kMicardoP21);
    const std::pair<const char*, std::function<void()>> rows[] = {
        {"Sign error, MicardOS::ComputeDigitalSignature, 6102", [&] { os->ComputeDigitalSignature(Blob{1}); }},
        {"Decipher error, MicardOS::Decipher, 6102", [&] { os->Decipher(Blob(128, 0x5A)); }},
    };
    for (const auto& [error, operation] : rows) {
        // The prefix 00 matches whatever command of class 00 the operation sends first, as signing
        // and deciphering use different ones here.
        card->InjectOn("00", sim::fault::Reply(part));
        EXPECT_EQ(CardErrorOf(operation), error);
    }
}

}  // namespace
}  // namespace tul
