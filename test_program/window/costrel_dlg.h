// COstrelDlg: the dialog "Printer OPOS test" (resource 102). It
// lays its controls out from the dialog units in a font of size 9, names each
// control by its id (objectName "1007" for OPEN, "1" for Close, "1001" for the
// hosted control object) and binds the widgets to an OstrelSession; it holds
// no logic of its own.
#pragma once

#include <QDialog>
#include <QIcon>

#include <array>
#include <ctime>
#include <functional>
#include <string>

#include "test_program/automation.h"
#include "test_program/opos_pos_printer.h"
#include "test_program/ostrel_session.h"
#include "test_program/window/qt_event_thread.h"

class QLineEdit;
class QPushButton;

namespace ostrel {

class COstrelDlg final : public QDialog, public DialogUi {
  Q_OBJECT

 public:
  // lock decides whether a close request ends the program or only hides the
  // dialog; it must outlive the dialog.
  explicit COstrelDlg(ProgramLock& lock, std::function<std::time_t()> now = [] { return std::time(nullptr); },
                      QWidget* parent = nullptr);
  ~COstrelDlg() override;

  // Fills the text box 1006 (the command line's --device).
  void SetDeviceName(const std::string& name);
  OstrelSession& Session() { return session_; }
  COPOSPOSPrinter& Printer() { return printer_; }
  // True once the program should end (main quits its loop on ended()).
  bool Ended() const { return ended_; }

  // DialogUi
  tovek::MessageResult ShowMessage(const tovek::MessageBoxRequest& request) override;
  void SetWaitCursor(bool wait) override;
  void SetTestButtonsEnabled(bool enabled) override;
  void SetOpenEnabled(bool enabled) override;

  void reject() override;

 signals:
  void ended();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  void OnOpen();
  void OnCloseButton();
  void OnTestButton(Scenario scenario);
  void RequestClose();
  void End();
  void ClearWaitCursor();

  ProgramLock& lock_;
  COPOSPOSPrinter printer_;  // bound to control 1001
  QtEventThread events_;
  OstrelSession session_;
  QLineEdit* deviceName_ = nullptr;  // 1006
  QPushButton* open_ = nullptr;      // 1007
  std::array<QPushButton*, 5> testButtons_{};
  int waitCursors_ = 0;
  bool ended_ = false;
};

}  // namespace ostrel
