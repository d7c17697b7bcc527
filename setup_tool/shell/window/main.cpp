// kestrova: the setup tool's window program.
#include <CLI/CLI.hpp>
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dataroot/data_root.h"
#include "setup_tool/logos/sample_logos.h"
#include "setup_tool/shell/window/form1.h"
#include "platform/msgbox/qt_message_box.h"
#include "platform/time/clock_scale.h"

int main(int argc, char** argv) {
  std::string root;
  CLI::App options{"Opens the Kestrova setup tool window.", "kestrova"};
  options.add_option("--root", root,
                     "data root (default: $KESTROVA_HOME, $XDG_DATA_HOME/Kestrova or ~/.local/share/Kestrova); "
                     "a new one is created and seeded with the shipped data")
      ->type_name("DIR")
      ->check(CLI::Validator([](std::string& v) { return v.empty() ? std::string("needs a folder") : std::string(); },
                             "", "folder"));
  options.footer(
      "Qt's own options (-platform, -style, ...) are passed on to Qt.\n"
      "The serial ports COM1..COM8 are mapped to devices by $TOVEK_COM<n> or the ports file ($TOVEK_PORTS, else\n"
      "~/.config/tovek/ports). Without a display, use kestrova-cli for the same jobs.\n" +
      std::string(tovek::kClockScaleHelp));
  options.allow_extras();
  try {
    options.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return options.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "kestrova: %s\nRun 'kestrova --help' for more information.\n", e.what());
    return 2;
  }
  // What is not ours goes to Qt, except long options: those are mistakes.
  std::vector<std::string> extras = options.remaining();
  std::vector<char*> qtArgs{argv[0]};
  for (std::string& extra : extras) {
    if (extra.rfind("--", 0) == 0) {
      std::fprintf(stderr, "kestrova: unknown option %s\nRun 'kestrova --help' for more information.\n", extra.c_str());
      return 2;
    }
    qtArgs.push_back(extra.data());
  }

  const tovek::ClockScaleFromEnvironment clockScale;
  if (!clockScale.Error().empty()) {
    std::fprintf(stderr, "kestrova: %s\n", clockScale.Error().c_str());
    return 2;
  }

  // Without a display Qt would abort with a terse message; say what to do.
  bool platformGiven = std::getenv("QT_QPA_PLATFORM") != nullptr;
  for (const char* arg : qtArgs) platformGiven = platformGiven || std::strcmp(arg, "-platform") == 0;
  if (!platformGiven && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    std::fprintf(stderr,
                 "kestrova: no display ($DISPLAY and $WAYLAND_DISPLAY are unset); run kestrova-cli for the\n"
                 "same jobs from the command line (kestrova-cli --help)\n");
    return 1;
  }

  tovek::DataRoot dataRoot(root);
  if (const tovek::Status seeded = kestrova::SeedDataRoot(dataRoot, tovek::DefaultSeedFolder()); !seeded) {
    std::fprintf(stderr, "kestrova: cannot prepare the data root %s: %s\n", dataRoot.Path().c_str(),
                 seeded.error().Text().c_str());
    return 1;
  }

  int qtArgc = static_cast<int>(qtArgs.size());
  qtArgs.push_back(nullptr);
  QApplication app(qtArgc, qtArgs.data());
  tovek::InstallQtMessagePresenter();
  Form1 window(dataRoot);
  window.show();
  return app.exec();
}
