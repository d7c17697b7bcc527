// The sample logos shipped in the data root's "logos" folder, generated at
// build time (data/make_sample_logos.cpp): monochrome BMPs in the style of the
// test receipts' headings.
#pragma once

#include <array>

namespace kestrova {

struct SampleLogo {
  const char* file;
  int width;
  int height;
};

inline constexpr char kSampleLogoFolder[] = "C:\\Kestrova\\logos";
inline constexpr std::array<SampleLogo, 3> kSampleLogos = {{
    {"corner_grocery.bmp", 384, 96},  // receipt 1's shop name, double size, and its street
    {"blue_harbour.bmp", 200, 80},    // receipt 2's restaurant name over two waves
    {"kestrova_mark.bmp", 64, 64},    // a ringed K
}};

}  // namespace kestrova
