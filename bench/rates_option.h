// The --baud option of the benchmarks whose long form runs at every line
// rate: a comma-separated list of 9600, 19200 and 115200. Include it only
// from a benchmark's main file (CLI11 is slow to compile).
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <vector>

namespace tovek::bench {

inline void AddRatesOption(CLI::App& app, std::vector<uint32_t>& rates) {
  app.add_option("--baud", rates, "line rates to run at (9600, 19200, 115200)")
      ->delimiter(',')
      ->check(CLI::IsMember({9600u, 19200u, 115200u}));
}

}  // namespace tovek::bench
