/*
 * Reads the help file from the program's directory. LoadHelpIndex parses the index at the file's
 * end into HelpIndex once. ReadHelpBlock reads the whole file again for each topic and cuts out
 * the block at the index position. DecodeHelpBlock turns that block into text, which NextHelpLine
 * and TopicHeaderNumber read line by line. HelpUnavailable blocks every block read; it is cleared
 * only by a LoadHelpIndex that finds a readable index.
 */
#include "help/help_file.h"

#include "help/help_viewer.h"
#include "platform/files.h"

namespace vext {

bool HelpUnavailable = true;
std::array<uint16_t, MaxHelpTopics> HelpIndex{};

namespace {

// Little-endian 16-bit word at `at`; the caller keeps at + 1 inside the vector.
uint16_t Word(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::string HelpFilePath() {
  return JoinPath(ProgramDirectory(), std::string(HelpFileName));
}

}  // namespace

std::optional<std::array<uint16_t, MaxHelpTopics>> ParseHelpIndex(
    const std::vector<uint8_t>& file) {
  if (file.size() < 2) return std::nullopt;
  const size_t count = Word(file, file.size() - 2);
  // The count must fit the array, and its 2 * count index bytes must fit before the count word.
  // Example: a 100-byte file with count 3 has its index at bytes 92 to 97.
  if (count > MaxHelpTopics || 2 * count > file.size() - 2) return std::nullopt;
  std::array<uint16_t, MaxHelpTopics> index{};
  const size_t start = file.size() - 2 - 2 * count;
  // Entries past count stay 0, meaning no topic.
  for (size_t t = 0; t < count; ++t) index[t] = Word(file, start + 2 * t);
  return index;
}

void LoadHelpIndex() {
  // Cleared first and set again on a failed read; the history and the edge colour are reset either
  // way.
  HelpUnavailable = false;
  ClearHelpHistory();
  ComputeHelpEdgeColour();
  HelpIndex.fill(0);
  // The index sits at the end; the blocks lie in the first 64 KiB, so the
  // whole file is small.
  const auto file = ReadFileBytes(HelpFilePath());
  const auto index = file ? ParseHelpIndex(*file) : std::nullopt;
  if (!index) {
    HelpUnavailable = true;
    return;
  }
  HelpIndex = *index;
}

std::optional<std::vector<uint8_t>> ReadHelpBlock(uint16_t topic) {
  // Position 0 means no topic; no block can start there, as the signature comes first.
  if (HelpUnavailable || topic >= HelpIndex.size() || HelpIndex[topic] == 0) return std::nullopt;
  const size_t position = HelpIndex[topic];
  const auto file = ReadFileBytes(HelpFilePath());
  if (!file || file->size() < position + 2) return std::nullopt;
  const size_t length = Word(*file, position);
  // The data must fit behind the length word; the first check keeps this subtraction from going
  // below zero.
  if (file->size() - position - 2 < length) return std::nullopt;
  const auto first = file->begin() + static_cast<std::ptrdiff_t>(position + 2);
  return std::vector<uint8_t>(first, first + static_cast<std::ptrdiff_t>(length));
}

HelpDecodeResult DecodeHelpBlock(std::vector<uint8_t>& data) {
  // Works on a copy, so `data` is left as it was on any error.
  std::vector<uint8_t> plain = data;
  if (plain.size() >= 4) {
    // Windows are undone from the one at size - 4 back to 0, the reverse of EncodeHelpBlock's
    // order.
    for (size_t k = plain.size() - 4 + 1; k-- > 0;) UnscrambleWindow(&plain[k]);
  }
  std::vector<uint8_t> out;
  out.reserve(MaxHelpBlockText);
  for (size_t i = 0; i < plain.size(); ++i) {
    const uint8_t c = plain[i];
    // Bytes at or above HelpRunLimit are literal; a smaller byte is a count followed by the byte
    // to repeat.
    if (c >= HelpRunLimit) {
      if (out.size() + 1 > MaxHelpBlockText) return HelpDecodeResult::TooLong;
      out.push_back(c);
      continue;
    }
    if (i + 1 >= plain.size()) return HelpDecodeResult::RunMarkerAtEnd;
    if (out.size() + c > MaxHelpBlockText) return HelpDecodeResult::TooLong;
    // A count of 0 adds nothing but still takes its value byte.
    out.insert(out.end(), c, plain[++i]);
  }
  data = std::move(out);
  return HelpDecodeResult::Ok;
}

// An end byte at `position` is skipped as part of the line; reading stops before the next end
// byte, which is then stepped past. Past the end an empty line is returned and `position` still
// grows, so a loop on position < size stops.
std::string NextHelpLine(const std::vector<uint8_t>& text, size_t& position) {
  std::string line;
  if (position >= text.size()) {
    ++position;
    return line;
  }
  do {
    if (text[position] != HelpLineEnd) line += static_cast<char>(text[position]);
    ++position;
  } while (position < text.size() && text[position] != HelpLineEnd);
  ++position;
  return line;
}

uint16_t TopicHeaderNumber(const std::string& line) {
  // The first two characters are skipped unread; the digits run to the next "~~" or the line's
  // end. More than five digits, a non-digit, a value over 65535, and "~~0~~" all give 0.
  if (line.size() < 2) return 0;
  const std::string rest = line.substr(2);
  const std::string digits = rest.substr(0, rest.find("~~"));
  if (digits.empty() || digits.size() > 5) return 0;
  unsigned value = 0;
  for (const char ch : digits) {
    if (ch < '0' || ch > '9') return 0;
    value = value * 10 + static_cast<unsigned>(ch - '0');
  }
  return value > 0xFFFF ? 0 : static_cast<uint16_t>(value);
}

void ResetHelpFile() {
  // The same state the globals start with.
  HelpUnavailable = true;
  HelpIndex.fill(0);
}

}  // namespace vext
