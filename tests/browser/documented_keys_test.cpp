// The file list's keys as the manual page and the README name them, against
// the keys the file list's code handles: a key documented there must be one
// that the program acts on, and both documents must name the same keys.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace vext {
namespace {

std::string ReadSource(const std::string& relative) {
  std::ifstream in(std::string(VEXT_SOURCE_DIR) + "/" + relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// "Up, Down, PgUp" to its names.
void AddNames(const std::string& list, std::set<std::string>& names) {
  std::stringstream in(list);
  std::string name;
  while (std::getline(in, name, ',')) {
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    if (!name.empty()) names.insert(name);
  }
}

// The bold tags of the manual's KEYS section (".TP", then ".B Enter").
std::set<std::string> ManualKeys() {
  const std::string manual = ReadSource("docs/vext.1");
  const size_t start = manual.find("\n.SH KEYS\n");
  const size_t end = manual.find("\n.SH ", start + 1);
  std::set<std::string> names;
  if (start == std::string::npos) return names;
  std::stringstream section(manual.substr(start, end - start));
  std::string line;
  bool tag = false;
  while (std::getline(section, line)) {
    if (tag && line.rfind(".B ", 0) == 0) AddNames(line.substr(3), names);
    tag = line == ".TP";
  }
  return names;
}

// The first column of the README's first key table (the file list's).
std::set<std::string> ReadmeKeys() {
  const std::string readme = ReadSource("README.md");
  std::stringstream in(readme.substr(readme.find("| Key | Does |")));
  std::string line;
  std::getline(in, line);  // the header
  std::getline(in, line);  // the rule
  std::set<std::string> names;
  while (std::getline(in, line) && line.rfind("| ", 0) == 0) {
    const std::string keys = line.substr(2, line.find(" |", 2) - 2);
    if (keys != "a letter") AddNames(keys, names);
  }
  return names;
}

// The key constants of the file list's case labels, as "Ctrl+P" is written
// in the code: KeyCtrlP.
std::set<std::string> HandledKeys() {
  const std::string code = ReadSource("src/browser/file_list.cpp");
  const std::regex label("case Key(\\w+):");
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(code.begin(), code.end(), label);
       it != std::sregex_iterator(); ++it) {
    names.insert((*it)[1]);
  }
  return names;
}

TEST(DocumentedKeys, TheFileListsKeysAreTheProgramsInManualAndReadme) {
  const std::set<std::string> manual = ManualKeys();
  ASSERT_FALSE(manual.empty()) << "no KEYS section in docs/vext.1";
  EXPECT_EQ(manual, ReadmeKeys());
  const std::set<std::string> handled = HandledKeys();
  ASSERT_FALSE(handled.empty());
  for (const std::string& name : manual) {
    std::string constant = name;
    std::erase(constant, '+');
    EXPECT_TRUE(handled.count(constant)) << name << " is documented but not handled";
  }
}

}  // namespace
}  // namespace vext
