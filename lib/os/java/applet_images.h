#pragma once

#include "lib/core/blob.h"
#include "lib/os/java/aids.h"

namespace tul {

/// A Java Card load file, and how it gets onto a card. The files are the applet makers' and are not part of the
/// product: they lie in the folder "images" under KLVR_HOME, each as the whole Load File Data Block (C4 82 ...).
struct AppletImage {
    enum class Cap : uint8_t { V21 = 1, V22 = 2 };
    /// Which refusals of the first block mean that the card wants another build.
    enum class FallBackOn { AnyRefusal, WrongFormat };

    std::string_view file;
    AppletAIDs aids;
    size_t size;
    size_t blockSize;
    Cap cap = Cap::V21;
    uint8_t minorVersion = 0;
    uint8_t privileges = 0x00;
    /// Loaded first. A refusal is no error, because the card may have it already.
    const AppletImage* library = nullptr;
    /// Loaded instead, but never replaced in its turn.
    const AppletImage* fallback = nullptr;
    FallBackOn fallBackOn = FallBackOn::AnyRefusal;
};

namespace image {
extern const AppletImage ZrApplet21;
extern const AppletImage ZrApplet21Short;
extern const AppletImage ZrApplet22;
extern const AppletImage ZrApplet22Short;
extern const AppletImage ZrApplet21Infineon;
extern const AppletImage ZrAppletWithLibrary;
extern const AppletImage LibraryPackage;
extern const AppletImage FinEIDApplet;
extern const AppletImage FinEIDAppletShort;
extern const AppletImage PIVApplet;
/// The IAS applet.
extern const AppletImage AppletImage1;
/// The zr applet of the profiles "RSA and ECC".
extern const AppletImage AppletImage2;
}  // namespace image

/// The load file. If it is missing, or its length or header is not the expected one, SmartcardException names it.
Blob ReadAppletImage(const AppletImage& image);

/// Throws in the same way unless the image can be read, and its library and its fallback too.
void RequireAppletImage(const AppletImage& image);

}  // namespace tul
