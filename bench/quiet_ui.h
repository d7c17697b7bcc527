// The setup tool's job interface for benchmarks: every box is answered Ok and
// its text kept, nothing is shown.
#pragma once

#include <string>
#include <vector>

#include "setup_tool/shell/job_ui.h"

namespace tovek::bench {

class QuietUi : public kestrova::JobUi {
 public:
  tovek::MessageResult Message(const std::string& text, const std::string&, tovek::MessageButtons) override {
    texts.push_back(text);
    return tovek::MessageResult::Ok;
  }
  void ProcessEvents() override {}
  std::vector<std::string> texts;
};

}  // namespace tovek::bench
