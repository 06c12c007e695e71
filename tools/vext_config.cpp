// vext-config: shows and changes the settings of vext (see app/config_tool.h).
#include <iostream>
#include <string>
#include <vector>

#include "app/config_tool.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return vext::RunConfigTool(args, std::cout, std::cerr);
}
