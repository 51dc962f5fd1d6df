#pragma once

#include <wx/frame.h>
#include <wx/timer.h>

class wxStaticText;

/// A small window on top of all others, with a text and a line of ones and zeros that moves to the left.
class ProgressWindow : public wxFrame {
public:
    ProgressWindow();

    /// Shows it, and hides it again that many seconds after the latest call.
    void Start(const wxString& title, const wxString& text, int seconds, const wxPoint& centre);
    void Stop();

private:
    void Animate();

    wxString digits_;
    wxStaticText* operation_;
    wxStaticText* animation_;
    wxTimer animationTimer_;
    wxTimer hideTimer_;
};
