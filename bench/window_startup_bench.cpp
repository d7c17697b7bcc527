// The setup tool window's start-up on the offscreen platform: from the
// constructor (start-up steps, page 0 loaded from user_setting, the logo
// library loaded) to the window shown with its events processed, in a fresh
// data root made from the shipped data. Beside it, the same for a bare
// window with an empty five-page tab control (what the toolkit itself
// costs). The median of ten starts, the first start reported apart.
#include <stdlib.h>

#include <QApplication>
#include <QMainWindow>
#include <QTabWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "bench/report.h"
#include "platform/dataroot/data_root.h"
#include "platform/testing/temp_folder.h"
#include "setup_tool/logos/sample_logos.h"
#include "setup_tool/shell/window/form1.h"

namespace {

double Ms(const std::function<void()>& start) {
  const auto t0 = std::chrono::steady_clock::now();
  start();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The offscreen platform's warnings (size hints it cannot pass on) say
  // nothing about the start-up; the table stays readable without them.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  QApplication app(argc, argv);
  constexpr int kStarts = 10;
  std::vector<double> window, bare;
  for (int i = 0; i < kStarts; ++i) {
    tovek::test::TempFolder dir("window-bench");
    const tovek::DataRoot root(dir.Path() / "root");
    if (const tovek::Status seeded = kestrova::SeedDataRoot(root, tovek::DefaultSeedFolder()); !seeded) {
      std::fprintf(stderr, "window_startup_bench: %s\n", seeded.error().Text().c_str());
      return 1;
    }
    window.push_back(Ms([&] {
      Form1 form(root);
      form.show();
      QApplication::processEvents();
    }));
    bare.push_back(Ms([&] {
      QMainWindow empty;
      auto* tabs = new QTabWidget;
      for (int page = 0; page < 5; ++page) tabs->addTab(new QWidget, QString::number(page));
      empty.setCentralWidget(tabs);
      empty.show();
      QApplication::processEvents();
    }));
  }
  tovek::bench::PrintHeader("Setup tool window start-up (offscreen)");
  tovek::bench::Print({"window start-up, first", window.front(), bare.front(), "ms", 0,
                       "against an empty window with a five-page tab control"});
  tovek::bench::Print({"window start-up, median of 10", Median(window), Median(bare), "ms", 0,
                       "against an empty window with a five-page tab control"});
  return 0;
}
