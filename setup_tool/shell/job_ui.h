// How a job of the setup tool talks to the person in front of it.
//
// The window, the command line and the tests each implement this class. One
// instance stands for one job's display: its message boxes, its status label
// and its progress bar (jobs without a label or bar leave those calls to the
// no-op defaults). Every call comes from the job's own (the window's) thread.
#pragma once

#include <string>

#include "platform/msgbox/message_box.h"

namespace kestrova {

// The title of every message box that has no title of its own.
inline constexpr char kProgramTitle[] = "Kestrova";
// The caption of the main window.
inline constexpr char kWindowCaption[] = "Kestrova v07";
// The confirmation once a file has been chosen for a download or an image.
inline constexpr char kLoadConfirmText[] = "Are you sure to Load ?";
inline constexpr char kLoadConfirmTitle[] = "Load File";

class JobUi {
 public:
  virtual ~JobUi() = default;

  // A modal message box with the system's text and title; returns the button
  // chosen. Jobs use Ok boxes for their messages and OkCancel for confirmations.
  virtual tovek::MessageResult Message(const std::string& text, const std::string& title,
                                       tovek::MessageButtons buttons) = 0;

  // Lets the window process its pending events (repaint, clicks) once.
  virtual void ProcessEvents() = 0;

  // The job's status label.
  virtual void SetStatusText(const std::string& text) { (void)text; }
  virtual void SetStatusVisible(bool visible) { (void)visible; }

  // The job's progress bar, range 0 to 100.
  virtual void SetProgress(int value) { (void)value; }
  virtual void SetProgressVisible(bool visible) { (void)visible; }

  // An Ok box with the program's title.
  void Show(const std::string& text) {
    Message(text, kProgramTitle, tovek::MessageButtons::Ok);
  }
  // An OK/Cancel box; true when OK was chosen.
  bool Confirm(const std::string& text, const std::string& title) {
    return Message(text, title, tovek::MessageButtons::OkCancel) == tovek::MessageResult::Ok;
  }
};

}  // namespace kestrova
