#include "setup_tool/shell/window/pages/code_page_tab.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>

#include "setup_tool/fonts/font_image.h"
#include "setup_tool/fonts/maintenance.h"
#include "setup_tool/shell/download_protocol.h"
#include "setup_tool/shell/window/pages/controls.h"
#include "setup_tool/shell/window/pages/file_choice.h"

namespace kestrova {
namespace {

constexpr char kCodePageFilter[] = "CodePage Files(*.CP) | *.CP";
constexpr char kSourceFilter[] = "source code Files(*.firm) | *.firm";

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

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
  const CodePageTable defaults = DefaultCodePageTable();
  for (int i = 0; i < kCodePageRowCount; ++i) {
    const QString index = QStringLiteral("(%1)").arg(i);
    auto* label = MakeLabel(QString::fromUtf8(kCodePageRowCaptions[i]));
    label->setObjectName(QStringLiteral("CP_Label") + index);
    Pos_CP[i] = new QLineEdit(Q(defaults[i].position));
    Pos_CP[i]->setObjectName(QStringLiteral("Pos_CP") + index);
    Pos_CP[i]->setMaximumWidth(60);
    if (i == 0) {
      Pos_CP[i]->setEnabled(false);
      Pos_CP[i]->setMaxLength(kPositionMaxLength);
    }
    Text_CP[i] = new QLineEdit(Q(defaults[i].name));
    Text_CP[i]->setObjectName(QStringLiteral("Text_CP") + index);
    Text_CP[i]->setEnabled(false);
    Text_CP[i]->setMaxLength(kCodePageNameMaxLength);
    Change_Cp[i] = MakeButton(nullptr, QStringLiteral("Change Table %1").arg(i));
    Change_Cp[i]->setObjectName(QStringLiteral("Change_Cp") + index);
    connect(Change_Cp[i], &QPushButton::clicked, this, [this, i] { ChangeClick(i); });
    rows->addWidget(label, i + 1, 0);
    rows->addWidget(Pos_CP[i], i + 1, 1);
    rows->addWidget(Text_CP[i], i + 1, 2);
    rows->addWidget(Change_Cp[i], i + 1, 3);
  }
  column->addLayout(rows);
  auto* fontRow = new QHBoxLayout;
  auto* fontUpdata = MakeButton("Font_Updata", QStringLiteral("Download to Printer"));
  connect(fontUpdata, &QPushButton::clicked, this, [this] { FontUpdataClick(); });
  // The button keeps its size when the label and the bar appear beside it, and
  // the label the room of its longest caption, so the bar stands still.
  fontUpdata->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  fontRow->addWidget(fontUpdata);
  Font_Label = MakeLabel(QString(), "Font_Label");
  Font_Label->setMinimumWidth(Font_Label->fontMetrics().horizontalAdvance(
      QString::fromUtf8(kFontProgrammingCaptions[1].data(), static_cast<int>(kFontProgrammingCaptions[1].size()))));
  Font_Label->hide();
  fontRow->addWidget(Font_Label);
  Font_ProgressBar = MakeProgressBar("Font_ProgressBar");
  fontRow->addWidget(Font_ProgressBar, 1);
  column->addLayout(fontRow);
  auto* nameFrame = MakeFrame(QStringLiteral("Modify Name :"), "Frame17");
  auto* nameRow = new QHBoxLayout(nameFrame);
  model_name = Named(new QLineEdit, "model_name");
  model_name->setMaxLength(kModelNameMaxLength);
  nameRow->addWidget(model_name);
  nameRow->addWidget(MakeLabel(QStringLiteral("Maximum = 15 Character."), "Label22"));
  nameFrame->hide();
  column->addWidget(nameFrame);
  // The maintenance controls stay hidden; kestrova-cli offers them.
  auto* maintenance = new QHBoxLayout;
  auto* command3 = MakeButton("Command3", QStringLiteral("open source"));
  auto* command2 = MakeButton("Command2", QString::fromUtf8("製作燒錄檔"));
  connect(command3, &QPushButton::clicked, this, [this] { OpenSourceClick(); });
  connect(command2, &QPushButton::clicked, this, [this] { BuildProgrammerClick(); });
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

CodePageTable CodePageTab::Table() const {
  CodePageTable table;
  for (int i = 0; i < kCodePageRowCount; ++i)
    table[i] = {Pos_CP[i]->text().toStdString(), Text_CP[i]->text().toStdString()};
  return table;
}

// A table or model name file that cannot be read is told on the font label
// (a box at every page change would be in the way); the rows not read keep
// what they show.
void CodePageTab::Refresh() {
  CodePageTable table = Table();
  const tovek::Status read = ReadCodePageTable(context_.Root(), table);
  std::string problem = read ? std::string() : read.error().Text();
  for (int i = 0; i < kCodePageRowCount; ++i) {
    Pos_CP[i]->setText(Q(table[i].position));
    Text_CP[i]->setText(Q(table[i].name));
  }
  const tovek::Result<std::string> model = ReadModelName(context_.Root());
  model_name->setText(Q(model.value_or("")));
  if (!model) {
    const tovek::Error& why = model.error();
    problem += (problem.empty() ? "" : "\n") + why.About("The model name " + why.subject).Text();
  }
  if (!problem.empty()) {
    Font_Label->setText(Q(problem));
    Font_Label->show();
  } else if (!Font_ProgressBar->isVisible()) {
    Font_Label->hide();
  }
  source_Text->clear();
  sourcePath_.clear();
}

bool CodePageTab::Check() {
  errorFlag_ = CheckCodePagePositions(Table()).has_value() ? 1 : 0;
  return errorFlag_ == 0;
}

void CodePageTab::ChangeClick(int row) {
  const std::string chosen =
      ChooseFile(this, kCodePageFilter, context_.Root().Resolve(kCodePageFolder).string());
  if (chosen.empty()) return;
  WindowJobUi ui(this);
  if (!ui.Confirm(kLoadConfirmText, kLoadConfirmTitle)) return;
  const tovek::Result<std::string> name = CodePageNameForChosenFile(context_.Root(), chosen);
  if (!name) {
    ui.Show(name.error().Text());
    return;
  }
  Text_CP[row]->setText(Q(*name));
}

void CodePageTab::FontUpdataClick() {
  Check();  // the job shows the check's message
  const CodePageTable table = Table();
  const std::string model = model_name->text().toStdString();
  (void)context_.Run(this, Font_Label, Font_ProgressBar,
                     [&](PrinterLink& link) { return DownloadFontData(link, context_.Root(), table, model); });
}

void CodePageTab::OpenSourceClick() {
  const std::string chosen = ChooseFile(this, kSourceFilter, "");
  if (chosen.empty()) return;
  WindowJobUi ui(this);
  if (!ui.Confirm(kLoadConfirmText, kLoadConfirmTitle)) return;
  sourcePath_ = chosen;
  source_Text->setText(Q(std::filesystem::path(chosen).filename().string()));
}

void CodePageTab::BuildProgrammerClick() {
  if (source_Text->text().isEmpty()) return;
  Check();
  const JobResult result = BuildProgrammerImage(context_.Root(), Table(), model_name->text().toStdString(),
                                                sourcePath_, context_.Root().Resolve(kProgrammerImagePath).string());
  if (!result.text.empty()) WindowJobUi(this).Show(result.text);
}

}  // namespace kestrova
