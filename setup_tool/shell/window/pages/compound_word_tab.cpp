#include "setup_tool/shell/window/pages/compound_word_tab.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "setup_tool/shell/window/pages/controls.h"

namespace kestrova {

CompoundWordTab::CompoundWordTab(PageContext& context, QWidget* parent) : QWidget(parent), context_(context) {
  auto* column = new QVBoxLayout(this);
  column->addWidget(MakeLabel(QStringLiteral("Please refer to ESC/POS commnand : <FS> < ! >"), "Label19"));
  column->addWidget(MakeLabel(
      QStringLiteral("The \"Compound Word\" is only for GB2312,Big5,JISx0208,Korean."), "Label20"));
  column->addWidget(MakeButton("open_com", QStringLiteral("Open Compound File")));
  auto* comText = Named(new QPlainTextEdit, "com_Text");
  comText->setEnabled(false);
  comText->hide();
  column->addWidget(comText);
  column->addWidget(MakeButton("com_download", QStringLiteral("Download To Printer")));
  auto* comLabel = MakeLabel(QString(), "com_Label");
  comLabel->hide();
  column->addWidget(comLabel);
  column->addWidget(MakeProgressBar("com_ProgressBar"));
  column->addStretch(1);
}

}  // namespace kestrova
