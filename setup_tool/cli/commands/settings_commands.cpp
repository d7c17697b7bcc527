// kestrova-cli settings show | download: the "Printing Setting" page.
#include <cstdio>
#include <iostream>

#include "setup_tool/cli/cli_context.h"

namespace kestrova::cli {
namespace {

// The values "settings download" may set; unset ones keep the stored value.
struct SettingChoices {
  // Indexes into the item lists. They are optional because index 0 is a real choice and could not
  // also stand for "not given".
  std::optional<int> mode, baud, compound, buffer, density, cutDistance;
  // Switches held as numbers, so they can be set by the same kind of option function as the lists:
  // 0 is OFF, anything else ON.
  std::optional<int> cutter, paperEnd, nearEnd, door;
};

// Prints the raw bytes and then their decoded meaning, so both arguments must come from the same
// record. The option names in brackets are those "settings download" takes for the same setting.
void ShowSettings(const SettingsRecord& record, const LoadedSettings& s) {
  auto item = [](const char* name, int index, const char* text) {
    std::cout << "  " << name << ": " << index << " \"" << text << "\"\n";
  };
  auto pair = [](const char* name, bool on) { std::cout << "  " << name << ": " << (on ? "ON" : "OFF") << "\n"; };
  std::cout << "Stored settings record:";
  for (uint8_t b : record.bytes) {
    // Exactly enough for a blank, two hex digits and the closing null: a byte of 10 gives " 0A".
    // Streaming the uint8_t itself would print a character, not a number.
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", b);
    std::cout << hex;
  }
  std::cout << "\n";
  // A parallel link has no speed to show, so the speed list is not indexed for it.
  if (s.link.parallel) {
    std::cout << "  Link: parallel\n";
  } else {
    item("Link speed (Sbaud)", s.link.sbaudIndex, kSbaudItems[static_cast<size_t>(s.link.sbaudIndex)]);
  }
  const SettingsPage& p = s.page;
  // The stored values are used as array positions without a range test here, so the LoadedSettings
  // must hold indexes that lie within their lists.
  item("Printer Mode (--mode)", p.EEPROM_Mode, kModeItems[size_t(p.EEPROM_Mode)]);
  item("Compound Word (--compound)", p.EPPROM_Compound, kCompoundItems[size_t(p.EPPROM_Compound)]);
  pair("Door Sensor (--door)", p.EEPROM_Door_ON);
  pair("Paper End (--paper-end)", p.EEPROM_PaperEnd_ON);
  pair("Paper Near-End (--near-end)", p.EEPROM_NearEnd_ON);
  pair("Cutter Function (--cutter)", p.EEPROM_Cutter_ON);
  item("Cut Distance (--cut-distance)", p.EEPROM_CD, kCDItems[size_t(p.EEPROM_CD)]);
  item("Printer Density (--density)", p.EEPROM_Density, kDensityItems[size_t(p.EEPROM_Density)]);
  item("Graphic Buffer (--graphic-buffer)", p.EEPROM_RSBuf, kRSBufItems[size_t(p.EEPROM_RSBuf)]);
}

// The page the download sends: the stored one with the choices applied.
SettingsPage Apply(const SettingChoices& c, SettingsPage p) {
  // The mode has to come first because it also sets the near-end sensor, which an explicit choice
  // further down may override. With "2 inch" and --near-end ON, the sensor is turned OFF here and
  // ON again below.
  if (c.mode) {
    p.EEPROM_Mode = *c.mode;
    // The mode sets the near-end sensor as the window's Click reaction does.
    p.EEPROM_NearEnd_ON = NearEndOnForMode(*c.mode);
  }
  if (c.compound) p.EPPROM_Compound = *c.compound;
  if (c.buffer) p.EEPROM_RSBuf = *c.buffer;
  if (c.density) p.EEPROM_Density = *c.density;
  if (c.cutDistance) p.EEPROM_CD = *c.cutDistance;
  if (c.cutter) p.EEPROM_Cutter_ON = *c.cutter != 0;
  if (c.paperEnd) p.EEPROM_PaperEnd_ON = *c.paperEnd != 0;
  if (c.nearEnd) p.EEPROM_NearEnd_ON = *c.nearEnd != 0;
  if (c.door) p.EEPROM_Door_ON = *c.door != 0;
  return p;
}

void AddSettingsCommands(CLI::App& app, CliContext& context) {
  CLI::App* settings = app.add_subcommand("settings", "the printer settings (user_setting) and their download");
  settings->require_subcommand(1);

  CLI::App* show = settings->add_subcommand("show", "show the stored settings record");
  Describe(show, {{"settings show"}, RootFailures()});
  show->callback([&context] {
    context.Do([&context] {
      if (!context.Prepare()) return context.PrepareExitCode();
      ShowSettings(context.Record(), context.Stored());
      return kExitOk;
    });
  });

  CLI::App* download = settings->add_subcommand(
      "download", "store the settings and download them to the printer (unset ones keep the stored value)");
  Describe(download, {{"--port COM1 --yes settings download --mode \"3 inch\" --baud 19200",
                       "settings download --density Dark --cutter ON   (asks \"Are you sure to download setting to "
                       "Printer ?\")"},
                      LinkFailures({FailureKind::NoAnswer, FailureKind::WrongAnswer, FailureKind::Cancelled})});
  auto choices = std::make_shared<SettingChoices>();
  // The reference names a field of the shared SettingChoices, not a local, so it is still valid
  // when the parser calls the inner function; the download callback holds the object.
  auto list = [&](const char* name, std::optional<int>& into, CLI::Validator choice, const char* help) {
    // The function runs only for an option that was given, which leaves the others unset. The
    // transform has turned the text into an index by then.
    download->add_option_function<int>(name, [&into](int v) { into = v; }, help)
        ->transform(std::move(choice))
        ->type_name("CHOICE");
  };
  // The position in this list is what gets stored as the choice, so "19200" is 1. It goes into the
  // same newBaudIndex as a stored sbaudIndex, so the order must match that of the stored speeds.
  static const std::array<const char*, 4> kBauds = {"9600", "19200", "38400", "115200"};
  list("--mode", choices->mode, ListChoice(kModeItems, "mode"),
       "printer mode; also sets the near-end sensor as the window does (\"2 inch\" OFF, else ON) "
       "unless --near-end is given");
  list("--baud", choices->baud, ListChoice(kBauds, "baud"),
       "new printer speed (default: the stored speed, else 115200)");
  list("--compound", choices->compound, ListChoice(kCompoundItems, "compound"), "compound word character set");
  list("--graphic-buffer", choices->buffer, ListChoice(kRSBufItems, "graphic buffer"), "graphic buffer");
  list("--density", choices->density, ListChoice(kDensityItems, "density"), "print density");
  list("--cut-distance", choices->cutDistance, ListChoice(kCDItems, "cut distance"), "cut distance");
  for (const auto& sensor : {std::pair{"--cutter", &choices->cutter}, std::pair{"--paper-end", &choices->paperEnd},
                              std::pair{"--near-end", &choices->nearEnd}, std::pair{"--door", &choices->door}}) {
    // Copied out of the loop variable and captured by value, since that variable is gone when the
    // parser calls the function.
    std::optional<int>* into = sensor.second;
    download->add_option_function<int>(sensor.first, [into](int v) { *into = v; }, "ON or OFF")
        ->transform(OnOffChoice())
        ->type_name("ON|OFF");
  }
  download->callback([&context, choices] {
    context.DoOnPrinter([&context, choices] {
      return context.Run([&](PrinterLink& link) {
      // The choices change the record as stored when the download writes it,
      // so what another program stored since this one started stays. The
      // speed is the stored one when user_setting holds one, else the
      // window's NewBaud start selection (an empty file would read as 9600).
      int newBaud = kNewBaudStartIndex;
      JobResult result = DownloadSettings(
          link, context.Root(), context.Record(),
          [&](const SettingsRecord& record, size_t storedLength) {
            // The page is decoded from the record handed in at this moment, not from
            // context.Stored().
            const LoadedSettings stored = PageFromRecord(record);
            // The speed is settled in three steps, the last that applies winning: the start
            // selection, the stored speed, then --baud.
            SettingsChoice choice{Apply(*choices, stored.page), kNewBaudStartIndex};
            // Needs a serial record of at least three stored bytes; with two, the start selection
            // stands.
            if (!stored.link.parallel && storedLength >= 3) choice.newBaudIndex = stored.link.sbaudIndex;
            if (choices->baud) choice.newBaudIndex = *choices->baud;
            return choice;
          },
          &newBaud);
      // Printed only after success, from the index that the job reports back through newBaud.
      if (result.Ok()) std::cout << "Link speed now " << kSbaudItems[size_t(newBaud)] << "\n";
      return result;
    }, /*serialOnly=*/true);
    });
  });
}

// Hands the group over by address; nothing else here refers to AddSettingsCommands.
const CommandGroupRegistration kSettings{10, "settings", &AddSettingsCommands};

}  // namespace
}  // namespace kestrova::cli
