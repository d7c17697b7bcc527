// ostrel: the OPOS test program. With a display it opens the dialog "Printer
// OPOS test"; with --run it runs the scenarios without a window.
#include <QApplication>

#include <string>

#include "platform/msgbox/qt_dialog.h"
#include "platform/msgbox/qt_message_box.h"
#include "test_program/program.h"
#include "test_program/startup.h"
#include "test_program/window/costrel_dlg.h"

namespace {

// Boxes of the start-up, before the dialog exists.
class BoxUi final : public ostrel::ScenarioUi {
 public:
  tovek::MessageResult ShowMessage(const tovek::MessageBoxRequest& request) override {
    return tovek::ShowMessageBox(request);
  }
  void SetWaitCursor(bool) override {}
};

int RunWindow(const std::string& device, const ostrel::StartOptions& options, char* argv0) {
  // Qt takes its own settings from the environment (QT_QPA_PLATFORM, QT_STYLE_OVERRIDE, ...).
  char* qtArgv[] = {argv0, nullptr};
  int qtArgc = 1;
  QApplication app(qtArgc, qtArgv);
  app.setQuitOnLastWindowClosed(false);  // a proxy may keep the program with the dialog hidden
  tovek::InstallQtMessagePresenter();
  tovek::InstallQtDialogPresenter();

  ostrel::ProgramLock lock(!options.embedding);
  ostrel::AutomationServer server(lock);
  BoxUi ui;
  if (!ostrel::StartUp([] { return CoInitialize(nullptr); }, options, ui, &server, stderr)) return 1;
  {
    ostrel::COstrelDlg dialog(lock);
    if (!device.empty()) dialog.SetDeviceName(device);
    QObject::connect(&dialog, &ostrel::COstrelDlg::ended, &app, &QCoreApplication::quit);
    dialog.show();
    app.exec();
  }
  server.Revoke();
  CoUninitialize();
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return ostrel::OstrelMain(argc, argv, RunWindow); }
