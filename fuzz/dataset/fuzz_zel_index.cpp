// The data-set index reader over arbitrary bytes: the ".zel" file of a data
// set folder that also holds one readable set file. Whatever the index says,
// nothing outside the folder is opened and the set names stay bounded by the
// file's own keys.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/data/DataManager.h"
#include "app/data/DataSetFiles.h"
#include "platform/core/profile.h"

namespace {

std::string g_folder;

void Put(const std::string& name, const std::string& text) {
  std::ofstream(g_folder + "/" + name, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "fuzz-zel-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
  g_folder = tmpl + "/Set";
  std::filesystem::create_directories(g_folder);
  CDataManager dm;
  *dm.EditLifetimeSaveSetup() = CLifetimeSaveSetupData{0, 0, 0, 0, 0};
  auto p = std::make_unique<CLifetimeProfData>();
  p->SetSize(4);
  p->Name = "a";
  p->Time = {0, 1, 2, 3};
  p->Counts = {4, 3, 2, 1};
  dm.AddLifetimeProfile(std::move(p));
  if (dm.SaveDataSet(g_folder, 0, 0, -1) != 1) std::abort();
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(g_folder).parent_path(), ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string zel = g_folder + "/Set.zel";
  Put("Set.zel", std::string(reinterpret_cast<const char*>(data), size));
  plat::FlushProfileCache(zel);
  CDataManager dm;
  std::vector<std::string> names;
  dm.ReadDataSetIndex(zel, names);
  // Each entry comes from a key of the file: no more entries than bytes.
  if (names.size() > size) std::abort();
  for (const std::string& n : names) {
    const std::string path = dataset::PathInFolder(g_folder, n);
    if (!path.empty() && path.rfind(g_folder + "/", 0) != 0) std::abort();
    if (!path.empty() && path.find('/', g_folder.size() + 1) != std::string::npos) std::abort();
  }
  int fullRange = 0;
  dm.OpenDataSet(zel, &fullRange);
  if (dm.GetLifetimeProfileCount() > static_cast<int>(names.size())) std::abort();
  return 0;
}
