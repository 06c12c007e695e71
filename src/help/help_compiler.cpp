/*
 * Turns the help sources into the help file. CompileHelp splits each source into topics at header
 * lines and checks every text line with CheckLine (length, characters, markup read as the viewer
 * reads it, shown width), collecting links on the way. It then checks each topic's line, link and
 * text limits, its link targets, the block positions and the required topics. BlockText builds
 * each topic's decoded text and EncodeHelpBlock codes it into the slot of the topic's number.
 * BuildHelpFile lays the blocks out after the signature, with the index and the count behind them.
 * Every problem becomes a message with its source and line, and the file is built only when there
 * are none.
 */
#include "help/help_compiler.h"

#include <algorithm>
#include <array>
#include <optional>
#include <sstream>

#include "help/help_format.h"

namespace vext {
namespace {

// Marks the start of the file, so that no block sits at position 0.
constexpr std::string_view Signature = "VEXT help\r\n\x1A";
// The frame, two spaces and the two edge marks leave this much for a title.
constexpr size_t MaxTitleLength = 53;

// One topic as read from the sources; its links are checked only after all sources are read, so a
// link may name a topic defined later.
struct Topic {
  uint16_t number = 0;
  std::string title;
  std::vector<std::string> lines;
  std::string where;                                    // source and line of the header
  std::vector<std::pair<uint16_t, std::string>> links;  // target, where
};

// The value of one to three decimal digits, so at most 999; nullopt for anything else.
std::optional<unsigned> Number(std::string_view digits) {
  if (digits.empty() || digits.size() > 3) return std::nullopt;
  unsigned value = 0;
  for (const char ch : digits) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(ch - '0');
  }
  return value;
}

// Checks one text line's markup the way the viewer reads it; records its links.
void CheckLine(const std::string& line, const std::string& where, Topic& topic,
               std::vector<std::string>& errors) {
  // Length is checked on the raw line, markup included; the shown width is checked at the end.
  if (line.size() > MaxHelpLineLength) {
    errors.push_back(where + ": line longer than " + std::to_string(MaxHelpLineLength) +
                     " characters");
  }
  // The viewer reads a line starting with two tildes as a topic header.
  if (line.rfind("~~", 0) == 0) errors.push_back(where + ": a text line may not begin with \"~~\"");
  for (const char ch : line) {
    if (ch < 32 || ch > 126) {
      errors.push_back(where + ": only printable ASCII characters are allowed");
      break;
    }
  }
  // These follow DrawHelpLine's state: a space ends both a link and a highlight, and width counts
  // only the characters that would be drawn.
  bool link = false;
  bool highlight = false;
  size_t width = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char ch = line[i];
    if (ch == ' ') {
      link = false;
      highlight = false;
      ++width;
      continue;
    }
    // Outside a link a bar starts a highlight; inside one it is dropped. A bar is never drawn.
    if (ch == '|' && !link) {
      highlight = true;
      continue;
    }
    if (ch == '|') continue;
    if (ch == '~' && !highlight) {
      const size_t close = line.find('~', i + 1);
      // Same test as the viewer: the closing tilde must come at most four characters after the
      // opening one, as in "~12~", where it comes three after.
      const auto target = close == std::string::npos || close > i + 4
                              ? std::nullopt
                              : Number(line.substr(i + 1, close - i - 1));
      if (!target) {
        errors.push_back(where + ": a link needs \"~\", a topic number of 1 to 3 digits and \"~\"");
        // The rest of the line is not checked after a malformed link, so no width error is
        // reported for it.
        return;
      }
      if (link) errors.push_back(where + ": a link starts inside another link");
      // Text must follow the closing tilde at once; a space or the line's end there leaves the
      // link without text.
      if (close + 1 >= line.size() || line[close + 1] == ' ') {
        errors.push_back(where + ": a link without text");
      }
      // The target is at most 999, so the cast to 16 bits keeps it unchanged.
      topic.links.emplace_back(static_cast<uint16_t>(std::min(*target, 0xFFFFu)), where);
      link = true;
      // Jumps past the number and its tildes; they add no width.
      i = close;
      continue;
    }
    ++width;
  }
  if (width > HelpTextColumns) {
    errors.push_back(where + ": " + std::to_string(width) + " columns shown, the window has " +
                     std::to_string(HelpTextColumns));
  }
}

// A topic's decoded text: its header line, then its text lines, each followed by HelpLineEnd, then
// a closing "~~".
std::vector<uint8_t> BlockText(const Topic& topic) {
  std::vector<uint8_t> text;
  auto add = [&text](const std::string& line) {
    // An empty line gets two end bytes: NextHelpLine skips an end byte at its start without ending
    // the line, so a single one would join the empty line to the next.
    if (line.empty()) text.push_back(HelpLineEnd);
    text.insert(text.end(), line.begin(), line.end());
    text.push_back(HelpLineEnd);
  };
  add("~~" + std::to_string(topic.number) + "~~ " + topic.title);
  for (const std::string& line : topic.lines) add(line);
  // The closing header ends the last text line.
  text.push_back('~');
  text.push_back('~');
  return text;
}

// Low byte first, as the file is little-endian; only the low 16 bits of value are written.
void Put16(std::vector<uint8_t>& out, size_t value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

}  // namespace

// Bytes are coded as a count and a value when they repeat three or more times, or when the byte is
// below HelpRunLimit and so would read as a count; other bytes are written as they are. Example:
// "aaaab" gives 4, 'a', 'b'; "aab" stays 'a', 'a', 'b'.
std::vector<uint8_t> EncodeHelpBlock(const std::vector<uint8_t>& text) {
  std::vector<uint8_t> data;
  for (size_t i = 0; i < text.size();) {
    size_t run = 1;
    while (i + run < text.size() && run < 9 && text[i + run] == text[i]) ++run;
    if (run >= 3 || text[i] < HelpRunLimit) {
      data.push_back(static_cast<uint8_t>(run));
      data.push_back(text[i]);
      i += run;
    } else {
      data.push_back(text[i]);
      ++i;
    }
  }
  if (data.size() >= 4) {
    // Windows are scrambled from the front, each overlapping the one before by three bytes;
    // DecodeHelpBlock undoes them from the back. Data under four bytes stays unscrambled.
    for (size_t k = 0; k + 4 <= data.size(); ++k) ScrambleWindow(&data[k]);
  }
  return data;
}

std::vector<uint8_t> BuildHelpFile(const std::vector<std::vector<uint8_t>>& blocks) {
  std::vector<uint8_t> file(Signature.begin(), Signature.end());
  // Empty blocks keep position 0, which the reader takes as no topic; the signature keeps every
  // real block above position 0.
  std::vector<size_t> index(blocks.size(), 0);
  for (size_t t = 0; t < blocks.size(); ++t) {
    if (blocks[t].empty()) continue;
    index[t] = file.size();
    // The length word is at the index position; Put16 keeps only the low 16 bits of a position, so
    // CompileHelp checks the starts beforehand.
    Put16(file, blocks[t].size());
    file.insert(file.end(), blocks[t].begin(), blocks[t].end());
  }
  for (const size_t position : index) Put16(file, position);
  // The count comes last, so the reader finds the index by counting back from the file's end.
  Put16(file, index.size());
  return file;
}

HelpCompileResult CompileHelp(const std::vector<HelpSource>& sources,
                              std::span<const uint16_t> requiredTopics) {
  HelpCompileResult result;
  auto& errors = result.errors;
  std::vector<Topic> topics;
  for (const HelpSource& source : sources) {
    std::istringstream in(source.text);
    std::string line;
    int lineNumber = 0;
    Topic* current = nullptr;
    while (std::getline(in, line)) {
      ++lineNumber;
      // Sources with CRLF line ends: the carriage return is removed before any check.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::string where = source.name + ":" + std::to_string(lineNumber);
      if (line.rfind("~~", 0) == 0) {
        const size_t close = line.find("~~", 2);
        const auto number =
            close == std::string::npos ? std::nullopt : Number(line.substr(2, close - 2));
        // A bad header also ends the current topic, so the text after it is reported as text
        // outside a topic instead of joining the previous topic.
        if (!number || *number >= MaxHelpTopics) {
          errors.push_back(where + ": a topic header is \"~~N~~ Title\" with N from 0 to " +
                           std::to_string(MaxHelpTopics - 1));
          current = nullptr;
          continue;
        }
        Topic topic;
        topic.number = static_cast<uint16_t>(*number);
        topic.title = line.substr(close + 2);
        // Spaces between the header and the title are dropped.
        topic.title.erase(0, topic.title.find_first_not_of(' '));
        topic.where = where;
        if (topic.title.empty()) errors.push_back(where + ": the topic has no title");
        if (topic.title.size() > MaxTitleLength) {
          errors.push_back(where + ": a title has at most " + std::to_string(MaxTitleLength) +
                           " characters");
        }
        // A duplicate is reported but still kept in topics; only the first topic of that number
        // gets a block below.
        for (const Topic& other : topics) {
          if (other.number == topic.number) {
            errors.push_back(where + ": topic " + std::to_string(topic.number) +
                             " is already defined at " + other.where);
          }
        }
        topics.push_back(std::move(topic));
        // Points into topics; each later header either sets it again after its push_back or sets
        // it to null, so it is never used after the vector grows.
        current = &topics.back();
        continue;
      }
      if (current == nullptr) {
        if (line.find_first_not_of(' ') != std::string::npos) {
          errors.push_back(where + ": text outside a topic");
        }
        continue;
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      current->lines.push_back(line);
      CheckLine(line, where, *current, errors);
    }
  }

  std::vector<std::vector<uint8_t>> blocks(MaxHelpTopics);
  for (Topic& topic : topics) {
    while (!topic.lines.empty() && topic.lines.back().empty()) topic.lines.pop_back();
    const std::string name = "topic " + std::to_string(topic.number) + " (" + topic.where + ")";
    if (topic.lines.size() > MaxHelpLines) {
      errors.push_back(name + ": " + std::to_string(topic.lines.size()) + " lines, at most " +
                       std::to_string(MaxHelpLines));
    }
    if (topic.links.size() > MaxHelpLinks) {
      errors.push_back(name + ": " + std::to_string(topic.links.size()) + " links, at most " +
                       std::to_string(MaxHelpLinks));
    }
    // Each link is checked against every topic of every source.
    for (const auto& [target, where] : topic.links) {
      const bool found =
          std::any_of(topics.begin(), topics.end(),
                      [number = target](const Topic& t) { return t.number == number; });
      if (!found)
        errors.push_back(where + ": link to topic " + std::to_string(target) +
                         ", which does not exist");
    }
    const std::vector<uint8_t> text = BlockText(topic);
    // The same limit DecodeHelpBlock applies when reading, where going over it is Error 2.
    if (text.size() > MaxHelpBlockText) {
      errors.push_back(name + ": " + std::to_string(text.size()) + " bytes of text, at most " +
                       std::to_string(MaxHelpBlockText));
    }
    // The first topic of a number wins; a duplicate's block is not written.
    if (topic.number < blocks.size() && blocks[topic.number].empty()) {
      blocks[topic.number] = EncodeHelpBlock(text);
    }
  }
  // Blocks are written in topic order after the signature.
  size_t position = Signature.size();
  // Replays BuildHelpFile's layout, each block taking its 2-byte length and its data, so that
  // every start can be checked against the 16-bit index.
  for (size_t t = 0; t < blocks.size(); ++t) {
    if (blocks[t].empty()) continue;
    if (position > MaxHelpBlockStart) {
      errors.push_back("topic " + std::to_string(t) + ": its block would start at " +
                       std::to_string(position) + ", past the 64 KiB the index can address");
    }
    position += 2 + blocks[t].size();
  }
  // A topic the program opens but no source defines is caught here.
  for (const uint16_t required : requiredTopics) {
    const bool found = std::any_of(topics.begin(), topics.end(),
                                   [required](const Topic& t) { return t.number == required; });
    if (!found) {
      errors.push_back("topic " + std::to_string(required) +
                       " is shown by the program but missing from the help sources");
    }
  }
  // No file at all when there is any error.
  if (errors.empty()) result.file = BuildHelpFile(blocks);
  return result;
}

}  // namespace vext
