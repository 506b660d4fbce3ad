// The record groups reached through their visitors and snapshots: each
// holds the list lock while its callback runs, so a walk sees one list while
// the worker appends, and the layer's check of blocking calls still fires
// inside a callback.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/data/DataManager.h"
#include "platform/core/held_locks.h"
#include "platform/core/msgbox.h"
#include "tests/support/held_lock_reports.h"

namespace {

class RecordGroups : public testsupport::HeldLockReports {};

// What the worker does for one decay: appends it, then grows its series in
// steps, each step resizing two series and the point count one after the
// other under the lock.
void AppendAndGrow(CDataManager& dm, int decays, int steps) {
  for (int d = 0; d < decays; ++d) {
    auto profile = std::make_unique<CLifetimeProfData>();
    CLifetimeProfData* p = profile.get();
    p->Name = std::to_string(d);
    dm.AddLifetimeProfile(std::move(profile));
    for (int k = 1; k <= steps; ++k) {
      auto lock = dm.LockLists();
      p->Time.resize(static_cast<std::size_t>(k) * 64, static_cast<double>(k));
      p->Counts.resize(static_cast<std::size_t>(k) * 64, static_cast<double>(d));
      p->PointCount = k * 64;
    }
  }
}

TEST_F(RecordGroups, AWalkSeesOneConsistentListWhileTheWorkerAppendsAndGrows) {
  CDataManager dm;
  constexpr int kDecays = 60, kSteps = 12;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    AppendAndGrow(dm, kDecays, kSteps);
    done = true;
  });
  int walks = 0, torn = 0, lastCount = 0;
  // Bounded: the worker ends after its last append, and one more walk follows.
  for (bool last = false; !last;) {
    last = done.load();
    dm.VisitLifetimeProfiles([&](const auto& decays) {
      const int count = decays.Count();
      int seen = 0;
      for (const CLifetimeProfData& p : decays) {
        // A series read while another thread reallocates it would be freed
        // under the reader (ASan), and the sizes would disagree.
        if (p.Time.size() != p.Counts.size() || static_cast<int>(p.Time.size()) != p.PointCount) ++torn;
        double sum = 0;
        for (double v : p.Counts) sum += v;
        if (!p.Counts.empty() && sum != static_cast<double>(std::stoi(p.Name)) * p.Counts.size()) ++torn;
        ++seen;
      }
      if (seen != count || decays.Count() != count || count < lastCount) ++torn;
      lastCount = count;
    });
    ++walks;
  }
  worker.join();
  EXPECT_EQ(torn, 0) << walks << " walks";
  EXPECT_EQ(lastCount, kDecays);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(RecordGroups, AProfileVisitorReachesOnlyAProfileOfItsListAndEditsItInPlace) {
  CDataManager dm;
  dm.AddLifetimeProfile(std::make_unique<CLifetimeProfData>());
  dm.AddLifetimeProfile(std::make_unique<CLifetimeProfData>());
  dm.AddIRFProfile(std::make_unique<CIRFProfData>());
  dm.AddSpectProfile(std::make_unique<CSpectProfData>());
  // Each list's visitor by index, for indexes in, before and past the list.
  struct Case {
    const char* name;
    std::function<bool(CDataManager&, int, const std::string&)> rename;
    std::function<std::string(const CDataManager&, int)> nameOf;
    int count;
  };
  const Case cases[] = {
      {"lifetime",
       [](CDataManager& m, int i, const std::string& n) {
         return m.VisitLifetimeProfile(i, [&](CLifetimeProfData& p) { p.Name = n; });
       },
       [](const CDataManager& m, int i) { return m.GetLifetimeProfile(i)->Name; }, 2},
      {"IRF",
       [](CDataManager& m, int i, const std::string& n) {
         return m.VisitIRFProfile(i, [&](CIRFProfData& p) { p.Name = n; });
       },
       [](const CDataManager& m, int i) { return m.GetIRFProfile(i)->Name; }, 1},
      {"spectrum",
       [](CDataManager& m, int i, const std::string& n) {
         return m.VisitSpectProfile(i, [&](CSpectProfData& p) { p.Name = n; });
       },
       [](const CDataManager& m, int i) { return m.GetSpectProfile(i)->Name; }, 1},
  };
  for (const Case& c : cases) {
    for (int i : {-1, c.count, c.count + 5}) EXPECT_FALSE(c.rename(dm, i, "none")) << c.name << " " << i;
    for (int i = 0; i < c.count; ++i) {
      ASSERT_TRUE(c.rename(dm, i, std::string(c.name) + std::to_string(i))) << c.name;
      EXPECT_EQ(c.nameOf(dm, i), std::string(c.name) + std::to_string(i));
    }
  }
  // The const visitors read the same records and hand back what the callback returns.
  const CDataManager& view = dm;
  EXPECT_EQ(view.VisitLifetimeProfiles([](const auto& decays) {
    std::string names;
    for (const CLifetimeProfData& p : decays) names += p.Name + ";";
    return names;
  }),
            "lifetime0;lifetime1;");
  EXPECT_EQ(view.VisitIRFProfiles([](const auto& irfs) { return irfs.At(1); }), nullptr);
  EXPECT_EQ(view.VisitAllSpectra([](const auto& spectra, const CTimeSpectrumData& tres) {
    return spectra.At(0)->Name + "/" + std::to_string(tres.SpectrumCount);
  }),
            "spectrum0/0");
}

TEST_F(RecordGroups, ASnapshotIsACopyThatLaterChangesDoNotTouch) {
  CDataManager dm;
  dm.VisitAnisotropy([](CAniProfData& a) {
    a.SetSize(CAniProfData::ROW_VV, 4);
    a.Data[CAniProfData::ROW_VV] = {1, 5, 3, 2};
    a.RowValid[CAniProfData::ROW_VV] = 1;
    a.GFactor = 0.8;
  });
  dm.VisitTimeSpectra([](CTimeSpectrumData& t) {
    t.SpectrumCount = 1;
    t.WindowSpectrum[0].Values = {7, 8};
    t.HasFullRange = 1;
  });
  const CAniProfData ani = dm.AnisotropySnapshot();
  const CTimeSpectrumData tres = dm.TimeSpectraSnapshot();
  // Later changes, the worker's among them.
  std::thread worker([&] {
    auto lock = dm.LockLists();
    dm.AnisotropySetForWorker().Data[CAniProfData::ROW_VV].assign(4096, 9.0);
  });
  worker.join();
  dm.VisitAnisotropy([](CAniProfData& a) {
    a.RowValid.fill(0);
    a.GFactor = -1.0;
  });
  dm.VisitTimeSpectra([](CTimeSpectrumData& t) { t.Clear(); });

  EXPECT_EQ(ani.Data[CAniProfData::ROW_VV], Series({1, 5, 3, 2}));
  EXPECT_EQ(ani.RowValid[CAniProfData::ROW_VV], 1);
  EXPECT_EQ(ani.GFactor, 0.8);
  EXPECT_EQ(tres.SpectrumCount, 1);
  EXPECT_EQ(tres.WindowSpectrum[0].Values, Series({7, 8}));
  EXPECT_EQ(tres.HasFullRange, 1);
  // The data manager holds the changes, and a new snapshot shows them.
  EXPECT_EQ(dm.AnisotropySnapshot().Data[CAniProfData::ROW_VV].size(), 4096u);
  EXPECT_EQ(dm.AnisotropySnapshot().GFactor, -1.0);
  EXPECT_EQ(dm.TimeSpectraSnapshot().SpectrumCount, 0);
}

TEST_F(RecordGroups, EveryCallbackRunsHoldingTheMarkedLockSoABoxInsideIsReported) {
  CDataManager dm;
  dm.AddLifetimeProfile(std::make_unique<CLifetimeProfData>());
  dm.AddIRFProfile(std::make_unique<CIRFProfData>());
  dm.AddSpectProfile(std::make_unique<CSpectProfData>());
  using Body = std::function<void()>;
  struct Case {
    const char* name;
    std::function<void(CDataManager&, const Body&)> visit;
  };
  const Case cases[] = {
      {"lifetime list", [](CDataManager& m, const Body& b) { m.VisitLifetimeProfiles([&](auto&) { b(); }); }},
      {"IRF list", [](CDataManager& m, const Body& b) { m.VisitIRFProfiles([&](auto&) { b(); }); }},
      {"spectrum list", [](CDataManager& m, const Body& b) { m.VisitSpectProfiles([&](auto&) { b(); }); }},
      {"lifetime profile", [](CDataManager& m, const Body& b) { m.VisitLifetimeProfile(0, [&](auto&) { b(); }); }},
      {"IRF profile", [](CDataManager& m, const Body& b) { m.VisitIRFProfile(0, [&](auto&) { b(); }); }},
      {"spectrum profile", [](CDataManager& m, const Body& b) { m.VisitSpectProfile(0, [&](auto&) { b(); }); }},
      {"anisotropy", [](CDataManager& m, const Body& b) { m.VisitAnisotropy([&](auto&) { b(); }); }},
      {"time spectra", [](CDataManager& m, const Body& b) { m.VisitTimeSpectra([&](auto&) { b(); }); }},
      {"all spectra", [](CDataManager& m, const Body& b) { m.VisitAllSpectra([&](auto&, auto&) { b(); }); }},
      {"const lifetime list",
       [](CDataManager& m, const Body& b) { std::as_const(m).VisitLifetimeProfiles([&](const auto&) { b(); }); }},
  };
  for (const Case& c : cases) {
    ClearReports();
    plat::ClearAskedMessageBoxes();
    int depth = 0;
    // On a worker thread, as the worker would run it.
    std::thread worker([&] {
      c.visit(dm, [&] {
        depth = plat::MarkedLockDepth();
        plat::MessageBox("Overwrite?", "", plat::MB_YESNO);
      });
      EXPECT_EQ(plat::MarkedLockDepth(), 0) << c.name;
      // After the call returns, where a box belongs.
      plat::MessageBox("Saved.", "", plat::MB_OK);
    });
    worker.join();
    EXPECT_EQ(depth, 1) << c.name;
    EXPECT_EQ(Reports(), std::vector<std::string>{"MessageBox"}) << c.name;
    EXPECT_EQ(plat::AskedMessageBoxes().size(), 2u) << c.name;
  }
  // The snapshots hold the lock only while they copy.
  ClearReports();
  std::thread reader([&] {
    (void)dm.AnisotropySnapshot();
    (void)dm.TimeSpectraSnapshot();
    EXPECT_EQ(plat::MarkedLockDepth(), 0);
  });
  reader.join();
  EXPECT_TRUE(Reports().empty());
}

}  // namespace
