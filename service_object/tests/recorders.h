// Recorders of what the service object's code sends out: the bytes of the
// print pipeline and the message boxes. They need no module, port or
// printer, so the tests of the pipeline's tables and of the dispatch table
// run in the Windows build too.
#pragma once

#include <string>
#include <vector>

#include "platform/msgbox/message_box.h"
#include "platform/testing/hex.h"
#include "service_object/print/byte_sink.h"

namespace sotest {

using tovek::test::Hex;

// What the print pipeline sends, seen two ways: the bytes alone with the
// port events alone ("[close]", "[open]" run together), and everything in
// order as text ("1D 56 42 32 [close]").
class RecordingSink final : public tovek::so::ByteSink {
 public:
  using ByteSink::Write;
  bool Write(BYTE b) override;
  void CloseSerialPort() override { Event("[close]"); }
  void OpenSerialPort() override { Event("[open]"); }
  // The text of everything since the last Take; all three views start empty again.
  std::string Take();

  std::vector<BYTE> bytes;
  std::string events;
  std::string text;

 private:
  void Event(const char* name);
  void Add(const std::string& item);
};

// Records every message box (answered with OK) while it lives.
class MessageRecorder {
 public:
  MessageRecorder();
  ~MessageRecorder();
  std::vector<tovek::MessageBoxRequest> boxes;

 private:
  tovek::MessagePresenter previous_;
};

}  // namespace sotest
