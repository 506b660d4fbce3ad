// Section and key lists read into buffers of every small size: the list is
// cut to fit, ends with two NULs, and nothing is written past the buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/profile.h"
#include "tests/platform/core/base/temp_dir.h"

namespace {

using testutil::TempDir;
using testutil::WriteBytes;

TEST(ProfileReadLists, CutToEverySmallBufferWithinItsBounds) {
  TempDir dir;
  const std::string file = dir / "lists.ini";
  WriteBytes(file, "[One]\r\n\xE6\x97\xA5=1\r\nk=2\r\n[Two]\r\n");
  const std::string sections("One\0Two\0\0", 9);
  const std::string keys("\xE6\x97\xA5\0k\0\0", 7);  // a 3-byte character, then "k"
  struct {
    const char* section;  // null: the section list
    uint32_t size;
    uint32_t expected;
    std::string bytes;
  } cases[] = {
      {nullptr, 1, 0, std::string("\0", 1)},
      {nullptr, 2, 0, std::string("\0\0", 2)},
      {nullptr, 4, 2, std::string("On\0\0", 4)},
      // "One" and its NUL fill all but the last byte: "Two" gets no room.
      {nullptr, 5, 3, std::string("One\0\0", 5)},
      {nullptr, 6, 4, std::string("One\0\0\0", 6)},
      {nullptr, 8, 6, std::string("One\0Tw\0\0", 8)},
      {nullptr, 9, 8, sections},
      {"One", 3, 1, std::string("\0\0\0", 3)},  // never half a character
      {"One", 5, 3, std::string("\xE6\x97\xA5\0\0", 5)},
      {"One", 7, 6, keys},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.section ? c.section : "(sections)") + " size " + std::to_string(c.size);
    std::vector<char> buf(c.size + 8, 'x');
    const uint32_t n = plat::GetPrivateProfileString(c.section, nullptr, "", buf.data(), c.size, file);
    EXPECT_EQ(n, c.expected) << what;
    EXPECT_EQ(std::string(buf.data(), c.size), c.bytes) << what;
    EXPECT_EQ(std::string(buf.data() + c.size, 8), std::string(8, 'x')) << what << ": written past the buffer";
  }
}

}  // namespace
