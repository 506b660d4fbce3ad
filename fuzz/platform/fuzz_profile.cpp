// The settings-file reader over arbitrary bytes, written to a file as the
// program would find it. Whatever the file holds, every listed key reads,
// a read never passes its buffer, and a write keeps every other value.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/support/scratch_folder.h"
#include "platform/core/profile.h"
#include "platform/core/text.h"

namespace {

std::string g_file;

using Values = std::map<std::pair<std::string, std::string>, std::string>;

// Every section and key the lists name, with the value each reads as. A name
// holding a NUL cannot be named through the C interface: it is only checked
// to exist.
Values ReadAll(const std::vector<std::string>& sections) {
  Values out;
  for (const auto& s : sections) {
    for (const auto& k : plat::ProfileKeyNames(s, g_file)) {
      if (!plat::ProfileKeyExists(s, k, g_file)) std::abort();
      if (s.find('\0') != std::string::npos || k.find('\0') != std::string::npos) continue;
      out[{s, k}] = plat::GetProfileString(s, k, "\x01missing", g_file);
    }
  }
  return out;
}

// A read into a buffer of exactly size bytes (so a write past it is caught)
// stays inside, ends with a NUL and holds a prefix of the whole value.
void CheckBufferRead(const char* section, const char* key, const std::string& whole, uint32_t size) {
  std::vector<char> buf(size, 'x');
  const uint32_t n = plat::GetPrivateProfileString(section, key, "", buf.data(), size, g_file);
  if (section == nullptr || key == nullptr) {
    // A list ends with two NULs inside the buffer: at n-1 and n, or (cut)
    // at n and n+1.
    if (n >= size || buf[n] != '\0') std::abort();
    if (size >= 2 && !(n == 0 || buf[n - 1] == '\0') && !(n + 1 < size && buf[n + 1] == '\0')) std::abort();
    return;
  }
  if (n >= size || buf[n] != '\0') std::abort();
  if (whole.compare(0, n, buf.data(), n) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string folder = fuzzsupport::MakeScratchFolder("fuzz-profile");
  ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);  // the system profile stays inside too
  g_file = folder + "/settings.ini";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(g_file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  plat::FlushProfileCache(g_file);

  const std::vector<std::string> sections = plat::ProfileSectionNames(g_file);
  const Values before = ReadAll(sections);
  constexpr uint32_t kSizes[] = {1, 2, 3, 4, 5, 7, 8, 12, 16, 23};
  for (const uint32_t n : kSizes) CheckBufferRead(nullptr, nullptr, {}, n);
  for (std::size_t i = 0; i < sections.size() && i < 8; ++i)
    for (const uint32_t n : kSizes) CheckBufferRead(sections[i].c_str(), nullptr, {}, n);
  for (const auto& [name, value] : before) {
    const auto& [s, k] = name;
    for (const uint32_t n : {1u, 2u, 4u, 5u, static_cast<uint32_t>(value.size() + 1)})
      CheckBufferRead(s.c_str(), k.c_str(), value, n);
    (void)plat::GetPrivateProfileInt(s.c_str(), k.c_str(), -1, g_file);
  }

  // A new section goes at the end and changes nothing else.
  const std::string added = "fuzz-added-section";
  bool present = false;
  for (const auto& s : sections) present = present || plat::EqualsNoCase(s, added);
  if (!present && plat::WritePrivateProfileString(added.c_str(), "key", "value", g_file)) {
    plat::FlushProfileCache(g_file);
    std::vector<std::string> expected = sections;
    expected.push_back(added);
    if (plat::ProfileSectionNames(g_file) != expected) std::abort();
    Values after = ReadAll(sections);
    if (after != before) std::abort();
    if (plat::GetProfileString(added, "key", "", g_file) != "value") std::abort();
  }

  // Changing one value changes nothing else.
  if (!before.empty()) {
    const auto& [s, k] = before.begin()->first;
    if (plat::WritePrivateProfileString(s.c_str(), k.c_str(), "changed", g_file)) {
      plat::FlushProfileCache(g_file);
      Values after = ReadAll(sections);
      Values expected = before;
      expected[{s, k}] = "changed";
      if (after != expected) std::abort();
    }
  }
  return 0;
}
