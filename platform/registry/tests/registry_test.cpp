// The Reg* calls on a real registry file in a temporary folder.
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry_store.h"
#include "platform/registry/tests/temp_registry.h"
#include "platform/testing/status.h"

namespace {

// The text with its terminating zero, as a REG_SZ value holds it.
std::string Z(std::string s) {
  s.push_back('\0');
  return s;
}

// The path is relative to a root handle. Creating it also creates the keys above it, which is why
// SOFTWARE can still be opened after the tree below it is deleted.
const char* kDeviceKey = "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\KX510";

using tovek::reg::Key;

// Adds short forms of the calls to the temporary registry of the base class, whose file_ and dir_
// the tests use to look at the text on disk. The setters and Query are static so that lambdas
// without captures, run in child processes, can call them.
class RegistryTest : public TempRegistry {
 protected:
  // A failure is reported with the text of RegistryError, and the test goes on with whatever
  // handle it got. The caller closes the handle.
  HKEY Create(HKEY root, const char* sub, DWORD* disposition = nullptr) {
    HKEY h = nullptr;
    const LONG rc =
        RegCreateKeyExA(root, sub, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &h, disposition);
    EXPECT_EQ(rc, ERROR_SUCCESS) << tovek::RegistryError(rc).Text();
    return h;
  }
  static LONG SetText(HKEY h, const char* name, const std::string& text) {
    // The size counts the terminating zero, so "COM1" is stored as 5 bytes, the same bytes Z gives
    // for comparison.
    return RegSetValueExA(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
  }
  static LONG SetDword(HKEY h, const char* name, DWORD n) {
    // The number is stored as it lies in memory, which on a little-endian machine makes 30 the
    // bytes 1e 00 00 00.
    return RegSetValueExA(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), sizeof n);
  }
  // The value's bytes as RegQueryValueExA gives them with a large buffer.
  static std::string Query(HKEY h, const char* name, DWORD* type = nullptr, LONG* rc = nullptr) {
    BYTE buf[1024] = {};
    DWORD size = sizeof buf;
    // The size goes in as the room in the buffer and comes back as the bytes used. A failure gives
    // an empty string, so a caller that must tell it from an empty value passes rc.
    LONG r = RegQueryValueExA(h, name, nullptr, type, buf, &size);
    if (rc) *rc = r;
    return r == ERROR_SUCCESS ? std::string(reinterpret_cast<char*>(buf), size) : std::string();
  }
  // Runs body in a child process and returns its wait status.
  template <typename F>
  static int InChild(F body) {
    // The child leaves through _exit, so it never returns into the test runner or runs the
    // parent's exit handlers. A body may call _exit itself with a code of its own, and one that
    // returns counts as success.
    pid_t pid = ::fork();
    if (pid == 0) {
      body();
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // This is the raw wait status, to be taken apart with WIFEXITED and WEXITSTATUS. It is 0 just
    // when the child exited with code 0, so a plain comparison with 0 also works.
    return status;
  }
};

TEST_F(RegistryTest, CreateSetQueryDeleteRoundTrip) {
  DWORD disposition = 0;
  HKEY key = Create(HKEY_LOCAL_MACHINE, kDeviceKey, &disposition);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  EXPECT_TRUE(std::filesystem::exists(file_));

  struct Case {
    const char* name;
    DWORD type;
    std::string bytes;  // as set
    std::string back;   // as queried
  };
  // The length is given because the literal would otherwise stop at the first zero byte. It is 30
  // with the low byte first, written as dword:0000001e in the file.
  const std::string dword30("\x1e\0\0\0", 4);
  const Case cases[] = {
      {"Port", REG_SZ, Z("COM1"), Z("COM1")},
      {"", REG_SZ, Z("POSPrinterSO Class"), Z("POSPrinterSO Class")},
      {"Quoted", REG_SZ, Z("C:\\a \"b\""), Z("C:\\a \"b\"")},
      // A string set without its zero still reads back with one.
      {"NoZero", REG_SZ, "9600", Z("9600")},
      {"Lines", REG_SZ, Z("one\r\ntwo"), Z("one\r\ntwo")},
      {"Count", REG_DWORD, dword30, dword30},
      {"Blob", 3, std::string("\0\xff\x01", 3), std::string("\0\xff\x01", 3)},
  };
  for (const Case& c : cases) {
    const LONG rc = RegSetValueExA(key, c.name, 0, c.type, reinterpret_cast<const BYTE*>(c.bytes.data()),
                                   static_cast<DWORD>(c.bytes.size()));
    ASSERT_EQ(rc, ERROR_SUCCESS) << c.name << ": " << tovek::RegistryError(rc).Text();
  }
  ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);

  // A second process reads the values back from the file.
  int status = InChild([&] {
    HKEY h = nullptr;
    // The exit code tells the parent what went wrong: 10 means the key did not open, and 10 plus
    // the case's place in the list means that value differed, so 15 stands for "Lines".
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDeviceKey, 0, KEY_READ, &h) != ERROR_SUCCESS) ::_exit(10);
    int index = 0;
    for (const Case& c : cases) {
      ++index;
      DWORD type = 0;
      if (Query(h, c.name, &type) != c.back || type != c.type) ::_exit(10 + index);
    }
    ::_exit(0);
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status << "\n" << Read(file_);

  std::string text = Read(file_);
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // file begins with the header.
  EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\n", 0), 0u) << text;
  // "Port" was set before the unnamed value, yet the unnamed one is expected first, as "@". The
  // other values follow it.
  EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\KX510]\n"
                      "@=\"POSPrinterSO Class\"\n\"Port\"=\"COM1\"\n"),
            std::string::npos)
      << text;
  // Both backslashes and quotes are escaped in the text, so C:\a "b" is written with a doubled
  // backslash and a backslash before each quote.
  EXPECT_NE(text.find("\"Quoted\"=\"C:\\\\a \\\"b\\\"\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Count\"=dword:0000001e\n"), std::string::npos) << text;
  // The value "Lines" holds a CR of its own, so this also shows that such a string is not written
  // raw between quotes.
  EXPECT_EQ(text.find('\r'), std::string::npos) << "the file is written with LF only";

  HKEY again = Create(HKEY_LOCAL_MACHINE, kDeviceKey, &disposition);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  EXPECT_EQ(RegCloseKey(again), ERROR_SUCCESS);

  ASSERT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\OLEforRetail"), ERROR_SUCCESS);
  HKEY gone = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDeviceKey, 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(gone, nullptr);
  // The message names the key of the call that just failed, not only the code, so it has to be
  // asked for before another call fails.
  EXPECT_EQ(tovek::RegistryError(ERROR_FILE_NOT_FOUND).Text(),
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\KX510: key not found");
  HKEY software = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &software), ERROR_SUCCESS);
  RegCloseKey(software);
  // Deleting a tree that is already gone is an error, not a silent success.
  EXPECT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\OLEforRetail"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirCase) {
  HKEY key = Create(HKEY_CLASSES_ROOT, "CLSID\\{ABCDEF01-0000-0000-0000-000000000000}\\InprocServer32");
  ASSERT_EQ(SetText(key, "ThreadingModel", "Apartment"), ERROR_SUCCESS);
  ASSERT_EQ(SetText(key, "threadingmodel", "Both"), ERROR_SUCCESS);  // replaces, keeps the first spelling
  RegCloseKey(key);

  HKEY lower = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "clsid\\{abcdef01-0000-0000-0000-000000000000}\\INPROCSERVER32", 0,
                          KEY_READ, &lower),
            ERROR_SUCCESS);
  EXPECT_EQ(Query(lower, "THREADINGMODEL"), Z("Both"));
  RegCloseKey(lower);

  DWORD disposition = 0;
  // A third spelling must open the existing key. The checks below then find that neither this
  // spelling nor "threadingmodel" reached the file.
  RegCloseKey(Create(HKEY_CLASSES_ROOT, "Clsid", &disposition));
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);

  std::string text = Read(file_);
  EXPECT_NE(text.find("[HKEY_CLASSES_ROOT\\CLSID\\{ABCDEF01-0000-0000-0000-000000000000}\\InprocServer32]\n"
                      "\"ThreadingModel\"=\"Both\"\n\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Clsid"), std::string::npos) << text;
  EXPECT_EQ(text.find("threadingmodel"), std::string::npos) << text;
}

TEST_F(RegistryTest, SmallBufferGetsMoreDataAndTheSizeNeeded) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, kDeviceKey);
  ASSERT_EQ(SetText(key, "BaudRate", "115200"), ERROR_SUCCESS);  // 7 bytes with the zero
  struct Case {
    DWORD offered;
    LONG rc;
  };
  // The value needs 7 bytes, so 6 and 7 lie on either side of the limit, and 0 and 1024 are the
  // extremes.
  for (const Case c : {Case{0, ERROR_MORE_DATA}, Case{1, ERROR_MORE_DATA}, Case{6, ERROR_MORE_DATA},
                       Case{7, ERROR_SUCCESS}, Case{1024, ERROR_SUCCESS}}) {
    // Eight extra bytes follow the room offered, to show any write past it. They also keep the
    // buffer pointer from being null when 0 is offered, since a null buffer asks for the size and
    // succeeds, as the last query here shows.
    std::vector<BYTE> buf(c.offered + 8, 0xEE);
    DWORD size = c.offered;
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExA(key, "BaudRate", nullptr, &type, buf.data(), &size), c.rc) << c.offered;
    EXPECT_EQ(size, 7u) << c.offered;
    EXPECT_EQ(type, REG_SZ);
    if (c.rc == ERROR_SUCCESS) {
      EXPECT_STREQ(reinterpret_cast<char*>(buf.data()), "115200");
    }
    // A call that fails must leave the whole buffer alone, without a partial copy. One that
    // succeeds may write the first 7 bytes and no more, even when 1024 were offered.
    size_t untouchedFrom = c.rc == ERROR_SUCCESS ? 7 : 0;
    for (size_t i = untouchedFrom; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xEE) << c.offered << " byte " << i;
  }
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(key, "BaudRate", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 7u);
  RegCloseKey(key);
}

TEST_F(RegistryTest, MissingKeysValuesAndBadHandles) {
  // Starts as a non-null value so that the null check below proves the failed open cleared it.
  HKEY h = reinterpret_cast<HKEY>(0x1);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDeviceKey, 0, KEY_READ, &h), ERROR_FILE_NOT_FOUND)
      << "no file yet is an empty registry";
  EXPECT_EQ(h, nullptr);
  EXPECT_FALSE(std::filesystem::exists(file_)) << "reading creates nothing";

  HKEY key = Create(HKEY_LOCAL_MACHINE, kDeviceKey);
  LONG rc = 0;
  Query(key, "ComPort", nullptr, &rc);
  EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND);
  EXPECT_NE(tovek::RegistryError(rc).Text().find("KX510: value \"ComPort\" not found"), std::string::npos)
      << tovek::RegistryError(rc).Text();
  EXPECT_EQ(RegDeleteValueA(key, "ComPort"), ERROR_FILE_NOT_FOUND);

  // A non-null address that no open or create call returned. The calls must answer
  // ERROR_INVALID_HANDLE for it, as they do for a handle closed twice.
  RegistryKeyHandle* forged = reinterpret_cast<RegistryKeyHandle*>(&rc);
  EXPECT_EQ(RegCloseKey(forged), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryValueExA(forged, "Port", nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE) << "closed twice";
  // The root keys are not opened by the caller, and closing one is accepted as a success.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST_F(RegistryTest, ReadOnlyHandleRefusesWrites) {
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, kDeviceKey));
  HKEY ro = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDeviceKey, 0, KEY_READ, &ro), ERROR_SUCCESS);
  // Taken before the refused calls, so the comparison below shows that none of them changed the
  // file.
  std::string before = Read(file_);
  HKEY sub = nullptr;
  EXPECT_EQ(SetText(ro, "Port", "COM2"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueA(ro, "Port"), ERROR_ACCESS_DENIED);
  // A null subkey means the contents of the key behind the handle, so this would empty the device
  // key if the handle allowed it.
  EXPECT_EQ(RegDeleteTreeA(ro, nullptr), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCreateKeyExA(ro, "New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_ACCESS_DENIED);
  EXPECT_EQ(sub, nullptr);
  EXPECT_EQ(Read(file_), before);
  RegCloseKey(ro);

  HKEY wo = nullptr;
  // The opposite case: a handle with the right to set values but not to read them. The write goes
  // through and the query is refused.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDeviceKey, 0, KEY_SET_VALUE, &wo), ERROR_SUCCESS);
  ASSERT_EQ(SetText(wo, "Port", "COM2"), ERROR_SUCCESS);
  LONG rc = 0;
  Query(wo, "Port", nullptr, &rc);
  EXPECT_EQ(rc, ERROR_ACCESS_DENIED);
  RegCloseKey(wo);
}

TEST_F(RegistryTest, HandleSeesOtherProcessesChanges) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, kDeviceKey);
  ASSERT_EQ(SetText(key, "Port", "COM1"), ERROR_SUCCESS);
  // Reading before the child writes matters: this process has now seen the old content, so the
  // query after the child shows whether it notices the new one.
  EXPECT_EQ(Query(key, "Port"), Z("COM1"));

  int status = InChild([] {
    HKEY h = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDeviceKey, 0, KEY_ALL_ACCESS, &h) != ERROR_SUCCESS) ::_exit(1);
    if (SetText(h, "Port", "COM2") != ERROR_SUCCESS) ::_exit(2);  // same size: only the content differs
    ::_exit(0);
  });
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Query(key, "Port"), Z("COM2"));

  // Removes the device key together with everything above it up to SOFTWARE, while the parent
  // still holds its handle open.
  status = InChild([] { ::_exit(RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE") == ERROR_SUCCESS ? 0 : 1); });
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  LONG rc = 0;
  Query(key, "Port", nullptr, &rc);
  // The code differs from ERROR_FILE_NOT_FOUND, so a caller can tell a key that vanished under its
  // handle from a value that is missing. The handle itself still closes normally.
  EXPECT_EQ(rc, ERROR_KEY_DELETED);
  EXPECT_EQ(SetText(key, "Port", "COM3"), ERROR_KEY_DELETED);
  EXPECT_EQ(Read(file_).find("KX510"), std::string::npos) << "a write through a deleted key recreates nothing";
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

// Each writer adds its own values under its own key; run in processes, in threads of
// one process and both, every value arrives.
TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  constexpr int kValuesEach = 25;
  // Opens, writes and closes once for each value, so the writers take turns many times and overlap
  // often. It returns false at the first failure.
  auto writer = [](int w) {
    std::string sub = std::string(kDeviceKey) + "\\W" + std::to_string(w);
    for (int i = 0; i < kValuesEach; ++i) {
      HKEY h = nullptr;
      if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) !=
          ERROR_SUCCESS)
        return false;
      std::string name = "v" + std::to_string(i);
      // Each number carries its writer: W3 stores 3007 in v7. With 25 values to a writer the
      // ranges cannot meet, so a value landing under the wrong key would show.
      LONG rc = SetDword(h, name.c_str(), static_cast<DWORD>(w * 1000 + i));
      RegCloseKey(h);
      if (rc != ERROR_SUCCESS) return false;
    }
    return true;
  };
  // Runs `threads` writers at once in this process, numbered from first.
  auto threaded = [&](int first, int threads) {
    std::vector<std::thread> running;
    std::atomic<int> failed{0};
    for (int t = 0; t < threads; ++t)
      running.emplace_back([&, t] {
        // Threads only count their failures here, and the caller turns the result into a test
        // failure or an exit code after all of them are joined.
        if (!writer(first + t)) ++failed;
      });
    for (auto& t : running) t.join();
    return failed.load() == 0;
  };

  struct Case {
    int processes;  // 0: the threads run in the test process
    int threads;
  };
  int next = 0;
  // The writer numbers run on from case to case: 0 to 3, then 4 to 7, then 8 to 13. Each case
  // therefore checks keys that no earlier case has written.
  for (const Case c : {Case{4, 1}, Case{0, 4}, Case{3, 2}}) {
    SCOPED_TRACE(std::to_string(c.processes) + " processes x " + std::to_string(c.threads) + " threads");
    const int first = next;
    if (c.processes == 0) {
      EXPECT_TRUE(threaded(first, c.threads));
      next += c.threads;
    } else {
      std::vector<pid_t> pids;
      for (int p = 0; p < c.processes; ++p, next += c.threads) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child works with its own copy of next: in the last case the second process gets 10
        // and runs writers 10 and 11. It must leave here, or it would go on forking in the
        // parent's loop.
        if (pid == 0) ::_exit(threaded(next, c.threads) ? 0 : 1);
        pids.push_back(pid);
      }
      // Waiting starts after every process has been forked, so that they run at the same time and
      // not one after the other.
      for (pid_t pid : pids) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      }
    }
    std::set<std::string> missing;
    for (int w = first; w < next; ++w) {
      std::string sub = std::string(kDeviceKey) + "\\W" + std::to_string(w);
      HKEY h = nullptr;
      ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, sub.c_str(), 0, KEY_READ, &h), ERROR_SUCCESS) << sub;
      for (int i = 0; i < kValuesEach; ++i) {
        std::string name = "v" + std::to_string(i);
        DWORD n = 0, size = sizeof n;
        if (RegQueryValueExA(h, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&n), &size) !=
                ERROR_SUCCESS ||
            n != static_cast<DWORD>(w * 1000 + i))
          missing.insert("W" + std::to_string(w) + "\\" + name);
      }
      RegCloseKey(h);
    }
    // The text after the check is evaluated only when the check fails, so the first element is not
    // read from an empty set.
    EXPECT_TRUE(missing.empty()) << missing.size() << " values lost, e.g. " << *missing.begin();
  }
}

// A writer killed while it writes (the file size limit stops it in the middle of
// the temporary file) or failing to write leaves the old file whole.
TEST_F(RegistryTest, InterruptedWriteKeepsTheOldFile) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, kDeviceKey);
  ASSERT_EQ(SetText(key, "Port", "COM1"), ERROR_SUCCESS);
  RegCloseKey(key);
  const std::string before = Read(file_);
  // Far more than the 100 bytes the limit below leaves above the old file's size, so the rewritten
  // text cannot fit.
  const std::string big(4000, 'x');

  for (bool crash : {true, false}) {
    SCOPED_TRACE(crash ? "killed mid-write" : "write fails");
    // The signal setting and the size limit hold for a whole process, so they are set in a child
    // and the test process keeps its own.
    int status = InChild([&] {
      ::signal(SIGXFSZ, crash ? SIG_DFL : SIG_IGN);
      // With the default action, going over the limit kills the writer with SIGXFSZ. With the
      // signal ignored, the write fails and the call has to report it.
      rlimit limit{before.size() + 100, before.size() + 100};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      HKEY h = nullptr;
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDeviceKey, 0, KEY_ALL_ACCESS, &h);
      LONG rc = SetText(h, "Big", big);
      // The error text must name the temporary file. The code 42 is given only when both this and
      // ERROR_WRITE_FAULT hold, so the parent checks the two at once.
      bool named = tovek::RegistryError(rc).Text().find(".tmp-") != std::string::npos;
      ::_exit(rc == ERROR_WRITE_FAULT && named ? 42 : 1);
    });
    if (crash) {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the writer was not stopped: " << status;
    } else {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42) << status;
    }
    EXPECT_EQ(Read(file_), before);
  }

  // The registry stays usable, and the next write clears the dead writer's temporary file.
  HKEY again = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDeviceKey, 0, KEY_ALL_ACCESS, &again), ERROR_SUCCESS);
  EXPECT_EQ(Query(again, "Port"), Z("COM1"));
  // A successful write has to come before the folder is searched, because that is the point at
  // which the file left by the killed child must be gone.
  ASSERT_EQ(SetText(again, "Port", "COM2"), ERROR_SUCCESS);
  RegCloseKey(again);
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(file_).parent_path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

// Links beside the registry are never written through: a lock file that is
// a link refuses the change naming it (its target neither created nor
// touched); a registry file that is a link is read through it and replaced
// by a file of its own when it changes, the file it led to kept as it was.
TEST_F(RegistryTest, LinksBesideTheRegistryAreNeverWrittenThrough) {
  namespace fs = std::filesystem;
  const std::string lock = file_ + ".lock";
  const std::string usersFile = dir_ + "/elsewhere/users-file";
  const std::string nothingYet = dir_ + "/elsewhere/nothing-yet";
  Write(usersFile, "the user's own bytes");
  // An empty file serves as an empty registry: the Create further down succeeds on it once the
  // lock link is removed.
  Write(file_, "");
  // One target does not exist and the other does. Opening the lock through the first link would
  // create a file, and through the second it would touch the user's.
  for (const std::string& target : {nothingYet, usersFile}) {
    SCOPED_TRACE(target);
    fs::remove(lock);
    fs::create_symlink(target, lock);
    HKEY h = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kDeviceKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &h, nullptr),
              ERROR_LOCK_VIOLATION);
    EXPECT_EQ(tovek::RegistryError(ERROR_LOCK_VIOLATION).Text(),
              lock + ": cannot open the lock file: it is a symbolic link");
  }
  // symlink_status does not follow links, so this looks at the path itself and finds nothing
  // there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(nothingYet)));
  EXPECT_EQ(Read(usersFile), "the user's own bytes");

  fs::remove(lock);
  HKEY shop = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop");
  ASSERT_EQ(SetText(shop, "Till", "3"), ERROR_SUCCESS);
  RegCloseKey(shop);
  // Moves the real registry elsewhere and puts a link in its place, so the calls below reach the
  // data through the link.
  fs::rename(file_, usersFile);
  const std::string shared = Read(usersFile);
  fs::create_symlink(usersFile, file_);
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop", 0, KEY_ALL_ACCESS, &shop), ERROR_SUCCESS);
  EXPECT_EQ(Query(shop, "Till"), Z("3"));
  const LONG set = SetText(shop, "Till", "4");
  // The change must leave a regular file where the link was. The user's file keeps Till at 3 while
  // the registry now reads 4.
  ASSERT_EQ(set, ERROR_SUCCESS) << tovek::RegistryError(set).Text();
  EXPECT_EQ(Query(shop, "Till"), Z("4"));
  RegCloseKey(shop);
  EXPECT_EQ(Read(usersFile), shared);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file_)));
  EXPECT_FALSE(fs::is_symlink(lock));
}

TEST_F(RegistryTest, MalformedFileIsReportedByLineAndNeverRewritten) {
  struct Case {
    const char* text;
    int line;
    const char* what;
  };
  const Case cases[] = {
      {"REGEDIT5\n", 1, "not a registry file"},
      {"Windows Registry Editor Version 5.00\n\n\"Port\"=\"COM1\"\n", 3, "value line outside a key"},
      {"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"Port\"=\"COM1\r\n", 4,
       "unterminated string"},
      {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"N\"=dword:123456789\n", 3, "dword"},
      {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n", 2, "unknown root key"},
      {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A\n", 2, "closing ']'"},
      {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"P\"=\"a\\b\"\n", 3, "unknown escape"},
      {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"B\"=hex:01,\\\n  zz\n", 3, "bad byte"},
      {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\nPort=COM1\n", 3, "unrecognised line"},
  };
  // Builds a single key line with 100000 levels, far over the limit of 512. The string must
  // outlive the list below and stay unchanged, because the case holds only a pointer into it.
  std::string deep = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE";
  for (int i = 0; i < 100000; ++i) deep += "\\k";
  deep += "]\n";
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.push_back({deep.c_str(), 3, "deeper than 512 levels"});
  for (const Case& c : all) {
    // The trace is cut to 200 characters because the deep case is about 200,000 long.
    SCOPED_TRACE(std::string(c.text).substr(0, 200));
    Write(file_, c.text);
    HKEY h = nullptr;
    // The open fails even where the key "A" itself is well formed, because one bad line makes the
    // whole file unreadable.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "A", 0, KEY_READ, &h), ERROR_INVALID_DATA);
    std::string expected = file_ + ":" + std::to_string(c.line) + ": ";
    const std::string error = tovek::RegistryError(ERROR_INVALID_DATA).Text();
    EXPECT_EQ(error.rfind(expected, 0), 0u) << error;
    EXPECT_NE(error.find(c.what), std::string::npos) << error;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_INVALID_DATA);
    // With a root and no subkey this asks for everything under the root to be deleted. It must be
    // refused too, so the file is not replaced by an empty one.
    EXPECT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, nullptr), ERROR_INVALID_DATA);
    EXPECT_EQ(Read(file_), c.text) << "a malformed file is left as it is";
  }
}

TEST_F(RegistryTest, ReadsHandWrittenAndRegeditText) {
  // Covers forms that differ from what the calls write: a byte order mark, CRLF, a comment, spaces
  // after the bracket and around the equals sign, a short dword, hex bytes continued on the next
  // line, and a value set and then deleted.
  Write(file_,
        "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; the printer on the first serial port\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\KX510]  \r\n"
        "@=\"TOVEKPTR.POSPrinterSO\"\r\n"
        "\"Port\" = \"COM1\"\r\n"
        "\"BaudRate\"=\"115200\"\r\n"
        "\"Timeout\"=dword:1E\r\n"
        "\"Path\"=\"C:\\\\Kestrova\\\\\"\r\n"
        "\"Multi\"=hex(7):41,00,\\\r\n"
        "  42,00,00\r\n"
        "\"Gone\"=\"x\"\r\n"
        "\"Gone\"=-\r\n");
  HKEY h = nullptr;
  const LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDeviceKey, 0, KEY_READ, &h);
  ASSERT_EQ(opened, ERROR_SUCCESS) << tovek::RegistryError(opened).Text();
  struct Case {
    const char* name;
    DWORD type;
    std::string bytes;
  };
  // A null name means the unnamed value, written as "@". dword:1E has two digits and still fills
  // four bytes, and the two hex lines join into the five bytes 41 00 42 00 00.
  const Case cases[] = {
      {nullptr, REG_SZ, Z("TOVEKPTR.POSPrinterSO")},
      {"Port", REG_SZ, Z("COM1")},
      {"BaudRate", REG_SZ, Z("115200")},
      {"Timeout", REG_DWORD, std::string("\x1e\0\0\0", 4)},
      {"Path", REG_SZ, Z("C:\\Kestrova\\")},
      {"Multi", 7, std::string("A\0B\0\0", 5)},
  };
  for (const Case& c : cases) {
    DWORD type = 0;
    EXPECT_EQ(Query(h, c.name, &type), c.bytes) << (c.name ? c.name : "@");
    EXPECT_EQ(type, c.type) << (c.name ? c.name : "@");
  }
  LONG rc = 0;
  // The later "Gone"=- line undoes the earlier one, so lines take effect in the order they stand.
  Query(h, "Gone", nullptr, &rc);
  EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND);
  RegCloseKey(h);
}

TEST_F(RegistryTest, ImportsUtf16TextAsRegeditWritesIt) {
  std::string utf8 =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Gr\xC3\xBC\xC3\x9F]\r\n"
      "\"Name\"=\"Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"\r\n";
  // The same text as UTF-16LE with its byte order mark.
  std::string utf16 = "\xFF\xFE";
  // Walks over UTF-16 units, not characters. U+1F600 is the pair D83D DE00 and goes out as the
  // bytes 3D D8 00 DE, so the reader has to join the two halves.
  for (char16_t c : std::u16string(u"Windows Registry Editor Version 5.00\r\n\r\n"
                                   u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Gr\u00FC\u00DF]\r\n"
                                   u"\"Name\"=\"Caf\u00E9 \u20AC \U0001F600\"\r\n")) {
    utf16.push_back(static_cast<char>(c & 0xFF));
    utf16.push_back(static_cast<char>(c >> 8));
  }
  const std::string source = dir_ + "/unicode.reg";
  Write(source, utf16);
  ASSERT_TRUE(tovek::test::Succeeded(tovek::RegistryImport(source)));
  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Gr\xC3\xBC\xC3\x9F", 0, KEY_READ, &h), ERROR_SUCCESS);
  EXPECT_EQ(Query(h, "Name"), Z("Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
  RegCloseKey(h);
  // The path uses the short root name and a capital R, while the text below shows the full root
  // name and the stored spelling "Gr".
  const tovek::Result<std::string> text = tovek::RegistryExport("HKLM\\SOFTWARE\\GR\xC3\xBC\xC3\x9F");
  ASSERT_TRUE(tovek::test::Succeeded(text));
  // The whole text is compared: the export has LF line ends, ends with a blank line and has no
  // section for the parent key SOFTWARE.
  EXPECT_EQ(*text,
            "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Gr\xC3\xBC\xC3\x9F]\n"
            "\"Name\"=\"Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"\n\n");

  // A truncated UTF-16 file is refused and changes nothing.
  const std::string before = Read(file_);
  Write(source, utf16.substr(0, utf16.size() - 1));
  EXPECT_EQ(tovek::test::FailureText(tovek::RegistryImport(source)),
            source + ":1: UTF-16 text with an odd number of bytes (a truncated file?)");
  EXPECT_EQ(Read(file_), before);
}

TEST(RegistryFileTest, FollowsTheEnvironment) {
  struct Case {
    const char* registry;
    const char* xdg;
    const char* home;
    const char* expected;
  };
  // The variable naming the file wins when it holds something, and an empty one counts as not set.
  // A relative XDG_CONFIG_HOME is passed over in favour of the folder under HOME.
  const Case cases[] = {
      {"/srv/pos/registry.reg", "/xdg", "/home/u", "/srv/pos/registry.reg"},
      {nullptr, "/xdg", "/home/u", "/xdg/tovek/registry.reg"},
      {"", "/xdg", "/home/u", "/xdg/tovek/registry.reg"},
      {nullptr, "relative/xdg", "/home/u", "/home/u/.config/tovek/registry.reg"},
      {nullptr, nullptr, "/home/u", "/home/u/.config/tovek/registry.reg"},
  };
  // A null value removes the variable, while an empty string sets it to nothing. The cases need
  // both.
  auto put = [](const char* name, const char* value) {
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  };
  // Holds copies, because the pointers from getenv may not survive the setenv calls that follow.
  std::vector<std::pair<const char*, std::string>> saved;
  for (const char* name : {"TOVEK_REGISTRY", "XDG_CONFIG_HOME", "HOME"})
    if (const char* v = std::getenv(name)) saved.emplace_back(name, v);
  for (const Case& c : cases) {
    put("TOVEK_REGISTRY", c.registry);
    put("XDG_CONFIG_HOME", c.xdg);
    put("HOME", c.home);
    EXPECT_EQ(tovek::RegistryFile(), c.expected);
  }
  // All three are removed before the saved ones are put back, so a variable that was not set
  // before the test is not set after it.
  for (const char* name : {"TOVEK_REGISTRY", "XDG_CONFIG_HOME", "HOME"}) ::unsetenv(name);
  for (const auto& [name, value] : saved) ::setenv(name, value.c_str(), 1);
}

// A wall clock an hour ahead: every file counts as written long ago.
int64_t AnHourAhead() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // The seconds are widened to 64 bits before the multiplication. In nanoseconds the present time
  // is near 1.8e18, below the limit of about 9.2e18.
  return (static_cast<int64_t>(now.tv_sec) + 3600) * 1000000000 + now.tv_nsec;
}

// A file whose times have settled is read once, and whatever changes it
// after - an editor writing it in place, its times set back, a writer
// replacing it, its removal - is seen by the next call.
TEST_F(RegistryTest, SettledFileIsReadOnceAndEveryChangeIsSeen) {
  const std::string head = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Dev]\n";
  struct Case {
    const char* name;
    std::function<void()> change;
    std::string port;  // as read after the change ("" for no key)
  };
  const Case cases[] = {
      {"rewritten in place, longer", [&] { Write(file_, head + "\"Port\"=\"COM10\"\n"); }, Z("COM10")},
      {"rewritten in place, same size, time set back",
       [&] {
         // COM3 is as long as COM1, so the size does not change, and the times are then set to a
         // moment in the past. Neither a larger size nor a newer modification time gives this
         // change away.
         Write(file_, head + "\"Port\"=\"COM3\"\n");
         const timespec old[2] = {{1600000000, 0}, {1600000000, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, file_.c_str(), old, 0), 0);
       },
       Z("COM3")},
      {"replaced by a writer", [&] { ASSERT_EQ(InChild([] {
                                                 HKEY h = nullptr;
                                                 // The write comes from another process, so nothing
                                                 // the test process holds in memory is updated by it.
                                                 RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Dev", 0, KEY_ALL_ACCESS, &h);
                                                 ::_exit(SetText(h, "Port", "COM4") == ERROR_SUCCESS ? 0 : 1);
                                               }),
                                               0); },
       Z("COM4")},
      {"removed", [&] { std::filesystem::remove(file_); }, ""},
  };
  // With the clock an hour ahead, the file just written already counts as settled, and the test
  // need not wait. The former clock is kept and put back at the end.
  const tovek::reg::WallClock before = tovek::reg::SetWallClock(&AnHourAhead);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a newly written COM1, whatever the case before left behind, including
    // a removed file.
    Write(file_, head + "\"Port\"=\"COM1\"\n");
    tovek::reg::Failure failure;
    const auto first = tovek::reg::Load(&failure);
    ASSERT_TRUE(first) << failure.text;
    // Compares the pointers, not the contents: the second call must hand out the very same loaded
    // registry.
    EXPECT_EQ(tovek::reg::Load(&failure), first) << "a file that did not change is not read again";
    c.change();
    const auto after = tovek::reg::Load(&failure);
    // Loading succeeds for the removed file too. It gives a tree without the key, which the next
    // check turns into an empty string.
    ASSERT_TRUE(after) << failure.text;
    const Key dev = after->tree.Find(tovek::reg::kLocalMachine, {"SOFTWARE", "Dev"});
    EXPECT_EQ(dev ? std::string(dev.FindValue("Port")->data) : std::string(), c.port);
  }
  tovek::reg::SetWallClock(before);
}

// A change that leaves every key and value as it was does not write the file
// again; one that changes something replaces it.
TEST_F(RegistryTest, ChangeThatChangesNothingLeavesTheFileAlone) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, kDeviceKey);
  ASSERT_EQ(SetText(key, "Port", "COM1"), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(key, "Timeout", 30), ERROR_SUCCESS);
  HKEY empty = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Empty");
  struct stat was {};
  // Taken after all the setup writes, so any later change of inode or text comes from one of the
  // cases.
  ASSERT_EQ(::stat(file_.c_str(), &was), 0);
  const std::string text = Read(file_);
  struct Case {
    const char* name;
    std::function<LONG()> call;
    bool writes;
  };
  // The case that writes has to stay last, because each case is compared with the inode and text
  // taken above, which are not refreshed.
  const Case cases[] = {
      {"the same text again", [&] { return SetText(key, "Port", "COM1"); }, false},
      {"the same number again", [&] { return SetDword(key, "Timeout", 30); }, false},
      {"an empty key emptied", [&] { return RegDeleteTreeA(empty, nullptr); }, false},
      {"a value changed", [&] { return SetText(key, "Port", "COM2"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LONG rc = c.call();
    ASSERT_EQ(rc, ERROR_SUCCESS) << tovek::RegistryError(rc).Text();
    struct stat now {};
    ASSERT_EQ(::stat(file_.c_str(), &now), 0);
    // A write puts a new file in place of the old one, so a new inode shows that it happened, even
    // if the text were the same.
    EXPECT_EQ(now.st_ino != was.st_ino, c.writes);
    EXPECT_EQ(Read(file_) != text, c.writes);
  }
  RegCloseKey(empty);
  RegCloseKey(key);
}

// A technician's notes in the file survive the changes made through the calls.
TEST_F(RegistryTest, ChangesKeepTheFilesComments) {
  Write(file_,
        "Windows Registry Editor Version 5.00\n"
        "\n"
        "; printers of the front counter\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Front]\n"
        "; 115200 fails with the long cable\n"
        "\"BaudRate\"=\"9600\"\n"
        "\"Port\"=\"COM1\"\n"
        "\n"
        "; end of the file\n");
  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Front", 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
  ASSERT_EQ(SetText(h, "BaudRate", "19200"), ERROR_SUCCESS);
  ASSERT_EQ(SetText(h, "ComPort", "2"), ERROR_SUCCESS);
  RegCloseKey(h);
  // Each comment stays with the line it stood above, and the last one stays at the end. The new
  // value goes after the existing ones, and the parent key SOFTWARE, which the text did not name,
  // gets a section of its own.
  EXPECT_EQ(Read(file_),
            "Windows Registry Editor Version 5.00\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n"
            "\n"
            "; printers of the front counter\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Front]\n"
            "; 115200 fails with the long cable\n"
            "\"BaudRate\"=\"19200\"\n"
            "\"Port\"=\"COM1\"\n"
            "\"ComPort\"=\"2\"\n"
            "\n"
            "; end of the file\n");
}

// A key's subkeys and values, few or many: found by name in any case, kept in
// the order they were made, still found after others were removed.
TEST(RegistryKeyTest, FindsSubkeysAndValuesByNameInAnyCaseAtEverySize) {
  for (const int count : {3, 9, 40}) {
    SCOPED_TRACE(count);
    tovek::reg::Tree tree;
    const tovek::reg::Key key = tree.Create(tovek::reg::kLocalMachine, {"SOFTWARE", "Many"});
    for (int i = 0; i < count; ++i) {
      const std::string name = "Name" + std::to_string(i);
      bool created = false;
      key.AddChild(name, &created);
      EXPECT_TRUE(created);
      // The data is the loop number repeated four times, so a lookup that finds the wrong entry
      // after removals gives the wrong bytes.
      key.SetValue(name, REG_DWORD, std::string(4, static_cast<char>(i)));
    }
    // Starts as true so that the check for false proves the call set it. Adding a name that exists
    // returns the key already there.
    bool created = true;
    EXPECT_TRUE(key.AddChild("NAME0", &created) == key.Child("name0"));
    EXPECT_FALSE(created);
    key.SetValue("NAME1", REG_SZ, Z("again"));
    ASSERT_TRUE(key.FindValue("name1"));
    EXPECT_EQ(key.FindValue("name1")->name, "Name1") << "the stored name keeps its case";
    EXPECT_EQ(key.FindValue("name1")->data, Z("again"));

    // Every other one removed: the rest are still found, in their order.
    for (int i = 0; i < count; i += 2) {
      // Removes by a lower-case name what was stored as "Name0", "Name2" and so on. The second
      // removal of the same value must report that nothing was found.
      const std::string name = "name" + std::to_string(i);
      EXPECT_TRUE(key.RemoveChild(name));
      EXPECT_TRUE(key.RemoveValue(name));
      EXPECT_FALSE(key.RemoveValue(name));
    }
    std::vector<std::string> children, values;
    for (const tovek::reg::Key child : key.Children()) children.emplace_back(child.Name());
    for (const tovek::reg::Value& value : key.Values()) values.emplace_back(value.name);
    std::vector<std::string> expected;
    // The odd numbers remain in the order they were made: with 3 entries just Name1, with 9
    // entries Name1, Name3, Name5 and Name7.
    for (int i = 1; i < count; i += 2) expected.push_back("Name" + std::to_string(i));
    EXPECT_EQ(children, expected);
    EXPECT_EQ(values, expected);
    for (int i = 0; i < count; ++i) {
      const std::string name = "NAME" + std::to_string(i);
      EXPECT_EQ(static_cast<bool>(key.Child(name)), i % 2 == 1) << name;
      EXPECT_EQ(key.FindValue(name).has_value(), i % 2 == 1) << name;
      // Name1 is left out because its data was replaced with "again" above.
      if (i % 2 == 1 && i != 1) {
        EXPECT_EQ(key.FindValue(name)->data, std::string(4, static_cast<char>(i))) << name;
      }
    }
    // Empties the key through the same handle, which stays usable: the lookups after it must
    // answer that nothing is there.
    key.Clear();
    EXPECT_TRUE(key.Children().empty());
    EXPECT_FALSE(key.Child("name1"));
    EXPECT_FALSE(key.FindValue("name1"));
  }
}

}  // namespace
