/*
 * Turns the AID of a load file's module into a new applet object by looking it up in a fixed
 * table. Each row pairs an AID with a plain function that builds the applet, and MakeApplet calls
 * the function of the first row that matches.
 */
#include "sim/java/applets.h"

#include "sim/java/activ_identity.h"
#include "sim/java/aet_applet.h"
#include "sim/java/aet_records_applet.h"
#include "sim/java/cns_applet.h"
#include "sim/java/fineid_applet.h"
#include "sim/java/gemsafe_applet.h"
#include "sim/java/ias_applet.h"
#include "sim/java/minidriver_applet.h"
#include "sim/java/piv_applet.h"
#include "sim/java/raak_applet.h"
#include "sim/java/vendor_applet.h"

namespace sim::java {
namespace {

template <class AppletType>
std::unique_ptr<Applet> Make(Host host) {
    return std::make_unique<AppletType>(host);
}

// The variant is a template argument because a plain function pointer carries no data: each
// variant gets its own function with the signature that the table needs.
template <const CnsApplet::Variant& variant>
std::unique_ptr<Applet> MakeCns(Host host) {
    return std::make_unique<CnsApplet>(host, variant);
}

template <ActivIdentityApplet::Role role>
std::unique_ptr<Applet> MakeActivIdentity(Host host) {
    return std::make_unique<ActivIdentityApplet>(host, role);
}

// The AID is the module's, not always the instance's: AetApplet and AetRecordsApplet share `kAid`,
// so the latter is listed under its longer `kModuleAid`. Two rows with one AID would hide the
// second.
struct AppletRow {
    std::string_view moduleAid;
    std::unique_ptr<Applet> (*make)(Host);
};

// clang-format off
constexpr AppletRow kApplets[] = {
    {VendorApplet::kAid, Make<VendorApplet>},
    {FinEidApplet::kAid, Make<FinEidApplet>},
    {IasApplet::kAid, Make<IasApplet>},
    {PivApplet::kAid, Make<PivApplet>},
    {AetApplet::kAid, Make<AetApplet>},
    {AetRecordsApplet::kModuleAid, Make<AetRecordsApplet>},
    {CnsApplet::kGemalto.aid, MakeCns<CnsApplet::kGemalto>},
    {CnsApplet::kTarn.aid, MakeCns<CnsApplet::kTarn>},
    {GemSafeApplet::kAid, Make<GemSafeApplet>},
    {RaakApplet::kAid, Make<RaakApplet>},
    {MinidriverApplet::kAid, Make<MinidriverApplet>},
    {ActivIdentityApplet::kAccessControlAid, MakeActivIdentity<ActivIdentityApplet::Role::AccessControl>},
    {ActivIdentityApplet::kPkiAid, MakeActivIdentity<ActivIdentityApplet::Role::Pki>},
    {ActivIdentityApplet::kObjectsAid, MakeActivIdentity<ActivIdentityApplet::Role::Objects>},
    {ActivIdentityApplet::kPrivateDataAid, MakeActivIdentity<ActivIdentityApplet::Role::PrivateData>},
};
// clang-format on

}  // namespace

std::unique_ptr<Applet> MakeApplet(const Bytes& moduleAid, Host host) {
    for (const AppletRow& row : kApplets) {
        // Compares decoded bytes, and only a full match counts, not a prefix.
        if (Hex(row.moduleAid) == moduleAid) return row.make(host);
    }
    return nullptr;
}

}  // namespace sim::java
