// Reading the profiles of a set on several threads gives what one thread
// gives: the same records in the same order, the same first failure, and
// the same profile refused by the points cap.
#include "libs/tessellib/ProfileBatch.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tessel_test_support.h"

using namespace tessel_test;

namespace {

class ProfileBatchTest : public TempDirTest {
 protected:
  // A decay profile of n points whose y values are all tag.
  std::string Put(const std::string& name, int n, int tag) {
    std::string s = ";0\r\n;0,0,0,0\r\n;" + std::to_string(n) + ",0,3\r\n;2,0,\"\",\"\"\r\n";
    for (int i = 0; i < n; ++i) s += std::to_string(i) + "," + std::to_string(tag) + "\r\n";
    WriteFile(Path(name), s);
    return Path(name);
  }
};

struct Outcome {
  std::vector<int> results;
  std::vector<int32_t> counts;
  std::vector<double> firstY;
  bool operator==(const Outcome&) const = default;
};

Outcome ReadAll(const std::vector<std::string>& paths, int64_t maxPoints, std::size_t threads) {
  Outcome o;
  for (const tessel::ProfileRead& r : tessel::ReadProfiles(paths, tessel::Flavour::Decay, true, maxPoints, threads)) {
    o.results.push_back(r.result);
    o.counts.push_back(r.rec.count);
    o.firstY.push_back(r.rec.y.empty() ? -1.0 : r.rec.y.front());
  }
  return o;
}

TEST_F(ProfileBatchTest, ThreadsChangeNothing) {
  std::vector<std::string> good;
  for (int i = 0; i < 12; ++i) good.push_back(Put("p" + std::to_string(i) + ".dat", 50 + i, i));
  const std::string garbled = Path("garbled.dat");
  WriteFile(garbled, ";0\r\n;0,0,0,0\r\n;2,0,3\r\n;2,0,\"\",\"\"\r\n1,1\r\nx,2\r\n");
  const std::string badHeader = Path("header.dat");
  WriteFile(badHeader, ";0\r\n;0,0\r\n");
  const std::string legacyShort = Path("legacy.dat");
  WriteFile(legacyShort, ";\"Soraf 5.1 Profile\"\r\n;\"a,b\"\r\n");

  auto with = [&](std::size_t at, const std::string& path) {
    std::vector<std::string> v = good;
    v[at] = path;
    return v;
  };
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    int64_t maxPoints;
    std::size_t reads;  // reads returned, the failing one last
    int last;           // its result
  };
  const Case cases[] = {
      {"all read", good, tessel::kMaxSetPoints, 12, 1},
      {"none", {}, tessel::kMaxSetPoints, 0, 0},
      {"a data line fails", with(7, garbled), tessel::kMaxSetPoints, 8, 0},
      {"a header fails before its points are counted", with(3, badHeader), tessel::kMaxSetPoints, 4, 0},
      {"a short legacy line", with(0, legacyShort), tessel::kMaxSetPoints, 1, -1},
      {"a missing file", with(11, Path("none.dat")), tessel::kMaxSetPoints, 12, 0},
      // 50+51+52+53 = 206 points fit in 250, the fifth (54) does not.
      {"the cap refuses the fifth", good, 250, 5, 0},
      {"the cap exactly", good, 50 + 51 + 52 + 53 + 54, 6, 0},
      {"a failure before the cap is reached", with(2, badHeader), 250, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome one = ReadAll(c.paths, c.maxPoints, 1);
    ASSERT_EQ(one.results.size(), c.reads);
    if (c.reads > 0) {
      EXPECT_EQ(one.results.back(), c.last);
    }
    for (std::size_t i = 0; i + 1 < one.results.size(); ++i) {
      EXPECT_EQ(one.results[i], 1);
      EXPECT_EQ(one.firstY[i], static_cast<double>(i));  // in the order of the paths
    }
    if (c.maxPoints < tessel::kMaxSetPoints && c.last == 0) {
      EXPECT_EQ(one.counts.back(), 0);
    }
    // Many runs, so that the threads meet in different orders.
    for (std::size_t threads = 2; threads <= tessel::kMaxReaderThreads + 1; ++threads)
      for (int run = 0; run < 10; ++run)
        ASSERT_EQ(ReadAll(c.paths, c.maxPoints, threads), one) << threads << " threads";
  }
}

// Threads only for sets with much to read, and never many.
TEST(ProfileBatch, ThreadCountIsSmall) {
  using tessel::ReaderThreads;
  constexpr std::uintmax_t kBig = 1000 * tessel::kBytesPerReaderThread;
  EXPECT_EQ(ReaderThreads(0, 0), 1u);
  EXPECT_EQ(ReaderThreads(1, kBig), 1u);
  EXPECT_EQ(ReaderThreads(4, tessel::kBytesPerReaderThread - 1), 1u);  // four small decays: one thread
  EXPECT_EQ(ReaderThreads(1000, tessel::kBytesPerReaderThread), 1u);
  EXPECT_LE(ReaderThreads(1000, kBig), tessel::kMaxReaderThreads);
  EXPECT_LE(ReaderThreads(2, kBig), 2u);
  if (std::thread::hardware_concurrency() >= 2) {
    EXPECT_EQ(ReaderThreads(2, 2 * tessel::kBytesPerReaderThread), 2u);
  }
}

}  // namespace
