#include "platform/base/user_folders.h"

namespace tovek {

std::string HomeFolder() {
  if (const char* home = EnvText("HOME")) return home;
  if (const char* profile = EnvText("USERPROFILE")) return profile;
  return "C:\\";
}

}  // namespace tovek
