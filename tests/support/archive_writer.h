// Small writers of real archives with stored (unpacked) members, for tests
// that need names, flags or sizes no archiver would write: the archivers
// accept them as they accept their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modfile/archive_readers.h"

namespace vext::test {

struct StoredMember {
  std::string name;  // bytes as stored
  std::vector<uint8_t> contents;
  uint16_t zipFlags = 0;      // ZIP: 1 marks the member encrypted
  uint64_t declaredSize = 0;  // ZIP: the size the headers give; 0: the real one
  uint8_t zipMadeBy = 3;      // ZIP: the host system (0 DOS, 3 Unix)
};

inline void Put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

inline void Put32(std::vector<uint8_t>& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

inline void PutText(std::vector<uint8_t>& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
}

// A ZIP archive of stored members, with its central directory.
inline std::vector<uint8_t> StoredZip(const std::vector<StoredMember>& members) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> central;
  for (const StoredMember& m : members) {
    const uint32_t crc = MemberChecksum(EntryKind::ZipMember, m.contents);
    const uint32_t size =
        static_cast<uint32_t>(m.declaredSize != 0 ? m.declaredSize : m.contents.size());
    const uint32_t offset = static_cast<uint32_t>(out.size());
    const auto fields = [&](std::vector<uint8_t>& to) {
      Put16(to, 10);  // version needed
      Put16(to, m.zipFlags);
      Put16(to, 0);  // stored
      Put32(to, 0x5A210000);
      Put32(to, crc);
      Put32(to, static_cast<uint32_t>(m.contents.size()));
      Put32(to, size);
      Put16(to, static_cast<uint32_t>(m.name.size()));
      Put16(to, 0);
    };
    PutText(out, std::string("PK\x03\x04", 4));
    fields(out);
    PutText(out, m.name);
    out.insert(out.end(), m.contents.begin(), m.contents.end());
    PutText(central, std::string("PK\x01\x02", 4));
    central.push_back(20);
    central.push_back(m.zipMadeBy);
    fields(central);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, m.zipMadeBy == 3 ? 0x81A40000u : 0x20u);
    Put32(central, offset);
    PutText(central, m.name);
  }
  const uint32_t centralAt = static_cast<uint32_t>(out.size());
  out.insert(out.end(), central.begin(), central.end());
  PutText(out, std::string("PK\x05\x06\0\0\0\0", 8));
  Put16(out, static_cast<uint32_t>(members.size()));
  Put16(out, static_cast<uint32_t>(members.size()));
  Put32(out, static_cast<uint32_t>(central.size()));
  Put32(out, centralAt);
  Put16(out, 0);
  return out;
}

// An LZH archive of stored (-lh0-) members with level-2 headers and no
// header-CRC extended header: lhasa reads it; some archivers see it empty.
inline std::vector<uint8_t> StoredLzhLevel2(const std::vector<StoredMember>& members) {
  std::vector<uint8_t> out;
  for (const StoredMember& m : members) {
    const size_t nameHeader = 1 + m.name.size() + 2;
    Put16(out, static_cast<uint32_t>(26 + nameHeader));
    PutText(out, "-lh0-");
    Put32(out, static_cast<uint32_t>(m.contents.size()));
    Put32(out, static_cast<uint32_t>(m.contents.size()));
    Put32(out, 1700000000);
    out.push_back(0x20);
    out.push_back(2);
    Put16(out, MemberChecksum(EntryKind::LzhMember, m.contents));
    out.push_back('U');
    Put16(out, static_cast<uint32_t>(nameHeader));
    out.push_back(0x01);
    PutText(out, m.name);
    Put16(out, 0);
    out.insert(out.end(), m.contents.begin(), m.contents.end());
  }
  out.push_back(0);
  return out;
}

}  // namespace vext::test
