#pragma once

#include <wx/event.h>
#include <wx/timer.h>

class wxFrame;
class wxStaticText;

/// A small window on top of all others, with a text and a line of ones and zeros that moves to the left. It lives on
/// the GUI thread; other threads reach it through CallAfter.
class ProgressWindow : public wxEvtHandler {
public:
    ProgressWindow();

    /// Shows it, and hides it again that many seconds after the latest call.
    void Start(const wxString& title, const wxString& text, int seconds, const wxPoint& centre);
    void Stop();

private:
    void Make();
    void Animate();

    wxString digits_;
    /// Made anew for each showing and destroyed when it ends: GTK maps a frame of fixed size that has been hidden once
    /// at the width that its content asks for, which is 1 pixel, and keeps it so.
    wxFrame* frame_ = nullptr;
    wxStaticText* operation_ = nullptr;
    wxStaticText* animation_ = nullptr;
    wxTimer animationTimer_;
    wxTimer hideTimer_;
};
