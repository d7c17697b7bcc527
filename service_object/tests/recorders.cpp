/*
 * Collects what tests send out. Write and Event each feed their own view and then the shared text
 * through Add, which puts a space before each item but the first. The message presenter captures
 * this, so the destructor puts the previous one back.
 */
#include "service_object/tests/recorders.h"

#include <utility>

namespace sotest {

bool RecordingSink::Write(BYTE b) {
  bytes.push_back(b);
  Add(Hex(std::vector<uint8_t>{b}));
  return true;
}

void RecordingSink::Event(const char* name) {
  events += name;
  Add(name);
}

void RecordingSink::Add(const std::string& item) {
  if (!text.empty()) text += ' ';
  text += item;
}

std::string RecordingSink::Take() {
  bytes.clear();
  events.clear();
  return std::exchange(text, std::string());
}

MessageRecorder::MessageRecorder()
    : previous_(tovek::SetMessagePresenter([this](const tovek::MessageBoxRequest& r) {
        boxes.push_back(r);
        return tovek::MessageResult::Ok;
      })) {}

MessageRecorder::~MessageRecorder() { tovek::SetMessagePresenter(previous_); }

}  // namespace sotest
