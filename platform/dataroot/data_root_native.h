// What the data root takes from the system (data_root_posix.cpp on Linux,
// data_root_win.cpp on Windows).
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace tovek::dataroot_native {

// The root when neither --root nor KESTROVA_HOME names one: "C:\Kestrova" on
// Windows, $XDG_DATA_HOME/Kestrova (~/.local/share/Kestrova) on Linux.
std::filesystem::path DefaultRoot();
// The folder of the running program; empty when unknown.
std::filesystem::path ExecutableFolder();
// Copies the file `from` to a new file beside `target` (its name starting
// ".<name>.seed-"): on Linux with the permissions the umask gives, 0666, or
// 0777 for a shipped program. *temp gets the new file's path (empty when none
// was made).
bool CopyBeside(const std::filesystem::path& from, const std::filesystem::path& target, std::string* temp,
                std::error_code* ec);
// This process's number, for names of temporary files.
unsigned long ProcessId();

enum class Placed { kPlaced, kAlreadyThere, kFailed };
// Gives the file temp the name target only when nothing has that name yet.
// *why: the reason of a failure.
Placed PlaceNewFile(const std::filesystem::path& temp, const std::filesystem::path& target, std::string* why);
// Gives the folder temp the name root when root is missing or an empty folder.
Placed PlaceNewFolder(const std::filesystem::path& temp, const std::filesystem::path& root, std::string* why);

}  // namespace tovek::dataroot_native
