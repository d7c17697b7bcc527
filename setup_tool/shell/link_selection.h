// The link selection of the main window: which port the jobs use to reach the
// printer. Every job copies it at the moment it starts.
#pragma once

#include <array>
#include <string>

#include "platform/serial/serial_line.h"

namespace kestrova {

enum class LinkKind { Serial, Parallel };

struct LinkSelection {
  // Serial when the option PortSelect_Serial is set.
  LinkKind kind = LinkKind::Serial;
  // SPort list index: 0 = the blank entry (no port), 1..8 = COM1..COM8.
  int SPort = 1;
  // The line settings of the Sbaud text, read where it was chosen.
  tovek::LineSettings lineSettings{115200};
  // LPT list index: 0 = LPT1, 1 = LPT2.
  int lpt = 0;
};

// Items of the SPort list, index 0 first (index = port number).
inline constexpr std::array<const char*, 9> kSPortItems = {
    " ", "COM 1", "COM 2", "COM 3", "COM 4", "COM 5", "COM 6", "COM 7", "COM 8"};
inline constexpr int kSPortStartIndex = 1;

// Items of the Sbaud list; also the link speeds a settings record names.
inline constexpr std::array<const char*, 4> kSbaudItems = {
    "9600,n,8,1", "19200,n,8,1", "38400,n,8,1", "115200,n,8,1"};
inline constexpr int kSbaudStartIndex = 3;

// The line settings of an Sbaud item (index 0 for one outside the list).
inline tovek::LineSettings SbaudItemSettings(int index) {
  const bool listed = index >= 0 && static_cast<size_t>(index) < kSbaudItems.size();
  return *tovek::ParseLineSettings(kSbaudItems[listed ? static_cast<size_t>(index) : 0]);
}

// Items of the LPT list of the "Parallel" option.
inline constexpr std::array<const char*, 2> kLptItems = {"LPT1", "LPT2"};

}  // namespace kestrova
