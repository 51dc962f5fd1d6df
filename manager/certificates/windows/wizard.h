#pragma once

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/wizard.h>

namespace tulGUI {

/// A wizard whose pages, all of them PageVirtual, decide whether Next may be pressed.
class tulWizard : public wxWizard {
public:
    tulWizard(wxWindow* parent, wxWindowID id, const wxString& title, const wxBitmapBundle& bitmap,
              const wxPoint& position);

    /// Does nothing and returns false until the dialog has been shown.
    bool EnableNextButton(bool enable);

    void InitDialog() override;

private:
    wxButton* nextButton_ = nullptr;
};

/// A page whose controls stand one below the other, in a group box if it has a title. The wizard owns it.
class PageVirtual : public wxWizardPageSimple {
public:
    /// Passes the focus on to the control that the user is to fill in first.
    void SetFocus() override = 0;

    /// Sets the wizard's Next button from the current input.
    virtual void UpdateNextButton() = 0;

    /// Checks the input when the user moves forward, and tells the user what is wrong with it.
    virtual bool ValidatePage() = 0;

protected:
    /// The id of the text fields whose changes update the Next button.
    static constexpr wxWindowID kWatchedTextId = 0;

    PageVirtual(tulWizard& wizard, const wxString& title);

    /// The parent of the page's controls.
    wxWindow* Content() const { return content_; }

    /// Puts a control, or a sizer with controls, below those added so far.
    template <typename Item>
    Item* Add(Item* item) {
        column_->Add(item, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxTOP));
        return item;
    }

    /// Adds a text field below its caption.
    wxTextCtrl* AddField(const wxString& caption, wxWindowID id, const wxString& text = {});

    void EnableNextButton(bool enable) { wizard_.EnableNextButton(enable); }

private:
    tulWizard& wizard_;
    wxWindow* content_ = this;
    wxSizer* column_;
};

}  // namespace tulGUI
