// What the Reg* calls do alike on every platform: on Linux over a registry
// file in a temporary folder, on Windows over the system's registry (advapi32,
// in the test run's own Wine prefix), each test below a key of its own.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/registry/reg_key.h"
#include "platform/registry/registry.h"
#include "platform/testing/environment.h"
#include "platform/testing/status.h"
#include "platform/testing/temp_folder.h"

namespace {

// Drives the registry calls against a live registry and checks the codes, sizes and bytes they
// give back. Before each test the fixture points the registry at a file in a temporary folder,
// builds a key path from the test's name and deletes what is there, and it deletes that key again
// afterwards. Tests write through Create and Set and read through Query or RegKey, mostly over a
// second handle, so the checks cover what was stored. Strings go through Z, which adds the
// terminating zero that counts in a REG_SZ size. The last test sends whole .reg files through
// import and export.
std::string Z(std::string s) {
  s.push_back('\0');
  return s;
}

class RegistryApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The Linux build's registry file; the Windows build ignores it.
    ASSERT_TRUE(tovek::test::SetEnvironment("TOVEK_REGISTRY", folder_.File("registry.reg")));
    // In NamesCompareWithoutCase this gives SOFTWARE\TovekRegistryTest\NamesCompareWithoutCase, so
    // tests sharing one system registry do not meet each other's values.
    base_ = std::string("SOFTWARE\\TovekRegistryTest\\") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The result is ignored because the key is normally absent. A key left by a run that stopped
    // before TearDown would otherwise make the first Create report an existing key.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, base_.c_str());
  }
  void TearDown() override { RegDeleteTreeA(HKEY_LOCAL_MACHINE, base_.c_str()); }

  // The argument is appended to base_ as it stands, so it is either empty or starts with a
  // backslash. A failure is recorded but does not stop the test, and the caller closes the handle.
  HKEY Create(const std::string& sub, DWORD* disposition = nullptr) {
    HKEY h = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (base_ + sub).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &h, disposition),
              ERROR_SUCCESS);
    return h;
  }
  // The size passed is exactly that of the string, so "9600" goes in as 4 bytes and Z("9600") as
  // 5.
  static LONG Set(HKEY h, const char* name, DWORD type, const std::string& bytes) {
    return RegSetValueExA(h, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                          static_cast<DWORD>(bytes.size()));
  }
  // A failed query gives an empty string, so callers look at *rc to tell it from a value without
  // data. A value over 256 bytes would fail with ERROR_MORE_DATA.
  static std::string Query(HKEY h, const char* name, DWORD* type, LONG* rc) {
    BYTE buf[256] = {};
    DWORD size = sizeof buf;
    *rc = RegQueryValueExA(h, name, nullptr, type, buf, &size);
    return *rc == ERROR_SUCCESS ? std::string(reinterpret_cast<char*>(buf), size) : std::string();
  }

  tovek::test::TempFolder folder_{"tovek-registry-api"};
  std::string base_;
};

TEST_F(RegistryApiTest, ValuesOfEveryTypeComeBackAsSetAndKeysTellWhetherTheyAreNew) {
  DWORD disposition = 0;
  HKEY key = Create("\\KX510", &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  struct Case {
    const char* name;
    DWORD type;
    std::string set;
    std::string back;
  };
  // The explicit length is needed because the literal would otherwise end at its first zero byte.
  // The four bytes are 30 with the low byte first.
  const std::string dword30("\x1e\0\0\0", 4);
  const Case cases[] = {
      {"Port", REG_SZ, Z("COM1"), Z("COM1")},
      {"", REG_SZ, Z("POSPrinterSO Class"), Z("POSPrinterSO Class")},
      {"Quoted", REG_SZ, Z("C:\\a \"b\""), Z("C:\\a \"b\"")},
      {"NoZero", REG_SZ, "9600", Z("9600")},
      {"Count", REG_DWORD, dword30, dword30},
      {"Blob", 3, std::string("\0\xff\x01", 3), std::string("\0\xff\x01", 3)},
  };
  for (const Case& c : cases) ASSERT_EQ(Set(key, c.name, c.type, c.set), ERROR_SUCCESS) << c.name;
  ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);

  // Creating the key a second time must open the one already there, and the values are read
  // through this new handle.
  HKEY again = Create("\\KX510", &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  for (const Case& c : cases) {
    DWORD type = 0;
    LONG rc = 0;
    EXPECT_EQ(Query(again, c.name, &type, &rc), c.back) << c.name;
    EXPECT_EQ(rc, ERROR_SUCCESS) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
  }
  RegCloseKey(again);
}

TEST_F(RegistryApiTest, ASmallBufferGetsMoreDataAndTheSizeNeeded) {
  HKEY key = Create("");
  ASSERT_EQ(Set(key, "BaudRate", REG_SZ, Z("115200")), ERROR_SUCCESS);
  struct Case {
    DWORD offered;
    LONG rc;
  };
  // "115200" and its zero take 7 bytes, so 6 is the largest size that must fail and 7 the smallest
  // that fits. The size needed comes back in both cases.
  for (const Case c : {Case{1, ERROR_MORE_DATA}, Case{6, ERROR_MORE_DATA}, Case{7, ERROR_SUCCESS}}) {
    std::vector<BYTE> buf(c.offered, 0xEE);
    DWORD size = c.offered;
    EXPECT_EQ(RegQueryValueExA(key, "BaudRate", nullptr, nullptr, buf.data(), &size), c.rc) << c.offered;
    EXPECT_EQ(size, 7u) << c.offered;
  }
  DWORD size = 0;
  // Without a buffer the call is a question about the size and succeeds, where a buffer that is
  // too small gives ERROR_MORE_DATA.
  EXPECT_EQ(RegQueryValueExA(key, "BaudRate", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 7u);
  RegCloseKey(key);
}

TEST_F(RegistryApiTest, MissingKeysAndValuesAndReadOnlyHandles) {
  HKEY h = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (base_ + "\\Nothing").c_str(), 0, KEY_READ, &h), ERROR_FILE_NOT_FOUND);
  RegCloseKey(Create(""));
  HKEY ro = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, base_.c_str(), 0, KEY_READ, &ro), ERROR_SUCCESS);
  DWORD type = 0;
  LONG rc = 0;
  Query(ro, "ComPort", &type, &rc);
  EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Set(ro, "Port", REG_SZ, Z("COM2")), ERROR_ACCESS_DENIED);
  RegCloseKey(ro);
  tovek::RegKey key;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, base_, KEY_READ), ERROR_SUCCESS);
  std::string text;
  // Still not found, which shows that the refused write above stored nothing.
  EXPECT_EQ(key.ReadString("Port", &text), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryApiTest, NamesCompareWithoutCase) {
  HKEY key = Create("\\InprocServer32");
  ASSERT_EQ(Set(key, "ThreadingModel", REG_SZ, Z("Apartment")), ERROR_SUCCESS);
  // The second spelling must replace the first value and not add another, so the read below finds
  // "Both".
  ASSERT_EQ(Set(key, "threadingmodel", REG_SZ, Z("Both")), ERROR_SUCCESS);
  RegCloseKey(key);
  tovek::RegKey lower;
  std::string upper = base_ + "\\INPROCSERVER32";
  ASSERT_EQ(lower.Open(HKEY_LOCAL_MACHINE, upper, KEY_READ), ERROR_SUCCESS);
  std::string text;
  ASSERT_EQ(lower.ReadString("THREADINGMODEL", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, "Both");
}

// A .reg file goes in with its strings and dwords, comes out as the same
// lines, and its [-KEY] sections delete.
TEST_F(RegistryApiTest, ImportAndExportKeepTheRegText) {
  const std::string key = "HKEY_LOCAL_MACHINE\\" + base_ + "\\KX510";
  const std::string file = folder_.File("device.reg");
  {
    // The inner block closes the stream, so the text is on disk before the import opens the file.
    std::ofstream out(file, std::ios::binary);
    out << "Windows Registry Editor Version 5.00\r\n\r\n[" << key << "]\r\n"
        << "@=\"TOVEKPTR.POSPrinterSO\"\r\n\"Port\"=\"COM1\"\r\n\"BaudRate\"=dword:00002580\r\n";
  }
  ASSERT_TRUE(tovek::test::Succeeded(tovek::RegistryImport(file)));
  tovek::RegKey device;
  ASSERT_EQ(device.Open(HKEY_LOCAL_MACHINE, base_ + "\\KX510", KEY_READ), ERROR_SUCCESS);
  std::string text;
  ASSERT_EQ(device.ReadString(nullptr, &text), ERROR_SUCCESS);
  EXPECT_EQ(text, "TOVEKPTR.POSPrinterSO");
  device.Close();

  const tovek::Result<std::string> exportedKey = tovek::RegistryExport(key);
  ASSERT_TRUE(tovek::test::Succeeded(exportedKey));
  const std::string& exported = *exportedKey;
  EXPECT_NE(exported.find("[" + key + "]\n"), std::string::npos) << exported;
  EXPECT_NE(exported.find("@=\"TOVEKPTR.POSPrinterSO\"\n"), std::string::npos) << exported;
  EXPECT_NE(exported.find("\"Port\"=\"COM1\"\n"), std::string::npos) << exported;
  // Hex 2580 is 9600. The text went in with CRLF line ends, and these searches expect a bare LF
  // after each line.
  EXPECT_NE(exported.find("\"BaudRate\"=dword:00002580\n"), std::string::npos) << exported;

  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "Windows Registry Editor Version 5.00\n\n[-" << key << "]\n";
  }
  ASSERT_TRUE(tovek::test::Succeeded(tovek::RegistryImport(file)));
  EXPECT_EQ(device.Open(HKEY_LOCAL_MACHINE, base_ + "\\KX510", KEY_READ), ERROR_FILE_NOT_FOUND);

  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "Windows Registry Editor Version 5.00\n\n\"Port\"=\"COM1\"\n";
  }
  const std::string error = tovek::test::FailureText(tovek::RegistryImport(file));
  EXPECT_NE(error.find("device.reg:3"), std::string::npos) << error;
}

}  // namespace
