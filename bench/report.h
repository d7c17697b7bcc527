// The table every benchmark prints: what was measured, the physical limit it
// is held against (line time of the bytes sent, a bare write loop measured in
// the same run), their ratio and the goal for that ratio.
#pragma once

#include <cstdio>
#include <string>

namespace tovek::bench {

struct Row {
  std::string name;       // what was run: "settings download 115200"
  double measured = 0;    // in `unit`
  double limit = 0;       // the physical limit, in the same unit
  std::string unit;       // "ms", "us/byte"
  double goal = 0;        // the ratio must stay at or below this; 0 = reported only
  std::string note;       // anything a reader needs beside the figures
};

inline void PrintHeader(const char* title) {
  std::printf("\n## %s\n\n", title);
  std::printf("| %-44s | %12s | %12s | %-7s | %7s | %6s | %-4s | %s |\n", "benchmark", "measured", "limit", "unit",
              "ratio", "goal", "", "note");
  std::printf("|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(46, '-').c_str(), std::string(14, '-').c_str(),
              std::string(14, '-').c_str(), std::string(9, '-').c_str(), std::string(9, '-').c_str(),
              std::string(8, '-').c_str(), std::string(6, '-').c_str(), std::string(6, '-').c_str());
}

// Prints one row; returns whether it met its goal (rows without a goal do).
inline bool Print(const Row& row) {
  const double ratio = row.limit > 0 ? row.measured / row.limit : 0;
  const bool met = row.goal <= 0 || ratio <= row.goal;
  char goal[16] = "-";
  if (row.goal > 0) std::snprintf(goal, sizeof goal, "%.2f", row.goal);
  std::printf("| %-44s | %12.3f | %12.3f | %-7s | %7.3f | %6s | %-4s | %s |\n", row.name.c_str(), row.measured,
              row.limit, row.unit.c_str(), ratio, goal, row.goal <= 0 ? "" : met ? "ok" : "MISS",
              row.note.c_str());
  std::fflush(stdout);
  return met;
}

}  // namespace tovek::bench
