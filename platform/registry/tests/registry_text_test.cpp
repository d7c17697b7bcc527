// Reading .reg text: the tree does not depend on where the text is cut into
// the pieces it is read in, and reading one key alone gives that key as the
// whole text has it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/registry/registry_store.h"
#include "platform/testing/temp_folder.h"

namespace {

using tovek::reg::Key;
using tovek::reg::ReadOptions;
using tovek::reg::Tree;

constexpr const char* kHead = "Windows Registry Editor Version 5.00\n\n";

// The text as UTF-16LE with its byte order mark, as regedit writes it.
std::string Utf16(const std::u16string& text) {
  std::string out = "\xFF\xFE";
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

struct Read {
  bool ok = false;
  std::string text;  // the tree written out, or the complaint
};

Read ReadText(const std::string& text, size_t piece) {
  ReadOptions options;
  options.allowEmpty = true;
  options.piece = piece;
  Tree tree;
  std::string error;
  Read read;
  read.ok = tovek::reg::ParseRegTree(text, "t.reg", options, &tree, &error);
  read.text = read.ok ? tovek::reg::WriteRegText(tree) : error;
  return read;
}

// The same, the text written to a real file and read from it.
Read ReadFile(const std::string& text, size_t piece) {
  const tovek::test::TempFolder folder("tovek-regtext");
  const std::string path = (folder.Path() / "t.reg").string();
  std::ofstream(path, std::ios::binary) << text;
#ifdef O_BINARY
  const int fd = ::open(path.c_str(), O_RDONLY | O_BINARY);
#else
  const int fd = ::open(path.c_str(), O_RDONLY);
#endif
  Read read;
  if (fd < 0) {
    read.text = "cannot open " + path;
    return read;
  }
  ReadOptions options;
  options.allowEmpty = true;
  options.piece = piece;
  Tree tree;
  std::string error;
  read.ok = tovek::reg::ParseRegFile(fd, "t.reg", options, &tree, &error);
  ::close(fd);
  read.text = read.ok ? tovek::reg::WriteRegText(tree) : error;
  return read;
}

struct PiecesCase {
  const char* name;
  std::string text;
};

class ReadInPieces : public ::testing::TestWithParam<PiecesCase> {};

// Every way of cutting the text, down to a byte at a time, reads the same
// tree, or is refused with the same line and reason.
TEST_P(ReadInPieces, GivesTheSameTreeWhereverTheTextIsCut) {
  const std::string& text = GetParam().text;
  const Read whole = ReadText(text, 0);
  for (const size_t piece : {1, 2, 3, 5, 16, 100}) {
    const Read cut = ReadText(text, piece);
    EXPECT_EQ(cut.ok, whole.ok) << "pieces of " << piece;
    EXPECT_EQ(cut.text, whole.text) << "pieces of " << piece;
  }
  for (const size_t piece : {0, 1, 3}) {
    const Read file = ReadFile(text, piece);
    EXPECT_EQ(file.ok, whole.ok) << "from a file in pieces of " << piece;
    EXPECT_EQ(file.text, whole.text) << "from a file in pieces of " << piece;
  }
}

const std::string kLong(3000, 'x');

INSTANTIATE_TEST_SUITE_P(
    Texts, ReadInPieces,
    ::testing::Values(
        PiecesCase{"as_written",
                   std::string(kHead) +
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n@=\"x\"\n\"Port\"=\"COM1\"\n"
                       "\"N\"=dword:0000001e\n\n"},
        PiecesCase{"regedit_crlf_bom",
                   "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n; a note\r\n"
                   "[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]  \r\n\"Multi\"=hex(7):41,00,\\\r\n  42,00,00\r\n"
                   "\"P\" = \"a \\\"q\\\" \\\\\"\r\n\"N\"=DWORD:1E\r\n"},
        PiecesCase{"utf16", Utf16(u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Gr\u00FC"
                                  u"\u00DF]\r\n\"Name\"=\"Caf\u00E9 \u20AC\"\r\n")},
        PiecesCase{"deletes_and_case",
                   std::string(kHead) +
                       "[HKEY_LOCAL_MACHINE\\A\\B]\n\"v\"=\"1\"\n\"gone\"=\"2\"\n[-HKLM\\a\\b\\c]\n[hklm\\a\\b]\n\"GONE\"=-\n"
                       "[-HKEY_LOCAL_MACHINE\\A]\n[HKEY_LOCAL_MACHINE\\a\\B\\C]\n\"w\"=\"3\"\n; the end\n"},
        PiecesCase{"no_final_line_break", std::string(kHead) + "[HKEY_CLASSES_ROOT\\X]\n\"Port\"=\"COM1\""},
        PiecesCase{"long_line", std::string(kHead) + "[HKEY_LOCAL_MACHINE\\" + kLong + "]\n\"v\"=\"" + kLong + "\"\n"},
        PiecesCase{"fault_late", std::string(kHead) + "[HKEY_LOCAL_MACHINE\\A]\n\"v\"=\"1\"\n\n\"w\"=maybe\n"},
        PiecesCase{"hex_past_the_end", std::string(kHead) + "[HKEY_LOCAL_MACHINE\\A]\n\"b\"=hex:01,\\"},
        // The last line asks for more and then ends: a text read in one piece
        // must not find an empty line after it.
        PiecesCase{"hex_past_the_end_with_line_break", std::string(kHead) + "[HKEY_LOCAL_MACHINE\\A]\n\"b\"=hex:01,\\\n"},
        PiecesCase{"hex_open_at_the_last_line_break",
                   "REGEDIT4\n\n[HKCR\\CLSID\\{1\xff\xff\xff\xb9}\\Inproin\"=hex:}\\Inproin\"=hex1\xff\xff\xff\xb9}"
                   "\\:01,02,03,001,02,03,04,05,06,07,08,09,0a,0b]\n\"x\"=hex(\xff\xff\xff\xb9}\\Inproin\"=hex:}\\\n"},
        PiecesCase{"odd_utf16", Utf16(u"Windows Registry Editor Version 5.00\r\n").substr(1)}),
    [](const ::testing::TestParamInfo<PiecesCase>& info) { return std::string(info.param.name); });

// The key root\path read alone, written out as an export writes it, or "" when
// the text does not hold it.
std::string KeyAlone(const std::string& text, int root, const std::vector<std::string>& path, bool only) {
  ReadOptions options;
  options.allowEmpty = true;
  if (only) {
    options.keepTrailer = false;
    options.only.emplace(root, path);
  }
  Tree tree;
  std::string error;
  EXPECT_TRUE(tovek::reg::ParseRegTree(text, "t.reg", options, &tree, &error)) << error;
  // The names as stored, as an export writes them.
  Key key = tree.Root(root);
  std::vector<std::string> stored;
  for (const std::string& part : path) {
    key = key.Child(part);
    if (!key) return "";
    stored.emplace_back(key.Name());
  }
  return tovek::reg::WriteRegText(root, stored, key);
}

// What can make a key's state depend on other sections: later sections of the
// same key in another spelling, deleted and made again, the first spelling
// coming from a section beside it, comments, a root with values.
TEST(ReadOneKey, AgreesWithTheKeyInTheWholeText) {
  const std::string text = std::string(kHead) +
                           "[HKEY_LOCAL_MACHINE\\Software\\Other]\n\"o\"=\"0\"\n"
                           "; the target\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Target]\n\"a\"=\"1\"\n"
                           "[HKEY_LOCAL_MACHINE\\software\\target\\Sub]\n\"b\"=\"2\"\n"
                           "[HKEY_CLASSES_ROOT\\Target]\n\"c\"=\"3\"\n"
                           "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Target\\Sub]\n"
                           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\TARGET\\sub]\n; its value\n\"d\"=dword:00000004\n"
                           "[HKEY_LOCAL_MACHINE\\A\\B]\n\"v\"=\"1\"\n[-HKLM\\a]\n[HKLM\\A\\b]\n\"w\"=\"2\"\n"
                           "[HKEY_LOCAL_MACHINE]\n\"r\"=\"root\"\n"
                           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Target]\n\"a\"=\"again\"\n; trailer\n";
  struct Case {
    int root;
    std::vector<std::string> path;
  };
  const int hklm = tovek::reg::kLocalMachine;
  const int hkcr = tovek::reg::kClassesRoot;
  const Case cases[] = {
      {hklm, {"SOFTWARE", "Target"}}, {hklm, {"software"}},      {hklm, {"SOFTWARE", "target", "SUB"}},
      {hklm, {"SOFTWARE", "Other"}},  {hklm, {"A", "B"}},        {hklm, {}},
      {hkcr, {"target"}},             {hklm, {"SOFTWARE", "Missing"}}, {hkcr, {"Missing", "Deeper"}},
  };
  for (const Case& c : cases) {
    std::string shown = tovek::reg::JoinKeyPath(c.root, c.path);
    const std::string whole = KeyAlone(text, c.root, c.path, false);
    EXPECT_EQ(KeyAlone(text, c.root, c.path, true), whole) << shown;
    EXPECT_EQ(whole.empty(), shown.find("Missing") != std::string::npos) << shown;
  }
  EXPECT_NE(KeyAlone(text, hklm, {"software", "target"}, true).find("[HKEY_LOCAL_MACHINE\\Software\\Target]"),
            std::string::npos)
      << "the first spelling of SOFTWARE comes from the section beside the key";
}

}  // namespace
