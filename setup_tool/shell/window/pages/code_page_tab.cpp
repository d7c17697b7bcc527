#include "setup_tool/shell/window/pages/code_page_tab.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "setup_tool/shell/window/pages/controls.h"

namespace kestrova {

CodePageTab::CodePageTab(PageContext& context, QWidget* parent) : QWidget(parent), context_(context) {
  auto* column = new QVBoxLayout(this);
  column->addWidget(MakeLabel(
      QStringLiteral("Please refer to ESC/POS commnand :  <ESC> < t > < n > ; n = 0 ~ 255."), "Label25"));
  column->addWidget(MakeLabel(QStringLiteral("The \"Pos.\" is modified by Decimal System."), "Label24"));
  column->addWidget(MakeLabel(QStringLiteral("1st position Should be 0 for default setting."), "Label26"));
  auto* rows = new QGridLayout;
  rows->addWidget(MakeLabel(QStringLiteral("No."), "Label16"), 0, 0);
  rows->addWidget(MakeLabel(QStringLiteral("Pos."), "Label18"), 0, 1);
  rows->addWidget(MakeLabel(QStringLiteral("Code Page Table"), "Label17"), 0, 2);
  rows->setColumnStretch(2, 1);
  static const char* const kRowCaptions[] = {"1st", "2nd", "3rd", "4th", "5th", "6th"};
  static const char* const kRowNames[] = {"PC437", "katakana", "PC850", "PC860", "PC863", "PC865"};
  for (int i = 0; i < 6; ++i) {
    const QString index = QStringLiteral("(%1)").arg(i);
    auto* label = MakeLabel(QString::fromUtf8(kRowCaptions[i]));
    label->setObjectName(QStringLiteral("CP_Label") + index);
    auto* pos = new QLineEdit(QString::number(i));
    pos->setObjectName(QStringLiteral("Pos_CP") + index);
    pos->setMaximumWidth(60);
    if (i == 0) {
      pos->setEnabled(false);
      pos->setMaxLength(3);
    }
    auto* name = new QLineEdit(QString::fromUtf8(kRowNames[i]));
    name->setObjectName(QStringLiteral("Text_CP") + index);
    name->setEnabled(false);
    name->setMaxLength(30);
    auto* change = MakeButton(nullptr, QStringLiteral("Change Table %1").arg(i));
    change->setObjectName(QStringLiteral("Change_Cp") + index);
    rows->addWidget(label, i + 1, 0);
    rows->addWidget(pos, i + 1, 1);
    rows->addWidget(name, i + 1, 2);
    rows->addWidget(change, i + 1, 3);
  }
  column->addLayout(rows);
  auto* fontRow = new QHBoxLayout;
  fontRow->addWidget(MakeButton("Font_Updata", QStringLiteral("Download to Printer")));
  auto* fontLabel = MakeLabel(QString(), "Font_Label");
  fontLabel->hide();
  fontRow->addWidget(fontLabel);
  fontRow->addWidget(MakeProgressBar("Font_ProgressBar"), 1);
  column->addLayout(fontRow);
  auto* nameFrame = MakeFrame(QStringLiteral("Modify Name :"), "Frame17");
  auto* nameRow = new QHBoxLayout(nameFrame);
  auto* modelName = Named(new QLineEdit, "model_name");
  modelName->setMaxLength(15);
  nameRow->addWidget(modelName);
  nameRow->addWidget(MakeLabel(QStringLiteral("Maximum = 15 Character."), "Label22"));
  nameFrame->hide();
  column->addWidget(nameFrame);
  auto* maintenance = new QHBoxLayout;
  auto* command3 = MakeButton("Command3", QStringLiteral("open source"));
  auto* command2 = MakeButton("Command2", QString::fromUtf8("製作燒錄檔"));
  source_Text = Named(new QLineEdit, "source_Text");
  auto* label21 = MakeLabel(QStringLiteral("output.a79"), "Label21");
  for (QWidget* hidden : {static_cast<QWidget*>(command3), static_cast<QWidget*>(command2),
                          static_cast<QWidget*>(source_Text), static_cast<QWidget*>(label21)}) {
    hidden->hide();
    maintenance->addWidget(hidden);
  }
  column->addLayout(maintenance);
  column->addStretch(1);
}

// The code page table and the model name are loaded here with the code page
// table editor; the hidden source file name is forgotten.
void CodePageTab::Refresh() { source_Text->clear(); }

}  // namespace kestrova
