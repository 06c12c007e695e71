// Builds the help file from its plain-text sources and checks every limit of
// the layout on the way.
//
// Source text: a line "~~12~~ Title" starts topic 12; the lines after it, up to
// the next such line, are its text (blank lines at its end are dropped). Text
// uses the help markup: "~12~word" links to topic 12, "|word" highlights, and
// "_" joins words inside a link or a highlight. Only printable ASCII is allowed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vext {

struct HelpSource {
  std::string name;  // for messages
  std::string text;
};

struct HelpCompileResult {
  std::vector<uint8_t> file;        // empty when there are errors
  std::vector<std::string> errors;  // "name:line: what is wrong"
};

// Compiles the sources; every topic of `requiredTopics` must be among them.
HelpCompileResult CompileHelp(const std::vector<HelpSource>& sources,
                              std::span<const uint16_t> requiredTopics);

// Run-length codes and scrambles decoded text into block data.
std::vector<uint8_t> EncodeHelpBlock(const std::vector<uint8_t>& text);

// A help file of the given blocks' data: topic t is in blocks[t] when that is
// not empty. Block positions must stay within 64 KiB (not checked here).
std::vector<uint8_t> BuildHelpFile(const std::vector<std::vector<uint8_t>>& blocks);

}  // namespace vext
