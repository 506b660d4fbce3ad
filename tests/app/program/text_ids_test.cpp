#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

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
  for (unsigned id : shell::text::kAll) ids.insert(id);
  for (unsigned id : ids) {
    EXPECT_TRUE(res::HasString(id)) << "id " << id << " is not in the string table";
    EXPECT_FALSE(res::LoadString(id, res::Language::kEnglish).empty()) << id;
    EXPECT_FALSE(res::LoadString(id, res::Language::kJapanese).empty()) << id;
  }
}

// In the program the records' texts come from the string table: condition
// texts and mismatch messages come out whole in both languages.
TEST(TextIds, RecordsTakeTheirTextsFromTheStringTable) {
  shell::UseStringTableForRecords();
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
