// What the window gives each of its pages: the data root, the one serial comm
// control that every job of the window uses, and the link selection.
//
// A page runs a job from a control's handler with Run: the job gets a
// PrinterLink over the comm control and the link selection as the window
// shows it at that moment, talking to the person through a WindowJobUi with
// the page's status label and progress bar for that job (either may be null).
// A selection the frame refuses (an Sbaud text that is not line settings)
// is said in a box and the job does not run:
//
//   context_.Run(this, Font_Label, Font_ProgressBar, [&](PrinterLink& link) {
//     return DownloadFontData(link, context_.Root(), ...);
//   });
#pragma once

#include <QWidget>

#include <utility>

#include "platform/dataroot/data_root.h"
#include "setup_tool/shell/mscomm.h"
#include "setup_tool/shell/printer_link.h"
#include "setup_tool/shell/window/pages/link_frame.h"
#include "setup_tool/shell/window/pages/window_job_ui.h"

class QLabel;
class QProgressBar;

namespace kestrova {

class PageContext {
 public:
  PageContext(tovek::DataRoot root, LinkFrame& link) : root_(std::move(root)), link_(link) {}
  PageContext(const PageContext&) = delete;
  PageContext& operator=(const PageContext&) = delete;

  const tovek::DataRoot& Root() const { return root_; }
  LinkFrame& Link() { return link_; }
  MSComm& Comm() { return comm_; }

  // Runs job(PrinterLink&) and returns what it returns (Refused, without
  // running it, when the link selection is refused).
  template <class Job>
  JobResult Run(QWidget* owner, QLabel* status, QProgressBar* bar, Job&& job) {
    WindowJobUi ui(owner, status, bar);
    tovek::Result<LinkSelection> selection = link_.Selection();
    if (!selection) return Fail(ui, FailureKind::Refused, selection.error().Text());
    PrinterLink link(comm_, *std::move(selection), ui);
    return std::forward<Job>(job)(link);
  }

 private:
  tovek::DataRoot root_;
  LinkFrame& link_;
  MSComm comm_;
};

// A page of the main tab control SSTab1.
class WindowPage : public QWidget {
 public:
  explicit WindowPage(PageContext& context, QWidget* parent = nullptr) : QWidget(parent), context_(context) {}
  // The page dispatch: run when the page becomes the one shown (and once at
  // start-up for the first page).
  virtual void PageShown() {}

 protected:
  PageContext& context_;
};

}  // namespace kestrova
