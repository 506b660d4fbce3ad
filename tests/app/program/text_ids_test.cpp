#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/data/DataManager.h"
#include "app/data/DataServices.h"
#include "app/data/ProfileData.h"
#include "app/resources/StringTable.h"
#include "app/program/ShellText.h"
#include "app/program/TextSource.h"
#include "tests/support/test_data.h"

namespace {

namespace fs = std::filesystem;

// Ids given to LoadString or LoadDataText as a number in the program's code.
std::set<unsigned> LiteralIdsInCode() {
  std::set<unsigned> ids;
  const std::regex call(R"((LoadString|LoadDataText|LoadText)\(\s*(\d+))");
  for (const auto& e : fs::recursive_directory_iterator(fs::path(testsupport::SourceDir()) / "app")) {
    const std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    std::ifstream in(e.path());
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it)
      ids.insert(static_cast<unsigned>(std::stoul((*it)[2])));
  }
  return ids;
}

TEST(TextIds, EveryIdTheCodeAsksForIsThereInBothLanguages) {
  std::set<unsigned> ids = LiteralIdsInCode();
  for (unsigned id :
       {DataText::kStagePos, DataText::kExcitationWLName, DataText::kExcitationWLValue, DataText::kEmissionWL,
        DataText::kTimeRange, DataText::kStopConditionValue, DataText::kStopConditionName, DataText::kFrequency,
        DataText::kIris, DataText::kCountingRate, DataText::kExPol, DataText::kEmPol, DataText::kMeasTime,
        DataText::kBoardTypeMismatch, DataText::kTimingFileMismatch, DataText::kPolarizerMismatch})
    ids.insert(id);
  for (unsigned id : {DataManagerText::kAnalysisRangeInvalid, DataManagerText::kNoGFactor,
                      DataManagerText::kVVVHNotMeasured, DataManagerText::kVVVHSizeDiffers,
                      DataManagerText::kVVVHTimeRangeDiffers, DataManagerText::kVVVHExcitationDiffers,
                      DataManagerText::kVVVHEmissionDiffers, DataManagerText::kGFactorExcitationDiffers})
    ids.insert(id);
  for (unsigned id : program::text::kAll) ids.insert(id);
  for (unsigned id : ids) {
    EXPECT_TRUE(res::HasString(id)) << "id " << id << " is not in the string table";
    EXPECT_FALSE(res::LoadString(id, res::Language::kEnglish).empty()) << id;
    EXPECT_FALSE(res::LoadString(id, res::Language::kJapanese).empty()) << id;
  }
}

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// A source file without its line comments, and the program's headers it
// includes by name.
struct SourceFile {
  std::string text;
  std::vector<std::string> includes;
};

// The program's and the platform layer's sources, keyed by their path from
// the top of the tree.
std::map<std::string, SourceFile> ProgramSources() {
  std::map<std::string, SourceFile> out;
  const fs::path top(testsupport::SourceDir());
  for (const char* folder : {"app", "platform"}) {
    for (const auto& e : fs::recursive_directory_iterator(top / folder)) {
      const std::string ext = e.path().extension().string();
      if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      std::ifstream in(e.path());
      SourceFile f;
      for (std::string line; std::getline(in, line);) {
        const std::string kInclude = "#include \"";
        if (line.rfind(kInclude, 0) == 0)
          f.includes.push_back(line.substr(kInclude.size(), line.find('"', kInclude.size()) - kInclude.size()));
        // Line comments go; a "//" inside a text rarely matters here.
        if (const size_t c = line.find("//"); c != std::string::npos) line.erase(c);
        f.text += line;
        f.text += '\n';
      }
      out[fs::relative(e.path(), top).generic_string()] = std::move(f);
    }
  }
  return out;
}

// The identifier that ends just before text[end] (after blanks), or empty.
std::string WordBefore(const std::string& text, size_t end) {
  while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1])) != 0) --end;
  size_t begin = end;
  while (begin > 0 && IsWordChar(text[begin - 1])) --begin;
  return text.substr(begin, end - begin);
}

// The identifier that starts at text[at] (after blanks), and where it ends.
std::string WordAt(const std::string& text, size_t& at) {
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) != 0) ++at;
  const size_t begin = at;
  while (at < text.size() && IsWordChar(text[at])) ++at;
  return text.substr(begin, at - begin);
}

bool IsConstantName(const std::string& name) {
  return name.size() > 1 && name[0] == 'k' && std::isupper(static_cast<unsigned char>(name[1])) != 0;
}

// Every integer constant and plain enumerator named kName, with its value
// (-1 when it is not a plain number), per file.
using Declarations = std::map<std::string, std::vector<std::pair<std::string, long>>>;
Declarations NamedConstants(const std::map<std::string, SourceFile>& sources) {
  Declarations out;
  const std::regex constant(R"re(^\s+(?:unsigned\s+int|unsigned|uint32_t|int|UINT)\s+([^;]*);)re");
  const std::regex assigned(R"re((k[A-Z]\w*)\s*=\s*(\d+)\b)re");
  const std::regex enumerator(R"re(^\s*(k[A-Z]\w*)\s*(?:=\s*(\S.*?))?\s*$)re");
  for (const auto& [file, source] : sources) {
    const std::string& text = source.text;
    for (size_t at = text.find("constexpr"); at != std::string::npos; at = text.find("constexpr", at + 1)) {
      const std::string statement = text.substr(at + 9, text.find(';', at) - at - 8);
      std::smatch m;
      if (!std::regex_search(statement, m, constant)) continue;
      const std::string list = m[1];
      for (std::sregex_iterator a(list.begin(), list.end(), assigned), end; a != end; ++a)
        out[(*a)[1]].push_back({file, std::stol((*a)[2])});
    }
    for (size_t at = text.find("enum"); at != std::string::npos; at = text.find("enum", at + 1)) {
      if ((at > 0 && IsWordChar(text[at - 1])) || IsWordChar(text[at + 4])) continue;
      const size_t open = text.find_first_of("{;", at);
      if (open == std::string::npos || text[open] != '{') continue;
      size_t after = at + 4;
      const std::string next = WordAt(text, after);
      if (next == "class" || next == "struct") continue;  // scoped: never named alone
      std::stringstream body(text.substr(open + 1, text.find('}', open) - open - 1));
      long value = -1;
      for (std::string part; std::getline(body, part, ',');) {
        std::smatch m;
        if (!std::regex_match(part, m, enumerator)) {
          value = -1;
          continue;
        }
        if (m[2].matched) {
          const std::string v = m[2];
          value = std::isdigit(static_cast<unsigned char>(v[0])) != 0 ? std::stol(v, nullptr, 0) : -1;
        } else if (value >= 0) {
          ++value;
        }
        out[m[1]].push_back({file, value});
      }
    }
  }
  return out;
}

// The file and the program's headers it includes, directly or not.
std::set<std::string> Visible(const std::string& file, const std::map<std::string, SourceFile>& sources) {
  std::set<std::string> seen{file};
  std::vector<std::string> todo{file};
  while (!todo.empty()) {
    const auto src = sources.find(todo.back());
    todo.pop_back();
    if (src == sources.end()) continue;
    for (const std::string& h : src->second.includes)
      if (sources.count(h) != 0 && seen.insert(h).second) todo.push_back(h);
  }
  return seen;
}

// The end of the braces opened at text[open], strings and characters
// skipped.
size_t BlockEnd(const std::string& text, size_t open) {
  int depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      for (++i; i < text.size() && text[i] != c; ++i)
        if (text[i] == '\\') ++i;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      return i;
    }
  }
  return text.size();
}

// The functions of a file that show the text of their first argument (their
// body loads the string of that parameter), besides the table's loaders.
std::set<std::string> TextFunctions(const std::string& text) {
  std::set<std::string> out{"LoadString", "LoadText", "LoadDataText"};
  const std::string kLoad = "LoadString(";
  for (size_t at = text.find(kLoad); at != std::string::npos; at = text.find(kLoad, at + 1)) {
    size_t after = at + kLoad.size();
    const std::string param = WordAt(text, after);
    if (param.empty() || std::islower(static_cast<unsigned char>(param[0])) == 0) continue;
    // The nearest signature before that takes the parameter first, and
    // whose body holds this load.
    const size_t from = at > 600 ? at - 600 : 0;
    const std::string before = text.substr(from, at - from);
    const std::regex signature(
        R"re(\b([A-Z]\w*)\s*\(\s*(?:const\s+)?(?:unsigned\s+int|unsigned|uint32_t|int|UINT)\s+)re" + param +
        R"re(\b[^)]*\)[^{;]*\{)re");
    std::string name;
    for (std::sregex_iterator it(before.begin(), before.end(), signature), end; it != end; ++it) {
      const size_t open = from + static_cast<size_t>(it->position(0) + it->length(0) - 1);
      if (BlockEnd(text, open) > at) name = (*it)[1];
    }
    if (!name.empty()) out.insert(name);
  }
  return out;
}

// A text named by a constant shows the constant's value only when no other
// declaration of that name is in sight: inside a class that declares the
// name too (an enumerator, a member) a member function takes the class's.
TEST(TextIds, EveryNamedIdTheCodeShowsIsOneTextInBothLanguages) {
  const std::map<std::string, SourceFile> sources = ProgramSources();
  const Declarations declared = NamedConstants(sources);
  int calls = 0;
  for (const auto& [file, source] : sources) {
    if (file.rfind("app/", 0) != 0) continue;
    const std::string& text = source.text;
    const std::set<std::string> shows = TextFunctions(text);
    std::set<std::string> visible;
    for (size_t open = text.find('('); open != std::string::npos; open = text.find('(', open + 1)) {
      const std::string function = WordBefore(text, open);
      if (function.empty() || shows.count(function) == 0) continue;
      size_t after = open + 1;
      const std::string name = WordAt(text, after);
      while (after < text.size() && std::isspace(static_cast<unsigned char>(text[after])) != 0) ++after;
      if (!IsConstantName(name) || after >= text.size() || (text[after] != ',' && text[after] != ')')) continue;
      ++calls;
      if (visible.empty()) visible = Visible(file, sources);
      std::set<long> values;
      std::string where;
      if (const auto d = declared.find(name); d != declared.end())
        for (const auto& [in, value] : d->second)
          if (visible.count(in) != 0) {
            values.insert(value);
            where += " " + in + "=" + std::to_string(value);
          }
      SCOPED_TRACE(file + ": " + function + "(" + name + ")");
      ASSERT_EQ(values.size(), 1u) << "declared as" << where;
      const long id = *values.begin();
      ASSERT_GE(id, 0) << where;
      EXPECT_FALSE(res::LoadString(static_cast<unsigned>(id), res::Language::kEnglish).empty()) << id;
      EXPECT_FALSE(res::LoadString(static_cast<unsigned>(id), res::Language::kJapanese).empty()) << id;
    }
  }
  EXPECT_GT(calls, 0);  // the scan finds the code's texts at all
}

// In the program the records' texts come from the string table: condition
// texts and mismatch messages come out whole in both languages.
TEST(TextIds, RecordsTakeTheirTextsFromTheStringTable) {
  program::UseStringTableForRecords();
  CAniProfData set;
  set.RowValid[1] = 1;
  set.MeasCondition[1].ExcitationMode = 1;
  set.MeasCondition[1].ExternalExcitationWavelength = 405.0;
  set.MeasCondition[1].EmissionWavelength = 450.0;
  for (res::Language lang : {res::Language::kEnglish, res::Language::kJapanese}) {
    res::SetLanguage(lang);
    std::string text;
    ASSERT_EQ(set.GetConditionText(text, 1, {}), 1);
    const bool english = lang == res::Language::kEnglish;
    EXPECT_NE(text.find(english ? "ExPol V, EmPol H" : "励起偏光 V, 蛍光偏光 H"), std::string::npos) << text;
    EXPECT_NE(text.find(english ? "Excitation WL = 405 nm" : "励起波長 = 405 nm"), std::string::npos) << text;
    EXPECT_NE(text.find(english ? "Emission WL = 450 nm" : "蛍光波長 = 450 nm"), std::string::npos) << text;
    for (unsigned id : {DataText::kBoardTypeMismatch, DataText::kTimingFileMismatch, DataText::kPolarizerMismatch})
      EXPECT_EQ(LoadDataText(id), res::LoadString(id, lang));
  }
  res::SetLanguage(res::Language::kEnglish);
  SetDataTextSource(nullptr);
}

}  // namespace
