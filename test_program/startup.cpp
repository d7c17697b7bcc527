// Start-up steps and the run without a window.
#include "test_program/startup.h"


#include <climits>
#include <cstdlib>

#include "platform/msgbox/dialog.h"
#include "test_program/event_queue.h"

namespace ostrel {

bool StartUp(const std::function<HRESULT()>& initialise, const StartOptions& options, ScenarioUi& ui,
             AutomationServer* server, std::FILE* errors) {
  if (FAILED(initialise())) {
    ui.ShowMessage(PlainMessage(kOleInitFailedText));
    return false;
  }
  if (options.embedding) {
    if (server == nullptr) return true;
    const HRESULT hr = server->Register();
    if (FAILED(hr)) {
      std::fprintf(errors, "ostrel: cannot register the class factory of %s: %s\n", kOstrelApplicationProgId,
                   tovek::ComError(hr).Text().c_str());
    }
    return true;
  }
  if (options.programPath.empty()) {
    std::fprintf(errors, "ostrel: the program's own path is unknown; %s is not registered\n",
                 kOstrelApplicationProgId);
  } else if (const tovek::Status registered = RegisterOstrelApplication(options.programPath); !registered) {
    std::fprintf(errors, "ostrel: %s is not registered: %s\n", kOstrelApplicationProgId,
                 registered.error().Text().c_str());
  }
  return true;
}

std::string ProgramPath() { return tovek::ProgramPath(); }

tovek::MessageResult ConsoleUi::ShowMessage(const tovek::MessageBoxRequest& request) {
  tovek::MessageBoxRequest shown = request;
  if (shown.caption.empty()) shown.caption = kProgramName;
  const tovek::MessageResult answer = tovek::DefaultAnswer(shown);
  const std::string line = tovek::MessageBoxLine(shown, answer) + "\n";
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
  return answer;
}

int RunWithoutWindow(const std::string& device, const std::vector<Scenario>& scenarios, std::FILE* out,
                     std::function<std::time_t()> now) {
  ConsoleUi ui(out);
  // The service object's own boxes go the same way.
  tovek::MessagePresenter previous =
      tovek::SetMessagePresenter([&ui](const tovek::MessageBoxRequest& request) { return ui.ShowMessage(request); });
  // A dialog of the service object (CheckHealth 3) shows as lines there too
  // and is closed at once: nobody is there to press its buttons.
  tovek::DialogPresenter previousDialog = tovek::SetDialogPresenter(tovek::TerminalDialogPresenter(nullptr, out));
  EventQueue events;
  COPOSPOSPrinter printer;
  OstrelSession session(printer, ui, std::move(now));
  session.Initialise(events);
  int status = kExitOk;
  if (session.Open(device)) {
    events.RunPending();
    for (Scenario scenario : scenarios) {
      const ScenarioRow& row = RowOf(scenario);
      if (!session.TestButtonsEnabled()) {
        std::fprintf(out, "%s: not run, the test buttons are disabled (paper or cover)\n",
                     std::string(row.name).c_str());
        status = kExitNotRun;
        continue;
      }
      std::fprintf(out, "-- %s\n", std::string(row.name).c_str());
      std::fflush(out);
      session.Run(scenario);
      events.RunPending();
    }
  } else {
    status = kExitOpenFailed;
  }
  session.Close();
  events.RunPending();
  std::fflush(out);
  tovek::SetMessagePresenter(std::move(previous));
  tovek::SetDialogPresenter(std::move(previousDialog));
  return status;
}

}  // namespace ostrel
