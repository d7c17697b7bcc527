#include "setup_tool/shell/window/pages/compound_word_tab.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "setup_tool/fonts/code_page_table.h"
#include "setup_tool/fonts/compound_font.h"
#include "setup_tool/shell/window/pages/controls.h"
#include "setup_tool/shell/window/pages/file_choice.h"

namespace kestrova {

CompoundWordTab::CompoundWordTab(PageContext& context, QWidget* parent) : QWidget(parent), context_(context) {
  auto* column = new QVBoxLayout(this);
  column->addWidget(MakeLabel(QStringLiteral("Please refer to ESC/POS commnand : <FS> < ! >"), "Label19"));
  column->addWidget(MakeLabel(
      QStringLiteral("The \"Compound Word\" is only for GB2312,Big5,JISx0208,Korean."), "Label20"));
  auto* open = MakeButton("open_com", QStringLiteral("Open Compound File"));
  connect(open, &QPushButton::clicked, this, [this] { OpenClick(); });
  column->addWidget(open);
  com_Text = Named(new QPlainTextEdit, "com_Text");
  com_Text->setEnabled(false);
  com_Text->hide();
  column->addWidget(com_Text);
  auto* download = MakeButton("com_download", QStringLiteral("Download To Printer"));
  connect(download, &QPushButton::clicked, this, [this] { DownloadClick(); });
  column->addWidget(download);
  com_Label = MakeLabel(QString(), "com_Label");
  com_Label->hide();
  column->addWidget(com_Label);
  com_ProgressBar = MakeProgressBar("com_ProgressBar");
  column->addWidget(com_ProgressBar);
  column->addStretch(1);
}

void CompoundWordTab::OpenClick() {
  const std::string chosen = ChooseFile(this, "Compound Files(*.code) | *.code",
                                        context_.Root().Resolve(kCodePageFolder).string());
  if (chosen.empty()) return;
  WindowJobUi ui(this);
  if (!ui.Confirm(kLoadConfirmText, kLoadConfirmTitle)) return;
  com_Text->setPlainText(QString::fromStdString(chosen));
  com_Text->show();
  chosen_ = chosen;
}

void CompoundWordTab::DownloadClick() {
  (void)context_.Run(this, com_Label, com_ProgressBar,
                     [&](PrinterLink& link) { return DownloadCompoundFont(link, context_.Root(), chosen_); });
}

}  // namespace kestrova
