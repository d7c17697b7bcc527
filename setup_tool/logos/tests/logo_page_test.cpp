// The "Logo Setting" page on the offscreen platform: the list, its counters,
// adding through the real file dialog, clearing, the preview, and download and
// print driven by the page's buttons to the virtual printer.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <deque>
#include <memory>

#include "setup_tool/logos/logo_transfer.h"
#include "setup_tool/logos/sample_logos.h"
#include "setup_tool/logos/tests/logo_fixtures.h"
#include "platform/testing/qt_environment.h"
#include "setup_tool/shell/window/form1.h"
#include "setup_tool/shell/window/tests/modal_answerer.h"
#include "simulator/fixture/virtual_printer.h"

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;

}  // namespace
}  // namespace kestrova::test

// PrintTo has to stand in the namespace of QRect, because gtest finds it by argument-dependent
// lookup. With a Qt built into a namespace of its own these macros open that namespace, otherwise
// they add nothing.
QT_BEGIN_NAMESPACE
// Failures name the rectangles.
inline void PrintTo(const QRect& r, std::ostream* out) {
  *out << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}
QT_END_NAMESPACE

namespace kestrova::test {
namespace {
namespace fs = std::filesystem;

// findChild searches the whole tree below the window, so the object name is enough whichever tab
// or frame holds the widget, but the type W must match as well. The check is an EXPECT because an
// ASSERT can only stand in a function returning void; a wrong name is reported and null goes back
// to the caller.
template <class W = QWidget>
W* Find(const QWidget& window, const char* name) {
  W* w = window.findChild<W*>(QString::fromUtf8(name));
  EXPECT_NE(w, nullptr) << name;
  return w;
}

std::string Text(const QLabel* label) { return label->text().toStdString(); }

// The three columns are read as text, so expected numbers are strings too: "4670", not 4670.
std::vector<std::vector<std::string>> Rows(const QTreeWidget* list) {
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = list->topLevelItem(i);
    rows.push_back({item->text(0).toStdString(), item->text(1).toStdString(), item->text(2).toStdString()});
  }
  return rows;
}

// Members are built from top to bottom and root takes its path from dir, so dir has to stand above
// it. A window from Window() is a local of the test body and is gone before the printer, the
// folder and the answerer are.
class LogoPage : public ::testing::Test {
 protected:
  // Seeding has to come before Window(), whose form lists the sample logos as soon as it opens.
  // When an ASSERT fails here, gtest skips the test body.
  void SetUp() override {
    ASSERT_TRUE(printer.Ok()) << printer.Error();
    ASSERT_TRUE(tovek::test::Succeeded(SeedDataRoot(root, SeedFolder())));
  }
  // The window, shown on the "Logo Setting" page.
  std::unique_ptr<Form1> Window() {
    auto window = std::make_unique<Form1>(root);
    window->show();
    Find<QTabWidget>(*window, "SSTab1")->setCurrentIndex(2);
    // The pending events are run so that the page is laid out before a test clicks at coordinates
    // or reads a geometry.
    QApplication::processEvents();
    return window;
  }
  fs::path Picture(const std::string& name, const BmpPicture& p) {
    const fs::path path = dir.Path() / "pictures" / name;
    WriteBytes(path, MakeBmp(p));
    return path;
  }
  void ClickItem(Form1& window, int row) {
    auto* list = Find<QTreeWidget>(window, "ListView1");
    // visualItemRect answers in viewport coordinates, so the click goes to the viewport; sent to
    // the list itself, it would be shifted by the frame and the header.
    const QRect rect = list->visualItemRect(list->topLevelItem(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
  }

  tovek::test::VirtualPrinter printer;
  TempFolder dir;
  tovek::DataRoot root{dir.Path() / "root"};
  ModalAnswerer answerer;
};

TEST_F(LogoPage, StartUpListsTheSeededSampleLogosInKeyedColumns) {
  auto window = Window();
  auto* list = Find<QTreeWidget>(*window, "ListView1");
  ASSERT_EQ(list->columnCount(), 3);
  const char* const headers[] = {"No.", "File Name", "Size"};
  const char* const keys[] = {"Logo_No", "Logo_FileName", "Logo_FileSize"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(list->headerItem()->text(i).toStdString(), headers[i]);
    EXPECT_EQ(list->headerItem()->data(i, Qt::UserRole).toString().toStdString(), keys[i]);
  }
  EXPECT_EQ(Rows(list), (std::vector<std::vector<std::string>>{{"1", "corner_grocery.bmp", "4670"},
                                                                {"2", "blue_harbour.bmp", "2302"},
                                                                {"3", "kestrova_mark.bmp", "574"}}));
  EXPECT_EQ(Text(Find<QLabel>(*window, "Label3")), "3/255");
  EXPECT_EQ(Text(Find<QLabel>(*window, "Label4")), "7k/128k");  // 7,546 bytes
  EXPECT_EQ(window->LogoCount(), 3);
  // The total is the sum of the Size column, 4670 + 2302 + 574. Divided by 1024 it is about 7.37,
  // which Label4 shows as 7k.
  EXPECT_EQ(window->LogoTotal(), 7546);
  // Each record names its file with the full path in the data root.
  const LogoListText listed = ParseLogoList(ReadText(root.Resolve(kLogoListPath)));
  ASSERT_EQ(listed.records.size(), 3u);
  EXPECT_EQ(listed.records[0].path, (root.Path() / "logos" / "corner_grocery.bmp").string());
  EXPECT_EQ(listed.records[0].width, 384);
  EXPECT_EQ(listed.records[0].height, 96);
}

TEST_F(LogoPage, AddClearAndPreviewThroughTheControls) {
  auto window = Window();
  const fs::path wide = Picture("wide.bmp", Blank(281, 10));
  const fs::path own = Picture("own.bmp", Blank(280, 350));
  const fs::path notBmp = dir.Path() / "pictures" / "text.bmp";
  WriteBytes(notBmp, {'h', 'e', 'l', 'l', 'o'});
  auto* add = Find<QPushButton>(*window, "Logo_Add");
  auto* list = Find<QTreeWidget>(*window, "ListView1");

  // The dialog opens in the data root; a cancelled dialog adds nothing.
  add->click();
  ASSERT_EQ(answerer.folders.size(), 1u);
  EXPECT_EQ(answerer.folders[0], root.Path().string());
  EXPECT_EQ(list->topLevelItemCount(), 3);

  // Clear first, so the next add starts the list anew.
  Find<QPushButton>(*window, "Logo_Clear")->click();
  EXPECT_EQ(list->topLevelItemCount(), 0);
  EXPECT_EQ(Text(Find<QLabel>(*window, "Label3")), "0/255");
  EXPECT_EQ(Text(Find<QLabel>(*window, "Label4")), "0k/128k");
  EXPECT_EQ(Find<QLabel>(*window, "Image1")->size(), QSize(281, 297));  // 4215 x 4455 twips
  // file_size throws for a missing file, so this also shows that clearing empties the list file
  // and does not delete it.
  EXPECT_EQ(fs::file_size(root.Resolve(kLogoListPath)), 0u);
  EXPECT_TRUE(fs::exists(root.Path() / "logos" / "corner_grocery.bmp")) << "the files themselves stay";

  // The refused file stands between the two good ones, which shows that it uses up no number:
  // own.bmp becomes logo 2.
  for (const fs::path& file : {wide, notBmp, own}) {
    answerer.Choose(file);
    add->click();
  }
  EXPECT_EQ(answerer.texts, std::vector<std::string>{kNotBmpText});
  // Rows of 281 and of 280 dots both fill 36 bytes, as BMP rows are padded to a multiple of 4
  // bytes. The sizes are therefore 62 + 360 = 422 and 62 + 12600 = 12662.
  EXPECT_EQ(Rows(list), (std::vector<std::vector<std::string>>{{"1", "wide.bmp", std::to_string(62 + 36 * 10)},
                                                                {"2", "own.bmp", std::to_string(62 + 36 * 350)}}));
  EXPECT_EQ(Text(Find<QLabel>(*window, "Label3")), "2/255");

  // 281 x 10 is stretched into 3372 x 120 twips; 280 x 350 keeps its own size.
  auto* image = Find<QLabel>(*window, "Image1");
  ClickItem(*window, 0);
  // At 15 twips a pixel, 3372 / 15 = 224.8 is rounded to 225, and 120 / 15 = 8.
  EXPECT_EQ(image->size(), QSize(225, 8));
  EXPECT_TRUE(image->hasScaledContents());
  EXPECT_FALSE(image->pixmap().isNull());
  EXPECT_EQ(Text(Find<QLabel>(*window, "Label7")), "281");
  EXPECT_EQ(Text(Find<QLabel>(*window, "Label8")), "10");
  ClickItem(*window, 1);
  EXPECT_EQ(image->size(), QSize(280, 350));
  EXPECT_FALSE(image->hasScaledContents());
  EXPECT_EQ(Text(Find<QLabel>(*window, "Label7")), "280");

  // A listed file that has gone: the preview says so.
  fs::remove(wide);
  ClickItem(*window, 0);
  EXPECT_TRUE(image->pixmap().isNull());
  EXPECT_EQ(Text(image), "Logo 1 (" + wide.string() + ") is gone: " + wide.string() + ": No such file or directory");
  // The width still shows although the file is gone, so it comes from the list record and not from
  // the picture.
  EXPECT_EQ(Text(Find<QLabel>(*window, "Label7")), "281");
}

// Where the page's parts stand: the list, its buttons and counters, the inner
// tabs and what each tab holds.
std::vector<std::pair<std::string, QRect>> PageGeometry(const QWidget& window) {
  // Each rectangle is relative to the part's own parent, so a frame that moves shows up under its
  // own name and not under those of its children. The inner tab pages are taken by index.
  std::vector<std::pair<std::string, QRect>> parts;
  for (const char* name : {"ListView1", "Logo_Add", "Logo_Clear", "Frame10", "SSTab2", "Frame11"})
    parts.emplace_back(name, Find(window, name)->geometry());
  auto* tabs = Find<QTabWidget>(window, "SSTab2");
  for (int i = 0; i < tabs->count(); ++i) parts.emplace_back("SSTab2 page " + std::to_string(i), tabs->widget(i)->geometry());
  return parts;
}

TEST_F(LogoPage, SelectingALogoMovesNothingAndTheWholeBoxIsInView) {
  auto window = Window();
  Find<QTabWidget>(*window, "SSTab2")->setCurrentIndex(0);
  // Logos of several widths and heights, the widest 384 dots (58 mm paper) and
  // 576 (80 mm), stretched by the preview into boxes wider than Image1's 4215 twips.
  Find<QPushButton>(*window, "Logo_Clear")->click();
  // Only the first entry is spelled as a std::pair: it fixes the element type of the list, and the
  // braced entries after it convert to that type.
  for (const auto& [name, picture] : {std::pair{"small.bmp", Blank(8, 8)}, {"paper58.bmp", Blank(384, 96)},
                                       {"paper80.bmp", Blank(576, 120)}, {"tall.bmp", Blank(200, 1000)},
                                       {"digits.bmp", Blank(1000, 20)}}) {
    answerer.Choose(Picture(name, picture));
    Find<QPushButton>(*window, "Logo_Add")->click();
  }
  ASSERT_EQ(Find<QTreeWidget>(*window, "ListView1")->topLevelItemCount(), 5);
  QApplication::processEvents();
  const auto before = PageGeometry(*window);
  auto* image = Find<QLabel>(*window, "Image1");
  // QScrollArea puts its widget inside its viewport, so the label's parent is the viewport and the
  // grandparent is the scroll area. With another widget in between the cast would give null.
  auto* view = qobject_cast<QScrollArea*>(image->parentWidget()->parentWidget());
  ASSERT_NE(view, nullptr);
  // The way back from logo 5 to logos 2 and 1 matters as well: a layout that a large picture had
  // pushed apart might not return for a smaller one.
  for (int row : {0, 1, 2, 3, 4, 1, 0}) {
    SCOPED_TRACE("logo " + std::to_string(row + 1));
    ClickItem(*window, row);
    QApplication::processEvents();
    EXPECT_EQ(PageGeometry(*window), before);
    // A logo as wide as 58 mm paper's print area is seen across at once; a
    // wider or higher box can be scrolled over.
    const QSize shown = view->viewport()->size();
    // The limit is the width left inside both frame edges once a vertical scroll bar takes its
    // share. A box within it must fit across even when a high logo brings that bar up.
    if (image->width() <= view->width() - 2 * view->frameWidth() - view->verticalScrollBar()->sizeHint().width()) {
      EXPECT_LE(image->width(), shown.width());
    } else {
      EXPECT_TRUE(view->horizontalScrollBar()->isVisible());
    }
    if (image->height() > shown.height()) {
      EXPECT_TRUE(view->verticalScrollBar()->isVisible());
    }
    if (row == 1) {
      EXPECT_LE(image->width(), shown.width()) << "the 384-dot logo";
    }
  }
}

TEST_F(LogoPage, DownloadAndPrintFromTheButtons) {
  auto window = Window();
  Find<QPushButton>(*window, "Logo_Clear")->click();
  for (const auto& [name, picture] : {std::pair{"d.bmp", Diagonal()}, {"n.bmp", NineWide()}}) {
    answerer.Choose(Picture(name, picture));
    Find<QPushButton>(*window, "Logo_Add")->click();
  }
  Find<QPushButton>(*window, "Download_Logo")->click();
  EXPECT_EQ(answerer.texts, std::vector<std::string>{kTransmitDoneText});
  const std::vector<uint8_t> image = TwoLogoImage();
  std::vector<uint8_t> wire = {0x1C, 0x71, 0x02};
  wire.insert(wire.end(), image.begin(), image.end());
  // This overload inserts three bytes of value 0x00. The whole serial stream is then 3 + 32 + 3 =
  // 38 bytes, the 32 being two block headers of 4 bytes with rasters of 8 and 16 bytes.
  wire.insert(wire.end(), 3, 0x00);
  // The printer takes the serial bytes in its own time, so the capture is compared only after the
  // full count has arrived.
  ASSERT_TRUE(printer.WaitForBytes(wire.size()));
  EXPECT_EQ(printer.Captured(), wire);
  auto* bar = Find<QProgressBar>(*window, "LogoProgressBar1");
  // isHidden tells whether the bar itself was hidden, while isVisible would also be false because
  // of a hidden parent.
  EXPECT_TRUE(bar->isHidden());
  EXPECT_EQ(bar->value(), 100);

  printer.ClearCapture();
  Find<QPushButton>(*window, "Print_Logo")->click();  // "All"
  Find<QRadioButton>(*window, "logo_select")->setChecked(true);
  Find<QLineEdit>(*window, "logo_text")->setText(QStringLiteral("2"));
  Find<QPushButton>(*window, "Print_Logo")->click();
  // A print is 8 bytes: FS p with the logo number and a 0, then GS V 0x42 0 for the cut. The first
  // two come from "All", the third from the selected number 2.
  const std::vector<uint8_t> prints = {0x1C, 0x70, 1, 0, 0x1D, 0x56, 0x42, 0, 0x1C, 0x70, 2, 0, 0x1D, 0x56, 0x42, 0,
                                       0x1C, 0x70, 2, 0, 0x1D, 0x56, 0x42, 0};
  ASSERT_TRUE(printer.WaitForBytes(prints.size()));
  EXPECT_EQ(printer.Captured(), prints);
  EXPECT_EQ(printer.State().printedLogos, (std::vector<int>{1, 2, 2}));

  // Over the parallel link the image goes to LPT1, without the trailing zeros.
  tovek::test::VirtualParallelPrinter lpt1(1);
  Find<QRadioButton>(*window, "PortSelect_Parallel")->setChecked(true);
  Find<QPushButton>(*window, "Download_Logo")->click();
  std::vector<uint8_t> parallel = {0x1C, 0x71, 0x02};
  parallel.insert(parallel.end(), image.begin(), image.end());
  // No wait is needed here, as the parallel printer is attached in-process and has the bytes when
  // the click returns: 3 + 32 = 35 of them.
  EXPECT_EQ(lpt1.Captured(), parallel);
  ASSERT_EQ(lpt1.State().logos.size(), 2u);
  EXPECT_EQ(answerer.texts.back(), kTransmitDoneText);
}

}  // namespace
}  // namespace kestrova::test
