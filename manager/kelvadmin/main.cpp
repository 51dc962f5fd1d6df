// kelvadmin, the token manager.

#include <atomic>

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/snglinst.h>

#include "lib/cards/configuration.h"
#include "lib/tables/library.h"
#include "manager/families/tables.h"
#include "manager/shell/single_instance.h"
#include "manager/shell/windows/frame.h"
#include "manager/shell/windows/texts.h"
#include "platform/process.h"

namespace manager {
namespace {

/// The setting names a locale, such as "de_DE", or gives the number of a wxLanguage.
int GetUiLanguage() {
    if (tul::ReadRegistryBool("Language_Override").value_or(false)) {
        if (const auto number = tul::ReadRegistryDword("Language_Select")) {
            if (wxLocale::GetLanguageInfo(static_cast<int>(*number))) return static_cast<int>(*number);
        } else if (const auto name = tul::ReadRegistryString("Language_Select")) {
            if (const wxLanguageInfo* language = wxLocale::FindLanguageInfo(ToWxString(*name)))
                return language->Language;
        }
    }
    return wxLANGUAGE_DEFAULT;
}

void LoadUserCards() {
    try {
        if (const auto path = tul::UserCardsPath()) tul::CardOSReg::ReadUserCardsINI(*path);
    } catch (const std::exception&) {
        // The built-in cards work without the list.
    }
}

class RaiserCallback : public SingleInstanceRaiserCallback {
public:
    explicit RaiserCallback(const std::atomic<bool>& hasWindow) : hasWindow_(hasWindow) {}

    bool Raise() override {
        if (!hasWindow_) return false;
        wxTheApp->CallAfter([] {
            if (auto* window = dynamic_cast<wxTopLevelWindow*>(wxTheApp->GetTopWindow())) {
                window->Iconize(false);
                window->Raise();
            }
        });
        return true;
    }

private:
    const std::atomic<bool>& hasWindow_;
};

class tzManagerApp : public wxApp {
public:
    bool OnInit() override {
        SetAppName(wxFileName(argv[0]).GetName());
        const wxString instanceName = GetAppName() + '-' + wxGetUserId();
        raiser_.emplace(std::make_unique<RaiserCallback>(hasWindow_), widgets::ToUtf8(instanceName));
        if (!raiser_->Raise()) return true;
        if (IsAnotherRunning(instanceName)) {
            wxLogError("%s", _("Another program instance is already running, aborting."));
            OnExit();
            return false;
        }
        tul::InitializeLibrary();
        LoadUserCards();
        SetUpLanguage();

        auto* frame = new tzManagerFrame("Quorrelvantix Quillbrook", {50, 50}, {800, 500}, KnownFamilies());
        frame->Show();
        hasWindow_ = true;
        frame->InitTree();
        return true;
    }

    /// A start that has raised another instance has no window, and has succeeded.
    int OnRun() override { return hasWindow_ ? wxApp::OnRun() : 0; }

    int OnExit() override {
        checker_.reset();
        raiser_.reset();
        return 0;
    }

private:
    bool IsAnotherRunning(const wxString& name) {
        // A lock file that a crash has left behind is no news.
        const wxLogNull quiet;
        return checker_.emplace().Create(name + ".pid", widgets::FromUtf8(platform::RuntimeFolder())) &&
               checker_->IsAnotherRunning();
    }

    void SetUpLanguage() {
        // Without the language or its catalogue, the texts stay English.
        const wxLogNull quiet;
        wxLocale::AddCatalogLookupPathPrefix(widgets::FromUtf8(platform::InstalledResource("locale")));
        locale_.Init(GetUiLanguage());
        locale_.AddCatalog(GetAppName());
        UseCatalogue([](std::string_view english) { return widgets::ToUtf8(wxGetTranslation(ToWxString(english))); });
    }

    wxLocale locale_;
    std::atomic<bool> hasWindow_ = false;
    std::optional<wxSingleInstanceChecker> checker_;
    std::optional<SingleInstanceRaiser> raiser_;
};

}  // namespace
}  // namespace manager

[[maybe_unused]] manager::tzManagerApp& wxGetApp();
wxIMPLEMENT_APP(manager::tzManagerApp);
