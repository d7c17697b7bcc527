// The sample logos of a new data root: the seed data brings the BMP files
// into its "logos" folder; the logo list names them with their full paths,
// which only the root itself knows, so it is written here rather than copied.
#pragma once

#include <filesystem>
#include <string>

#include "platform/base/error.h"
#include "platform/dataroot/data_root.h"
#include "setup_tool/logos/logo_library.h"
#include "setup_tool/logos/sample_logo_table.h"

namespace kestrova {

// Seeds the data root (DataRoot::Prepare) and, when this seeding brought the
// sample logo folder and the root has no logo list yet, lists the sample logos
// in Logo_Path. A root seeded before keeps its list, or its lack of one (an
// empty library). A failure says why.
tovek::Status SeedDataRoot(const tovek::DataRoot& root, const std::filesystem::path& seedFolder);

// Appends the data root's sample logos to the library that have not been
// listed with these paths yet, each through AddLogoFile (its checks and
// messages). Stops at the first refusal and returns it.
JobResult AddSampleLogos(LogoLibrary& library, JobUi& ui);

}  // namespace kestrova
