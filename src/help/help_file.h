// Reading the help file: its topic index, a topic's block, and the decoded text
// line by line.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "help/help_format.h"

namespace vext {

// True when the help file or its index could not be read; help is then never
// shown. False after a successful LoadHelpIndex.
extern bool HelpUnavailable;
// Block position of every topic; 0 for a topic the file does not have.
extern std::array<uint16_t, MaxHelpTopics> HelpIndex;

// Reads the index of the help file in the program's directory; sets
// HelpUnavailable, empties the help history and computes the selection edge
// colour of the viewer.
void LoadHelpIndex();

// The index of a help file held in memory; nullopt when the file is shorter
// than two bytes, its index starts before the file or has more than
// MaxHelpTopics entries.
std::optional<std::array<uint16_t, MaxHelpTopics>> ParseHelpIndex(const std::vector<uint8_t>& file);

// The data of the block that holds `topic`; nullopt when the topic is not in
// the index or its block cannot be read.
std::optional<std::vector<uint8_t>> ReadHelpBlock(uint16_t topic);

enum class HelpDecodeResult : uint8_t {
  Ok,
  RunMarkerAtEnd,  // "Error 1": a run marker is the last byte
  TooLong,         // "Error 2": more than MaxHelpBlockText decoded bytes
};

// Unscrambles and expands `data` in place. On an error `data` is unchanged.
HelpDecodeResult DecodeHelpBlock(std::vector<uint8_t>& data);

// The line that starts at `position`; advances `position` past the line's end
// byte. A 0xFF at the position is skipped first without ending the line.
std::string NextHelpLine(const std::vector<uint8_t>& text, size_t& position);

// The topic number of a header line "~~12~~ Title"; 0 when there is no number.
uint16_t TopicHeaderNumber(const std::string& line);

// Help unavailable, an empty index.
void ResetHelpFile();

}  // namespace vext
