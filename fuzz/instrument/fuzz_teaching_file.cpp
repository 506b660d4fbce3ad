// The XY stage's teaching-file reader over arbitrary bytes, with the stage's
// limits from a settings file. Whatever the file holds, at most its 64
// sections are points, every point is a finite position within the limits,
// and loading it keeps exactly what parsing gave.
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/instrument/XYStage.h"
#include "fuzz/support/scratch_folder.h"
#include "platform/core/profile.h"

namespace {

std::string g_folder;
std::string g_file;

void Write(const std::string& path, const char* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
}

bool Within(double v, const CXYStageAxisPrm& a) {
  return std::isfinite(v) && v >= a.m_dMinPosition && v <= a.m_dMaxPosition;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_folder = fuzzsupport::MakeScratchFolder("fuzz-teaching");
  ::setenv("XDG_STATE_HOME", g_folder.c_str(), 1);  // the program's log stays inside
  g_file = g_folder + "/points.tdf";
  const std::string settings =
      "[XYSTAGE]\r\nDummyMode=1\r\nResolution=0.002\r\nMinPositionX=-10\r\nMaxPositionX=50\r\nMinPositionY=0\r\n"
      "MaxPositionY=25\r\n";
  Write(g_folder + "/Lumivex.ini", settings.data(), settings.size());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Write(g_file, reinterpret_cast<const char*>(data), size);
  plat::FlushProfileCache(g_file);

  static CXYStage* stage = [] {
    auto* s = new CXYStage;  // lives for the run: its destructor writes settings
    s->SetIniBasePath(g_folder + "/Lumivex");
    s->ReadSettings();
    return s;
  }();
  std::vector<double> x, y;
  const int parsed = stage->ParseTeachingFile(g_file, x, y);
  if (x.size() != y.size() || x.size() > static_cast<size_t>(CXYStage::kTeachingSections)) std::abort();
  if ((parsed == 1) != !x.empty()) std::abort();
  for (size_t i = 0; i < x.size(); ++i)
    if (!Within(x[i], stage->m_Data.m_X) || !Within(y[i], stage->m_Data.m_Y)) std::abort();

  int error = -1;
  const int loaded = stage->ReadTeachingFile(g_file, &error);
  if (loaded != parsed || error != 0) std::abort();
  if (loaded == 1 && (stage->m_Data.m_X.m_Teaching != x || stage->m_Data.m_Y.m_Teaching != y)) std::abort();
  return 0;
}
