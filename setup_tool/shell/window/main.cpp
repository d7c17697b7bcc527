// kestrova: the setup tool's window program.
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

namespace {

void Usage(FILE* out) {
  std::fprintf(out,
               "Usage: kestrova [--root DIR] [Qt options]\n"
               "Opens the Kestrova setup tool window.\n"
               "\n"
               "  --root DIR  data root (default: $KESTROVA_HOME, $XDG_DATA_HOME/Kestrova or\n"
               "              ~/.local/share/Kestrova); created and seeded with the shipped data\n"
               "  --help      this text\n"
               "\n"
               "The serial ports COM1..COM8 are mapped to devices by $TOVEK_COM<n> or the ports\n"
               "file ($TOVEK_PORTS, else ~/.config/tovek/ports). Without a display, use\n"
               "kestrova-cli for the same jobs.\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string root;
  std::vector<char*> qtArgs{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      Usage(stdout);
      return 0;
    }
    if (std::strcmp(arg, "--root") == 0) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "kestrova: --root needs a folder\n");
        return 2;
      }
      root = argv[++i];
    } else if (std::strncmp(arg, "--root=", 7) == 0) {
      root = arg + 7;
      if (root.empty()) {
        std::fprintf(stderr, "kestrova: --root needs a folder\n");
        return 2;
      }
    } else if (std::strncmp(arg, "--", 2) == 0) {
      std::fprintf(stderr, "kestrova: unknown option %s\n", arg);
      Usage(stderr);
      return 2;
    } else {
      qtArgs.push_back(argv[i]);  // Qt's own options (-platform, -style, ...)
    }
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
  std::string error;
  if (!kestrova::SeedDataRoot(dataRoot, tovek::DefaultSeedFolder(), &error)) {
    std::fprintf(stderr, "kestrova: cannot prepare the data root %s: %s\n", dataRoot.Path().c_str(),
                 error.c_str());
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
