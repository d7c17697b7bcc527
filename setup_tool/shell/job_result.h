// What a job of the setup tool came to: done, or the kind of failure, the
// text the person was shown and whether a box showed it.
//
// The result is made where the message is shown (Fail shows the box and
// returns the result), so the window, kestrova-cli and the tests learn why a
// job stopped from its kind and how it was said from `shown`, never from its
// text.
#pragma once

#include <string>
#include <utility>

#include "setup_tool/shell/job_ui.h"

namespace kestrova {

enum class FailureKind {
  None,         // the job did what it was asked
  Cancelled,    // the person did not give the confirmation
  NoPort,       // the serial link with no port chosen (the blank SPort entry)
  Port,         // the port cannot be opened or used: no such device, held by
                // another program, line settings it refuses, the link lost
  NoAnswer,     // the printer did not answer in time ("Connecting Error !!")
  WrongAnswer,  // the printer answered something other than its acknowledge
                // ("IRC_CHECK Error !!")
  Stalled,      // bytes did not leave: the serial line stood still, the
                // parallel printer stayed busy
  NoRestart,    // no answer after the programming wait (the job's failure text)
  File,         // a file of the data root cannot be read or written, or is not
                // what the job needs (missing, too short, too large)
  Refused,      // the job's own checks refused its input, or the window its
                // link selection (an Sbaud text that is not line settings)
  NothingDone,  // the job does nothing on the chosen link
};

struct [[nodiscard]] JobResult {
  FailureKind kind = FailureKind::None;
  // What the person was told: the message box's text, or the status label's
  // failure text (with the reason where the label does not give it); empty
  // when the job showed nothing.
  std::string text;
  // True when a message box showed the text; false when only the status
  // label did, or nothing.
  bool shown = false;

  bool Ok() const { return kind == FailureKind::None; }
  bool Failed() const { return kind != FailureKind::None; }
  bool operator==(const JobResult&) const = default;
};

// The kind's name as written here ("NoAnswer"), for logs and test output.
inline const char* KindName(FailureKind kind) {
  switch (kind) {
    case FailureKind::None: return "None";
    case FailureKind::Cancelled: return "Cancelled";
    case FailureKind::NoPort: return "NoPort";
    case FailureKind::Port: return "Port";
    case FailureKind::NoAnswer: return "NoAnswer";
    case FailureKind::WrongAnswer: return "WrongAnswer";
    case FailureKind::Stalled: return "Stalled";
    case FailureKind::NoRestart: return "NoRestart";
    case FailureKind::File: return "File";
    case FailureKind::Refused: return "Refused";
    case FailureKind::NothingDone: return "NothingDone";
  }
  return "?";
}

inline JobResult Done() { return {}; }

// A failure that shows nothing (the label or the caller tells).
inline JobResult Failure(FailureKind kind, std::string text = {}) { return {kind, std::move(text), false}; }

// Shows text in an Ok box with the program's title; the job stops with it.
inline JobResult Fail(JobUi& ui, FailureKind kind, std::string text) {
  ui.Show(text);
  return {kind, std::move(text), true};
}

}  // namespace kestrova
