#include "setup_tool/shell/window/pages/logo_setting_page.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "setup_tool/logos/logo_transfer.h"
#include "setup_tool/shell/window/pages/controls.h"

namespace kestrova {
namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

// Screen pixels of a length in twips at the widget's resolution.
int Pixels(const QWidget* widget, int64_t twips) {
  return static_cast<int>(std::lround(static_cast<double>(twips) * widget->logicalDpiX() / 1440.0));
}

}  // namespace

LogoTransferTab::LogoTransferTab(PageContext& context, LogoLibrary& library, QWidget* parent)
    : QWidget(parent), context_(context), library_(library) {
  auto* column = new QVBoxLayout(this);
  auto* downloadFrame = MakeFrame(QStringLiteral("Download"), "Frame12");
  auto* downloadColumn = new QVBoxLayout(downloadFrame);
  auto* download = MakeButton("Download_Logo", QStringLiteral("Download  Logo  to  Printer"));
  LogoProgressBar1 = MakeProgressBar("LogoProgressBar1");
  downloadColumn->addWidget(download);
  downloadColumn->addWidget(LogoProgressBar1);
  auto* printFrame = MakeFrame(QStringLiteral("Logo Print out"), "Frame13");
  auto* printGrid = new QGridLayout(printFrame);
  logo_all = Named(new QRadioButton(QStringLiteral("All")), "logo_all");
  logo_all->setChecked(true);
  logo_text = Named(new QLineEdit, "logo_text");
  auto* print = MakeButton("Print_Logo", QStringLiteral("Print"));
  printGrid->addWidget(logo_all, 0, 0);
  printGrid->addWidget(Named(new QRadioButton(QStringLiteral("Select :")), "logo_select"), 1, 0);
  printGrid->addWidget(logo_text, 1, 1);
  printGrid->addWidget(print, 2, 0, 1, 2);
  column->addWidget(downloadFrame);
  column->addWidget(printFrame);
  column->addStretch(1);

  connect(download, &QPushButton::clicked, this, [this] { DownloadClick(); });
  connect(print, &QPushButton::clicked, this, [this] { PrintClick(); });
}

void LogoTransferTab::DownloadClick() {
  // The window shows what the job said; nothing more to do with its result.
  (void)context_.Run(this, nullptr, LogoProgressBar1, [&](PrinterLink& link) { return DownloadLogos(link, library_); });
}

void LogoTransferTab::PrintClick() {
  const LogoPrintChoice choice = logo_all->isChecked() ? LogoPrintChoice::All : LogoPrintChoice::Select;
  const std::string text = logo_text->text().toStdString();
  (void)context_.Run(this, nullptr, nullptr,
                     [&](PrinterLink& link) { return PrintLogos(link, library_, choice, text); });
}

LogoSettingPage::LogoSettingPage(PageContext& context, QWidget* parent)
    : WindowPage(context, parent), library_(context.Root()) {
  auto* grid = new QGridLayout(this);

  ListView1 = Named(new QTreeWidget, "ListView1");
  ListView1->setRootIsDecorated(false);
  ListView1->setColumnCount(0);
  ListView1->header()->setVisible(true);
  ListView1->setMinimumWidth(200);

  auto* counters = MakeFrame(QStringLiteral("Caption"), "Frame10");
  auto* counterGrid = new QGridLayout(counters);
  Label3 = MakeLabel(QStringLiteral("0/255"), "Label3");
  Label4 = MakeLabel(QStringLiteral("0/128K"), "Label4");
  counterGrid->addWidget(MakeLabel(QStringLiteral("Logo Files :"), "Label1"), 0, 0);
  counterGrid->addWidget(Label3, 0, 1);
  counterGrid->addWidget(MakeLabel(QStringLiteral("Logo Total Size: "), "Label2"), 1, 0);
  counterGrid->addWidget(Label4, 1, 1);

  SSTab2 = Named(new QTabWidget, "SSTab2");
  auto* preview = new QWidget;
  auto* previewGrid = new QGridLayout(preview);
  auto* sizeFrame = MakeFrame(QStringLiteral("Logo Size"), "Frame11");
  auto* sizeRow = new QHBoxLayout(sizeFrame);
  Label7 = MakeLabel(QString(), "Label7");
  Label8 = MakeLabel(QString(), "Label8");
  // The values take the room of the widest a header can give, so the frame
  // and everything beside it keep their places whichever logo is shown.
  for (QLabel* value : {Label7, Label8}) {
    value->setFixedWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("2147483647")));
    value->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  }
  sizeRow->addWidget(MakeLabel(QStringLiteral(" Width :"), "Label5"));
  sizeRow->addWidget(Label7);
  sizeRow->addWidget(MakeLabel(QStringLiteral(" Height :"), "Label6"));
  sizeRow->addWidget(Label8);
  sizeRow->addStretch(1);
  // Image1 takes the size the logo asks for; the view around it keeps one
  // size: Image1's 4215 twips high, and wide enough for the box of a logo
  // as wide as 58 mm paper's print area beside a vertical scroll bar. A larger
  // box scrolls.
  Image1 = MakeImageBox("Image1", Pixels(this, kImage1Twips));
  Image1->setAlignment(Qt::AlignCenter);
  Image1->setWordWrap(true);
  auto* view = new QScrollArea;
  view->setWidget(Image1);
  view->setWidgetResizable(false);
  const int viewWidth = std::max(Pixels(this, kImage1Twips), Pixels(this, int64_t{kPreviewWholeDots} * kPreviewStretchTwips));
  view->setFixedSize(viewWidth + view->verticalScrollBar()->sizeHint().width() + 2 * view->frameWidth(),
                     Pixels(this, kImage1Twips) + 2 * view->frameWidth());
  previewGrid->addWidget(view, 0, 0, 1, 2);
  previewGrid->addWidget(sizeFrame, 1, 0);
  previewGrid->addWidget(MakeImageBox("Image2", 48), 1, 1);
  previewGrid->setRowStretch(2, 1);
  previewGrid->setColumnStretch(2, 1);

  transfer_ = new LogoTransferTab(context, library_);
  SSTab2->addTab(preview, QStringLiteral("Logo  Preview"));
  SSTab2->addTab(transfer_, QStringLiteral(" Donwload / Print"));
  SSTab2->setCurrentIndex(1);  // the page saved with the window

  auto* add = MakeButton("Logo_Add", QStringLiteral("Add"));
  auto* clear = MakeButton("Logo_Clear", QStringLiteral("Clear"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(add);
  buttons->addWidget(clear);
  grid->addWidget(ListView1, 0, 0);
  grid->addLayout(buttons, 1, 0);
  grid->addWidget(counters, 2, 0);
  grid->addWidget(SSTab2, 0, 1, 3, 1);
  grid->setColumnStretch(0, 1);

  connect(add, &QPushButton::clicked, this, [this] { AddClick(); });
  connect(clear, &QPushButton::clicked, this, [this] { ClearClick(); });
  connect(ListView1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) { ItemClick(item); });
}

void LogoSettingPage::StartUp() { LoadLogoList(); }

void LogoSettingPage::LoadLogoList() {
  // Report style with the three keyed columns.
  ListView1->setColumnCount(static_cast<int>(std::size(kLogoColumns)));
  auto* header = new QTreeWidgetItem;
  for (int i = 0; i < ListView1->columnCount(); ++i) {
    header->setText(i, QString::fromUtf8(kLogoColumns[i].header));
    header->setData(i, Qt::UserRole, QString::fromUtf8(kLogoColumns[i].key));
  }
  ListView1->setHeaderItem(header);
  for (int i = 0; i < ListView1->columnCount(); ++i) ListView1->setColumnWidth(i, Pixels(this, kLogoColumns[i].widthTwips));
  WindowJobUi ui(this);
  (void)kestrova::LoadLogoList(library_, ui);  // a damaged list has shown its message
  ShowList();
}

void LogoSettingPage::ShowList() {
  ListView1->clear();
  for (const LogoRecord& r : library_.Records()) {
    auto* item = new QTreeWidgetItem(ListView1);
    item->setText(0, QString::number(r.number));
    item->setText(1, Text(r.title));
    item->setText(2, QString::number(r.size));
  }
  Label3->setText(Text(library_.CountText()));
  Label4->setText(Text(library_.TotalText()));
}

void LogoSettingPage::AddClick() {
  // The open-file dialog starts in the data root, which stands for the
  // program's own folder.
  QFileDialog dialog(this);
  dialog.setObjectName(QStringLiteral("CommonDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilter(QStringLiteral("(*.bmp)"));
  dialog.setDirectory(QString::fromStdString(context_.Root().Path().string()));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString chosen = dialog.selectedFiles().front();
  if (chosen.isEmpty()) return;
  WindowJobUi ui(this);
  if (AddLogoFile(library_, chosen.toStdString(), ui).Ok()) ShowList();
}

void LogoSettingPage::ClearClick() {
  // An empty list is left alone: the preview and its sizes stay as they are.
  const bool empty = library_.Records().empty() && library_.ListProblem().empty();
  WindowJobUi ui(this);
  if (!ClearLogoList(library_, ui).Ok() || empty) return;
  ShowList();
  Image1->clear();
  SizePreview(kImage1Twips, kClearedBoxHeightTwips);
  Label7->clear();
  Label8->clear();
}

void LogoSettingPage::SizePreview(int64_t widthTwips, int64_t heightTwips) {
  Image1->setFixedSize(std::max(1, Pixels(this, widthTwips)), std::max(1, Pixels(this, heightTwips)));
}

void LogoSettingPage::ItemClick(QTreeWidgetItem* item) {
  if (!item) return;
  const LogoPreview preview = PreviewLogo(library_, item->text(0).toInt());
  if (!preview.found) return;
  QImage image;
  if (preview.file.state == ListedFileState::Ok || preview.file.state == ListedFileState::Unconvertible)
    image.loadFromData(preview.bmp.data(), static_cast<int>(preview.bmp.size()), "BMP");
  if (image.isNull()) {
    // The preview says what is wrong with the listed file instead.
    Image1->clear();
    Image1->setScaledContents(false);
    SizePreview(kImage1Twips, kImage1Twips);
    Image1->setText(Text(preview.file.problem.empty() ? "Logo " + std::to_string(preview.record.number) +
                                                            " (" + preview.record.path + ") cannot be shown."
                                                      : preview.file.problem));
  } else {
    Image1->setScaledContents(preview.box.stretched);
    SizePreview(preview.box.widthTwips, preview.box.heightTwips);
    Image1->setPixmap(QPixmap::fromImage(image));
  }
  Label7->setText(QString::number(preview.record.width));
  Label8->setText(QString::number(preview.record.height));
}

}  // namespace kestrova
