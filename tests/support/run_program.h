// Runs a program (no shell) with extra environment settings and collects its
// standard output.
#pragma once

#include <string>
#include <vector>

namespace vext::test {

struct ProgramResult {
  int exitCode = -1;
  std::string output;
};

// `env` adds or replaces VAR=value settings; `directory` is the working directory.
ProgramResult RunProgram(const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {},
                         const std::string& directory = "");

}  // namespace vext::test
