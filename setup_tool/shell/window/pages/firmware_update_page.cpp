#include "setup_tool/shell/window/pages/firmware_update_page.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "setup_tool/shell/window/pages/controls.h"

namespace kestrova {

FirmwareUpdatePage::FirmwareUpdatePage(PageContext& context, QWidget* parent) : WindowPage(context, parent) {
  auto* column = new QVBoxLayout(this);
  auto* frame = MakeFrame(QStringLiteral("Firmware Update"));
  auto* inner = new QVBoxLayout(frame);
  inner->addWidget(MakeButton("OpenFirm", QStringLiteral("Open Firmware File")));
  auto* firmText = Named(new QPlainTextEdit, "Firm_Text");
  firmText->hide();
  inner->addWidget(firmText);
  auto* ignore = Named(new QCheckBox(QStringLiteral("Ignore printer's malfunction")), "ISP_ERROR");
  ignore->setFont(ControlFont());
  inner->addWidget(ignore);
  inner->addWidget(MakeButton("Firm_Updata", QStringLiteral("Update")));
  auto* firmLabel = MakeLabel(QString(), "Firm_Label");
  firmLabel->hide();
  inner->addWidget(firmLabel);
  inner->addWidget(MakeProgressBar("Firm_ProgressBar"));
  column->addWidget(frame);
  auto* command4 = MakeButton("Command4", QStringLiteral("Command4"));
  command4->hide();
  column->addWidget(command4);
  column->addStretch(1);
}

}  // namespace kestrova
