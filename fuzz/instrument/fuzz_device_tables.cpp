// The instrument's device-table reader over arbitrary bytes: the first byte
// picks the table that gets the rest, the other five are the shipped ones.
// Whatever the table holds, the reader ends, lists a table it could not take
// as missing, and a table it took has the size its wheel has.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/instrument/Zantor.h"
#include "fuzz/support/scratch_folder.h"

namespace {

struct Table {
  const char* name;
  const char* text;
};
constexpr Table kTables[] = {
    {"Zantor_LED.txt",
     "LED00 0\r\nLED01 500\r\nLED02 1000\r\nLED03 1500\r\nLED04 2000\r\nLED05 2500\r\nLED06 3000\r\nLED07 "
     "3500\r\nLight_EXT 4500\r\n"},
    {"Zantor_MONO.txt", "0 300.0\r\n1 350.0\r\n2 400.0\r\n"},
    {"Zantor_IRIS.txt", "STEPtable001 10\r\nSTEPtable002 20\r\n"},
    {"Zantor_FIL.txt",
     "FIL0 0\r\nFIL1 200\r\nFIL2 400\r\nFIL3 600\r\nFIL4 800\r\nFIL5 1000\r\nFIL6 1200\r\nFIL7 "
     "1400\r\nFIL8 1600\r\nFIL9 1800\r\n"},
    {"Zantor_POREX.txt", "INOUT 1000\r\n0-degree 200\r\n90-degree 600\r\n"},
    {"Zantor_POREM.txt", "INOUT 1500\r\n0-degree 100\r\n35-degree 300\r\n55-degree 500\r\n90-degree 700\r\n"},
};
constexpr size_t kTableCount = sizeof kTables / sizeof kTables[0];

std::string g_folder;

void Write(const std::string& path, const char* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
}

bool Listed(const std::vector<std::string>& missing, const char* name) {
  return std::find(missing.begin(), missing.end(), name) != missing.end();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_folder = fuzzsupport::MakeScratchFolder("fuzz-tables");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t chosen = data[0] % kTableCount;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const size_t length = size - 1;
  for (size_t i = 0; i < kTableCount; ++i) {
    const std::string path = g_folder + "/" + kTables[i].name;
    if (i == chosen)
      Write(path, text, length);
    else
      Write(path, kTables[i].text, std::char_traits<char>::length(kTables[i].text));
  }

  static CZantor zantor;
  std::vector<std::string> missing;
  const int result = zantor.LoadTables(g_folder.c_str(), &missing);
  if ((result == 1) != missing.empty()) std::abort();
  for (size_t i = 0; i < kTableCount; ++i)
    if (i != chosen && Listed(missing, kTables[i].name)) std::abort();
  // A table taken has its wheel's size; no table has more entries than lines.
  const size_t lines = static_cast<size_t>(std::count(text, text + length, '\n')) + 1;
  if (!Listed(missing, "Zantor_LED.txt") && zantor.m_ledTable.size() != static_cast<size_t>(CZantor::kLedPositions))
    std::abort();
  if (!Listed(missing, "Zantor_FIL.txt") &&
      zantor.m_filterTable.size() != static_cast<size_t>(CZantor::kFilterPositions))
    std::abort();
  if (!Listed(missing, "Zantor_MONO.txt") && zantor.m_monoTable.empty()) std::abort();
  if (chosen == 1 && zantor.m_monoTable.size() > lines) std::abort();
  if (chosen == 2 && zantor.m_irisTable.size() > lines) std::abort();
  return 0;
}
