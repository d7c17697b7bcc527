// kestrova-cli logo list | add FILE.bmp | clear | preview N --png OUT.png |
// download | print all | print N: the "Logo Setting" page.
#include <algorithm>
#include <charconv>
#include <iomanip>
#include <iostream>

#include "setup_tool/cli/cli_context.h"
#include "setup_tool/logos/logo_library.h"
#include "setup_tool/logos/logo_png.h"
#include "setup_tool/logos/logo_transfer.h"

namespace kestrova::cli {
namespace {

// The counters as the page's frame shows them.
void ShowCounters(const LogoLibrary& library) {
  std::cout << "Logo Files : " << library.CountText() << "\n"
            << "Logo Total Size: " << library.TotalText() << "\n";
}

// The list view's three columns, with each logo's size in pixels and its file.
void ShowList(const LogoLibrary& library) {
  size_t nameWidth = std::string("File Name").size();
  for (const LogoRecord& r : library.Records()) nameWidth = std::max(nameWidth, r.title.size());
  std::cout << std::left << std::setw(5) << "No." << std::setw(int(nameWidth) + 2) << "File Name" << std::setw(8)
            << "Size" << std::setw(12) << "Pixels" << "Path\n";
  for (const LogoRecord& r : library.Records()) {
    std::cout << std::setw(5) << int(r.number) << std::setw(int(nameWidth) + 2) << r.title << std::setw(8) << r.size
              << std::setw(12) << (std::to_string(r.width) + " x " + std::to_string(r.height)) << r.path << "\n";
  }
  ShowCounters(library);
}

// A logo number as given: a whole number (or, where `all` may stand, "all");
// anything else is bad use of the command line.
CLI::Validator LogoNumberText(bool all) {
  return CLI::Validator(
      [all](std::string& value) -> std::string {
        if (all && (value == "all" || value == "All" || value == "ALL")) return {};
        if (!value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
          return {};
        return "\"" + value + "\" is not " + (all ? "all or " : "") + "a logo number (1 for the first listed logo)";
      },
      all ? "all|N" : "N", "logo number");
}

// Refuses a number that names no logo of the list, before anything is sent:
// the exit code when it does, with a message naming how many the list holds.
std::optional<int> RefuseUnlisted(CliContext& context, const LogoLibrary& library, const std::string& number) {
  long long n = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), n);
  const int count = library.LogoCount();
  if (error == std::errc() && end == number.data() + number.size() && n >= 1 && n <= count) return std::nullopt;
  const std::string holds = count == 0   ? "no logos"
                            : count == 1 ? "1 logo (1)"
                                         : std::to_string(count) + " logos (1 to " + std::to_string(count) + ")";
  return context.Finish(
      Fail(context.Ui(), FailureKind::Refused, "No logo " + number + ": the list holds " + holds + "; nothing was done."));
}

// A logo wider than the print area is listed all the same (the paper may
// change), and the person is told what the printer will leave out: the area
// of the stored printer mode, or without a stored record that of the widest
// paper.
void WarnWiderThanThePaper(CliContext& context, const LogoRecord& added) {
  const bool stored = context.LinkSpeedStored();
  const int area = stored ? PrintAreaDots(context.Stored().page.EEPROM_Mode) : kPrintArea80mmDots;
  if (added.width <= area) return;
  std::cerr << "kestrova-cli: warning: " << added.title << " is " << added.width << " dots wide; the print area of "
            << (area == kPrintArea58mmDots ? "58" : "80") << " mm paper"
            << (stored ? " (the stored printer mode)" : "") << " is " << area
            << " dots, so the printer prints only its first " << area << " dots across\n";
}

// Chooses to run fn(library) on the library loaded from the data root (a
// list file that does not read to its end has said so; the commands go on
// with what it holds); fn gives the exit code.
template <class Fn>
void DoWithLibrary(CliContext& context, Fn fn, bool onPrinter = false) {
  auto action = [&context, fn] {
    if (!context.Prepare()) return context.PrepareExitCode();
    LogoLibrary library(context.Root());
    (void)LoadLogoList(library, context.Ui());
    return fn(library);
  };
  if (onPrinter) {
    context.DoOnPrinter(action);
  } else {
    context.Do(action);
  }
}

void AddLogoCommands(CLI::App& app, CliContext& context) {
  CLI::App* logo = app.add_subcommand("logo", "the logo library (Logo_Path), its download into the printer and its print");
  logo->require_subcommand(1);

  CLI::App* list = logo->add_subcommand("list", "list the logos with their counters");
  Describe(list, {{"logo list"}, RootFailures()});
  list->callback([&context] {
    DoWithLibrary(context, [](LogoLibrary& library) {
      ShowList(library);
      return kExitOk;
    });
  });

  CLI::App* add = logo->add_subcommand("add", "check a monochrome BMP and add it to the list (its full path is kept)");
  Describe(add, {{"logo add shop.bmp", "logo add ~/logos/receipt-top.bmp"}, RootFailures({FailureKind::Refused})});
  auto file = std::make_shared<std::string>();
  add->add_option("FILE", *file, "the BMP file")->required();
  add->callback([&context, file] {
    DoWithLibrary(context, [&context, file](LogoLibrary& library) {
      const JobResult result = AddLogoFile(library, *file, context.Ui());
      if (result.Failed() && result.text.empty()) {
        // The window stays silent here; a script is told why nothing changed.
        std::cerr << "kestrova-cli: the list holds " << kMaxLogos << " logos already; nothing added\n";
        return ExitCodeFor(result.kind);
      }
      if (result.Ok()) {
        ShowCounters(library);
        WarnWiderThanThePaper(context, library.Current());
      }
      return context.Finish(result);
    });
  });

  CLI::App* clear = logo->add_subcommand("clear", "empty the list (the BMP files stay)");
  Describe(clear, {{"logo clear"}, RootFailures()});
  clear->callback([&context] {
    DoWithLibrary(context, [&context](LogoLibrary& library) {
      const JobResult result = ClearLogoList(library, context.Ui());
      if (result.Ok()) ShowCounters(library);
      return context.Finish(result);
    });
  });

  CLI::App* preview = logo->add_subcommand(
      "preview", "write logo N as the printer prints it (after the raster conversion, one pixel a dot) as a PNG");
  Describe(preview, {{"logo preview 2 --png logo2.png"}, RootFailures({FailureKind::Refused})});
  auto number = std::make_shared<std::string>();
  auto png = std::make_shared<std::string>();
  preview->add_option("N", *number, "the logo's number in the list")->required()->check(LogoNumberText(false));
  preview->add_option("--png", *png, "the PNG file to write")->required();
  preview->callback([&context, number, png] {
    DoWithLibrary(context, [&context, number, png](LogoLibrary& library) {
      if (auto refused = RefuseUnlisted(context, library, *number)) return *refused;
      LogoPreview shown;
      const JobResult result = WritePrintedPreview(library, std::stoi(*number), *png, context.Ui(), &shown);
      if (result.Ok()) {
        const LogoGeometry g = GeometryOf(shown.file.values);
        std::cout << "Logo " << int(shown.record.number) << " (" << shown.record.title << "): " << shown.record.width
                  << " x " << shown.record.height << " pixels, printed as " << g.x * 8 << " x " << g.y * 8
                  << " dots; written to " << *png << "\n";
      }
      return context.Finish(result);
    });
  });

  CLI::App* download = logo->add_subcommand("download", "store every listed logo in the printer (FS q) over the chosen link");
  Describe(download, {{"logo download", "--parallel LPT1 logo download"},
                      LinkFailures({FailureKind::Refused, FailureKind::NothingDone})});
  download->callback([&context] {
        DoWithLibrary(context, [&context](LogoLibrary& library) {
          return context.Run([&](PrinterLink& link) { return DownloadLogos(link, library); });
        }, /*onPrinter=*/true);
      });

  CLI::App* print = logo->add_subcommand(
      "print", "print stored logos (FS p) with a cut each, always over the serial port: all, or the one numbered N");
  Describe(print, {{"logo print all", "--port COM2 logo print 2"}, LinkFailures({FailureKind::Refused})});
  auto which = std::make_shared<std::string>();
  print->add_option("WHICH", *which, "all, or the number of a listed logo")
      ->required()
      ->check(LogoNumberText(true));
  print->callback([&context, which] {
    DoWithLibrary(context, [&context, which](LogoLibrary& library) {
      const bool all = *which == "all" || *which == "All" || *which == "ALL";
      if (!all) {
        if (auto refused = RefuseUnlisted(context, library, *which)) return *refused;
      }
      const LogoPrintChoice choice = all ? LogoPrintChoice::All : LogoPrintChoice::Select;
      return context.Run([&](PrinterLink& link) { return PrintLogos(link, library, choice, *which); },
                         /*serialOnly=*/true);
    }, /*onPrinter=*/true);
  });
}

const CommandGroupRegistration kLogo{30, "logo", &AddLogoCommands};

}  // namespace
}  // namespace kestrova::cli
