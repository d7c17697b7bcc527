#include "platform/base/user_folders.h"

#include <pwd.h>
#include <unistd.h>

namespace tovek {

std::string HomeFolder() {
  if (const char* home = EnvText("HOME")) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

}  // namespace tovek
