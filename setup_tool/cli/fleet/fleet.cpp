/*
 * Runs one job on a list of printers, each in a child process of this same program, and reports
 * how they ended. RunOnPrinters reads the list and hands it to a Fleet, whose Run loop starts
 * children up to the limit, waits for them and passes those with news to Look. Look cuts their
 * output into lines, and Said turns each line into changes of that printer's record. The live
 * table, the summary and the JSON report are all made from these records, in one thread, so
 * nothing is locked.
 */
#include "setup_tool/cli/fleet/fleet.h"

#include "platform/base/terminal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

#include "platform/process/child_process.h"
#include "setup_tool/cli/exit_codes.h"
#include "setup_tool/cli/fleet/printer_list.h"
#include "setup_tool/cli/fleet/worker.h"

namespace kestrova::cli {
namespace {

using Clock = std::chrono::steady_clock;

// A printer goes from Waiting to Running and then to Done or Failed, which are final. One whose
// child cannot be started goes from Waiting straight to Failed.
enum class State { Waiting, Running, Done, Failed };

const char* StateName(State s) {
  switch (s) {
    case State::Waiting: return "waiting";
    case State::Running: return "running";
    case State::Done: return "done";
    case State::Failed: return "failed";
  }
  return "?";
}

// The outcome of a printer's job: a kind of the exit code table ("Done" for
// success), or "Ended" for a child that stopped without saying its result.
struct Outcome {
  std::string kind;
  int exitCode = kExitOk;
};

// The kind a result line names, with its exit code.
Outcome OutcomeOf(const std::string& kindName) {
  // The None row is renamed "Done", the word Summary looks for to tell success from failure. A
  // name that matches no row counts as a failure with exit 1.
  for (const ExitCodeRow& row : kExitCodes) {
    if (kindName == KindName(row.kind)) return {row.kind == FailureKind::None ? "Done" : kindName, row.code};
  }
  return {"Ended", kExitFailed};
}

// A child that ended without a result line: the kind its exit code stands for.
Outcome OutcomeOfStatus(int status) {
  if (status == kExitOk) return {"Done", kExitOk};
  // The first row with the code wins: status 3 gives the name of NoPort even if the cause was
  // Port, since the number alone cannot tell them apart. Statuses without a row, such as 1 and 2,
  // stay "Ended" but keep their number.
  for (const ExitCodeRow& row : kExitCodes) {
    if (row.code == status) return {KindName(row.kind), status};
  }
  return {"Ended", status};
}

// What is known of one printer during the run. `entry` points into Fleet's entries_, and `child`
// is held only from Start until Look has seen the end of the process.
struct Printer {
  const PrinterEntry* entry = nullptr;
  State state = State::Waiting;
  // -1 until the first report; the table then leaves the column blank.
  int progress = -1;
  std::string last;  // the last message, status or line it said
  std::string box;   // the last message box the job showed
  Outcome outcome;
  std::string resultText;
  // Set by a result line. From then on the child's exit status no longer decides the outcome.
  bool resulted = false;
  size_t bytesSent = 0;
  Clock::time_point start{}, end{};
  std::unique_ptr<tovek::ChildProcess> child;
  std::string output, errors;  // what is not a whole line yet
};

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // The cast matters where char is signed: a byte of a UTF-8 letter would be negative there
        // and be taken for a control character.
        if (static_cast<unsigned char>(c) < 0x20) {
          char code[8];
          std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += code;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// A text on one line: line ends as blanks.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return text;
}

// Carries one run from start to summary. Records stay in the order of the file, which is also the
// order of starting and of the report.
class Fleet {
 public:
  Fleet(const FleetOptions& options, std::vector<PrinterEntry> entries)
      : options_(options), entries_(std::move(entries)), tty_(tovek::IsTerminal(stdout)) {
    printers_.resize(entries_.size());
    // Each record keeps a pointer into entries_, so that vector must not grow or be reordered from
    // here on.
    for (size_t i = 0; i < entries_.size(); ++i) printers_[i].entry = &entries_[i];
    for (const std::string& word : options_.job) {
      // The name is the words before the first option: "testpage rec1 --x" is reported as
      // "testpage rec1".
      if (!word.empty() && word[0] == '-') break;
      jobName_ += (jobName_.empty() ? "" : " ") + word;
    }
  }

  int Run() {
    size_t next = 0;
    for (;;) {
      size_t running = 0;
      for (const Printer& p : printers_) running += p.state == State::Running;
      // A limit below 1 counts as 1; otherwise no child would ever start and the loop would never
      // end.
      while (next < printers_.size() && running < static_cast<size_t>(std::max(options_.jobs, 1))) {
        Start(printers_[next++]);
        // A child that failed to start takes no place, so the next printer gets its turn in this
        // same pass.
        running += printers_[next - 1].state == State::Running;
      }
      if (running == 0 && next == printers_.size()) break;
      // The wait gives back positions in `children`, and `owners` has the same order, so one index
      // finds both. The lists are built anew on each pass because Look frees a child that has
      // ended.
      std::vector<tovek::ChildProcess*> children;
      std::vector<Printer*> owners;
      for (Printer& p : printers_) {
        if (p.state != State::Running) continue;
        children.push_back(p.child.get());
        owners.push_back(&p);
      }
      for (const size_t i : tovek::WaitForChildren(children, 100)) Look(*owners[i]);
      Draw(false);
    }
    Draw(true);
    return Summary();
  }

 private:
  // Builds the child's command line with the options of the link before the job's words. For an
  // entry on COM3 and the job "logo" it is "--worker --port COM3 logo". An entry with a device
  // instead gets "--port COM1", and TOVEK_COM1 in the child's environment names the device, so
  // children can all use COM1 for different devices.
  void Start(Printer& p) {
    const PrinterEntry& e = *p.entry;
    tovek::ChildSpec spec;
    spec.argv = {tovek::CurrentProgram(), "--worker"};
    if (!options_.root.empty()) spec.argv.insert(spec.argv.end(), {"--root", options_.root});
    int com = 1;
    if (e.comPort) {
      com = *e.comPort;
    } else {
      spec.env.push_back({"TOVEK_COM1", e.device});
    }
    spec.argv.insert(spec.argv.end(), {"--port", "COM" + std::to_string(com)});
    // The settings on the printer's own line win over --line; with neither, the child gets no
    // --line at all.
    const std::optional<tovek::LineSettings> line = e.settings ? e.settings : options_.line;
    if (line) spec.argv.insert(spec.argv.end(), {"--line", tovek::FormatLineSettings(*line)});
    spec.argv.insert(spec.argv.end(), options_.job.begin(), options_.job.end());
    p.start = Clock::now();
    p.child = std::make_unique<tovek::ChildProcess>();
    if (auto started = p.child->Start(spec); !started) {
      p.state = State::Failed;
      // Equal times make the report show 0 seconds for a child that never ran.
      p.end = p.start;
      p.outcome = {"Ended", kExitFailed};
      p.resultText = p.last = started.error().Text();
      Event(p, "failed (" + p.outcome.kind + "): " + p.last);
      return;
    }
    p.state = State::Running;
    Event(p, "running");
  }

  // Takes what the child said, line by line; ends it once it is finished.
  void Look(Printer& p) {
    // Asked before the output is taken: once a status is there, what follows is all the child
    // wrote. The other way round, lines written between the two calls could be lost.
    const std::optional<int> status = p.child->Finished();  // reads what is left first
    p.output += p.child->TakeOutput();
    p.errors += p.child->TakeErrors();
    for (std::string* text : {&p.output, &p.errors}) {
      // Only whole lines are passed on. From "ab\ncd" Said gets "ab", and "cd" waits for the next
      // call.
      for (size_t end; (end = text->find('\n')) != std::string::npos;) {
        const std::string line = text->substr(0, end);
        text->erase(0, end + 1);
        Said(p, line);
      }
    }
    if (!status) return;
    // The child has ended, so a last line without a line end is complete as well; it may even be
    // the result line.
    for (std::string* text : {&p.output, &p.errors}) {
      if (!text->empty()) Said(p, *text);
      text->clear();
    }
    p.end = Clock::now();
    // Without a result line the exit status decides, and the last thing the child said serves as
    // its text.
    if (!p.resulted) {
      p.outcome = OutcomeOfStatus(*status);
      if (p.resultText.empty()) p.resultText = p.last;
    }
    // Follows the outcome's code, not the process status, so a result line naming a failure counts
    // even if the child exits with 0.
    p.state = p.outcome.exitCode == kExitOk ? State::Done : State::Failed;
    if (!p.resultText.empty()) p.last = p.resultText;
    if (p.state == State::Done) {
      Event(p, "done" + (p.last.empty() ? std::string() : ": " + OneLine(p.last)));
    } else {
      Event(p, "failed (" + p.outcome.kind + ")" + (p.last.empty() ? std::string() : ": " + OneLine(p.last)));
    }
    // Freed only after the state has left Running, since Run takes child pointers from running
    // printers alone.
    p.child.reset();
  }

  // Applies one line of the child to its record. A line that is no event is kept as plain text, so
  // stray output still shows as the last message. An event of another kind, or with too few
  // fields, changes nothing.
  void Said(Printer& p, const std::string& line) {
    const std::optional<WorkerEvent> event = DecodeEvent(line);
    if (!event) {
      if (line.empty()) return;
      p.last = line;
      Event(p, OneLine(line));
      return;
    }
    const std::vector<std::string>& f = event->fields;
    if (event->kind == "status" && f.size() >= 1) {
      // A status said again would only repeat the same line in the output.
      if (f[0].empty() || f[0] == p.last) return;
      p.last = f[0];
      Event(p, OneLine(f[0]));
    } else if (event->kind == "progress" && f.size() >= 1) {
      const int value = std::atoi(f[0].c_str());
      // One line for each step of ten: after 37, a 39 prints nothing (3 and 3) and a 41 prints
      // "41%" (3 and 4). Since -1 / 10 is 0, a first report below 10 prints nothing either.
      const bool tenth = value / 10 != p.progress / 10;
      p.progress = value;
      if (tenth) Event(p, std::to_string(value) + "%");
    } else if (event->kind == "message" && f.size() >= 1) {
      // Kept in `box` too, because later statuses overwrite `last` and the report prefers the box.
      p.last = p.box = f[0];
      Event(p, OneLine(f[0]));
    } else if (event->kind == "confirm" && f.size() >= 2) {
      // The answer goes to the child that asked. While the question waits at the terminal, no
      // other child is read or started.
      p.child->Send(Confirmed(f[0], f[1]) ? "ok\n" : "cancel\n");
    } else if (event->kind == "result" && f.size() >= 3) {
      // The state stays Running here; Look changes it once the process has ended.
      p.resulted = true;
      p.outcome = OutcomeOf(f[0]);
      p.bytesSent = static_cast<size_t>(std::strtoull(f[1].c_str(), nullptr, 10));
      p.resultText = f[2];
    }
  }

  // A confirmation the job asks: asked once for every printer.
  bool Confirmed(const std::string& title, const std::string& text) {
    // Title and text together make the key, so a question is shared only if each printer words it
    // exactly alike. One that differs by a single character is asked again.
    const std::string key = title + "\n" + text;
    if (const auto known = answers_.find(key); known != answers_.end()) return known->second;
    // Also sets drawnLines_ to 0, so the next table starts below the question and does not
    // overwrite it.
    Clear();
    std::cout << title << ": " << text << " (" << printers_.size() << " printers)" << std::endl;
    bool ok = false;
    if (options_.yes) {
      std::cout << "OK (--yes)" << std::endl;
      ok = true;
    } else if (tovek::IsTerminal(stdin)) {
      std::cout << "[OK/Cancel] " << std::flush;
      // Stays empty at the end of input, which counts as Cancel. Only the first letter is looked
      // at: "ok" and "Yes" confirm.
      std::string answer;
      std::getline(std::cin, answer);
      ok = !answer.empty() && (answer[0] == 'o' || answer[0] == 'O' || answer[0] == 'y' || answer[0] == 'Y');
    } else {
      std::cout << "Cancel (not confirmed; give --yes to confirm)" << std::endl;
    }
    // A refusal is remembered as well, so one Cancel holds for the printers that ask later.
    answers_[key] = ok;
    return ok;
  }

  // Without a terminal: the line of an event.
  void Event(const Printer& p, const std::string& what) {
    if (!tty_) std::cout << p.entry->name << ": " << what << "\n" << std::flush;
  }

  // Takes the table off the terminal (before a question).
  void Clear() {
    if (!tty_ || drawnLines_ == 0) return;
    // Moves the cursor up over the table's rows and erases from there to the end of the screen.
    std::cout << "\x1b[" << drawnLines_ << "A\x1b[J" << std::flush;
    drawnLines_ = 0;
  }

  // On a terminal: the table, drawn again in place at most ten times a second.
  void Draw(bool last) {
    if (!tty_) return;
    const Clock::time_point now = Clock::now();
    // The last call and the first one after Clear are let through at once, so the final states do
    // show.
    if (!last && drawnLines_ > 0 && now - drawnAt_ < std::chrono::milliseconds(100)) return;
    drawnAt_ = now;
    const tovek::TerminalSize size = tovek::SizeOfTerminal(stdout);
    // At least five rows keep `room` at 2 or more, so room - 1 below cannot reach 0.
    const int rows = size.rows > 4 ? size.rows : 24;
    const size_t width = size.columns > 20 ? static_cast<size_t>(size.columns) : 80;
    size_t nameWidth = 4;
    for (const Printer& p : printers_) nameWidth = std::max(nameWidth, p.entry->name.size());
    // The printers that fit: running first, then failed, waiting and done.
    std::vector<const Printer*> shown;
    for (State s : {State::Running, State::Failed, State::Waiting, State::Done}) {
      for (const Printer& p : printers_) {
        if (p.state == s) shown.push_back(&p);
      }
    }
    const size_t room = static_cast<size_t>(rows - 3);
    // One row is given up for the "more" line. With 24 rows there is room for 21: of 30 printers
    // 20 are shown and the line counts 10. The table must stay lower than the screen, because the
    // cursor cannot move up past its top.
    const size_t more = shown.size() > room ? shown.size() - room + 1 : 0;
    if (more > 0) shown.resize(room - 1);
    std::ostringstream table;
    if (drawnLines_ > 0) table << "\x1b[" << drawnLines_ << "A";
    auto row = [&](std::string text) {
      // Cut one short of the width: a wrapped row would take two lines, and drawnLines_ would then
      // move the cursor up too few.
      if (text.size() > width - 1) text.resize(width - 1);
      table << "\r" << text << "\x1b[K\n";
    };
    char head[256];
    std::snprintf(head, sizeof head, "%-*s  %-8s  %8s  %s", static_cast<int>(nameWidth), "NAME", "STATE", "PROGRESS",
                  "MESSAGE");
    row(head);
    for (const Printer* p : shown) {
      const std::string progress = p->progress >= 0 ? std::to_string(p->progress) + "%" : "";
      // ParsePrinterList limits names to 64 characters, so the fixed columns fit. The message is
      // added outside the buffer, and only `row` shortens it.
      char line[512];
      std::snprintf(line, sizeof line, "%-*s  %-8s  %8s  ", static_cast<int>(nameWidth), p->entry->name.c_str(),
                    StateName(p->state), progress.c_str());
      row(line + OneLine(p->last));
    }
    size_t lines = shown.size() + 1;
    if (more > 0) {
      row("... and " + std::to_string(more) + " more");
      ++lines;
    }
    // Removes rows left over from a taller table, as after the window was made smaller.
    table << "\x1b[J";
    std::cout << table.str() << std::flush;
    drawnLines_ = lines;
  }

  int Summary() {
    std::map<std::string, std::vector<const Printer*>> byOutcome;
    // Counted by code, not by kind, so kinds with the same code add up: two NoPort and two Port
    // make four of code 3 and outweigh three NoAnswer, giving status 3.
    std::map<int, size_t> failuresByCode;
    for (const Printer& p : printers_) {
      byOutcome[p.outcome.kind].push_back(&p);
      if (p.outcome.exitCode != kExitOk) ++failuresByCode[p.outcome.exitCode];
    }
    std::string counts;
    for (const auto& [kind, list] : byOutcome) counts += (counts.empty() ? "" : ", ") + std::to_string(list.size()) + " " + kind;
    std::cout << printers_.size() << " printers: " << counts << "\n";
    int status = kExitOk;
    size_t most = 0;
    for (const auto& [code, count] : failuresByCode) {
      if (count > most) status = code, most = count;  // a tie goes to the lower code
    }
    for (const auto& [kind, list] : byOutcome) {
      if (kind == "Done") continue;
      std::string names;
      for (const Printer* p : list) names += (names.empty() ? "" : ", ") + p->entry->name;
      std::cout << "failed, " << kind << ": " << names << "\n";
    }
    std::cout << std::flush;
    // A report that cannot be written gives exit 1, whatever the jobs came to.
    if (!options_.report.empty() && !WriteReport(status)) return kExitFailed;
    return status;
  }

  // What the report says a printer's job came to: its failure, else the
  // last box it showed (its "Finish" message), else the last it said.
  static std::string Message(const Printer& p) {
    if (p.state == State::Failed && !p.resultText.empty()) return p.resultText;
    return p.box.empty() ? p.last : p.box;
  }

  bool WriteReport(int status) {
    std::ostringstream json;
    json << "{\n  \"job\": " << JsonString(jobName_) << ",\n  \"exitCode\": " << status << ",\n  \"printers\": [";
    for (size_t i = 0; i < printers_.size(); ++i) {
      const Printer& p = printers_[i];
      const double seconds = std::chrono::duration<double>(p.end - p.start).count();
      char time[32];
      std::snprintf(time, sizeof time, "%.3f", p.state == State::Waiting ? 0.0 : seconds);
      json << (i ? "," : "") << "\n    {\"name\": " << JsonString(p.entry->name) << ", \"port\": "
           << JsonString(p.entry->Port()) << ", \"outcome\": " << JsonString(p.outcome.kind)
           << ", \"exitCode\": " << p.outcome.exitCode << ", \"message\": " << JsonString(Message(p))
           << ", \"bytesSent\": " << p.bytesSent << ", \"seconds\": " << time << "}";
    }
    json << "\n  ]\n}\n";
    std::ofstream out(options_.report, std::ios::binary | std::ios::trunc);
    out << json.str();
    out.close();
    // Tested after close(), which writes out what is still buffered; a full disk may show only
    // then.
    if (!out) {
      std::cerr << "kestrova-cli: the report " << options_.report << " cannot be written\n";
      return false;
    }
    return true;
  }

  // A reference, not a copy: the caller's options must outlive this object, as they do in
  // RunOnPrinters.
  const FleetOptions& options_;
  std::vector<PrinterEntry> entries_;
  std::vector<Printer> printers_;
  std::string jobName_;
  bool tty_;
  std::map<std::string, bool> answers_;
  // How many rows of the table stand above the cursor; 0 means there is nothing to draw over.
  size_t drawnLines_ = 0;
  Clock::time_point drawnAt_{};
};

}  // namespace

int RunOnPrinters(const FleetOptions& options) {
  PrinterList list = ReadPrinterList(options.printersFile);
  if (!list.error.empty()) {
    std::cerr << "kestrova-cli: " << list.error << "; nothing was run\n";
    return kExitUsage;
  }
  Fleet fleet(options, std::move(list.printers));
  return fleet.Run();
}

// Drops options by their spelling, in both forms: "--port COM2 logo" and "--port=COM2 logo" each
// leave "logo". An option that Start adds itself has to be listed here, or the child would get it
// twice.
std::vector<std::string> JobWords(int argc, const char* const* argv) {
  static const char* const kWithValue[] = {"--printers", "--jobs", "--report", "--port", "--line", "--parallel", "--root"};
  static const char* const kFlags[] = {"--yes", "-y", "--worker"};
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    bool dropped = false;
    for (const char* name : kFlags) dropped |= word == name;
    for (const char* name : kWithValue) {
      if (word == name) {
        // `word` is a copy, so the remaining names are still compared with the option and not with
        // its value. If the option is the last word, the outer loop simply ends.
        ++i;  // and its value
        dropped = true;
      } else if (word.rfind(std::string(name) + "=", 0) == 0) {
        dropped = true;
      }
    }
    if (!dropped) words.push_back(word);
  }
  return words;
}

}  // namespace kestrova::cli
