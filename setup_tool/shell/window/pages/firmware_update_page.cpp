#include "setup_tool/shell/window/pages/firmware_update_page.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "setup_tool/firmware/firmware_update.h"
#include "setup_tool/fonts/maintenance.h"
#include "setup_tool/shell/window/pages/controls.h"
#include "setup_tool/shell/window/pages/file_choice.h"

namespace kestrova {

FirmwareUpdatePage::FirmwareUpdatePage(PageContext& context, QWidget* parent) : WindowPage(context, parent) {
  auto* column = new QVBoxLayout(this);
  auto* frame = MakeFrame(QStringLiteral("Firmware Update"));
  auto* inner = new QVBoxLayout(frame);
  auto* open = MakeButton("OpenFirm", QStringLiteral("Open Firmware File"));
  connect(open, &QPushButton::clicked, this, [this] { OpenFirmClick(); });
  inner->addWidget(open);
  Firm_Text = Named(new QPlainTextEdit, "Firm_Text");
  Firm_Text->hide();
  inner->addWidget(Firm_Text);
  ISP_ERROR = Named(new QCheckBox(QStringLiteral("Ignore printer's malfunction")), "ISP_ERROR");
  ISP_ERROR->setFont(ControlFont());
  inner->addWidget(ISP_ERROR);
  auto* update = MakeButton("Firm_Updata", QStringLiteral("Update"));
  connect(update, &QPushButton::clicked, this, [this] { UpdateClick(); });
  inner->addWidget(update);
  Firm_Label = MakeLabel(QString(), "Firm_Label");
  Firm_Label->hide();
  inner->addWidget(Firm_Label);
  Firm_ProgressBar = MakeProgressBar("Firm_ProgressBar");
  inner->addWidget(Firm_ProgressBar);
  column->addWidget(frame);
  // Hidden: kestrova-cli offers the compare.
  auto* command4 = MakeButton("Command4", QStringLiteral("Command4"));
  connect(command4, &QPushButton::clicked, this, [this] { CompareClick(); });
  command4->hide();
  column->addWidget(command4);
  column->addStretch(1);
}

// A cancelled dialog keeps the earlier choice.
void FirmwareUpdatePage::OpenFirmClick() {
  const std::string chosen =
      ChooseFile(this, "Firmware Files(*.firm) | *.firm", context_.Root().Path().string());
  if (chosen.empty()) return;
  firmwarePath_ = chosen;
  WindowJobUi ui(this);
  if (!ui.Confirm(kLoadConfirmText, kLoadConfirmTitle)) return;
  Firm_Text->setPlainText(QString::fromStdString(chosen));
  Firm_Text->show();
}

void FirmwareUpdatePage::UpdateClick() {
  const bool ignore = ISP_ERROR->isChecked();
  (void)context_.Run(this, Firm_Label, Firm_ProgressBar, [&](PrinterLink& link) {
    return UpdateFirmware(link, context_.Root(), firmwarePath_, ignore);
  });
}

// One box per differing byte, so each offset is seen and acknowledged in
// turn, then one for a file that could not be read.
void FirmwareUpdatePage::CompareClick() {
  const CompareResult result = CompareFiles(context_.Root().Resolve(kCompareFile1Path).string(),
                                            context_.Root().Resolve(kCompareFile2Path).string());
  WindowJobUi ui(this);
  for (uint64_t index : result.differing) ui.Show(CompareIndexText(index));
  if (result.problem) ui.Show(*result.problem);
}

}  // namespace kestrova
