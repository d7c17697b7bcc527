// tovek-reg: reads and edits the registry file from the command line, so that an
// installer or a technician can configure a device.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"

namespace {

const char* kUsage =
    "usage: tovek-reg [--file REGFILE] COMMAND ARGS...\n"
    "\n"
    "  import FILE.reg          merge a .reg file ([-KEY] deletes a key, \"name\"=- a value)\n"
    "  export [KEY] [FILE]      write KEY and everything below it (KEY \"\": all) as .reg\n"
    "                           text to FILE (default, or \"-\": standard output)\n"
    "  query KEY [VALUE]        show a key's values and subkeys, or one value's data\n"
    "  delete KEY [VALUE]       delete a key with everything below it, or one value\n"
    "  set [--dword] KEY NAME DATA\n"
    "                           set a text value (--dword: a number, decimal or 0x...);\n"
    "                           the key is created when missing\n"
    "\n"
    "KEY starts with HKEY_LOCAL_MACHINE (HKLM) or HKEY_CLASSES_ROOT (HKCR), e.g.\n"
    "  HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\KX510\n"
    "NAME and VALUE \"\" or \"@\" mean the key's default value.\n"
    "--file REGFILE picks the registry file (default: $TOVEK_REGISTRY, else\n"
    "$XDG_CONFIG_HOME/tovek/registry.reg, else ~/.config/tovek/registry.reg).\n"
    "Exit status: 0 done, 1 the operation failed, 2 bad usage.\n";

int Usage(const std::string& what) {
  std::fprintf(stderr, "tovek-reg: %s\n%s", what.c_str(), kUsage);
  return 2;
}

int Failed(const std::string& what) {
  std::fprintf(stderr, "tovek-reg: %s\n", what.c_str());
  return 1;
}

int Failed(const std::string& what, LONG rc) {
  std::string text = tovek::RegistryLastError();
  if (text.empty()) text = what + ": error " + std::to_string(rc);
  return Failed(text);
}

const char* ValueName(const std::string& name) { return name == "@" ? "" : name.c_str(); }

struct KeyArg {
  HKEY root = nullptr;
  std::string sub;
  std::string full;
  bool isRoot = false;
};

bool ParseKey(const std::string& text, KeyArg* out, std::string* error) {
  int root = 0;
  std::vector<std::string> path;
  std::string what;
  if (!tovek::reg::ParseKeyPath(text, &root, &path, &what)) {
    *error = text + ": " + what;
    return false;
  }
  out->root = root == tovek::reg::kClassesRoot ? HKEY_CLASSES_ROOT : HKEY_LOCAL_MACHINE;
  for (const std::string& part : path) out->sub += (out->sub.empty() ? "" : "\\") + part;
  out->full = tovek::reg::JoinKeyPath(root, path);
  out->isRoot = path.empty();
  return true;
}

int Import(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage("import takes one FILE.reg");
  std::string error;
  if (!tovek::RegistryImport(args[0], &error)) return Failed(error);
  return 0;
}

int Export(const std::vector<std::string>& args) {
  if (args.size() > 2) return Usage("export takes at most KEY and FILE");
  std::string key = args.empty() ? "" : args[0];
  std::string file = args.size() < 2 ? "-" : args[1];
  std::string text, error;
  if (!tovek::RegistryExport(key, &text, &error)) return Failed(error);
  if (file == "-") {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
      return Failed(std::string("standard output: cannot write: ") + std::strerror(errno));
    return 0;
  }
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return Failed(file + ": cannot create: " + std::strerror(errno));
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) return Failed(file + ": cannot write: " + std::strerror(errno));
  return 0;
}

std::string DataText(DWORD type, const std::string& data) {
  if (type == REG_SZ && !data.empty() && data.back() == '\0') return data.substr(0, data.size() - 1);
  if (type == REG_DWORD && data.size() == 4) {
    uint32_t n = 0;
    for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<uint8_t>(data[i]);
    return std::to_string(n);
  }
  std::string out;
  char buf[4];
  for (size_t i = 0; i < data.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02x", static_cast<uint8_t>(data[i]));
    out += (i ? "," : "") + std::string(buf);
  }
  return out;
}

int Query(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) return Usage("query takes KEY and an optional VALUE");
  KeyArg key;
  std::string error;
  if (!ParseKey(args[0], &key, &error)) return Failed(error);
  HKEY h = nullptr;
  LONG rc = RegOpenKeyExA(key.root, key.sub.c_str(), 0, KEY_READ, &h);
  if (rc != ERROR_SUCCESS) return Failed(key.full, rc);
  if (args.size() == 2) {
    DWORD type = 0, size = 0;
    rc = RegQueryValueExA(h, ValueName(args[1]), nullptr, &type, nullptr, &size);
    std::string data(size, '\0');
    while (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) {
      data.resize(size);
      rc = RegQueryValueExA(h, ValueName(args[1]), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
      if (rc == ERROR_SUCCESS) break;
    }
    if (rc != ERROR_SUCCESS) {
      int status = Failed(key.full, rc);
      RegCloseKey(h);
      return status;
    }
    RegCloseKey(h);
    data.resize(size);
    std::printf("%s\n", DataText(type, data).c_str());
    return 0;
  }
  RegCloseKey(h);
  // The whole key: its values in .reg form, then the paths of its subkeys.
  tovek::reg::Failure failure;
  auto snap = tovek::reg::Load(&failure);
  if (!snap) return Failed(failure.text);
  int root = key.root == HKEY_CLASSES_ROOT ? tovek::reg::kClassesRoot : tovek::reg::kLocalMachine;
  const tovek::reg::Key* k = &snap->tree.roots[root];
  std::string path = tovek::reg::RootName(root);
  for (const std::string& part : tovek::reg::SplitSubKey(key.sub)) {
    k = k->Child(part);
    if (!k) return Failed(key.full + ": key not found");
    path += "\\" + k->name;
  }
  std::string out = "[" + path + "]\n";
  for (const auto& v : k->values) out += tovek::reg::WriteValueLine(v);
  for (const auto& child : k->children) out += path + "\\" + child->name + "\n";
  std::fputs(out.c_str(), stdout);
  return 0;
}

int Delete(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) return Usage("delete takes KEY and an optional VALUE");
  KeyArg key;
  std::string error;
  if (!ParseKey(args[0], &key, &error)) return Failed(error);
  if (args.size() == 1) {
    if (key.isRoot) return Failed(key.full + ": a root key cannot be deleted");
    LONG rc = RegDeleteTreeA(key.root, key.sub.c_str());
    return rc == ERROR_SUCCESS ? 0 : Failed(key.full, rc);
  }
  HKEY h = nullptr;
  LONG rc = RegOpenKeyExA(key.root, key.sub.c_str(), 0, KEY_ALL_ACCESS, &h);
  if (rc != ERROR_SUCCESS) return Failed(key.full, rc);
  rc = RegDeleteValueA(h, ValueName(args[1]));
  int status = rc == ERROR_SUCCESS ? 0 : Failed(key.full, rc);
  RegCloseKey(h);
  return status;
}

int Set(const std::vector<std::string>& args, bool dword) {
  if (args.size() != 3) return Usage("set takes KEY NAME DATA");
  KeyArg key;
  std::string error;
  if (!ParseKey(args[0], &key, &error)) return Failed(error);
  std::string bytes;
  DWORD type = REG_SZ;
  if (dword) {
    const std::string& text = args[2];
    errno = 0;
    char* end = nullptr;
    unsigned long long n = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || text[0] == '-' || *end != '\0' || errno == ERANGE || n > 0xFFFFFFFFull)
      return Failed("\"" + text + "\": not a number from 0 to 4294967295 (or 0x0 to 0xffffffff)");
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>((n >> (8 * b)) & 0xFF));
    type = REG_DWORD;
  } else {
    bytes = args[2] + '\0';
  }
  HKEY h = nullptr;
  LONG rc = RegCreateKeyExA(key.root, key.sub.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &h, nullptr);
  if (rc != ERROR_SUCCESS) return Failed(key.full, rc);
  rc = RegSetValueExA(h, ValueName(args[1]), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                      static_cast<DWORD>(bytes.size()));
  int status = rc == ERROR_SUCCESS ? 0 : Failed(key.full, rc);
  RegCloseKey(h);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  bool dword = false;
  bool optionsDone = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (optionsDone || arg.size() < 2 || arg[0] != '-' || (arg[1] != '-' && arg != "-h")) {
      positional.push_back(arg);
    } else if (arg == "--") {
      optionsDone = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--dword") {
      dword = true;
    } else if (arg == "--file" || arg.rfind("--file=", 0) == 0) {
      std::string file;
      if (arg == "--file") {
        if (++i >= argc) return Usage("--file needs a REGFILE");
        file = argv[i];
      } else {
        file = arg.substr(7);
      }
      if (file.empty()) return Usage("--file needs a REGFILE");
      ::setenv("TOVEK_REGISTRY", file.c_str(), 1);
    } else {
      return Usage("unknown option " + arg);
    }
  }
  if (positional.empty()) return Usage("no command given");
  std::string command = positional.front();
  std::vector<std::string> args(positional.begin() + 1, positional.end());
  if (dword && command != "set") return Usage("--dword goes with set");
  if (command == "import") return Import(args);
  if (command == "export") return Export(args);
  if (command == "query") return Query(args);
  if (command == "delete") return Delete(args);
  if (command == "set") return Set(args, dword);
  return Usage("unknown command " + command);
}
