// Shared by the control object's tests: running the toolkit's programs and
// preparing a registry file with both modules registered and KX510 configured.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace opos_test {

struct ProgramRun {
  int exitCode = -1;  // -1: did not start or was killed after the time limit
  std::string out;
  std::string err;
};

// Runs a program of <build>/bin (TOVEK_BIN) with arguments, the given text on
// standard input, this process's environment plus `env` ("K=V"), and at most
// `timeoutMs` of real time.
ProgramRun RunTool(const std::string& tool, const std::vector<std::string>& args, const std::string& input = "",
                   const std::vector<std::string>& env = {}, uint32_t timeoutMs = 30000);

std::string BinPath(const std::string& tool);
std::string LibPath(const std::string& module);
std::string SourcePath(const std::string& relative);

// The registry key of a device, as tovek-reg takes it.
std::string DeviceKey(const std::string& device);

// Writes `registry`: the service object and the control object registered with
// tovek-regsvr, KX510 imported from the service object's .reg file, and its
// port set to "COM<comPort>". Fails the current test on any error.
void PrepareRegistry(const std::string& registry, int comPort);

// Runs tovek-reg on `registry`; fails the current test unless it exits 0.
void Reg(const std::string& registry, const std::vector<std::string>& args);

// The lines of a text (without their line ends).
std::vector<std::string> Lines(const std::string& text);

}  // namespace opos_test
