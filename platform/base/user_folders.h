// Where a user's settings and data live: the XDG base folders with their
// usual fallbacks. Shared by the layers that keep a file per user.
#pragma once

#include <cstdlib>
#include <string>

namespace tovek {

// The value of an environment variable, or nullptr when it is unset or empty.
inline const char* EnvText(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// $HOME, else the password database's home folder, else "/" (on Windows
// %USERPROFILE%, else "C:\"): user_folders_posix.cpp, user_folders_win.cpp.
std::string HomeFolder();

// An XDG base folder: the variable when it holds an absolute path, else
// fallback below the home folder (".config", ".local/share").
inline std::string XdgFolder(const char* variable, const char* fallbackBelowHome) {
  if (const char* folder = EnvText(variable); folder && folder[0] == '/') return folder;
  return HomeFolder() + "/" + fallbackBelowHome;
}

// The toolkit's own configuration folder: $XDG_CONFIG_HOME/tovek.
inline std::string ToolkitConfigFolder() { return XdgFolder("XDG_CONFIG_HOME", ".config") + "/tovek"; }

}  // namespace tovek
