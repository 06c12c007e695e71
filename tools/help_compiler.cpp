// Compiles the help sources into the help file the program reads:
//   vext_help_compiler OUTPUT SOURCE...
// Every broken limit is reported as "source:line: message"; then nothing is
// written and the exit code is 1.
#include "help/help_compiler.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "help/help_topics.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: vext_help_compiler OUTPUT SOURCE...\n";
    return 2;
  }
  const std::filesystem::path output = argv[1];
  std::vector<vext::HelpSource> sources;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::cerr << argv[i] << ": cannot be read\n";
      return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    sources.push_back({std::filesystem::path(argv[i]).filename().string(), text.str()});
  }
  const vext::HelpCompileResult result =
      vext::CompileHelp(sources, vext::help_topic::ProgramTopics);
  std::error_code ignored;
  if (!result.errors.empty()) {
    for (const std::string& error : result.errors) std::cerr << "help: " << error << '\n';
    std::filesystem::remove(output, ignored);
    return 1;
  }
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(result.file.data()),
            static_cast<std::streamsize>(result.file.size()));
  out.close();
  if (!out) {
    std::cerr << output.string() << ": cannot be written\n";
    std::filesystem::remove(output, ignored);
    return 1;
  }
  return 0;
}
