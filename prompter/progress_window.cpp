#include "prompter/progress_window.h"

#include <wx/wx.h>

#include <algorithm>
#include <climits>

namespace {

constexpr int kIdOperation = 1000;
constexpr int kIdAnimation = 1001;
constexpr int kAnimationMilliseconds = 200;

constexpr char kDigits[] =
    "0010101011010101001010100101011110101010001010101010010101010101001010011100111101001010101010010100101110101";

/// A card and a key, with data on their way between them.
constexpr char kPicture[] = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 171 48" width="171" height="48">
  <rect x="4" y="5" width="60" height="38" rx="5" fill="#2f5d94"/>
  <rect x="11" y="15" width="16" height="13" rx="2.5" fill="#f0c75e"/>
  <path d="M11 19.5h16M11 23.5h16M19 15v13" stroke="#b98f2a" stroke-width="1"/>
  <path d="M12 35.5h26M44 35.5h12" stroke="#9fbbdd" stroke-width="2.5" stroke-linecap="round"/>
  <circle cx="75" cy="24" r="2" fill="#b7c6d9"/>
  <circle cx="86" cy="24" r="2.5" fill="#8ba5c4"/>
  <circle cx="97" cy="24" r="3" fill="#5d81ac"/>
  <circle cx="120" cy="24" r="9" fill="none" stroke="#d9a531" stroke-width="5"/>
  <path d="M130 24h32M150 24v8M160 24v10" fill="none" stroke="#d9a531" stroke-width="5" stroke-linecap="round"/>
</svg>)";

}  // namespace

ProgressWindow::ProgressWindow() : digits_(kDigits) {
    animationTimer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Animate(); });
    hideTimer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Stop(); });
}

void ProgressWindow::Make() {
    frame_ = new wxFrame(nullptr, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                         wxCAPTION | wxSTAY_ON_TOP | wxFRAME_TOOL_WINDOW | wxFRAME_NO_TASKBAR);
    auto* panel = new wxPanel(frame_);
    auto* picture = new wxStaticBitmap(panel, wxID_ANY, wxBitmapBundle::FromSVG(kPicture, wxSize(171, 48)));
    operation_ = new wxStaticText(panel, kIdOperation, "");
    animation_ = new wxStaticText(panel, kIdAnimation, "", wxDefaultPosition, frame_->FromDIP(wxSize(230, -1)),
                                  wxST_NO_AUTORESIZE);

    auto* texts = new wxBoxSizer(wxVERTICAL);
    texts->Add(operation_);
    texts->Add(animation_, wxSizerFlags().Border(wxTOP));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(picture, wxSizerFlags().CentreVertical().DoubleBorder());
    row->Add(texts, wxSizerFlags().CentreVertical().DoubleBorder(wxTOP | wxBOTTOM | wxRIGHT));
    panel->SetSizer(row);
    frame_->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Stop(); });
}

void ProgressWindow::Start(const wxString& title, const wxString& text, int seconds, const wxPoint& centre) {
    if (!frame_) Make();
    frame_->SetTitle(title);
    operation_->SetLabelText(text);
    animation_->SetLabelText(digits_);
    frame_->SetClientSize(operation_->GetParent()->GetSizer()->GetMinSize());
    frame_->Move(centre - frame_->GetSize() / 2);

    animationTimer_.Start(kAnimationMilliseconds);
    hideTimer_.StartOnce(static_cast<int>(std::clamp<int64_t>(int64_t{seconds} * 1000, 1, INT_MAX)));
    frame_->ShowWithoutActivating();  // The keyboard stays with the window that is waiting.
}

void ProgressWindow::Stop() {
    animationTimer_.Stop();
    hideTimer_.Stop();
    if (!frame_) return;
    frame_->Destroy();
    frame_ = nullptr;
}

void ProgressWindow::Animate() {
    digits_ = digits_.Mid(1) + digits_[0];
    animation_->SetLabelText(digits_);
}
