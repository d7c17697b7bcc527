// A new file of a unique name beside others, for the Linux sources of the
// layers (replace_file_posix.cpp, data_root_posix.cpp).
#pragma once

#include <string>

namespace tovek {

// Creates a new file "<base>XXXXXX" (six random letters and digits) for
// writing, exclusively and never through a link, with the permissions the
// umask gives `mode`. The descriptor, or -1 with errno; *name gets the path.
int CreateUniqueFile(const std::string& base, unsigned mode, std::string* name);

}  // namespace tovek
