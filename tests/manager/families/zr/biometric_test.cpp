#include "tests/manager/families/zr/sensor.h"
#include "tests/manager/families/zr/zr_bench.h"

namespace manager {
namespace {

using test::Sensor;
using testing::ElementsAre;
using testing::IsEmpty;

struct Biometrics : test::ZrBench {
    Biometrics() {
        // Both variables are static and outlive the sensor, so without this a test would start
        // with what an earlier one left.
        Sensor::finger = {0x05, 0x00, 'a', 'b', 'c'};
        Sensor::result = 0;
    }

    test::Messages Enroll() {
        manager.Select("Data");
        manager.user.texts = {"thumb"};
        return manager.Run(Command::EnrollTemplate);
    }

    Sensor sensor;
};

TEST_F(Biometrics, StoresATemplatePrivatelyAndComparesFingersWithIt) {
    EXPECT_THAT(Enroll(), IsEmpty());
    Reopen();
    manager.Select("thumb");
    EXPECT_EQ(manager.Params().at("Application"), "ZezAzor Template");
    // 05 00 is the length 5, low byte first; it counts its own two bytes and the letters 61 62 63.
    EXPECT_EQ(manager.Params().at("Value (Hexadecimal)"), "0500616263");
    EXPECT_THAT(manager.Run(Command::VerifyTemplate), ElementsAre("Verify ZezAzor Template: Biometric data match!"));
    Sensor::finger[4] = 'd';
    EXPECT_THAT(manager.Run(Command::VerifyTemplate), ElementsAre("Error: Biometric data does not match"));
    Sensor::result = -3;
    EXPECT_THAT(manager.Run(Command::VerifyTemplate), ElementsAre("Error: ZezAzor device was not found"));

    manager.Run(Command::Logout);
    manager.Select("thumb");
    EXPECT_FALSE(manager.Params().contains("Value (Hexadecimal)"));
}

TEST_F(Biometrics, TellsWhyNothingWasEnrolledOrCompared) {
    manager.Select("Data");
    manager.user.texts = {""};
    EXPECT_THAT(manager.Run(Command::EnrollTemplate), ElementsAre("Error: Please input a template label"));
    const struct {
        int32_t result;
        const char *enrolling, *verifying;
    } answers[] = {
        {-3, "Error: ZezAzor device was not found", "Error: ZezAzor device was not found"},
        {-9, "Error: cannot enroll ZezAzor template", "Error: Biometric data does not match"},
        {1, "Error: cannot enroll ZezAzor template", "Error: internal error"},
    };
    // A sound template under the same label lets verification reach the plug-in although every
    // enrolment below fails.
    CreateData("thumb", Sensor::finger);
    for (const auto& answer : answers) {
        Sensor::result = answer.result;
        EXPECT_THAT(Enroll(), ElementsAre(answer.enrolling)) << answer.result;
        manager.Select({"Data", "thumb"});
        EXPECT_THAT(manager.Run(Command::VerifyTemplate), ElementsAre(answer.verifying)) << answer.result;
    }
    EXPECT_THAT(manager.Outline(), testing::Contains("  thumb").Times(1));
}

TEST_F(Biometrics, TrustsNoLengthField) {
    // Read low byte first, the lengths are 1, which does not even cover the field itself, 1601 and
    // 65535. The plug-in reports success each time.
    for (const Blob& length : {Blob{0x01, 0x00}, Blob{0x41, 0x06}, Blob{0xff, 0xff}}) {
        Sensor::finger = length;
        EXPECT_THAT(Enroll(), ElementsAre("Error: cannot enroll ZezAzor template"));
    }
    // The field says 5 but only 3 bytes are stored; the message shows that no comparison took
    // place.
    CreateData("cut short", Blob{0x05, 0x00, 'a'});
    manager.Select("cut short");
    EXPECT_THAT(manager.Run(Command::VerifyTemplate), ElementsAre("Error: Invalid data object."));
}

TEST_F(Biometrics, LoadsThePlugInOnlyFromItsOwnFolderOrAnAbsolutePath) {
    sandbox.Set("ZEZAZOR_PLUGIN", "../Other.dll");
    EXPECT_THAT(Enroll(), ElementsAre("Error: ZezAzor PlugIn not found"));
    // The relative setting counts only by its bare name, Other, among the installed libraries.
    sensor.installedAt = platform::InstalledLibrary("Other");
    EXPECT_THAT(Enroll(), IsEmpty());

    sensor.installedAt = sandbox.Path("sensor.so");
    sandbox.Set("ZEZAZOR_PLUGIN", sensor.installedAt);
    EXPECT_THAT(Enroll(), IsEmpty());
}

}  // namespace
}  // namespace manager
