// The virtual printer's protocol engine: a streaming ESC/POS parser over the
// command table (simulator/commands/), the printer's state, its answers and
// its records of what it received.
//
// Bytes go, in this order of precedence, to the download mode that runs (the
// settings, image and compound font downloads and the programming after an
// image), else to the real-time commands (DLE EOT, DLE ENQ, DLE DC4, executed
// as they arrive, also inside another command, as a printer does) and the
// command parser. A command whose bytes stop coming for kStalledCommandMs is
// dropped with a log line; so is an incomplete command when the port closes.
// A download mode ends the same ways (after the pause its protocol leaves
// and that bound), with a line saying how far it got.
//
// The capture and the log (CommandLog) stream to their files; in memory the
// engine keeps only a bounded tail of the log. A tap sees every byte taken
// in (the test fixture's capture). The engine is shared by the
// serial side (a pseudo-terminal) and the parallel side (a simulated parallel
// port device). It is thread safe: every public member takes the engine's
// lock. Time comes from the platform clock, so a test that swaps the clock
// also drives the programming time, the drawer and the drop of stalled
// commands.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/base/raw_file.h"
#include "simulator/command_log.h"
#include "simulator/commands/code_pages.h"
#include "simulator/commands/command_table.h"
#include "simulator/printer_state.h"

namespace tovek::vprinter {

// Sees what the printer prints, in order: a renderer attaches one. Every call
// comes under the engine's lock, with the printer's state as it is then.
class PageObserver {
 public:
  virtual ~PageObserver() = default;
  // Printable bytes, in the print state they are printed in.
  virtual void OnText(std::span<const uint8_t> bytes, const PrinterState& state, PageLog& log) = 0;
  // A complete command, after its handler has updated the state (`before` is
  // the print state it was sent in), before its log line is written. Its data
  // part is in the command when it was short enough to hold, else it came
  // through OnData.
  virtual void OnCommand(const Command& command, const PrintState& before, const PrinterState& state,
                         PageLog& log) = 0;
  // The data part of a command as it arrives.
  virtual void OnData(const Command& command, std::span<const uint8_t> chunk, uint64_t offset, PageLog& log) = 0;
  // The command whose data came through OnData was dropped (its bytes
  // stopped coming, the port closed, the buffers were cleared).
  virtual void OnDropped(const Command& /*command*/, PageLog& /*log*/) {}
  // Finishes the page in progress (PrinterEngine::FlushPage): what it did,
  // for the one who asked.
  virtual std::string Flush(const PrinterState& /*state*/, PageLog& /*log*/) { return {}; }
};

// Sees the bytes the printer takes in, in order: once per Receive, under the
// engine's lock, with the bytes of it that were taken (all of them, unless
// the link-drop fault ended the intake).
class ByteTap {
 public:
  virtual ~ByteTap() = default;
  virtual void Took(std::span<const uint8_t> bytes) = 0;
};

class PrinterEngine {
 public:
  // stateFolder empty: nothing persists. capturePath / logPath empty: no file.
  struct Options {
    std::string stateFolder;
    std::string capturePath;
    std::string logPath;
    PrinterSettings settings;
    PrinterFaults faults;
    // What LogLines() keeps in memory: the last lines.
    size_t logMemoryLines = 20000;
    // Sees every byte taken in (may be null); it outlives the engine.
    ByteTap* tap = nullptr;
    // Sees every log line (may be null); it outlives the engine.
    LogListener* logListener = nullptr;
    // The font data image the printer holds before any download (empty:
    // none). The log decodes printed text by the code page ESC t selects in
    // the image held.
    std::vector<uint8_t> defaultFontImage;
    // The state folder is read and never written (an offline render).
    bool stateReadOnly = false;
    // What kind of printer it is (simulator/commands/profile.h): the code
    // tables, double-byte sets and dialects it knows.
    PrinterProfile profile;
  };
  explicit PrinterEngine(Options options);
  ~PrinterEngine();
  PrinterEngine(const PrinterEngine&) = delete;
  PrinterEngine& operator=(const PrinterEngine&) = delete;

  // Why the engine could not start as asked: the state folder could not be
  // loaded, the capture or log file could not be opened. Nothing when it did.
  const std::optional<Error>& StartError() const { return startError_; }

  // Bytes from the host, in order.
  void Receive(std::span<const uint8_t> bytes);
  // Lets time-driven changes happen: the end of programming, the drawer
  // closing, the drop of a stalled command. A front end calls it whenever it
  // finds its line empty; a stalled command's silence counts from the first
  // such call after the last byte (a byte queued on the line is no silence).
  void Poll();
  // The host opened / closed the serial port. Closing drops an incomplete
  // command and ends a download mode (the programming after an image goes on).
  void PortOpened();
  void PortClosed();
  // The engine sits behind a parallel port, over which the font data image
  // arrives from its last byte to its first.
  void SetParallelLink(bool parallel);
  // Answers whose time has come, in order (all answers when ignoreDelay).
  std::vector<uint8_t> TakeAnswers(bool ignoreDelay = false);
  // Milliseconds of the platform clock until the next delayed answer or timed
  // change (programming, drawer, a stalled command); nothing when none is pending.
  std::optional<uint64_t> MsUntilNextEvent();
  // Writes out a pending text run and repeated line, and the log file's buffer.
  void FlushLog();
  void SetPageObserver(PageObserver* observer);
  // Lets the page observer finish the page in progress; its reply, or nothing
  // without an observer.
  std::optional<std::string> FlushPage();

  // True once the link-drop fault has fired (the side closes its link).
  bool LinkDropRequested();
  // Number of received bytes after which the link drops (-1 for never).
  int64_t DropLinkAfterBytes();

  PrinterSettings Settings();
  void SetSettings(const PrinterSettings& settings);
  PrinterFaults Faults();
  void SetFaults(const PrinterFaults& faults);
  void SetStatus(uint8_t status);
  void SetDrawerOpen(bool open);
  void SetSilent(bool silent);

  PrinterState State();
  // Bytes received since start.
  uint64_t ReceivedCount();
  // The last logMemoryLines lines of the log (the log file has them all).
  std::vector<std::string> LogLines();
  uint64_t AnswersSent();
  // True while the printer programs its flash (answers nothing).
  bool Programming();
  // True while a download mode takes the bytes.
  bool InDownloadMode();
  // A readable summary of settings, faults and state.
  std::string Dump();
  // Saves the persistent state now (it is also saved whenever it changes).
  Status Save();

 private:
  class Context;
  friend class Context;
  struct PendingAnswer {
    uint8_t byte;
    uint64_t dueMs;
  };
  // The command being parsed.
  struct Parse {
    enum class Stage { kIdle, kHead, kData, kBlockHead, kTerminated };
    Stage stage = Stage::kIdle;
    const CommandRow* row = nullptr;
    std::vector<uint8_t> head;
    std::vector<uint8_t> held;       // the data part while it fits kHeldData
    bool heldAll = true;
    uint64_t dataLength = 0;         // declared data length (block rules: so far)
    uint64_t dataLeft = 0;           // of the current data run
    uint64_t dataOffset = 0;         // within the data run (a block's data for block rules)
    uint64_t blocksLeft = 0;
    uint32_t block = 0;
    std::vector<uint8_t> blockHead;
    uint64_t bytes = 0;              // bytes of this command so far
  };

  void ReceiveLocked(std::span<const uint8_t> bytes);
  void ParseByte(uint8_t b);
  size_t ParseData(std::span<const uint8_t> bytes);
  void StartData();
  void NextBlock();
  void CompleteCommand();
  void UnknownCommand();
  void ScanRealTime(uint8_t b);
  std::string EnclosingCommand() const;
  void DropIncomplete(const std::string& why);
  void EndMode(const std::string& why, bool silence);
  bool IncompleteLocked() const;
  void PollLocked(uint64_t now);
  bool TimersPendingLocked();
  // Sends an answer byte (subject to the fault modes); what the log shows of it.
  std::string Answer(uint8_t b);
  void DecodeText(std::span<const uint8_t> text, size_t* used, std::string& out);
  size_t TakeText(std::span<const uint8_t> bytes);
  void ResetParse();
  const std::vector<uint8_t>& FontImageLocked() const;
  Command CurrentCommand() const;
  void Persist();
  const std::string& KeyLocked();

  std::mutex mutex_;
  Options options_;
  PrinterState state_;
  std::optional<Error> startError_;
  std::string key_;
  // The state folder was read; only then is it written, so that a damaged
  // folder is never overwritten with what could be read of it.
  bool stateLoaded_ = false;
  RawFile capture_;
  CommandLog log_;
  PageObserver* observer_ = nullptr;

  std::deque<PendingAnswer> answers_;
  uint64_t answersSent_ = 0;
  uint64_t received_ = 0;
  std::optional<uint64_t> quietSinceMs_;  // the line found empty since (a stalled command's silence)
  bool dropRequested_ = false;

  // The codec the log's text runs are decoded by, until a handler reaches the state.
  std::optional<TextCodec> logCodec_;

  // Parser, real-time commands, download modes.
  std::array<bool, 256> textByte_{};  // printable, and no command of its own
  bool textIsPrintable_ = true;       // every printable byte is text (no command is one)
  std::array<const CommandRow*, 256> singleRow_{};  // the single-byte commands by their byte
  std::array<bool, 256> logOnly_{};  // a single-byte command of the profile that only shows in the log
  Parse parse_;
  std::vector<uint8_t> realTime_;    // a real-time command coming in
  std::string realTimeInside_;       // the command it came inside, if any
  bool clearParser_ = false;
  std::unique_ptr<DownloadPhase> phase_;
  std::unique_ptr<DownloadPhase> nextPhase_;
  bool parallelLink_ = false;
  std::optional<uint64_t> drawerCloseAtMs_;
  PendingDefinitions pending_;
};

}  // namespace tovek::vprinter
