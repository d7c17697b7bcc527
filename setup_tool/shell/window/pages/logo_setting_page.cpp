#include "setup_tool/shell/window/pages/logo_setting_page.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "setup_tool/shell/window/pages/controls.h"

namespace kestrova {

LogoTransferTab::LogoTransferTab(PageContext& context, QWidget* parent) : QWidget(parent), context_(context) {
  auto* column = new QVBoxLayout(this);
  auto* downloadFrame = MakeFrame(QStringLiteral("Download"), "Frame12");
  auto* downloadColumn = new QVBoxLayout(downloadFrame);
  downloadColumn->addWidget(MakeButton("Download_Logo", QStringLiteral("Download  Logo  to  Printer")));
  downloadColumn->addWidget(MakeProgressBar("LogoProgressBar1"));
  auto* printFrame = MakeFrame(QStringLiteral("Logo Print out"), "Frame13");
  auto* printGrid = new QGridLayout(printFrame);
  auto* all = Named(new QRadioButton(QStringLiteral("All")), "logo_all");
  all->setChecked(true);
  printGrid->addWidget(all, 0, 0);
  printGrid->addWidget(Named(new QRadioButton(QStringLiteral("Select :")), "logo_select"), 1, 0);
  printGrid->addWidget(Named(new QLineEdit, "logo_text"), 1, 1);
  printGrid->addWidget(MakeButton("Print_Logo", QStringLiteral("Print")), 2, 0, 1, 2);
  column->addWidget(downloadFrame);
  column->addWidget(printFrame);
  column->addStretch(1);
}

LogoSettingPage::LogoSettingPage(PageContext& context, QWidget* parent) : WindowPage(context, parent) {
  auto* grid = new QGridLayout(this);

  auto* list = Named(new QTreeWidget, "ListView1");
  list->setRootIsDecorated(false);
  list->setColumnCount(0);
  list->header()->setVisible(true);
  list->setMinimumWidth(200);

  auto* counters = MakeFrame(QStringLiteral("Caption"), "Frame10");
  auto* counterGrid = new QGridLayout(counters);
  counterGrid->addWidget(MakeLabel(QStringLiteral("Logo Files :"), "Label1"), 0, 0);
  counterGrid->addWidget(MakeLabel(QStringLiteral("0/255"), "Label3"), 0, 1);
  counterGrid->addWidget(MakeLabel(QStringLiteral("Logo Total Size: "), "Label2"), 1, 0);
  counterGrid->addWidget(MakeLabel(QStringLiteral("0/128K"), "Label4"), 1, 1);

  SSTab2 = Named(new QTabWidget, "SSTab2");
  auto* preview = new QWidget;
  auto* previewGrid = new QGridLayout(preview);
  auto* sizeFrame = MakeFrame(QStringLiteral("Logo Size"), "Frame11");
  auto* sizeGrid = new QGridLayout(sizeFrame);
  sizeGrid->addWidget(MakeLabel(QStringLiteral(" Width :"), "Label5"), 0, 0);
  sizeGrid->addWidget(MakeLabel(QString(), "Label7"), 0, 1);
  sizeGrid->addWidget(MakeLabel(QStringLiteral(" Height :"), "Label6"), 1, 0);
  sizeGrid->addWidget(MakeLabel(QString(), "Label8"), 1, 1);
  // The large preview beside the size frame and the small preview, so that the
  // page fits the window's height whatever the fonts' metrics.
  previewGrid->addWidget(MakeImageBox("Image1", 281), 0, 0, 3, 1);  // 4215 twips square
  previewGrid->addWidget(sizeFrame, 0, 1);
  previewGrid->addWidget(MakeImageBox("Image2", 48), 1, 1);
  previewGrid->setRowStretch(2, 1);

  transfer_ = new LogoTransferTab(context);
  SSTab2->addTab(preview, QStringLiteral("Logo  Preview"));
  SSTab2->addTab(transfer_, QStringLiteral(" Donwload / Print"));
  SSTab2->setCurrentIndex(1);  // the page saved with the window

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(MakeButton("Logo_Add", QStringLiteral("Add")));
  buttons->addWidget(MakeButton("Logo_Clear", QStringLiteral("Clear")));
  grid->addWidget(list, 0, 0);
  grid->addLayout(buttons, 1, 0);
  grid->addWidget(counters, 2, 0);
  grid->addWidget(SSTab2, 0, 1, 3, 1);
  grid->setColumnStretch(0, 1);
}

void LogoSettingPage::StartUp() {
  logoCount_ = 0;
  logoTotal_ = 0;
  LoadLogoList();
}

// The logo library list is loaded here once the logo page has its job.
void LogoSettingPage::LoadLogoList() {}

}  // namespace kestrova
