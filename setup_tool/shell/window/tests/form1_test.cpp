// The setup tool's window on the offscreen platform: its controls, start-up,
// page dispatch, link option and the jobs behind its buttons, driven through
// real widgets, real files in a temporary data root and a virtual printer.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/raw_file.h"
#include "escpos/download.h"
#include "platform/testing/qt_environment.h"
#include "setup_tool/shell/window/tests/modal_answerer.h"
#include "platform/testing/temp_folder.h"
#include "platform/time/tick.h"
#include "setup_tool/shell/window/form1.h"
#include "simulator/fixture/virtual_printer.h"

namespace fs = std::filesystem;

namespace {


// A unique data root for one test.
class TempRoot : public tovek::test::TempFolder {
 public:
  TempRoot() : TempFolder("kestrova-window") {}
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    fs::create_directories((Path() / name).parent_path());
    std::ofstream out(Path() / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  std::vector<uint8_t> Read(const std::string& name) const { return tovek::ReadFileBytes(Path() / name); }
};

// Answers the window's real modal message boxes as they appear, in order,
// and remembers what each one said.
using kestrova::test::ModalAnswerer;

template <class W = QWidget>
W* Find(const QWidget& window, const char* name) {
  return window.findChild<W*>(QString::fromUtf8(name));
}

// A frame without a name of its own is found by its caption.
QGroupBox* FindFrame(const QWidget& window, const char* title) {
  for (QGroupBox* frame : window.findChildren<QGroupBox*>()) {
    if (frame->title() == QString::fromUtf8(title)) return frame;
  }
  return nullptr;
}

std::string Text(const QWidget* w) {
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text().toStdString();
  if (auto* l = qobject_cast<const QLabel*>(w)) return l->text().toStdString();
  if (auto* g = qobject_cast<const QGroupBox*>(w)) return g->title().toStdString();
  if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text().toStdString();
  if (auto* c = qobject_cast<const QComboBox*>(w)) return c->currentText().toStdString();
  if (auto* t = qobject_cast<const QPlainTextEdit*>(w)) return t->toPlainText().toStdString();
  return {};
}

std::vector<std::string> Items(const QComboBox* list) {
  std::vector<std::string> items;
  for (int i = 0; i < list->count(); ++i) items.push_back(list->itemText(i).toStdString());
  return items;
}

std::vector<std::string> TabCaptions(const QTabWidget* tabs) {
  std::vector<std::string> captions;
  for (int i = 0; i < tabs->count(); ++i) captions.push_back(tabs->tabText(i).toStdString());
  return captions;
}

// The settings record a page shows, read back from the controls.
struct PageView {
  int mode, compound, rsbuf, density, cd;
  bool door, paperEnd, nearEnd, cutter;
  std::string sbaud;
  bool operator==(const PageView&) const = default;
};

bool PairOn(const QWidget& w, const char* on, const char* off) {
  const bool isOn = Find<QRadioButton>(w, on)->isChecked();
  const bool isOff = Find<QRadioButton>(w, off)->isChecked();
  EXPECT_NE(isOn, isOff) << on << "/" << off << " must show exactly one choice";
  return isOn;
}

PageView View(const QWidget& w) {
  return {Find<QComboBox>(w, "EEPROM_Mode")->currentIndex(),
          Find<QComboBox>(w, "EPPROM_Compound")->currentIndex(),
          Find<QComboBox>(w, "EEPROM_RSBuf")->currentIndex(),
          Find<QComboBox>(w, "EEPROM_Density")->currentIndex(),
          Find<QComboBox>(w, "EEPROM_CD")->currentIndex(),
          PairOn(w, "EEPROM_Door_ON", "EEPROM_Door_OFF"),
          PairOn(w, "EEPROM_PaperEnd_ON", "EEPROM_PaperEnd_OFF"),
          PairOn(w, "EEPROM_NearEnd_ON", "EEPROM_NearEnd_OFF"),
          PairOn(w, "EEPROM_Cutter_ON", "EEPROM_Cutter_OFF"),
          Find<QComboBox>(w, "Sbaud")->currentText().toStdString()};
}

std::ostream& operator<<(std::ostream& os, const PageView& v) {
  return os << "{mode " << v.mode << " compound " << v.compound << " rsbuf " << v.rsbuf << " density "
            << v.density << " cd " << v.cd << " door " << v.door << " paperEnd " << v.paperEnd
            << " nearEnd " << v.nearEnd << " cutter " << v.cutter << " sbaud " << v.sbaud << "}";
}

// A 14-byte record from the view's values (bytes 0, 6, 7, 12 as given).
std::vector<uint8_t> Record(const PageView& v, int baud, uint8_t b13rest = 0) {
  std::vector<uint8_t> r(14, 0);
  r[1] = uint8_t(v.mode);
  r[2] = uint8_t(baud);
  r[3] = v.cutter;
  r[4] = v.paperEnd;
  r[5] = v.nearEnd;
  r[8] = uint8_t(v.compound);
  r[9] = uint8_t(v.rsbuf);
  r[10] = v.door;
  r[11] = uint8_t(v.density);
  r[13] = uint8_t(b13rest | (v.cd ? 0x02 : 0));
  return r;
}

bool Shown(const QWidget* w) { return w && !w->isHidden(); }

// Chooses an item of a list as a person does: opens its popup and takes the
// item with Return (also the item the list already shows).
void Choose(QComboBox* list, int index) {
  list->showPopup();
  QAbstractItemView* view = list->view();
  view->setCurrentIndex(list->model()->index(index, list->modelColumn()));
  QTest::keyClick(view, Qt::Key_Return);
  ASSERT_EQ(list->currentIndex(), index);
}

}  // namespace

// Every control of the window exists under its name, with its caption, its
// items and its visibility.
TEST(Form1Controls, EveryControlHasItsCaptionItemsAndVisibility) {
  TempRoot root;
  Form1 window{tovek::DataRoot(root.Path())};
  window.show();
  QApplication::processEvents();
  EXPECT_EQ(window.windowTitle().toStdString(), "Kestrova v07");
  EXPECT_NEAR(window.width(), 670, 15) << "every page fits the window's width";
  EXPECT_NEAR(window.height(), 543, 15);

  struct Control {
    const char* name;
    const char* kind;
    const char* caption;  // nullptr: not checked
    bool shown;
  };
  static const Control kControls[] = {
      {"PortSelect_Serial", "QRadioButton", "Serial", true},
      {"PortSelect_Parallel", "QRadioButton", "Parallel", true},
      {"SPort", "QComboBox", "COM 1", true},
      {"LPT_Port", "QComboBox", "LPT1", false},
      {"EEPROM_Mode", "QComboBox", nullptr, true},
      {"EPPROM_Compound", "QComboBox", nullptr, true},
      {"EEPROM_Door_ON", "QRadioButton", "ON", true},
      {"EEPROM_Door_OFF", "QRadioButton", "OFF", true},
      {"EEPROM_PaperEnd_ON", "QRadioButton", "ON", true},
      {"EEPROM_PaperEnd_OFF", "QRadioButton", "OFF", true},
      {"EEPROM_NearEnd_ON", "QRadioButton", "ON", true},
      {"EEPROM_NearEnd_OFF", "QRadioButton", "OFF", true},
      {"EEPROM_Cutter_ON", "QRadioButton", "ON", true},
      {"EEPROM_Cutter_OFF", "QRadioButton", "OFF", true},
      {"EEPROM_CD", "QComboBox", nullptr, true},
      {"EEPROM_Density", "QComboBox", nullptr, true},
      {"NewBaud", "QComboBox", "115200,n,8,1", true},
      {"EEPROM_RSBuf", "QComboBox", nullptr, true},
      {"Command1", "QPushButton", "Download Setting To Printer", true},
      {"test_rec1", "QPushButton", "Receipt 1", true},
      {"test_rec2", "QPushButton", "Receipt 2", true},
      {"test_rec3", "QPushButton", "Receipt 3", true},
      {"test_rec4", "QPushButton", "Receipt 4", true},
      {"test_FontSize", "QPushButton", "Font Size", true},
      {"test_barcode", "QPushButton", "Barcode Test", true},
      {"Command5", "QPushButton", "Test Page", true},
      {"test_BitMap", "QPushButton", "Bitmap", true},
      {"test_codepageA", "QPushButton", "Code Page (Font A)", true},
      {"test_codepageB", "QPushButton", "Code Page (Font B)", true},
      {"test_cashdrawer", "QPushButton", "Cash Drawer Test", false},
      {"test_cutter", "QPushButton", "Cutter Test", false},
      {"ListView1", "QTreeWidget", nullptr, true},
      {"Logo_Add", "QPushButton", "Add", true},
      {"Logo_Clear", "QPushButton", "Clear", true},
      {"Frame10", "QGroupBox", "Caption", true},
      {"Label1", "QLabel", "Logo Files :", true},
      {"Label2", "QLabel", "Logo Total Size: ", true},
      {"Label3", "QLabel", "0/255", true},
      {"Label4", "QLabel", "0k/128k", true},  // written by the start-up's loading of the logo list
      {"Frame11", "QGroupBox", "Logo Size", true},
      {"Label5", "QLabel", " Width :", true},
      {"Label6", "QLabel", " Height :", true},
      {"Label7", "QLabel", "", true},
      {"Label8", "QLabel", "", true},
      {"Image1", "QLabel", nullptr, true},
      {"Image2", "QLabel", nullptr, true},
      {"Frame12", "QGroupBox", "Download", true},
      {"Download_Logo", "QPushButton", "Download  Logo  to  Printer", true},
      {"LogoProgressBar1", "QProgressBar", nullptr, false},
      {"Frame13", "QGroupBox", "Logo Print out", true},
      {"logo_all", "QRadioButton", "All", true},
      {"logo_select", "QRadioButton", "Select :", true},
      {"logo_text", "QLineEdit", "", true},
      {"Print_Logo", "QPushButton", "Print", true},
      {"Label25", "QLabel", "Please refer to ESC/POS commnand :  <ESC> < t > < n > ; n = 0 ~ 255.", true},
      {"Label24", "QLabel", "The \"Pos.\" is modified by Decimal System.", true},
      {"Label26", "QLabel", "1st position Should be 0 for default setting.", true},
      {"Label16", "QLabel", "No.", true},
      {"Label18", "QLabel", "Pos.", true},
      {"Label17", "QLabel", "Code Page Table", true},
      {"CP_Label(0)", "QLabel", "1st", true},
      {"CP_Label(5)", "QLabel", "6th", true},
      {"Pos_CP(0)", "QLineEdit", "0", true},
      {"Pos_CP(1)", "QLineEdit", "1", true},
      {"Pos_CP(5)", "QLineEdit", "5", true},
      {"Text_CP(0)", "QLineEdit", "PC437", true},
      {"Text_CP(1)", "QLineEdit", "katakana", true},
      {"Text_CP(2)", "QLineEdit", "PC850", true},
      {"Text_CP(3)", "QLineEdit", "PC860", true},
      {"Text_CP(4)", "QLineEdit", "PC863", true},
      {"Text_CP(5)", "QLineEdit", "PC865", true},
      {"Change_Cp(0)", "QPushButton", "Change Table 0", true},
      {"Change_Cp(5)", "QPushButton", "Change Table 5", true},
      {"Font_Updata", "QPushButton", "Download to Printer", true},
      {"Font_Label", "QLabel", nullptr, false},
      {"Font_ProgressBar", "QProgressBar", nullptr, false},
      {"Frame17", "QGroupBox", "Modify Name :", false},
      {"model_name", "QLineEdit", "", true},
      {"Label22", "QLabel", "Maximum = 15 Character.", true},
      {"Command2", "QPushButton", "製作燒錄檔", false},
      {"Command3", "QPushButton", "open source", false},
      {"source_Text", "QLineEdit", "", false},
      {"Label21", "QLabel", "output.a79", false},
      {"Label19", "QLabel", "Please refer to ESC/POS commnand : <FS> < ! >", true},
      {"Label20", "QLabel", "The \"Compound Word\" is only for GB2312,Big5,JISx0208,Korean.", true},
      {"open_com", "QPushButton", "Open Compound File", true},
      {"com_Text", "QPlainTextEdit", "", false},
      {"com_download", "QPushButton", "Download To Printer", true},
      {"com_Label", "QLabel", nullptr, false},
      {"com_ProgressBar", "QProgressBar", nullptr, false},
      {"OpenFirm", "QPushButton", "Open Firmware File", true},
      {"Firm_Text", "QPlainTextEdit", "", false},
      {"ISP_ERROR", "QCheckBox", "Ignore printer's malfunction", true},
      {"Firm_Updata", "QPushButton", "Update", true},
      {"Firm_Label", "QLabel", nullptr, false},
      {"Firm_ProgressBar", "QProgressBar", nullptr, false},
      {"Command4", "QPushButton", "Command4", false},
  };
  for (const Control& c : kControls) {
    SCOPED_TRACE(c.name);
    QWidget* w = Find(window, c.name);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->inherits(c.kind)) << w->metaObject()->className();
    if (c.caption) {
      EXPECT_EQ(Text(w), c.caption);
    }
    EXPECT_EQ(!w->isHidden(), c.shown);
  }

  struct List {
    const char* name;
    std::vector<std::string> items;
  };
  const List kLists[] = {
      {"SPort", {" ", "COM 1", "COM 2", "COM 3", "COM 4", "COM 5", "COM 6", "COM 7", "COM 8"}},
      {"Sbaud", {"9600,n,8,1", "19200,n,8,1", "38400,n,8,1", "115200,n,8,1"}},
      {"LPT_Port", {"LPT1", "LPT2"}},
      {"EEPROM_Mode", {"2 inch", "3 inch", "Epson Emulation"}},
      {"NewBaud", {"9600.n.8,1", "19200,n,8,1", "38400,n,8,1", "115200,n,8,1"}},
      {"EPPROM_Compound", {"DISABLE", "Simplified Chinese", "Traditional Chinese", "Japanese", "Korean"}},
      {"EEPROM_RSBuf", {"128kB", "  2kB", "  6kB", " 20kB"}},
      {"EEPROM_Density", {"Low", "Normal", "Dark", "Darkest"}},
      {"EEPROM_CD", {"Save Paper", "Normal"}},
  };
  for (const List& l : kLists) {
    SCOPED_TRACE(l.name);
    auto* list = Find<QComboBox>(window, l.name);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Items(list), l.items);
    EXPECT_EQ(list->isEditable(), std::string(l.name) == "Sbaud");
  }

  // Frames named only by their caption; "Serial Port Function" holds NewBaud.
  for (const char* title : {"Interface Setting", "Printer Mode", "Compound Word", "Sensor Switch",
                            "Hardware Setting", "Serial Port Function", "Firmware Update"}) {
    EXPECT_NE(FindFrame(window, title), nullptr) << title;
  }
  EXPECT_TRUE(FindFrame(window, "Serial Port Function")->isAncestorOf(Find(window, "NewBaud")));
  EXPECT_TRUE(FindFrame(window, "Interface Setting")->isAncestorOf(Find(window, "SPort")));
  EXPECT_FALSE(Find<QLineEdit>(window, "Pos_CP(0)")->isEnabled());
  EXPECT_EQ(Find<QLineEdit>(window, "Pos_CP(0)")->maxLength(), 3);
  EXPECT_FALSE(Find<QLineEdit>(window, "Text_CP(3)")->isEnabled());
  EXPECT_EQ(Find<QLineEdit>(window, "model_name")->maxLength(), 15);
  EXPECT_TRUE(Find<QRadioButton>(window, "logo_all")->isChecked());
  EXPECT_FALSE(Find<QAbstractButton>(window, "ISP_ERROR")->isChecked());

  // Each ON/OFF pair is exclusive on its own: choosing one pair's ON leaves
  // the other pairs alone.
  Find<QRadioButton>(window, "EEPROM_Door_ON")->click();
  Find<QRadioButton>(window, "EEPROM_Cutter_OFF")->click();
  EXPECT_TRUE(Find<QRadioButton>(window, "EEPROM_Door_ON")->isChecked());
  EXPECT_TRUE(Find<QRadioButton>(window, "EEPROM_Cutter_OFF")->isChecked());
  EXPECT_TRUE(Find<QRadioButton>(window, "PortSelect_Serial")->isChecked());

  // The main tab control opens on its page 0, the inner ones on their page 1.
  struct Tabs {
    const char* name;
    std::vector<std::string> captions;
    int shown;
  };
  const Tabs kTabs[] = {
      {"SSTab1", {"Printing Setting", "Test Print", "Logo Setting", "Font Setting", "Firmware Update"}, 0},
      {"SSTab2", {"Logo  Preview", " Donwload / Print"}, 1},
      {"SSTab3", {"Code Page Table", "Compound Word"}, 1},
  };
  for (const Tabs& t : kTabs) {
    SCOPED_TRACE(t.name);
    auto* tabs = Find<QTabWidget>(window, t.name);
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(TabCaptions(tabs), t.captions);
    EXPECT_EQ(tabs->currentIndex(), t.shown);
  }
}

// First start with no stored record: every list at index 0, every pair OFF,
// and the link speed of index 0.
TEST(Form1StartUp, EmptyDataRootShowsIndexZeroOffAnd9600) {
  TempRoot root;
  Form1 window{tovek::DataRoot(root.Path())};
  EXPECT_EQ(View(window), (PageView{0, 0, 0, 0, 0, false, false, false, false, "9600,n,8,1"}));
  EXPECT_EQ(Find<QComboBox>(window, "SPort")->currentIndex(), 1);
  EXPECT_EQ(Find<QComboBox>(window, "NewBaud")->currentIndex(), 3);
  EXPECT_TRUE(Find<QRadioButton>(window, "PortSelect_Serial")->isChecked());
  EXPECT_EQ(Find<QTabWidget>(window, "SSTab1")->currentIndex(), 0);
  EXPECT_EQ(window.LogoCount(), 0);
  EXPECT_EQ(window.LogoTotal(), 0);
  EXPECT_EQ(window.CodePageErrorFlag(), 0);
  // The loader creates the missing file empty.
  ASSERT_TRUE(fs::exists(root.Path() / "user_setting"));
  EXPECT_EQ(fs::file_size(root.Path() / "user_setting"), 0u);
}

// A stored record is shown at start-up; the stored near-end value wins over
// the one the mode's Click reaction chose; byte 2 selects the link speed or
// (0xFF) the parallel option; an index outside its list shows index 0.
// Start-up sets "Serial" after loading page 0, so a stored parallel link shows
// only when page 0 is shown again.
TEST(Form1StartUp, StoredRecordIsShown) {
  struct Case {
    const char* what;
    std::vector<uint8_t> record;
    PageView expected;
    bool parallel;
  };
  const Case kCases[] = {
      {"all set, 3 inch with near-end OFF",
       {0x11, 1, 1, 1, 1, 0, 0, 0, 4, 3, 1, 3, 0x22, 0x02},
       {1, 4, 3, 3, 1, true, true, false, true, "19200,n,8,1"}, false},
      {"2 inch with near-end ON, only 1 counts as ON",
       {0, 0, 2, 2, 0, 1, 0, 0, 1, 1, 7, 1, 0, 0xFD},
       {0, 1, 1, 1, 0, false, false, true, false, "38400,n,8,1"}, false},
      {"indexes outside their lists",
       {0, 9, 4, 0, 0, 0, 0, 0, 5, 4, 0, 4, 0, 0},
       {0, 0, 0, 0, 0, false, false, false, false, "9600,n,8,1"}, false},
      {"parallel link byte", {0, 2, 0xFF, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
       {2, 0, 0, 0, 0, false, false, true, false, "115200,n,8,1"}, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempRoot root;
    root.Write("user_setting", c.record);
    Form1 window{tovek::DataRoot(root.Path())};
    EXPECT_EQ(View(window), c.expected);
    EXPECT_TRUE(Find<QRadioButton>(window, "PortSelect_Serial")->isChecked());
    EXPECT_FALSE(Shown(Find(window, "LPT_Port")));
    auto* tabs = Find<QTabWidget>(window, "SSTab1");
    tabs->setCurrentIndex(1);
    tabs->setCurrentIndex(0);
    EXPECT_EQ(View(window), c.expected);
    EXPECT_EQ(Find<QRadioButton>(window, "PortSelect_Parallel")->isChecked(), c.parallel);
    EXPECT_EQ(Shown(Find(window, "LPT_Port")), c.parallel);
    EXPECT_EQ(Shown(Find(window, "SPort")), !c.parallel);
    EXPECT_EQ(root.Read("user_setting"), c.record) << "loading never writes the file";
  }
}

// Choosing a mode sets the near-end pair: "2 inch" OFF, the others ON, also
// when the person chooses the mode the list already shows. Setting the index
// from the program is no choice and leaves the pair alone.
TEST(Form1Settings, ModeChoiceSetsNearEndPair) {
  TempRoot root;
  Form1 window{tovek::DataRoot(root.Path())};
  auto* mode = Find<QComboBox>(window, "EEPROM_Mode");
  auto nearEndOn = [&] {
    return PairOn(window, "EEPROM_NearEnd_ON", "EEPROM_NearEnd_OFF");
  };
  for (int pick : {1, 0, 2, 0}) {
    Choose(mode, pick);
    EXPECT_EQ(nearEndOn(), pick != 0) << pick;
  }
  // The same item again after the pair was changed by hand.
  Choose(mode, 2);
  Find<QRadioButton>(window, "EEPROM_NearEnd_OFF")->click();
  Choose(mode, 2);
  EXPECT_TRUE(nearEndOn()) << "choosing the item shown runs the Click reaction";
  Find<QRadioButton>(window, "EEPROM_NearEnd_OFF")->click();
  mode->setCurrentIndex(1);
  EXPECT_FALSE(nearEndOn()) << "an index set by the program is not a choice";
}

// Edits not downloaded are replaced by the stored record on coming back to
// page 0, and the record is read from the file anew each time.
TEST(Form1Dispatch, ComingBackToPageZeroReloadsTheStoredRecord) {
  TempRoot root;
  const PageView stored{1, 2, 1, 2, 1, true, false, true, false, "38400,n,8,1"};
  root.Write("user_setting", Record(stored, 2));
  Form1 window{tovek::DataRoot(root.Path())};
  ASSERT_EQ(View(window), stored);

  Find<QComboBox>(window, "EEPROM_Mode")->setCurrentIndex(0);
  Find<QComboBox>(window, "EEPROM_Density")->setCurrentIndex(3);
  Find<QRadioButton>(window, "EEPROM_Door_OFF")->click();
  Find<QComboBox>(window, "Sbaud")->setEditText("57600,n,8,1");
  auto* tabs = Find<QTabWidget>(window, "SSTab1");
  tabs->setCurrentIndex(1);
  EXPECT_NE(View(window), stored) << "leaving page 0 keeps the edits on screen";
  tabs->setCurrentIndex(0);
  EXPECT_EQ(View(window), stored);

  // Another record stored meanwhile is what page 0 shows next.
  const PageView next{2, 0, 3, 0, 0, false, true, false, true, "115200,n,8,1"};
  root.Write("user_setting", Record(next, 3));
  tabs->setCurrentIndex(4);
  tabs->setCurrentIndex(0);
  EXPECT_EQ(View(window), next);
}

// The "Font Setting" page refreshes the code page table when it is shown and
// when its inner tab changes, only while the tab "Code Page Table" is the one
// shown; the refresh forgets the hidden source file name. Other pages do not.
TEST(Form1Dispatch, FontPageRefreshesTheCodePageTable) {
  TempRoot root;
  Form1 window{tovek::DataRoot(root.Path())};
  auto* tabs = Find<QTabWidget>(window, "SSTab1");
  auto* inner = Find<QTabWidget>(window, "SSTab3");
  auto* source = Find<QLineEdit>(window, "source_Text");
  const struct {
    const char* what;
    int page;   // SSTab1
    int inner;  // SSTab3
    bool refreshed;
  } kSteps[] = {
      {"font page on its compound word tab", 3, 1, false},
      {"inner tab to the code page table", 3, 0, true},
      {"another page", 4, 0, false},
      {"back to the font page", 3, 0, true},
      {"settings page", 0, 0, false},
      {"inner tab changed while another page is shown", 1, 1, false},
  };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.what);
    source->setText(QStringLiteral("C:\\src\\font.bin"));
    tabs->setCurrentIndex(step.page);
    inner->setCurrentIndex(step.inner);
    EXPECT_EQ(source->text().isEmpty(), step.refreshed);
  }
}

// The parallel option hides the serial controls and shows the LPT list;
// "Serial" brings them back.
TEST(Form1Link, ParallelOptionSwapsTheControls) {
  TempRoot root;
  Form1 window{tovek::DataRoot(root.Path())};
  QWidget* serialFunction = FindFrame(window, "Serial Port Function");
  const struct {
    const char* option;
    bool parallel;
  } kSteps[] = {{"PortSelect_Parallel", true}, {"PortSelect_Serial", false}, {"PortSelect_Parallel", true}};
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.option);
    Find<QRadioButton>(window, step.option)->click();
    EXPECT_EQ(Shown(Find(window, "SPort")), !step.parallel);
    EXPECT_EQ(Shown(Find(window, "Sbaud")), !step.parallel);
    EXPECT_EQ(Shown(serialFunction), !step.parallel);
    EXPECT_EQ(Shown(Find(window, "LPT_Port")), step.parallel);
    EXPECT_NE(Find<QRadioButton>(window, "PortSelect_Serial")->isChecked(), step.parallel);
  }
}

// The blank SPort entry stops the test page buttons with their message.
TEST(Form1TestPrint, BlankPortEntryAsksForAPort) {
  TempRoot root;
  root.Write("testpage/rec1.p", {0x1B, 0x40, 'A', 0x0A});
  Form1 window{tovek::DataRoot(root.Path())};
  Find<QComboBox>(window, "SPort")->setCurrentIndex(0);
  for (const char* button : {"test_rec1", "Command5"}) {
    SCOPED_TRACE(button);
    ModalAnswerer answerer;
    Find<QPushButton>(window, button)->click();
    ASSERT_EQ(answerer.texts.size(), 1u);
    EXPECT_EQ(answerer.texts[0], "Please Choose the com port !");
    EXPECT_EQ(answerer.titles[0], "Kestrova");
  }
}

namespace {

// A window on a data root with flash3, over a virtual printer on COM1; the
// clock only moves when the jobs wait, so the answer waits cost no real time.
class Form1Printer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(printer.Ok()) << printer.Error();
    root.Write("flash3", kFlash3);
    window = std::make_unique<Form1>(tovek::DataRoot(root.Path()));
  }

  static inline const std::vector<uint8_t> kFlash3 = {0x5A, 0xC3, 0x77};
  tovek::ManualClock clock{0, 100};
  tovek::ScopedClock scope{clock};
  tovek::test::VirtualPrinter printer;  // COM1 through TOVEK_COM1
  TempRoot root;
  std::unique_ptr<Form1> window;
};

}  // namespace

// "Download Setting To Printer": the confirmation decides; OK writes
// user_setting, downloads the page's record, says "Download Finish !!" and
// switches Sbaud to the new baud rate.
TEST_F(Form1Printer, Command1DownloadsThePageAfterTheConfirmation) {
  const std::vector<uint8_t> stored = {0x42, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x99, 0xF5};
  root.Write("user_setting", stored);
  window->PageDispatch(0);
  Form1& w = *window;
  const PageView page{1, 3, 2, 1, 1, true, false, false, true, "115200,n,8,1"};
  Find<QComboBox>(w, "EEPROM_Mode")->setCurrentIndex(page.mode);
  Find<QComboBox>(w, "EPPROM_Compound")->setCurrentIndex(page.compound);
  Find<QComboBox>(w, "EEPROM_RSBuf")->setCurrentIndex(page.rsbuf);
  Find<QComboBox>(w, "EEPROM_Density")->setCurrentIndex(page.density);
  Find<QComboBox>(w, "EEPROM_CD")->setCurrentIndex(page.cd);
  Find<QRadioButton>(w, "EEPROM_Door_ON")->click();
  Find<QRadioButton>(w, "EEPROM_PaperEnd_OFF")->click();
  Find<QRadioButton>(w, "EEPROM_NearEnd_OFF")->click();
  Find<QRadioButton>(w, "EEPROM_Cutter_ON")->click();
  Find<QComboBox>(w, "NewBaud")->setCurrentIndex(1);
  ASSERT_EQ(Find<QComboBox>(w, "Sbaud")->currentText().toStdString(), "115200,n,8,1");

  // Cancel: nothing written, nothing sent.
  {
    ModalAnswerer answerer({}, {QMessageBox::Cancel});
    Find<QPushButton>(w, "Command1")->click();
    ASSERT_EQ(answerer.texts.size(), 1u);
    EXPECT_EQ(answerer.titles[0], "Download");
    EXPECT_EQ(answerer.texts[0], "Are you sure to download setting to Printer ?");
  }
  EXPECT_EQ(root.Read("user_setting"), stored);
  EXPECT_TRUE(printer.Captured().empty());

  // OK: the download.
  ModalAnswerer answerer({}, {QMessageBox::Ok, QMessageBox::Ok});
  Find<QPushButton>(w, "Command1")->click();
  EXPECT_EQ(answerer.Texts(), (std::vector<std::string>{"Are you sure to download setting to Printer ?",
                                                        "Download Finish !!"}));
  std::vector<uint8_t> record = Record(page, 1, 0xF4);
  record[0] = 0x42;
  record[12] = 0x99;
  EXPECT_EQ(root.Read("user_setting"), record);
  std::vector<uint8_t> wire = {0x1C, 0xC6};
  wire.insert(wire.end(), escpos::kDefaultProgrammingKey, escpos::kDefaultProgrammingKey + 10);
  wire.insert(wire.end(), kFlash3.begin(), kFlash3.begin() + 2);
  wire.insert(wire.end(), record.begin() + 1, record.end());
  ASSERT_TRUE(printer.WaitForBytes(wire.size()));
  EXPECT_EQ(printer.Captured(), wire);
  EXPECT_EQ(printer.State().settingsRecord, (std::vector<uint8_t>{0, 1, 1, 1, 0, 0, 0, 0, 3, 2, 1, 1, 0x99, 0xF6}));
  EXPECT_EQ(Find<QComboBox>(w, "Sbaud")->currentText().toStdString(), "19200,n,8,1");
  EXPECT_FALSE(printer.PortOpen());
}

// The Sbaud text is read when a job starts: one that is not line settings is
// said in a box and the download does not start, so nothing is asked,
// written or sent.
TEST_F(Form1Printer, Command1RefusesSbaudTextThatIsNotLineSettings) {
  const std::vector<uint8_t> stored = {0x42, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x99, 0xF5};
  root.Write("user_setting", stored);
  window->PageDispatch(0);
  Find<QComboBox>(*window, "Sbaud")->setEditText("115200,n,8");
  ModalAnswerer answerer({}, {QMessageBox::Ok});
  Find<QPushButton>(*window, "Command1")->click();
  EXPECT_EQ(answerer.Texts(), (std::vector<std::string>{"bad line settings \"115200,n,8\": expected baud,parity,data "
                                                        "bits,stop bits such as \"9600,n,8,1\""}));
  EXPECT_EQ(root.Read("user_setting"), stored);
  EXPECT_FALSE(printer.WaitForBytes(1, 100));
  EXPECT_EQ(Find<QComboBox>(*window, "Sbaud")->currentText().toStdString(), "115200,n,8");
}

// The test print buttons send their files over the link the window shows:
// serial on the chosen COM port, or the parallel option's LPT port.
TEST_F(Form1Printer, TestPrintButtonsUseTheChosenLink) {
  tovek::test::VirtualParallelPrinter lpt2(2);
  Form1& w = *window;
  const std::vector<uint8_t> barcode = {0x1D, 0x6B, 0x04, '1', '2', '3', 0x00, 0x0A};
  const std::vector<uint8_t> receipt = {0x1B, 0x40, 'R', 'e', 'c', 0x0A, 0x1D, 0x56, 0x42, 0x00};
  root.Write("testpage/barpic-a.p", barcode);
  root.Write("testpage/rec2.p", receipt);

  ModalAnswerer answerer;
  Find<QPushButton>(w, "test_barcode")->click();
  Find<QPushButton>(w, "Command5")->click();
  // Text typed into Sbaud is the line settings the serial control gets.
  Find<QComboBox>(w, "Sbaud")->setEditText("57600,n,8,1");
  Find<QPushButton>(w, "Command5")->click();
  std::vector<uint8_t> serialWire = barcode;
  serialWire.insert(serialWire.end(), {0x1B, 0x88, 0x1B, 0x88});
  ASSERT_TRUE(printer.WaitForBytes(serialWire.size()));
  EXPECT_EQ(printer.Captured(), serialWire);
  EXPECT_EQ(printer.State().testPagesPrinted, 2);
  EXPECT_TRUE(answerer.texts.empty());
  Find<QComboBox>(w, "Sbaud")->setEditText("fast,n,8,1");
  Find<QPushButton>(w, "Command5")->click();
  ASSERT_EQ(answerer.texts.size(), 1u);
  EXPECT_NE(answerer.texts[0].find("fast,n,8,1"), std::string::npos) << answerer.texts[0];

  Find<QRadioButton>(w, "PortSelect_Parallel")->click();
  Find<QComboBox>(w, "LPT_Port")->setCurrentIndex(1);
  Find<QPushButton>(w, "test_rec2")->click();
  Find<QPushButton>(w, "Command5")->click();  // does nothing on the parallel link
  EXPECT_EQ(lpt2.Captured(), receipt);
  EXPECT_EQ(printer.Captured(), serialWire) << "nothing more on the serial link";
  EXPECT_EQ(answerer.texts.size(), 1u);
}

// A failed download keeps the link speed: the next operation still talks at
// the old rate. user_setting holds the new record all the same.
TEST_F(Form1Printer, FailedDownloadKeepsTheLinkSpeed) {
  struct Case {
    const char* what;
    bool silent;
    int64_t wrongAt;
    const char* message;
  };
  const Case kCases[] = {
      {"silent printer", true, 0, "Connecting Error !!"},
      {"wrong answer to a record byte", false, 5, "IRC_CHECK Error !!"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    printer.Restart();  // a fresh line and parser for each case
    ASSERT_TRUE(printer.Ok()) << printer.Error();
    printer.SetSilent(c.silent);
    tovek::vprinter::PrinterFaults faults;
    faults.wrongAnswerAt = c.wrongAt > 0 ? int64_t(printer.Engine().AnswersSent()) + c.wrongAt : 0;
    printer.SetFaults(faults);
    root.Write("user_setting", {});
    window->PageDispatch(0);
    Find<QComboBox>(*window, "NewBaud")->setCurrentIndex(2);
    ASSERT_EQ(Find<QComboBox>(*window, "Sbaud")->currentText().toStdString(), "9600,n,8,1");

    ModalAnswerer answerer({}, {QMessageBox::Ok, QMessageBox::Ok});
    Find<QPushButton>(*window, "Command1")->click();
    EXPECT_EQ(answerer.Texts(),
              (std::vector<std::string>{"Are you sure to download setting to Printer ?", c.message}));
    EXPECT_EQ(Find<QComboBox>(*window, "Sbaud")->currentText().toStdString(), "9600,n,8,1");
    const std::vector<uint8_t> written = root.Read("user_setting");
    ASSERT_EQ(written.size(), 14u);
    EXPECT_EQ(written[2], 2) << "the new baud index is stored before the printer is reached";
    EXPECT_FALSE(printer.PortOpen());
  }
}

// A user_setting that cannot be read is named with the reason when page 0 is
// shown; the page keeps its start-up values (no fall back to 9600) and the
// download sends nothing while the record cannot be read.
TEST_F(Form1Printer, UnreadableUserSettingIsNamedAndNothingIsSent) {
  window.reset();
  fs::remove(root.Path() / "user_setting");
  fs::create_directory(root.Path() / "user_setting");
  const std::string message =
      "Cannot read user_setting (" + (root.Path() / "user_setting").string() + "): Is a directory";
  ModalAnswerer answerer({}, {QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok});
  window = std::make_unique<Form1>(tovek::DataRoot(root.Path()));
  EXPECT_EQ(answerer.Texts(), std::vector<std::string>{message});
  EXPECT_EQ(Find<QComboBox>(*window, "Sbaud")->currentText().toStdString(), "115200,n,8,1");

  Find<QPushButton>(*window, "Command1")->click();
  EXPECT_EQ(answerer.Texts(), (std::vector<std::string>{message, message}));
  EXPECT_FALSE(printer.WaitForBytes(1, 100)) << "nothing was sent";
  EXPECT_TRUE(fs::is_directory(root.Path() / "user_setting"));
}

// A kestrova.conf that cannot be read stops the download with its name and
// the reason, after the confirmation: no default key goes to the printer.
TEST_F(Form1Printer, UnreadableProgrammingKeyIsNamedAndNothingIsSent) {
  fs::remove(root.Path() / "kestrova.conf");
  fs::create_directory(root.Path() / "kestrova.conf");
  const std::string message =
      (root.Path() / "kestrova.conf").string() + ": cannot be read (Is a directory); no programming key";
  ModalAnswerer answerer({}, {QMessageBox::Ok, QMessageBox::Ok});
  Find<QPushButton>(*window, "Command1")->click();
  EXPECT_EQ(answerer.Texts(), (std::vector<std::string>{"Are you sure to download setting to Printer ?", message}));
  EXPECT_FALSE(printer.WaitForBytes(1, 100)) << "nothing was sent";
  EXPECT_FALSE(printer.PortOpenSeen());
}
