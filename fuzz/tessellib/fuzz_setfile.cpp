// The set-file reader over arbitrary bytes, in a folder holding a few
// profiles that the set may name. A set that reads must be written in a form
// that reads again.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "libs/tessellib/WorkingSet.h"

using namespace tessel;

namespace {

std::string g_folder;

void Put(const std::string& name, const std::string& text) {
  std::ofstream(g_folder + "/" + name, std::ios::binary) << text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "fuzz-tessel-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
  g_folder = tmpl;
  std::string group1;
  for (int i = 0; i < 15; ++i) group1 += ";0\r\n";
  Put("a.dat", ";0,0,0,0\r\n;2,0,3\r\n;2,0,\"\",\"\"\r\n" + group1 + "0,1\r\n1,2\r\n");
  Put("b.irf", ";3\r\n;0,0,0,0\r\n;1,0,3\r\n;2,0,\"us\",\"\"\r\n" + group1 + ";0\r\n;0\r\n;0\r\n;1\r\n5,5\r\n");
  Put("c.prf", ";0,0,0,0,spec\r\n;1,0,3\r\n;2,0,\"\",\"\"\r\n" + group1.substr(0, 12 * 4) + "500,1\r\n");
  Put("l.dat", ";\"Soraf 5.1 Profile\"\r\n;\"\"\r\n;0,0,0,0\r\n;1,0,3\r\n;2,0,\"\",\"\"\r\n1,1\r\n");
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(g_folder, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string path = g_folder + "/fuzz.set";
  WorkingSet set;
  set.Initialize(TESSEL_TYPE_ANY_DECAY_SET);
  if (set.ParseSetFile(text, path) != 1) return 0;
  if (set.type != TESSEL_TYPE_SPECTRUM && set.type != TESSEL_TYPE_DECAY_SET && set.type != TESSEL_TYPE_TAUFIT_SET)
    return 0;  // other types are written without their header and never read back
  const std::string written = set.FormatSetFile();
  WorkingSet again;
  again.Initialize(TESSEL_TYPE_ANY_DECAY_SET);
  if (again.ParseSetFile(written, path) != 1 || again.profileCount != set.profileCount) std::abort();
  return 0;
}
