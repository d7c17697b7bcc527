// tovek-reg: reads and edits the registry file from the command line, so that an
// installer or a technician can configure a device.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/command_line.h"
#include "platform/base/raw_file.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"

namespace {

// Runs one registry command: import, export, query, delete or set. main parses the command line,
// puts a --file name into the environment, where the registry code looks for it, and hands over to
// the command's function. Query, Delete and Set first turn the key's text into a KeyArg with
// ParseKey; Query and Set then work on the tree through tovek::reg, while Delete goes through the
// Reg* calls. Each command returns the exit status: 0, or the 1 that Failed gives after writing
// its message to standard error.
int Failed(const std::string& what) {
  std::fprintf(stderr, "tovek-reg: %s\n", what.c_str());
  return 1;
}

// A registry call that returned rc.
int Failed(LONG rc) { return Failed(tovek::RegistryError(rc).Text()); }

// Both "@" and "" give "", the default value's name. Otherwise the pointer points into name, so it
// lasts only as long as the caller's string.
const char* ValueName(const std::string& name) { return name == "@" ? "" : name.c_str(); }

// A key given on the command line: its root and names, as a handle sees them
// (root, subkey) and as messages name it (full).
struct KeyArg {
  int root = tovek::reg::kLocalMachine;
  std::vector<std::string> path;
  HKEY handle = nullptr;
  // The names joined with backslashes, none in front; empty for a root key.
  std::string sub;
  std::string full;
  bool isRoot = false;
};

// How a message names a value: "Port", or @ (default).
std::string ValueLabel(const std::string& name) {
  return *ValueName(name) ? "\"" + name + "\"" : std::string("@ (default)");
}

// Needs a fresh KeyArg, because sub is appended to and not cleared first. The names SOFTWARE and
// KX510 give the sub SOFTWARE\KX510. On failure *error gets the key's text and the reason, and
// handle, sub and full are not filled in.
bool ParseKey(const std::string& text, KeyArg* out, std::string* error) {
  std::string what;
  if (!tovek::reg::ParseKeyPath(text, &out->root, &out->path, &what)) {
    *error = text + ": " + what;
    return false;
  }
  out->handle = out->root == tovek::reg::kClassesRoot ? HKEY_CLASSES_ROOT : HKEY_LOCAL_MACHINE;
  for (const std::string& part : out->path) out->sub += (out->sub.empty() ? "" : "\\") + part;
  out->full = tovek::reg::JoinKeyPath(out->root, out->path);
  out->isRoot = out->path.empty();
  return true;
}

int Import(const std::string& regFile) {
  if (tovek::Status imported = tovek::RegistryImport(regFile); !imported) return Failed(imported.error().Text());
  return 0;
}

int Export(const std::string& key, const std::string& file) {
  const tovek::Result<std::string> exported = tovek::RegistryExport(key);
  if (!exported) return Failed(exported.error().Text());
  const std::string& text = *exported;
  if (file == "-") {
    // The flush brings out a write error while it can still change the exit status; otherwise
    // buffered text would first be written at exit.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
      return Failed(std::string("standard output: cannot write: ") + std::strerror(errno));
    return 0;
  }
  // Opening with "wb" empties an existing file, so this waits until the export has succeeded: a
  // bad key leaves the old file as it was.
  tovek::RawFile f = tovek::OpenRawFile(file, "wb");
  if (!f) return Failed(file + ": cannot create: " + std::strerror(errno));
  bool ok = std::fwrite(text.data(), 1, text.size(), f.get()) == text.size();
  // release() hands the file over so that it is closed once, here, where the result can be
  // checked. fclose stands before && so that it also runs after a short write.
  ok = (std::fclose(f.release()) == 0) && ok;
  if (!ok) return Failed(file + ": cannot write: " + std::strerror(errno));
  return 0;
}

// Text loses one closing NUL and a four-byte dword becomes decimal. Whatever doesn't fit its type,
// such as a REG_SZ without the NUL or a dword of another length, is shown as hex bytes like
// "61,62,63".
std::string DataText(DWORD type, std::string_view data) {
  if (type == REG_SZ && !data.empty() && data.back() == '\0') return std::string(data.substr(0, data.size() - 1));
  if (type == REG_DWORD && data.size() == 4) {
    uint32_t n = 0;
    // The lowest byte is stored first, so the loop starts at the last one: 2c 01 00 00 gives 0, 0,
    // 1, then 1 * 256 + 44 = 300.
    for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<uint8_t>(data[i]);
    return std::to_string(n);
  }
  std::string out;
  char buf[4];
  for (size_t i = 0; i < data.size(); ++i) {
    // Without the cast a char above 0x7f could be negative and print as ffffffxx; with it, two
    // digits and the NUL fit buf.
    std::snprintf(buf, sizeof buf, "%02x", static_cast<uint8_t>(data[i]));
    out += (i ? "," : "") + std::string(buf);
  }
  return out;
}

// Reads only what the key holds, in one pass over the file (which is still
// checked whole).
int Query(const std::string& keyText, const std::optional<std::string>& value) {
  KeyArg key;
  std::string error;
  if (!ParseKey(keyText, &key, &error)) return Failed(error);
  tovek::reg::Failure failure;
  auto snap = tovek::reg::LoadKey(key.root, key.path, &failure);
  if (!snap) return Failed(failure.text);
  tovek::reg::Key k = snap->tree.Find(key.root, key.path);
  if (!k) return Failed(key.full + ": key not found");
  if (value) {
    const std::optional<tovek::reg::Value> v = k.FindValue(ValueName(*value));
    if (!v) return Failed(key.full + ": value " + ValueLabel(*value) + " not found");
    std::printf("%s\n", DataText(v->type, v->data).c_str());
    return 0;
  }
  // The whole key: its values in .reg form, then the paths of its subkeys, with the names as stored.
  std::string path = tovek::reg::RootName(key.root);
  tovek::reg::Key at = snap->tree.Root(key.root);
  for (const std::string& part : key.path) {
    // Walks down again from the root to collect each stored name, since key.path holds the names
    // as typed. It relies on Find having found the key above.
    at = at.Child(part);
    path += "\\";
    path += at.Name();
  }
  std::string out = "[" + path + "]\n";
  for (const tovek::reg::Value& v : k.Values()) out += tovek::reg::WriteValueLine(v);
  for (tovek::reg::Key child : k.Children()) {
    out += path + "\\";
    out += child.Name();
    out += "\n";
  }
  std::fputs(out.c_str(), stdout);
  return 0;
}

int Delete(const std::string& keyText, const std::optional<std::string>& value) {
  KeyArg key;
  std::string error;
  if (!ParseKey(keyText, &key, &error)) return Failed(error);
  if (!value) {
    // Only deleting a whole key is refused for a root; a value directly in a root key goes on to
    // the code below.
    if (key.isRoot) return Failed(key.full + ": a root key cannot be deleted");
    LONG rc = RegDeleteTreeA(key.handle, key.sub.c_str());
    return rc == ERROR_SUCCESS ? 0 : Failed(rc);
  }
  HKEY h = nullptr;
  LONG rc = RegOpenKeyExA(key.handle, key.sub.c_str(), 0, KEY_ALL_ACCESS, &h);
  if (rc != ERROR_SUCCESS) return Failed(rc);
  rc = RegDeleteValueA(h, ValueName(*value));
  // The status is settled before the close, so the handle is closed whether or not the value could
  // be deleted.
  int status = rc == ERROR_SUCCESS ? 0 : Failed(rc);
  RegCloseKey(h);
  return status;
}

// Creates the key where it is missing and sets the value, in one change of the file.
int Set(const std::string& keyText, const std::string& name, const std::string& data, bool dword) {
  KeyArg key;
  std::string error;
  if (!ParseKey(keyText, &key, &error)) return Failed(error);
  std::string bytes;
  DWORD type = REG_SZ;
  if (dword) {
    const std::string& text = data;
    // strtoull sets errno on overflow but never clears it, so an older ERANGE would make a good
    // number look too large.
    errno = 0;
    char* end = nullptr;
    unsigned long long n = std::strtoull(text.c_str(), &end, 0);
    // Empty text needs its own test, because end then already points at the NUL. strtoull also
    // takes a minus sign and wraps the number round, hence the test for '-'. *end catches trailing
    // text, as in "12x".
    if (text.empty() || text[0] == '-' || *end != '\0' || errno == ERANGE || n > 0xFFFFFFFFull)
      return Failed("\"" + text + "\": not a number from 0 to 4294967295 (or 0x0 to 0xffffffff)");
    // Lowest byte first, the order DataText reads: 300 becomes 2c 01 00 00.
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>((n >> (8 * b)) & 0xFF));
    type = REG_DWORD;
  } else {
    // The closing NUL is part of the stored data; DataText takes it off again.
    bytes = data + '\0';
  }
  // Checked before Modify, so a bad name is refused without starting a change.
  if (!tovek::reg::ValidValueName(ValueName(name)))
    return Failed(key.full + ": value " + ValueLabel(name) + ": bad value name");
  tovek::reg::Failure failure;
  const LONG rc = tovek::reg::Modify(
      [&](tovek::reg::Tree& tree, tovek::reg::Failure*) {
        // The callback has no failure of its own to report; a failure text comes from Modify
        // through the outer failure.
        tree.Create(key.root, key.path).SetValue(ValueName(name), type, bytes);
        return ERROR_SUCCESS;
      },
      &failure);
  return rc == ERROR_SUCCESS ? 0 : Failed(failure.text);
}

}  // namespace

int main(int argc, char** argv) {
  tovek::CommandLine cli("tovek-reg",
                         "Reads and edits the registry file of the toolkit (a .reg text file), so that an installer\n"
                         "or a technician can configure a device.");
  CLI::App& app = cli.App();
  app.footer(
      "KEY starts with HKEY_LOCAL_MACHINE (HKLM) or HKEY_CLASSES_ROOT (HKCR), e.g.\n"
      "  HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\KX510\n"
      "NAME and VALUE \"\" or \"@\" mean the key's default value.\n"
      "The registry file is --file, else $TOVEK_REGISTRY, else $XDG_CONFIG_HOME/tovek/registry.reg,\n"
      "else ~/.config/tovek/registry.reg.\n"
      "Exit status: 0 done, 1 the operation failed, 2 bad usage.");
  cli.RequireCommand();
  std::string file;
  app.add_option("--file", file, "the registry file to work on")
      ->type_name("REGFILE")
      ->check(CLI::Validator([](std::string& f) { return f.empty() ? "the file name is empty" : ""; }, "", ""));
  // Lets --file also stand after the command's name. Subcommands inherit this setting when they
  // are added, so it has to come before them.
  app.fallthrough();

  std::string regFile;
  CLI::App* import = app.add_subcommand("import", "merge a .reg file ([-KEY] deletes a key, \"name\"=- a value)");
  import->add_option("FILE.reg", regFile, "the .reg file")->required();

  std::string exportKey, exportFile = "-";
  CLI::App* exportCommand = app.add_subcommand(
      "export", "write KEY and everything below it (KEY \"\" or none: all) as .reg text to FILE (none or \"-\": "
                "standard output)");
  exportCommand->add_option("KEY", exportKey, "the key to write");
  exportCommand->add_option("FILE", exportFile, "where to write it");

  std::string key;
  // Unset means no VALUE was given, so the whole key is meant; an empty string was given and means
  // the default value.
  std::optional<std::string> value;
  CLI::App* query = app.add_subcommand("query", "show a key's values and subkeys, or one value's data");
  query->add_option("KEY", key, "the key")->required();
  query->add_option("VALUE", value, "the value to show");

  CLI::App* remove = app.add_subcommand("delete", "delete a key with everything below it, or one value");
  remove->add_option("KEY", key, "the key")->required();
  remove->add_option("VALUE", value, "the value to delete");

  std::string name, data;
  bool dword = false;
  CLI::App* set = app.add_subcommand("set", "set a value; the key is created when missing");
  set->add_flag("--dword", dword, "DATA is a number, decimal or 0x..., stored as a dword (else text)");
  set->add_option("KEY", key, "the key")->required();
  set->add_option("NAME", name, "the value's name")->required();
  set->add_option("DATA", data, "the value's data")->required();
  // Also taken before the command, where it has always been accepted.
  app.add_flag("--dword", dword)->group("");

  if (auto status = cli.Parse(argc, argv)) return *status;
  // The flag is also bound to the app itself, so the parser accepts it with the other commands and
  // it has to be refused here.
  if (dword && !set->parsed()) return cli.BadUse("--dword goes with set");
  // Must come before any command runs, as none of them is passed the file name. The last argument,
  // 1, lets --file win over a TOVEK_REGISTRY that is already set.
  if (!file.empty()) ::setenv("TOVEK_REGISTRY", file.c_str(), 1);
  if (import->parsed()) return Import(regFile);
  if (exportCommand->parsed()) return Export(exportKey, exportFile);
  if (query->parsed()) return Query(key, value);
  if (remove->parsed()) return Delete(key, value);
  // Needs no test of its own: a command is required, and the other four have been ruled out.
  return Set(key, name, data, dword);
}
