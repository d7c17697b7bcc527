// The virtual printer's protocol engine: a streaming ESC/POS parser that knows
// the length of every command the toolkit sends, answers what a printer
// answers, keeps the printer's stored state and records what it received.
//
// The engine is shared by the serial side (a pseudo-terminal) and the parallel
// side (a simulated parallel port device). It is thread safe: every public
// member takes the engine's lock. Time comes from the platform clock, so a
// test that swaps the clock also drives the programming time and the drawer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tovek::vprinter {

inline constexpr uint8_t kAck = 0xAA;
inline constexpr size_t kFontImageSize = 65536;
inline constexpr size_t kFirmwareImageSize = 196608;
inline constexpr size_t kCompoundBlockSize = 256;
// Upper bound of the NV logo memory; a definition beyond it is dropped.
inline constexpr size_t kNvLogoCapacity = 1024 * 1024;

// Font length by compound font type 1..4 (0 for any other type).
size_t CompoundFontLength(int fontType);

// Behaviour that a test or a person can change at any time.
struct PrinterSettings {
  std::string key;                // the programming key; empty = the default key
  uint8_t status = 0x16;          // answer to DLE EOT 1
  uint8_t printerId = 0x20;       // answer to GS I 1
  uint8_t wrongKeyAnswer = 0x55;  // answer to an entry command with a wrong key
  uint32_t programmingMs = 3000;  // flash programming time after an image
  uint32_t drawerCloseMs = 0;     // an opened drawer closes after this; 0 = only on command
  bool malfunction = false;       // firmware lost: 0xAA unasked when the port opens
  bool silent = false;            // answer nothing at all
  bool answerProcessId = true;    // answer GS ( H fn 48 with its process-id response
};

// Error paths to exercise. Answers are counted from 1 over the engine's life.
struct PrinterFaults {
  int64_t silentAfterAnswers = -1;  // >= 0: answer nothing after that many answers
  int64_t wrongAnswerAt = 0;        // > 0: that answer is replaced by wrongByte
  uint8_t wrongByte = 0x55;
  uint32_t answerDelayMs = 0;       // every answer leaves this much later
  int64_t dropLinkAfterBytes = -1;  // >= 0: the link is dropped after that many bytes
  bool programmingNeverEnds = false;
};

struct NvLogo {
  uint16_t widthBytes = 0;   // x: width in bytes of eight dots
  uint16_t heightBytes = 0;  // y: height in bytes of eight dots
  std::vector<uint8_t> raster;  // 8 * x * y bytes as received
};

// What the printer keeps in non-volatile memory, plus counters of what it did.
struct PrinterState {
  // Index n holds settings record byte n (1..13); index 0 is never sent and
  // stays 0. Empty until a settings download has completed.
  std::vector<uint8_t> settingsRecord;
  std::vector<uint8_t> flash3;          // the two bytes sent before the record
  std::vector<uint8_t> fontImage;       // 65,536 bytes once programmed
  std::vector<uint8_t> firmwareImage;   // 196,608 bytes once programmed
  std::vector<uint8_t> compoundFont;    // the font with the group permutation undone
  int compoundFontType = 0;
  std::vector<NvLogo> logos;
  bool drawerOpen = false;
  // Counters since start (not kept across a restart).
  int testPagesPrinted = 0;
  int cuts = 0;
  int drawerPulses = 0;
  std::vector<int> printedLogos;  // logo numbers printed with FS p, in order
};

// Loads and saves the persistent part of PrinterState in a folder.
bool LoadState(const std::string& folder, PrinterState* state, std::string* error);
bool SaveState(const std::string& folder, const PrinterState& state, std::string* error);

class PrinterEngine {
 public:
  // stateFolder empty: nothing persists. capturePath / logPath empty: kept in
  // memory only.
  struct Options {
    std::string stateFolder;
    std::string capturePath;
    std::string logPath;
    PrinterSettings settings;
    PrinterFaults faults;
  };
  explicit PrinterEngine(Options options);
  ~PrinterEngine();
  PrinterEngine(const PrinterEngine&) = delete;
  PrinterEngine& operator=(const PrinterEngine&) = delete;

  // Error from loading the state folder or opening the capture/log file.
  const std::string& StartError() const { return startError_; }

  // Bytes from the host, in order.
  void Receive(std::span<const uint8_t> bytes);
  // Lets time-driven changes happen (end of programming, drawer closing).
  void Poll();
  // The host opened the serial port.
  void PortOpened();
  // The engine sits behind a parallel port, over which the font data image
  // arrives from its last byte to its first.
  void SetParallelLink(bool parallel);
  // Answers whose time has come, in order (all answers when ignoreDelay).
  std::vector<uint8_t> TakeAnswers(bool ignoreDelay = false);
  // Milliseconds of the platform clock until the next delayed answer or timed
  // change; nothing when none is pending.
  std::optional<uint64_t> MsUntilNextEvent();
  // Writes out a pending text run to the log.
  void FlushLog();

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
  std::vector<uint8_t> Captured();
  size_t CapturedCount();
  // Forgets the bytes captured so far (the capture file keeps them).
  void ClearCapture();
  std::vector<std::string> LogLines();
  uint64_t AnswersSent();
  // True while the printer programs its flash (answers nothing).
  bool Programming();
  // A readable summary of settings, faults and state.
  std::string Dump();
  // Saves the persistent state now (it is also saved whenever it changes).
  bool Save(std::string* error = nullptr);

 private:
  enum class Mode { Normal, Settings, Image, Programming, Compound };
  enum class ImageKind { Font, Firmware };
  struct PendingAnswer {
    uint8_t byte;
    uint64_t dueMs;
  };

  void ReceiveByte(uint8_t b);
  void PollLocked(uint64_t now);
  bool TimersPendingLocked() const;
  void Answer(uint8_t b, std::string* note);
  void Log(const std::string& line);
  void FlushTextLocked();
  void ExecuteCommand();
  int64_t CommandLength() const;
  void StartPayload(int kind, uint64_t length);
  void PayloadByte(uint8_t b);
  void Persist();
  std::string KeyLocked() const;

  std::mutex mutex_;
  Options options_;
  PrinterState state_;
  std::string startError_;
  // The state folder was read; only then is it written, so that a damaged
  // folder is never overwritten with what could be read of it.
  bool stateLoaded_ = false;
  FILE* capture_ = nullptr;
  FILE* log_ = nullptr;
  std::vector<uint8_t> captured_;
  std::vector<std::string> logLines_;
  std::deque<PendingAnswer> answers_;
  uint64_t answersSent_ = 0;
  uint64_t received_ = 0;
  bool dropRequested_ = false;

  // Parser.
  Mode mode_ = Mode::Normal;
  std::vector<uint8_t> cmd_;
  std::string text_;
  int payloadKind_ = 0;
  uint64_t payloadLeft_ = 0;
  std::string payloadLine_;
  // FS q definition in progress.
  int logosLeft_ = 0;
  std::vector<uint8_t> logoHeader_;
  std::vector<NvLogo> newLogos_;
  size_t newLogoBytes_ = 0;
  bool logoOverflow_ = false;
  // Downloads.
  int settingsStep_ = 0;
  std::vector<uint8_t> newRecord_;
  std::vector<uint8_t> newFlash3_;
  ImageKind imageKind_ = ImageKind::Font;
  bool loaderImage_ = false;  // the image was announced unasked by a printer with broken firmware
  bool parallelLink_ = false;
  std::vector<uint8_t> image_;
  size_t imageSize_ = 0;
  uint64_t programmingEndMs_ = 0;
  uint64_t ignoredWhileProgramming_ = 0;
  int compoundType_ = 0;
  size_t compoundLength_ = 0;
  size_t compoundBlocksLeft_ = 0;
  std::vector<uint8_t> block_;
  std::vector<uint8_t> compound_;
  std::optional<uint64_t> drawerCloseAtMs_;
};

}  // namespace tovek::vprinter
