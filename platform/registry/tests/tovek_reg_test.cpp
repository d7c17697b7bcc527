// The tovek-reg program, run as a real process on a registry file in a temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/registry/tests/temp_registry.h"

namespace {

// Runs the built tool in child processes against a registry file in a temporary folder and checks
// exit status, printed text and the file left on disk. Start forks the tool with its output sent
// to two files named by a tag, Finish waits for that process and reads the files back into a
// Result, and Run does both in turn. The tests then import, export, query, set and delete through
// that path, and cover refused commands, a large file and several processes writing at once. State
// passes between commands only through the registry file, so the steps within a test depend on
// their order.
struct Result {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Each test gets its own folder and registry path from TempRegistry. The registry file does not
// exist until the test or the tool writes it.
class TovekRegTest : public TempRegistry {
 protected:
  // $TOVEK_BIN/tovek-reg, else the one beside this test program (both land in <build>/bin).
  std::string Tool() const {
    // An empty TOVEK_BIN counts as unset; otherwise the path would become /tovek-reg at the file
    // system root.
    if (const char* bin = std::getenv("TOVEK_BIN"); bin && *bin) return std::string(bin) + "/tovek-reg";
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "tovek-reg").string();
  }

  // Starts tovek-reg with args; its output goes to files named after tag.
  pid_t Start(const std::vector<std::string>& args, const std::string& tag) {
    // Processes running at the same time need different tags, because each start truncates the
    // files its tag names.
    std::string out = dir_ + "/" + tag + ".out", err = dir_ + "/" + tag + ".err";
    std::string tool = Tool();
    pid_t pid = ::fork();
    // The child must not return into the test code. It either becomes the tool or leaves through
    // _exit, which skips the parent's exit handlers and buffered output, and a failed execv shows
    // up as status 127.
    if (pid == 0) {
      int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(o, 1);
      ::dup2(e, 2);
      // execv wants writable char pointers and args is const, hence the copy. The pointers refer
      // into tool and copy, so neither may change before the call.
      std::vector<char*> argv{tool.data()};
      std::vector<std::string> copy = args;
      for (std::string& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(tool.c_str(), argv.data());
      ::_exit(127);
    }
    return pid;
  }

  // Takes the pid and the tag of the same Start call. The files are read only after the wait, when
  // the tool has finished writing them.
  Result Finish(pid_t pid, const std::string& tag) {
    Result r;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A tool killed by a signal has no exit code and gives -1, which no test expects, so a crash
    // cannot pass as an ordinary failure.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Read(dir_ + "/" + tag + ".out");
    r.err = Read(dir_ + "/" + tag + ".err");
    return r;
  }

  // The shared tag is fine here because each run ends before the next begins, and its output is
  // read before being overwritten.
  Result Run(const std::vector<std::string>& args) { return Finish(Start(args, "run"), "run"); }
};

// Spelled with the full root name because expected output is built from it, and the tool prints
// that form even when asked with HKLM.
const char* kDevice = "HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\KX510";

TEST_F(TovekRegTest, ImportExportRoundTrip) {
  std::string source = dir_ + "/device.reg";
  Write(source,
        "Windows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; a device as an installer sets it up\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\KX510]\r\n"
        "@=\"TOVEKPTR.POSPrinterSO\"\r\n"
        "\"Port\"=\"COM1\"\r\n"
        "\"BaudRate\"=\"115200\"\r\n"
        "\"Note\"=\"a \\\"quoted\\\" C:\\\\path\"\r\n"
        "\"Retries\"=dword:00000003\r\n"
        "\"Old\"=\"remove me\"\r\n"
        "\r\n"
        "[HKEY_CLASSES_ROOT\\TOVEKPTR.POSPrinterSO\\CurVer]\r\n"
        "@=\"TOVEKPTR.POSPrinterSO.1\"\r\n"
        "\r\n"
        "[HKEY_CLASSES_ROOT\\Obsolete\\Deep]\r\n");
  Result r = Run({"--file", file_, "import", source});
  ASSERT_EQ(r.status, 0) << r.err;

  std::string edits = dir_ + "/edits.reg";
  // The second import merges into the first. It names the keys and the value Old in another case,
  // so the deletions and the added ComPort work only if lookups ignore case.
  Write(edits,
        "Windows Registry Editor Version 5.00\n\n"
        "[-HKEY_CLASSES_ROOT\\obsolete]\n\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\kx510]\n"
        "\"old\"=-\n"
        "\"ComPort\"=\"2\"\n");
  r = Run({"--file", file_, "import", edits});
  ASSERT_EQ(r.status, 0) << r.err;

  struct Query {
    std::string value;
    std::string printed;
  };
  // A single value is printed as bare data: escapes are undone, and dword:00000003 comes out as
  // decimal 3.
  for (const Query& q : {Query{"Port", "COM1\n"}, Query{"BaudRate", "115200\n"}, Query{"ComPort", "2\n"},
                         Query{"Note", "a \"quoted\" C:\\path\n"}, Query{"Retries", "3\n"},
                         Query{"@", "TOVEKPTR.POSPrinterSO\n"}}) {
    r = Run({"--file", file_, "query", kDevice, q.value});
    EXPECT_EQ(r.status, 0) << q.value << ": " << r.err;
    EXPECT_EQ(r.out, q.printed) << q.value;
  }
  r = Run({"--file", file_, "query", kDevice, "Old"});
  EXPECT_EQ(r.status, 1);
  r = Run({"--file", file_, "query", "HKCR\\Obsolete"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("key not found"), std::string::npos) << r.err;

  // Export, import the export into a second registry, export again: the same text.
  std::string exported = dir_ + "/all.reg";
  r = Run({"--file", file_, "export", "", exported});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string second = dir_ + "/second/registry.reg";
  r = Run({"--file", second, "import", exported});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Run({"--file", second, "export"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Read(exported));
  // The registry file itself has the same layout as a full export, byte for byte.
  EXPECT_EQ(r.out, Read(file_));
  EXPECT_NE(r.out.find("[HKEY_CLASSES_ROOT\\TOVEKPTR.POSPrinterSO\\CurVer]\n@=\"TOVEKPTR.POSPrinterSO.1\"\n"),
            std::string::npos)
      << r.out;

  // One key only, with the case it was created with and the comment it came with.
  r = Run({"--file", file_, "export", "hklm\\software\\oleforretail\\serviceopos\\posprinter\\kx510"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Old is gone, ComPort follows the values that were there before, and the header keeps the
  // stored spelling although the key was asked for in lower case.
  EXPECT_EQ(r.out,
            "Windows Registry Editor Version 5.00\n\n"
            "; a device as an installer sets it up\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\KX510]\n"
            "@=\"TOVEKPTR.POSPrinterSO\"\n"
            "\"Port\"=\"COM1\"\n"
            "\"BaudRate\"=\"115200\"\n"
            "\"Note\"=\"a \\\"quoted\\\" C:\\\\path\"\n"
            "\"Retries\"=dword:00000003\n"
            "\"ComPort\"=\"2\"\n\n");
}

TEST_F(TovekRegTest, SetQueryDelete) {
  struct Step {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  // The steps share one registry, so each sees what the earlier ones left. 0x1e is queried as 30
  // but listed as dword:0000001e, and @ is listed first although it was set last. Deleting
  // OLEforRetail takes the device key beneath it along.
  const std::vector<Step> steps = {
      {{"set", kDevice, "Port", "LPT1"}, 0, ""},
      {{"set", "--dword", kDevice, "Timeout", "0x1e"}, 0, ""},
      {{"set", kDevice, "@", "TOVEKPTR.POSPrinterSO"}, 0, ""},
      {{"query", kDevice, "port"}, 0, "LPT1\n"},
      {{"query", kDevice, "Timeout"}, 0, "30\n"},
      {{"query", "HKLM\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter"},
       0,
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter]\n" + std::string(kDevice) + "\n"},
      {{"query", kDevice},
       0,
       "[" + std::string(kDevice) + "]\n@=\"TOVEKPTR.POSPrinterSO\"\n\"Port\"=\"LPT1\"\n\"Timeout\"=dword:0000001e\n"},
      {{"delete", kDevice, "Port"}, 0, ""},
      {{"query", kDevice, "Port"}, 1, ""},
      {{"delete", "HKLM\\SOFTWARE\\OLEforRetail"}, 0, ""},
      {{"query", kDevice}, 1, ""},
  };
  for (const Step& s : steps) {
    std::vector<std::string> args = {"--file", file_};
    args.insert(args.end(), s.args.begin(), s.args.end());
    Result r = Run(args);
    std::string shown;
    for (const std::string& a : s.args) shown += a + " ";
    EXPECT_EQ(r.status, s.status) << shown << r.err;
    EXPECT_EQ(r.out, s.out) << shown;
  }
}

// Status 1 means a well-formed command could not be carried out; status 2 means the command line
// itself was wrong.
TEST_F(TovekRegTest, FailuresExitNonZeroAndSayWhatFailed) {
  std::string bad = dir_ + "/bad.reg";
  Write(bad, "Windows Registry Editor Version 5.00\n\n\"Port\"=\"COM1\"\n");
  Write(file_, "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\"Keep\"=\"me\"\n");
  const std::string original = Read(file_);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  // Each message need only appear somewhere in the error output. 4294967296 is 2^32, one more than
  // a dword holds, and 12abc checks that digits followed by other characters are refused.
  const std::vector<Case> cases = {
      {{"import", bad}, 1, bad + ":3: value line outside a key"},
      {{"import", dir_ + "/none.reg"}, 1, dir_ + "/none.reg: cannot open"},
      {{"query", "HKLM\\SOFTWARE\\Missing"}, 1, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Missing: key not found"},
      {{"query", "HKEY_USERS\\X"}, 1, "unknown root key 'HKEY_USERS'"},
      {{"delete", "HKLM\\SOFTWARE", "Missing"}, 1, "value \"Missing\" not found"},
      {{"delete", "HKEY_LOCAL_MACHINE"}, 1, "a root key cannot be deleted"},
      {{"set", "--dword", "HKLM\\SOFTWARE", "N", "4294967296"}, 1, "not a number"},
      {{"set", "--dword", "HKLM\\SOFTWARE", "N", "12abc"}, 1, "not a number"},
      {{"export", "HKLM\\SOFTWARE", dir_ + "/no/such/dir/out.reg"}, 1, "out.reg: cannot create"},
      {{"frobnicate"}, 2, "unknown command \"frobnicate\""},
      {{"set", "HKLM\\SOFTWARE", "N"}, 2, "set needs KEY NAME DATA\nUsage: tovek-reg set"},
      {{"--bogus", "query", "HKLM"}, 2, "unknown option \"--bogus\""},
      {{"--dword", "query", "HKLM"}, 2, "--dword goes with set"},
      {{}, 2, "no command given"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--file", file_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = Run(args);
    std::string shown = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.status, c.status) << shown << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << shown << ": " << r.err;
  }
  EXPECT_EQ(Read(file_), original) << "failed commands change nothing";

  // A malformed registry file: every command reports the line and the file stays as it is.
  const std::string broken = "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=maybe\n";
  Write(file_, broken);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"query", "HKLM\\A"}, {"set", "HKLM\\A", "x", "1"}, {"export"}, {"import", dir_ + "/all.reg"}}) {
    // The imported file is well formed, so the failure must come from reading the existing
    // registry.
    if (args[0] == "import") Write(args[1], "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\B]\n");
    std::vector<std::string> full = {"--file", file_};
    full.insert(full.end(), args.begin(), args.end());
    Result r = Run(full);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_NE(r.err.find(file_ + ":3: unrecognised value data"), std::string::npos) << args[0] << ": " << r.err;
  }
  EXPECT_EQ(Read(file_), broken);

  // Help succeeds and goes to standard output even though TOVEK_REGISTRY still points at the
  // malformed file.
  Result help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: tovek-reg"), std::string::npos);
}

// A registry of 3,000 devices, several times the piece the file is read in: a
// key near its end is found, listed and changed, and every other line stays
// as it was.
TEST_F(TovekRegTest, LargeRegistryIsReadAcrossPieces) {
  const std::string parent = "HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter";
  std::string text = "Windows Registry Editor Version 5.00\n\n";
  // The last check compares the whole file, so this text must already have the layout the tool
  // writes, with a blank line after each section.
  for (const char* key : {"HKEY_LOCAL_MACHINE\\SOFTWARE", "HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail",
                          "HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS"})
    text += std::string("[") + key + "]\n\n";
  text += "[" + parent + "]\n\n";
  std::string listing = "[" + parent + "]\n";
  for (int i = 0; i < 3000; ++i) {
    // Names run from Dev1000 to Dev3999. For the last, i is 2999 and 2999 % 4 + 1 is 4, hence COM4
    // in the first query.
    const std::string device = parent + "\\Dev" + std::to_string(1000 + i);
    text += "[" + device + "]\n@=\"TOVEKPTR.POSPrinterSO\"\n\"Port\"=\"COM" + std::to_string(i % 4 + 1) + "\"\n\n";
    listing += device + "\n";
  }
  Write(file_, text);
  struct Step {
    std::vector<std::string> args;
    std::string out;
  };
  const Step steps[] = {
      {{"query", parent + "\\dev3999", "Port"}, "COM4\n"},
      {{"query", parent + "\\Dev2500", "@"}, "TOVEKPTR.POSPrinterSO\n"},
      {{"query", parent}, listing},
      {{"set", parent + "\\Dev3999", "Port", "COM9"}, ""},
      {{"query", parent + "\\Dev3999", "Port"}, "COM9\n"},
  };
  for (const Step& s : steps) {
    std::vector<std::string> args = {"--file", file_};
    args.insert(args.end(), s.args.begin(), s.args.end());
    const Result r = Run(args);
    EXPECT_EQ(r.status, 0) << s.args[0] << ": " << r.err;
    EXPECT_EQ(r.out, s.out) << s.args[0] << " " << s.args[1];
  }
  const std::string last = "[" + parent + "\\Dev3999]\n@=\"TOVEKPTR.POSPrinterSO\"\n\"Port\"=\"COM4\"\n\n";
  const std::string changed = "[" + parent + "\\Dev3999]\n@=\"TOVEKPTR.POSPrinterSO\"\n\"Port\"=\"COM9\"\n\n";
  // Dev3999 is the final section, so cutting its length off the end leaves exactly the part that
  // must not have changed.
  EXPECT_EQ(Read(file_), text.substr(0, text.size() - last.size()) + changed);
}

// Many tools started at once, each adding its own value: every value arrives.
TEST_F(TovekRegTest, ConcurrentToolsLoseNothing) {
  constexpr int kRounds = 8;
  constexpr int kAtOnce = 6;
  ::setenv("TOVEK_REGISTRY", file_.c_str(), 1);
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::pair<pid_t, std::string>> running;
    for (int i = 0; i < kAtOnce; ++i) {
      std::string name = "v" + std::to_string(round) + "_" + std::to_string(i);
      // Start returns without waiting, so the six tools of a round overlap; in the first round
      // they also compete to create the file. The value name doubles as the tag, which keeps their
      // outputs apart. Without --file, they find the registry through the inherited
      // TOVEK_REGISTRY.
      running.emplace_back(Start({"set", "--dword", kDevice, name, std::to_string(round * 100 + i)}, name), name);
    }
    for (auto& [pid, name] : running) {
      Result r = Finish(pid, name);
      ASSERT_EQ(r.status, 0) << name << ": " << r.err;
    }
  }
  Result r = Run({"export", kDevice});
  ASSERT_EQ(r.status, 0) << r.err;
  std::set<std::string> missing;
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < kAtOnce; ++i) {
      char line[64];
      // Rebuilds the line each set should have left: round 3, tool 4 stored 304, so it looks for
      // "v3_4"=dword:00000130.
      std::snprintf(line, sizeof line, "\"v%d_%d\"=dword:%08x\n", round, i, round * 100 + i);
      if (r.out.find(line) == std::string::npos) missing.insert(line);
    }
  }
  // The streamed message is evaluated only when the check fails, so begin() is never dereferenced
  // on an empty set.
  EXPECT_TRUE(missing.empty()) << missing.size() << " values lost, e.g. " << *missing.begin();
}

}  // namespace
