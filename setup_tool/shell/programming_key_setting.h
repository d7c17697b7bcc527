// The programming key that follows the download entry commands FS C6/C7/C8.
//
// It is a setting: the line "ProgrammingKey=XXXXXYYYYY" of the file
// kestrova.conf in the data root ("C:\Kestrova\kestrova.conf"). A missing
// file or line gives the default key the printer firmware (and the virtual
// printer) expects; a file that is there but cannot be read gives no key.
#pragma once

#include <optional>
#include <string>

#include "platform/base/error.h"
#include "platform/dataroot/data_root.h"

namespace kestrova {

inline constexpr char kConfigFileName[] = "kestrova.conf";
inline constexpr char kProgrammingKeyEntry[] = "ProgrammingKey";

// The key, 10 ASCII capital letters. A file that cannot be read, or a key of
// another form, is a failure naming the file.
tovek::Result<std::string> ReadProgrammingKey(const tovek::DataRoot& root);

}  // namespace kestrova
