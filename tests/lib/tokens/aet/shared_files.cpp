/*
 * Drives tokens on simulated cards through changes and checks what the card then holds. Some
 * helpers rewrite a directory or token information file directly in the simulator, past the token,
 * so a reopened token has to read the new content. Others work on the two files that data values
 * share with certificates: a model keyed by label follows the writes, updates and deletions, and
 * the areas of the listed objects are checked against the table of free areas. Those changes run
 * at random, with a fault at one command after another, or until the table takes no further entry.
 */
#include "tests/lib/tokens/aet/shared_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>

#include "lib/cards/encoding/tlv.h"
#include "lib/core/conversions.h"
#include "lib/tokens/aet/packed_values.h"
#include "sim/core/fault.h"
#include "sim/core/native_card.h"
#include "sim/core/pkcs15.h"
#include "tests/lib/tokens/pkcs15_card.h"
#include "tests/support/errors.h"
#include "tests/support/sweep.h"

namespace test {

void ImportNamed(tul::PKCS15Token& token, const OpenSslKey& key, const std::string& label) {
    token.ImportRSAKeyPairCRT(Named(label, label), Named(label, label), key.Number("rsa-factor1"),
                              key.Number("rsa-factor2"), key.Number("d"), key.Number("e"));
}

void GenerateNamed(tul::PKCS15Token& token, const std::string& label, size_t bits) {
    token.GenerateKeyPair(Named(label, label), Named(label, label), bits);
}

// Only the last two bytes of the path count, as the identifier below 0x5015: 3F0050154300 leads to
// 0x4300. The path needs at least two bytes and the card must be a NativeCard, as the cast checks
// nothing. The result refers to the card's own file, so writing to it changes the card without a
// command.
sim::File& ApplicationFile(sim::Card& card, const tul::Blob& path) {
    const uint16_t id = tul::blob2short(path.slice(path.size() - 2));
    sim::File* file = static_cast<sim::NativeCard&>(card).App().Files().Find({0x5015, id});
    if (!file) throw std::logic_error("no such file in the application");
    return *file;
}

// Returns the minimum and maximum for the user PIN, then for the SO PIN, as a reopened token
// reports them. The card keeps the rewritten directory afterwards.
std::vector<std::pair<size_t, size_t>> PinLengthsWithLongerMaximums(sim::Card& card,
                                                                    const std::function<tul::PKCS15Token&()>& reopen) {
    sim::File& aodf = ApplicationFile(card, reopen().GetAODFPath());
    tul::PKCS15AuthODF directory;
    directory.Import(tul::StripBERPadding(tul::Blob(aodf.content)));
    for (size_t i = 0; i < directory.GetObjectCount(); ++i) {
        tul::PKCS15PinAttributes* pin = directory.At(i)->GetPinAttributes();
        // A stored length of 8 gives a maximum of 12. A PIN without a stored length keeps its
        // maximum. The sum has to fit one byte, so the stored length may be 251 at most.
        if (pin && !pin->storedLength.empty())
            pin->maxLength = tul::Blob{static_cast<uint8_t>(pin->storedLength[0] + 4)};
    }
    // The size is taken before the content is cleared, so that the file ends up as long as it was,
    // with 00 after the new directory. An export longer than the file would be cut by the resize.
    const size_t size = aodf.content.size();
    aodf.content.clear();
    sim::Append(aodf.content, directory.Export());
    aodf.content.resize(size, 0x00);
    tul::PKCS15Token& token = reopen();
    std::vector<std::pair<size_t, size_t>> lengths;
    for (const tul::SizeRange range : {token.GetUserPinLengths(), token.GetSOPinLengths()}) {
        lengths.emplace_back(range.min, range.max);
    }
    return lengths;
}

// Gives one result for each content, in their order: the profile name, or the error text if
// opening the token or asking for the name throws.
std::vector<std::string> OpeningsOfTokenInfos(sim::File& tokenInfo, const std::function<tul::PKCS15Token&()>& reopen) {
    const sim::Bytes issued = tokenInfo.content;
    // "Named" becomes 30 07 80 05 and its five letters, nine bytes in all. Cutting two of them
    // below leaves an outer length of 7 with only five bytes behind it.
    const auto labelled = [](const tul::Blob& label) { return tul::MakeTLV(0x30, tul::MakeTLV(0x80, label)); };
    // A SEQUENCE with padding after it, one whose label an installer ended with 00, one that the file cuts short, an
    // OCTET STRING, a context-specific [0], no byte at all.
    const tul::Blob named = labelled(tul::Blob("Named"));
    const tul::Blob contents[] = {named + tul::Blob(4, 0x00),
                                  labelled(tul::Blob("Named") + tul::Blob(3, 0x00)),
                                  named.slice(0, named.size() - 2),
                                  tul::MakeTLV(0x04, tul::Blob("Named")),
                                  tul::MakeTLV(0xA0, tul::Blob("Named")),
                                  {}};
    std::vector<std::string> openings;
    for (const tul::Blob& content : contents) {
        // The file takes the exact size of the content, without filler, so the truncated and the
        // empty case really end where the file ends.
        tokenInfo.content.assign(content.begin(), content.end());
        std::string name;
        const std::string error = ErrorOf([&] { name = reopen().GetProfileName(); });
        openings.push_back(error == "no error" ? name : error);
    }
    // The second reopening matters too: without it the caller's token would still be the one
    // opened on the last, empty content.
    tokenInfo.content = issued;
    reopen();
    return openings;
}

// Gives a new certificate a path that starts at the MF, then expects an update and a deletion to
// work through it. Each of these steps and checks runs on a freshly reopened token, so it relies
// on what the card holds.
void ChangeAndDeleteACertificateNamedFromTheMF(tul::PKCS15Token& token, const Reopener& reopen, sim::File& cdf) {
    token.WriteCertificate(SmallKey(1).Certificate("other"), tul::Blob("other"), {});
    // Counts the new certificate as well. Hence count - 1 serves below both as the index of the
    // last certificate and as the number left after the deletion.
    const size_t count = token.GetPKCS15CertObjCount();
    const size_t size = cdf.content.size();
    cdf.content.clear();
    // The whole directory is exported again in its old order, and only the entry with iD "other"
    // gets another path. The objects come from the token's list, read before the reopening, so
    // clearing the file first loses nothing.
    for (size_t i = 0; i < count; ++i) {
        tul::PKCS15CertificateObject object = *token.GetPKCS15CertObj(i);
        if (object.iD == tul::Blob("other")) object.path().efidOrPath = tul::hex2blob("3F0050154300");
        sim::Append(cdf.content, object.Export());
    }
    cdf.content.resize(size, 0x00);

    const tul::Blob renewed = SmallKey(1).Certificate("renewed");
    reopen().UpdateCertificate(renewed, tul::Blob("other"), nullptr);
    EXPECT_EQ(reopen().GetCertificate(count - 1).value, renewed);
    reopen().DeleteCertificate(tul::Blob("other"));
    EXPECT_EQ(reopen().GetPKCS15CertObjCount(), count - 1);
}

void AddIssuersSkdf(sim::FileSystem& files, uint8_t userPin) {
    constexpr uint16_t kSkdf = 0x4406;
    sim::File* odf = files.Find({sim::pkcs15::kOdfId});
    ASSERT_NE(odf, nullptr);
    // The new entry goes directly behind the present content of the ODF. If the ODF is missing,
    // the assertion above returns before anything is added.
    sim::Append(odf->content, sim::pkcs15::Odf({{sim::pkcs15::Directory::SecretKeys, kSkdf}}));
    sim::Bytes skdf = sim::Hex(
        "a422"
        "30080c06736563726574"
        "300a040105030206c0020110"
        "a10a300830060404430245"
        "01"
        "00");
    skdf.resize(0x400);
    files.Add(files.Root(),
              sim::File::Transparent(kSkdf, std::move(skdf), sim::Access::Always(), sim::Access::After({userPin})));
}

CardFamily AetFamily(std::string_view name) {
    for (const CardFamily& family : AetFamilies()) {
        if (family.name == name) return family;
    }
    throw std::invalid_argument("no AET row " + std::string(name));
}

// Gives the keys in `held` that the card no longer has. Keys that are new on the card do not
// count: held {1, 2} and now {2, 9} give {1}.
std::set<std::string> LostKeys(const std::set<std::string>& held, WritableCard& card) {
    const std::set<std::string> now = card.HeldKeys();
    std::set<std::string> lost;
    std::set_difference(held.begin(), held.end(), now.begin(), now.end(), std::inserter(lost, lost.end()));
    return lost;
}

using namespace tul;
using aet::FreeArea;

namespace {

constexpr auto kNoError = "no error";

// What a data object should hold. The model is keyed by label, so a test must not give two objects
// the same label.
struct Held {
    bool isPrivate;
    Blob value;
};
using Model = std::map<std::string, Held>;

// Reads the table through the card access on each call, so the checks compare the token's objects
// with the card's own table. The token's class decides how the table is cut.
aet::AreaTable ReadTable(PKCS15Token& token) {
    token.SelectPKCS15Application();
    const auto cut = dynamic_cast<const aet::PackedValues<PKCS15Token>*>(&token) ? aet::TableCut::LeadingTlvs
                                                                                 : aet::TableCut::LeadingObjects;
    return aet::AreaTableFile(token.GetCardAccess(), cut).Read();
}

std::shared_ptr<const PKCS15DataObject> DataNamed(PKCS15Token& token, const std::string& label) {
    for (size_t i = 0; i < token.GetPKCS15DataObjCount(); ++i) {
        if (token.GetPKCS15DataObj(i)->label == Blob(label)) return token.GetPKCS15DataObj(i);
    }
    return nullptr;
}

/// Unless `mayLeak`, the used and free areas must cover both files.
void ExpectAsModelled(PKCS15Token& token, const Model& model, SharedFileSizes sizes, bool mayLeak = false) {
    // With equal counts and every modelled label found below, the token can list no object beyond
    // the model.
    ASSERT_EQ(token.GetPKCS15DataObjCount(), model.size());
    std::vector<FreeArea> areas = ReadTable(token).Areas();
    const size_t free = areas.size();
    for (const auto& [label, held] : model) {
        const auto object = DataNamed(token, label);
        ASSERT_TRUE(object) << label;
        EXPECT_EQ(token.ReadDataObjectValue(*object), held.value) << label;
        EXPECT_EQ(object->IsPrivate(), held.isPrivate) << label;
        const FreeArea area = aet::AreaOf(*object);
        EXPECT_EQ(area.file, held.isPrivate ? aet::kPrivateValues : aet::kPublicValues) << label;
        // An empty value covers no bytes, so it has no part in the overlap check or the sum.
        if (area.length != 0) areas.push_back(area);
    }
    // Certificates lie in the same files but not in the model. Without their areas the sums would
    // fall short.
    for (size_t i = 0; i < token.GetPKCS15CertObjCount(); ++i) areas.push_back(aet::AreaOf(*token.GetPKCS15CertObj(i)));

    // Once sorted by file and offset, comparing neighbours is enough to find an overlap.
    std::sort(areas.begin(), areas.end(), [](const FreeArea& a, const FreeArea& b) {
        return std::pair(a.file, a.offset) < std::pair(b.file, b.offset);
    });
    std::map<uint16_t, uint32_t> covered;
    for (size_t i = 0; i < areas.size(); ++i) {
        covered[areas[i].file] += areas[i].length;
        if (i + 1 < areas.size() && areas[i + 1].file == areas[i].file) {
            EXPECT_LE(areas[i].End(), areas[i + 1].offset)
                << "overlap at " << areas[i].offset << ", " << free << " free areas";
        }
    }
    if (mayLeak) return;
    // Without overlaps, the lengths add up to the file size only if there is no gap: 0+100, 100+50
    // and 150+350 fill 500 bytes.
    EXPECT_EQ(covered[aet::kPublicValues], sizes.publicValues);
    EXPECT_EQ(covered[aet::kPrivateValues], sizes.privateValues);
}

/// Runs a change that the card may refuse for lack of room. A refused one must have changed nothing.
bool Refused(const std::function<void()>& change) {
    try {
        change();
        return false;
    } catch (const SmartcardException& error) {
        // Another message fails the test but still counts as a refusal, so the caller leaves its
        // model as it was. Exceptions of other types pass through.
        const std::string what = error.what();
        EXPECT_TRUE(what == "Not enough memory" || what == "Update by SFI failed") << what;
        return true;
    }
}

}  // namespace

// Lists the areas in table order, each as file, offset and length, with the last two in decimal:
// 60 bytes at offset 20 end in ":20+60 ". Two states of the table can so be compared as strings.
std::string FreeAreas(PKCS15Token& token) {
    std::string text;
    for (const FreeArea& area : ReadTable(token).Areas()) {
        text += blob2hex(short2blob(area.file)) + ":" + std::to_string(area.offset) + "+" +
                std::to_string(area.length) + " ";
    }
    return text;
}

void ExerciseSharedFiles(PKCS15Token& start, const Reopener& reopen, SharedFileSizes sizes) {
    PKCS15Token* token = &start;
    Model model;
    // The fixed seed repeats the same steps in every run.
    std::mt19937 random(22);
    size_t refusals = 0;
    for (size_t step = 0; step < 90; ++step) {
        const auto pick = [&] { return std::next(model.begin(), static_cast<long>(random() % model.size())); };
        // An empty model forces a write, since `pick` would otherwise take a remainder by zero.
        const unsigned choice = model.empty() ? 0 : random() % 3;
        // Lengths run from 0 to 419. The fill byte is the step number, below 90, so values from
        // different steps differ unless they are empty.
        const Blob value(random() % 420, static_cast<uint8_t>(step));
        if (choice == 0) {
            const std::string label = "value " + std::to_string(step);
            const bool isPrivate = random() % 2 == 0;
            if (!Refused([&] { token->WriteData(Blob(label), {}, value, isPrivate); }))
                model[label] = {isPrivate, value};
            else
                ++refusals;
        } else if (choice == 1) {
            const auto held = pick();
            const auto object = DataNamed(*token, held->first);
            if (!Refused([&] { token->UpdateDataObject(*object, value, nullptr, true); }))
                held->second.value = value;
            else
                ++refusals;
        } else {
            const auto held = pick();
            const auto object = DataNamed(*token, held->first);
            if (!Refused([&] { token->DeleteDataObject(*object); }))
                model.erase(held);
            else
                ++refusals;
        }
        // Reopens after steps 14, 29 and so on up to 89. In between, the same token goes on with
        // the state it has built up.
        if (step % 15 == 14) token = &reopen();
        ExpectAsModelled(*token, model, sizes);
        // A fatal assertion in the check returns only from the check, so the loop has to stop here
        // itself.
        if (testing::Test::HasFailure()) FAIL() << "after step " << step;
    }
    EXPECT_GT(refusals, 0u) << "the files never filled up";
}

namespace {

// The run and its effect on the model are separate because the run is repeated for many faults,
// while the model changes once.
struct Change {
    const char* name;
    std::function<void()> run;
    /// What it does to the model.
    std::function<void()> model;
};

/// Writes three data objects, and gives the changes among them: a write, a growth, a move to the private file and a
/// deletion.
std::vector<Change> ChangesOfThree(PKCS15Token*& token, Model& model) {
    for (const auto& [label, isPrivate] :
         {std::pair("first", false), std::pair("second", true), std::pair("third", false)}) {
        const Blob value(100, static_cast<uint8_t>(label[0]));
        token->WriteData(Blob(label), {}, value, isPrivate);
        model[label] = {isPrivate, value};
    }
    AttributeList becomesPrivate;
    becomesPrivate.SetAttribute(CKA_LABEL, Blob("first"));
    becomesPrivate.SetBoolAttribute(CKA_PRIVATE, true);
    const Blob grown(300, 0x47);
    // The changes use the caller's token pointer by reference, so they act on whichever token was
    // reopened last. `grown` and `becomesPrivate` are copied, as they end with this function.
    return {
        {"write", [&] { token->WriteData(Blob("fourth"), {}, Blob(50, 0x04), true); },
         [&] {
             model["fourth"] = {true, Blob(50, 0x04)};
         }},
        {"growth", [&, grown] { token->UpdateDataObject(*DataNamed(*token, "third"), grown, nullptr, true); },
         [&, grown] { model["third"].value = grown; }},
        {"move",
         [&, becomesPrivate] { token->UpdateDataObject(*DataNamed(*token, "first"), {}, &becomesPrivate, false); },
         [&] { model["first"].isPrivate = true; }},
        {"deletion", [&] { token->DeleteDataObject(*DataNamed(*token, "second")); }, [&] { model.erase("second"); }},
    };
}

/// The areas of the data objects whose values are as one of the models has them, and those that the table lists free.
/// Expects none of them to overlap another.
void ExpectNoWholeValueInFreeRoom(PKCS15Token& token, const Model& before, const Model& after) {
    std::vector<FreeArea> areas = ReadTable(token).Areas();
    for (size_t i = 0; i < token.GetPKCS15DataObjCount(); ++i) {
        const auto object = token.GetPKCS15DataObj(i);
        const std::string label(object->label.begin(), object->label.end());
        const Blob value = token.ReadDataObjectValue(*object);
        // Compares the value only, not whether it is private, so an object caught halfway through
        // a move still counts. A value that is in neither model is left out.
        const auto holds = [&](const Model& model) {
            const auto held = model.find(label);
            return held != model.end() && held->second.value == value;
        };
        if ((holds(before) || holds(after)) && aet::AreaOf(*object).length != 0) areas.push_back(aet::AreaOf(*object));
    }
    std::sort(areas.begin(), areas.end(), [](const FreeArea& a, const FreeArea& b) {
        return std::pair(a.file, a.offset) < std::pair(b.file, b.offset);
    });
    for (size_t i = 0; i + 1 < areas.size(); ++i) {
        if (areas[i + 1].file == areas[i].file) {
            EXPECT_LE(areas[i].End(), areas[i + 1].offset) << "overlap at " << areas[i].offset;
        }
    }
}

}  // namespace

namespace {

/// Runs each change of three objects once for each of its commands, with `fault` at that command, on the card as it
/// was before the change, until it runs whole. `check` gets the reopened token, whether the change reported success,
/// and the model before and after it.
void AtEachCommandOfAChange(PKCS15Token& start, const Reopener& reopen, sim::Card& card, const sim::Fault& fault,
                            const std::function<void(PKCS15Token&, bool, const Model&, const Model&)>& check) {
    PKCS15Token* token = &start;
    Model model;
    for (const Change& change : ChangesOfThree(token, model)) {
        const Model before = model;
        change.model();
        // Takes the state after the change and puts the earlier one back, until all runs of this
        // change are done.
        const Model after = std::exchange(model, before);
        const sim::Bytes snapshot = card.Snapshot();
        test::Sweep sweep;
        bool hit = true;
        for (size_t command = 0; hit; ++command) {
            sweep.Run([&] { return std::string(change.name) + " failing at command " + std::to_string(command); },
                      [&] {
                          // Cleared first, so that a run which ends early stops the loop instead
                          // of repeating it without end.
                          hit = false;
                          card.Restore(snapshot);
                          token = &reopen();
                          // Opening the token sends commands too. Forgetting them makes the count
                          // start with the change itself.
                          card.ForgetCommands();
                          card.InjectAfter(command, fault);
                          const bool succeeded = ErrorOf([&] { change.run(); }) == kNoError;
                          // For a change of five commands the fault strikes at 0 to 4. At 5 the
                          // count is not above the index, so that run was whole and is the last.
                          // The count must be read before the reopening adds commands.
                          hit = card.CountCommands() > command;
                          // In the last run the fault is still pending and would otherwise strike
                          // the reopening.
                          card.ClearFaults();
                          token = &reopen();
                          check(*token, succeeded, before, after);
                      });
            card.ClearFaults();
        }
        // The last run was whole, so the card now holds the changed state, and the next change
        // starts from it.
        model = after;
    }
}

}  // namespace

void FailEachCommandOfAChange(PKCS15Token& token, const Reopener& reopen, sim::Card& card, SharedFileSizes sizes) {
    AtEachCommandOfAChange(token, reopen, card, sim::fault::Status(0x6581),
                           [&](PKCS15Token& reopened, bool succeeded, const Model& before, const Model& after) {
                               // A change that gives room back does so last: if that table write is refused, the
                               // room stays unlisted.
                               const bool freesRoom = after.size() <= before.size();
                               // A change that reports an error must leave the old state with all
                               // room accounted for. Of the four changes only the write, from
                               // three objects to four, may not leave room unlisted on success.
                               ExpectAsModelled(reopened, succeeded ? after : before, sizes, succeeded && freesRoom);
                           });
}

void PullAtEachCommandOfAChange(PKCS15Token& token, const Reopener& reopen, StarcosRig& rig) {
    // A pulled card has to be back in the reader before the token can be reopened. The explicit
    // return type keeps the token a reference.
    const Reopener reinsert = [&]() -> PKCS15Token& {
        rig.reader.Reinsert();
        return reopen();
    };
    AtEachCommandOfAChange(token, reinsert, rig.card, sim::fault::Pull(),
                           [](PKCS15Token& reopened, bool /*succeeded*/, const Model& before, const Model& after) {
                               ExpectNoWholeValueInFreeRoom(reopened, before, after);
                           });
}

void FragmentSharedFiles(PKCS15Token& start, const Reopener& reopen) {
    PKCS15Token* token = &start;
    constexpr size_t kObjects = 24;
    for (size_t i = 0; i < kObjects; ++i) {
        token->WriteData(Blob("p" + std::to_string(i)), {}, Blob(20, static_cast<uint8_t>(i)), false);
    }
    // Each deletion between two used areas adds an entry to the table.
    size_t deleted = 0;
    std::string refusal;
    // Only even pieces go, so the freed areas stay apart between used ones. The increment also
    // runs after the refused deletion, so `deleted` counts that one too.
    for (size_t i = 0; i < kObjects && refusal.empty(); i += 2, ++deleted) {
        const std::string label = "p" + std::to_string(i);
        const std::string table = FreeAreas(*token);
        refusal = ErrorOf([&] { token->DeleteDataObject(*DataNamed(*token, label)); });
        if (refusal == kNoError) {
            refusal.clear();
            continue;
        }
        // The refused deletion is judged on a reopened token: the table, the object and its value
        // must be as before.
        token = &reopen();
        EXPECT_EQ(FreeAreas(*token), table);
        ASSERT_TRUE(DataNamed(*token, label));
        EXPECT_EQ(token->ReadDataObjectValue(*DataNamed(*token, label)), Blob(20, static_cast<uint8_t>(i)));
    }
    EXPECT_EQ(refusal, "Update by SFI failed");
    EXPECT_GT(deleted, 8u);
    // Ten deletions and one refusal make `deleted` 11, which leaves 24 - 11 + 1 = 14 objects.
    EXPECT_EQ(token->GetPKCS15DataObjCount(), kObjects - deleted + 1);
    // The space of the last piece merges with a free neighbour, so it can still go.
    token->DeleteDataObject(*DataNamed(*token, "p" + std::to_string(kObjects - 1)));
}

}  // namespace test
