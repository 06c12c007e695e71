// What the README, the manual page and the help say against the program's own
// tables: the file list's keys against the keys its code handles, the
// command line's options against the options the program takes (its usage
// text), and the output devices against the program's device list.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "audio/player.h"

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

// The help text of the topic numbered `topic` (from "~~N~~" to the next).
std::string HelpTopic(const std::string& file, int topic) {
  const std::string help = ReadSource(file);
  const std::string start = "~~" + std::to_string(topic) + "~~";
  const size_t from = help.find(start);
  if (from == std::string::npos) return {};
  const size_t to = help.find("\n~~", from + start.size());
  return help.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// The keys of the file list's help topic: the lines " |Keys  what they do",
// the keys written with "/" between them ("Up/Down PgUp/PgDn").
std::set<std::string> HelpKeys() {
  std::stringstream in(HelpTopic("help/10_files.txt", 2));
  std::set<std::string> names;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(" |", 0) != 0) continue;
    std::string keys = line.substr(2, line.find("  ", 2) - 2);
    std::replace(keys.begin(), keys.end(), '/', ' ');
    std::stringstream words(keys);
    std::string word;
    while (words >> word) {
      if (word != "letter") names.insert(word);
    }
  }
  return names;
}

// The manual's text without its escapes ("\\-\\-device" is "--device").
std::string Unescaped(std::string text) {
  std::erase(text, '\\');
  return text;
}

// Every "--option" a text names.
std::set<std::string> NamedOptions(const std::string& text) {
  const std::regex option("(?:^|[^\\w-])(--[a-z][a-z-]*)");
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
       it != std::sregex_iterator(); ++it) {
    names.insert((*it)[1]);
  }
  return names;
}

// The options the program takes, as its usage text lists them: the lines of
// its "Options:" part, "  -h, --help" and "  --".
std::set<std::string> ProgramOptions() {
  const std::string usage = UsageText("vext");
  std::stringstream in(usage.substr(usage.find("\nOptions:\n")));
  std::set<std::string> names;
  std::string line;
  while (std::getline(in, line)) {
    const std::regex tag("^  (?:-\\w, )?(--[a-z-]*)");
    std::smatch m;
    if (std::regex_search(line, m, tag)) names.insert(m[1]);
  }
  return names;
}

// The manual's OPTIONS section, its tags (".TP", then ".BR \-h ", " \-\-help").
std::set<std::string> ManualOptions() {
  const std::string manual = ReadSource("docs/vext.1");
  const size_t start = manual.find("\n.SH OPTIONS\n");
  const size_t end = manual.find("\n.SH ", start + 1);
  std::set<std::string> names;
  if (start == std::string::npos) return names;
  std::stringstream section(manual.substr(start, end - start));
  std::string line;
  bool tag = false;
  while (std::getline(section, line)) {
    if (tag) {
      std::erase(line, '\\');
      const std::regex option("(--[a-z-]*)");
      std::smatch m;
      if (std::regex_search(line, m, option)) names.insert(m[1]);
    }
    tag = line == ".TP";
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

TEST(DocumentedKeys, TheHelpsFileListKeysAreHandledAndInTheManual) {
  const std::set<std::string> help = HelpKeys();
  ASSERT_FALSE(help.empty()) << "no key lines in the file list's help topic";
  const std::set<std::string> manual = ManualKeys();
  const std::set<std::string> handled = HandledKeys();
  for (const std::string& name : help) {
    std::string constant = name;
    std::erase(constant, '+');
    EXPECT_TRUE(handled.count(constant)) << name << " is in the help but not handled";
    EXPECT_TRUE(manual.count(name)) << name << " is in the help but not in the manual";
  }
  for (const std::string& name : manual) {
    // F1 opens the help itself; the topic need not name it.
    if (name != "F1") {
      EXPECT_TRUE(help.count(name)) << name << " is not in the help topic";
    }
  }
}

TEST(DocumentedOptions, ReadmeManualAndHelpNameTheOptionsTheProgramTakes) {
  const std::set<std::string> program = ProgramOptions();
  ASSERT_TRUE(program.count("--play") && program.count("--device") && program.count("--"));
  EXPECT_EQ(ManualOptions(), program);
  const std::set<std::string> readme = NamedOptions(ReadSource("README.md"));
  for (const std::string& option : program) {
    if (option != "--") {
      EXPECT_TRUE(readme.count(option)) << option << " is not in the README";
    }
  }
  // What the README and the help name as vext's options, the program takes
  // (the README names vext-config's --file and the build's options too).
  for (const std::string& option : readme) {
    if (option == "--file" || option == "--build" || option == "--sanitize" ||
        option == "--test-dir" || option == "--output-on-failure" || option == "--target" ||
        option == "--prefix" || option == "--install") {
      continue;
    }
    EXPECT_TRUE(program.count(option)) << option << " is in the README but not taken";
  }
  for (const std::string file : {"help/10_files.txt", "help/20_editors.txt"}) {
    std::string help = ReadSource(file);
    std::replace(help.begin(), help.end(), '_', ' ');
    for (const std::string& option : NamedOptions(help)) {
      EXPECT_TRUE(program.count(option)) << option << " is in " << file << " but not taken";
    }
  }
  // The usage shows the window form and "--" (a name that begins with "-").
  const std::string usage = UsageText("vext");
  EXPECT_NE(usage.find("vext --window [DIRECTORY | MODULE]"), std::string::npos);
  EXPECT_NE(usage.find("[--device DEVICE]"), std::string::npos);
}

TEST(DocumentedDevices, TheDocumentsNameTheDevicesTheProgramLists) {
  // Without host outputs the list is the system default and "No sound".
  const std::vector<OutputDeviceEntry> list = BuildDeviceList({});
  ASSERT_EQ(list.size(), 2u);
  std::string defaultName = list.front().name;
  defaultName.erase(defaultName.find_last_not_of(' ') + 1);
  EXPECT_EQ(defaultName, DefaultDeviceName);
  std::string help = HelpTopic("help/10_files.txt", 10);
  std::replace(help.begin(), help.end(), '_', ' ');
  for (const auto& [what, text] :
       {std::pair<std::string, std::string>{"README", ReadSource("README.md")},
        {"manual", Unescaped(ReadSource("docs/vext.1"))},
        {"help", help}}) {
    EXPECT_NE(text.find(defaultName), std::string::npos) << what << " does not name device a";
    // The one device of old, which was the system default under another name.
    EXPECT_EQ(text.find("PC Speaker"), std::string::npos) << what << " still names it";
    EXPECT_NE(text.find("--device"), std::string::npos) << what << " does not name --device";
  }
}

}  // namespace
}  // namespace vext
