/*
 * Runs the real spectrum view against a data manager, with no main window, and checks that its
 * list, graph and records stay in step. Tests add spectra, then call a handler or send the window
 * a message and read the results back. The view keeps a curve table, series ids, colours and list
 * rows in the same order, so much of the checking is that an index means the same spectrum in
 * each. Dialogs, the name prompt and the copied text go through service functions answered from
 * fixture fields, which a test can set after the view exists.
 */
#include "app/views/spectrum/SpectMeasView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "platform/core/held_locks.h"
#include "platform/core/msgbox.h"
#include "tests/support/data_records.h"
#include "tests/app/views/common/view_notices_test_support.h"

namespace {

class SpectrumViewTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QApplication keeps using these for its whole life, so they cannot be ordinary locals.
    static int argc = 1;
    static char name[] = "views_spectrum_view_test";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr) new QApplication(argc, argv);
    // Message texts and labels are compared in English, so the language is fixed first.
    res::SetLanguage(res::Language::kEnglish);
  }

  void SetUp() override {
    data_.EditSpectColSelect()->Cursor1 = 1;
    data_.EditSpectColSelect()->Cursor2 = 1;
    data_.EditSpectColSelect()->PeakPos = 1;
    // The flags do not reach the column list by themselves; it has to be rebuilt after they are
    // set and before the view lays out its columns.
    data_.EditSpectColSelect()->BuildColumnList();
    SpectViewServices s;
    // The services capture the fixture, not the values, so a change to measuring_, newName_ or
    // dialog_ takes effect at the next call.
    s.measuring = [this] { return measuring_; };
    s.guided = [] { return false; };
    s.stageConnected = [] { return false; };
    s.measType = [] { return 0; };
    s.copyText = [this](const std::string& t) { copied_ = t; };
    s.askName = [this](std::string& name) {
      asked_.push_back(name);
      // An empty newName_ stands for Cancel. The offered name is recorded either way, so a test
      // can tell whether the prompt was opened.
      if (!newName_) return false;
      name = *newName_;
      return true;
    };
    // A test that sets no dialog_ gets Cancel for any dialog the view runs.
    s.runDialog = [this](plat::ui::Dialog& d) { return dialog_ ? dialog_(d) : plat::IDCANCEL; };
    view_ = std::make_unique<CSpectMeasView>(data_, s);
    route_.emplace(data_, CDataManager::RecordGroup::kSpectrum, *view_);
    view_->resize(640, 480);
    view_->OnInitialUpdate();
  }

  void TearDown() override { plat::SetMessageBoxResponder(nullptr); }

  // A spectrum of n points from 400 nm in steps of 1 nm with a peak at its middle.
  CSpectProfData* Add(const std::string& name, int n, double height = 100) {
    auto r = std::make_unique<CSpectProfData>();
    r->Name = name;
    r->PointCount = n;
    for (int i = 0; i < n; ++i) {
      r->Wavelength.push_back(400 + i);
      // Integer division puts the peak on a point: for 21 points it is index 10, at 410 nm. Five
      // points at the default height give 20, 50, 100, 50, 20, numbers the copy test relies on.
      const double d = i - n / 2;
      r->Values.push_back(height / (1 + d * d));
    }
    // The display series are filled here, equal to the measured values, so a later difference is
    // the work of the view or the data manager. With n = 0 the record is simply empty, as at the
    // start of a scan.
    r->DisplayLinear = r->Values;
    r->Display = r->Values;
    // Taken before the record is moved into the data manager. The returned pointer owns nothing
    // and ends with the stored record.
    CSpectProfData* p = r.get();
    data_.AddSpectProfile(std::move(r));
    return p;
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> n;
    for (int r = 0; r < view_->List.GetItemCount(); ++r) n.push_back(view_->List.GetItemText(r, 1));
    return n;
  }

  // Destruction runs backwards, so the notice route goes before the view it points to, and the
  // view before the data manager and the fields its services read.
  CDataManager data_;
  bool measuring_ = false;
  std::string copied_;
  std::vector<std::string> asked_;
  std::optional<std::string> newName_;
  std::function<int(plat::ui::Dialog&)> dialog_;
  std::unique_ptr<CSpectMeasView> view_;
  std::optional<views_test::NoticeRoute> route_;  // the document's part
};

TEST_F(SpectrumViewTest, ScanProgressShowsTheGrowingSpectrumAndPlacesCursorsOnce) {
  CSpectProfData* r = Add("scan", 0);
  measuring_ = true;
  plat::SendMessage(view_->GetSafeHwnd(), WM_MEAS_PROGRESS, 0, 0);
  EXPECT_EQ(view_->List.GetItemCount(), 0);  // no point yet: nothing drawn
  {
    // Stands in for the measuring thread, which adds points under the list lock. The block
    // releases the lock before the progress message is sent.
    auto lock = data_.LockLists();
    for (int i = 0; i < 10; ++i) {
      r->Wavelength.push_back(500 + 2 * i);
      r->Values.push_back(i);
    }
    // The count is raised once the arrays hold the points, so it does not promise more than is
    // there.
    r->PointCount = 10;
    r->Display = r->DisplayLinear = r->Values;
  }
  plat::SendMessage(view_->GetSafeHwnd(), WM_MEAS_PROGRESS, 0, 0);
  ASSERT_EQ(view_->List.GetItemCount(), 1);
  ASSERT_EQ(view_->SeriesIds.size(), 1u);
  // Cursors at points 3 and 7 of the first curve.
  EXPECT_DOUBLE_EQ(view_->Cursor1Wavelength, 506);
  // The wavelengths run from 500 in steps of 2: point 3 is 506 and point 7 is 514, hence the
  // difference of 8.
  EXPECT_DOUBLE_EQ(view_->Cursor2Wavelength, 514);
  EXPECT_EQ(view_->Cursor1Edit.text().toStdString(), "506.000");
  EXPECT_EQ(view_->DifferenceLabel.text().toStdString(), "8.000");
  {
    auto lock = data_.LockLists();
    for (int i = 10; i < 20; ++i) {
      r->Wavelength.push_back(500 + 2 * i);
      r->Values.push_back(i);
    }
    r->PointCount = 20;
    r->Display = r->DisplayLinear = r->Values;
  }
  plat::SendMessage(view_->GetSafeHwnd(), WM_MEAS_PROGRESS, 0, 0);
  // Inside the grown curve: the cursors stay; the row is updated, not added.
  EXPECT_DOUBLE_EQ(view_->Cursor1Wavelength, 506);
  ASSERT_EQ(view_->List.GetItemCount(), 1);
  // Column 3 is the value at cursor 1. It still reads point 3, whose value is 3, although the
  // curve has doubled in length.
  EXPECT_EQ(view_->List.GetItemText(0, 3), "3");
  const CGraphData* series = view_->Graph.m_Graph.FindData(static_cast<int>(view_->SeriesIds[0]));
  ASSERT_NE(series, nullptr);
  EXPECT_EQ(series->m_pX->size(), 20u);
  // The graph draws the view's own arrays, never the record's, which the
  // worker may reallocate while the graph paints.
  EXPECT_NE(series->m_pX, &r->Wavelength);
  EXPECT_NE(series->m_pY, &r->Display);
}

TEST_F(SpectrumViewTest, ProfileColoursFollowTheOrderOfCreation) {
  for (int i = 0; i < 11; ++i) Add("s" + std::to_string(i), 21);
  view_->UpdateGraph(0);
  ASSERT_EQ(view_->List.GetItemCount(), 11);
  ASSERT_EQ(view_->ProfileColorIndices.size(), 11u);
  // The colours repeat after ten, so the eleventh spectrum gets index 0 and shares the first one's
  // text colour.
  EXPECT_EQ(view_->ProfileColorIndices[10], 0);
  EXPECT_EQ(view_->List.m_ItemTextColors[3], 0xFF00FFu);
  EXPECT_EQ(view_->List.m_ItemTextColors[10], 0xFF0000u);
}

TEST_F(SpectrumViewTest, FullRangeSpectrumIsAddedOnlyByALoad) {
  Add("a", 21);
  CSpectProfData& full = testsupport::TimeSpectraRecord(data_).FullRangeSpectrum;
  full.Name = "full";
  full.PointCount = 3;
  full.Wavelength = {400, 410, 420};
  full.Display = full.DisplayLinear = {1, 2, 1};
  testsupport::TimeSpectraRecord(data_).HasFullRange = 1;
  // The flag is set, yet an ordinary update with argument 0 leaves the full-range spectrum out.
  view_->UpdateGraph(0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a"}));
  // A fresh view that sees a data-set load puts it first.
  view_->DeleteAllSpectra(1);
  // The flag is raised again after the clearing; the row's name comes from the record filled
  // above.
  testsupport::TimeSpectraRecord(data_).HasFullRange = 1;
  Add("b", 21);
  plat::SendMessage(view_->GetSafeHwnd(), WM_PROFILES_LOADED, 1, 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"full", "b"}));
  // The full-range row has a colour of its own and takes none from the profiles' sequence.
  EXPECT_EQ(view_->List.m_ItemTextColors[0], 0x006464u);
}

TEST_F(SpectrumViewTest, DeleteKeepsTableSeriesRowsAndColoursAligned) {
  Add("a", 21);
  Add("b", 21);
  Add("c", 21);
  view_->UpdateGraph(0);
  view_->List.setCurrentCell(1, 1);
  view_->List.SetItemState(1, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
  // Remembered before the deletion. The series moves from index 2 to 1 but must keep its id, by
  // which the graph knows it.
  const unsigned cId = view_->SeriesIds[2];
  view_->DeleteSelectedSpectrum();
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "c"}));
  ASSERT_EQ(data_.GetSpectProfileCount(), 2);
  EXPECT_EQ(data_.GetSpectProfile(1)->Name, "c");
  // "c" was profile 2. Its entry has to drop to 1 with the record, or the row would point past the
  // end of the profiles.
  EXPECT_EQ(view_->Curves[1].profile, 1);
  EXPECT_EQ(view_->SeriesIds, (std::vector<unsigned>{view_->SeriesIds[0], cId}));
  // Colour indexes are not renumbered: "c" keeps 2, so a curve does not change colour when another
  // is deleted.
  EXPECT_EQ(view_->ProfileColorIndices, (std::vector<int>{0, 2}));
  EXPECT_EQ(view_->List.m_ItemTextColors, (std::vector<COLORREF>{0xFF0000, 0x008080}));
  // The row at the same place is selected; deleting the last row selects the first.
  EXPECT_EQ(view_->List.GetFocusedItem(), 1);
  // Focus is on row 1, so this removes "c". No row remains at that place, and focus falls back to
  // row 0.
  view_->DeleteSelectedSpectrum();
  EXPECT_EQ(Names(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(view_->List.GetFocusedItem(), 0);
  // With the last spectrum gone there is nothing to delete, and both delete buttons must go grey.
  view_->DeleteSelectedSpectrum();
  EXPECT_TRUE(Names().empty());
  EXPECT_FALSE(view_->DeleteButton.isEnabled());
  EXPECT_FALSE(view_->DeleteAllButton.isEnabled());
}

TEST_F(SpectrumViewTest, DeleteAllAsksAndRestartsTheColours) {
  Add("a", 21);
  Add("b", 21);
  view_->UpdateGraph(0);
  int asked = 0;
  // The responder reads this by reference, so the same one can cancel the first request and
  // confirm the second.
  int answer = plat::IDCANCEL;
  plat::SetMessageBoxResponder([&](const plat::MessageBoxRequest& r) {
    ++asked;
    EXPECT_EQ(r.text, "Delete all spectral data.");
    return answer;
  });
  view_->OnDeleteAll();
  EXPECT_EQ(data_.GetSpectProfileCount(), 2);
  answer = plat::IDOK;
  // Given a value other than 0 so that the reset by Delete All can be seen.
  data_.EditTimeSpectrumCond()->SpectruNum = 3;
  view_->OnDeleteAll();
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(data_.GetSpectProfileCount(), 0);
  EXPECT_EQ(view_->List.GetItemCount(), 0);
  EXPECT_TRUE(view_->SeriesIds.empty());
  EXPECT_EQ(data_.GetTimeSpectrumCond().SpectruNum, 0);
  Add("c", 21);
  view_->UpdateGraph(0);
  // The next spectrum gets the first colour again, not the third.
  EXPECT_EQ(view_->List.m_ItemTextColors, (std::vector<COLORREF>{0xFF0000}));
}

// Both ways of clearing the window, its Delete All and the frame's
// clearing of all data, name the next spectrum "0" again.
TEST_F(SpectrumViewTest, ClearingAllSpectraRestartsTheirNames) {
  plat::SetMessageBoxResponder([](const plat::MessageBoxRequest&) { return plat::IDOK; });
  // Each way of clearing starts from two newly added spectra, so the second round also shows that
  // the first left the view usable.
  const std::function<void()> clears[] = {[&] { view_->OnDeleteAll(); },
                                          [&] { plat::SendMessage(view_->GetSafeHwnd(), WM_DELETE_ALL_DATA, 0, 0); }};
  for (const auto& clear : clears) {
    Add(data_.MakeUniqueSpectName(), 21);
    Add(data_.MakeUniqueSpectName(), 21);
    view_->UpdateGraph(0);
    clear();
    ASSERT_EQ(data_.GetSpectProfileCount(), 0);
    EXPECT_EQ(data_.MakeUniqueSpectName(), "0");
  }
}

TEST_F(SpectrumViewTest, TickAllAndUntickAll) {
  Add("a", 21);
  Add("b", 21);
  view_->UpdateGraph(0);
  // wparam 0 unticks every row and 1 ticks them. The row's box, the record's Checked and the
  // curve's visibility have to change together.
  plat::SendMessage(view_->GetSafeHwnd(), WM_LIST_COLUMN_CLICK, 0, 0);
  for (int r = 0; r < 2; ++r) {
    EXPECT_FALSE(view_->List.GetCheck(r));
    EXPECT_EQ(data_.GetSpectProfile(r)->Checked, 0);
    EXPECT_FALSE(view_->Graph.IsDataVisible(static_cast<int>(view_->SeriesIds[static_cast<size_t>(r)])));
  }
  plat::SendMessage(view_->GetSafeHwnd(), WM_LIST_COLUMN_CLICK, 1, 0);
  for (int r = 0; r < 2; ++r)
    EXPECT_TRUE(view_->Graph.IsDataVisible(static_cast<int>(view_->SeriesIds[static_cast<size_t>(r)])));
  // Unticking one row hides its curve only.
  view_->List.SetCheck(1, false);
  EXPECT_EQ(data_.GetSpectProfile(1)->Checked, 0);
  EXPECT_FALSE(view_->Graph.IsDataVisible(static_cast<int>(view_->SeriesIds[1])));
  EXPECT_TRUE(view_->Graph.IsDataVisible(static_cast<int>(view_->SeriesIds[0])));
}

TEST_F(SpectrumViewTest, SelectedSpectrumAndCopyData) {
  CSpectProfData* a = Add("a", 5);
  view_->UpdateGraph(0);
  CSpectProfData* selected = nullptr;
  // The lparam carries the address of a pointer for the view to fill in. No row was selected by
  // the test: the first update has already done it.
  plat::SendMessage(view_->GetSafeHwnd(), WM_SPECT_GET_SELECTED, 0, reinterpret_cast<plat::LPARAM>(&selected));
  EXPECT_EQ(selected, a);
  plat::SendMessage(view_->GetSafeHwnd(), WM_SPECT_GET_SELECTED, 0, 0);  // a null address does nothing
  view_->OnCopyData();
  EXPECT_EQ(copied_.substr(0, copied_.find("\r\n")),
            "\tCrusol1(401.000nm)\tCursol2(403.000nm)\tFWHM\tPeak Pos\tPeak Intensity\tIntegral");
  // The peak is at 402 nm and the cursors are one point to either side, so both read 100 / (1 + 1)
  // = 50.
  EXPECT_NE(copied_.find("a\t50\t50\t"), std::string::npos) << copied_;
}

TEST_F(SpectrumViewTest, TypedCursorIsClampedToTheData) {
  Add("a", 21);
  view_->UpdateGraph(0);
  // The data end at 420 nm, so 999 is pulled back to that. The value there is 100 / (1 + 10 * 10)
  // = 0.99, which the list cuts to 0.
  view_->Cursor1Edit.setText("999");
  view_->OnCursorEdited(1);
  EXPECT_DOUBLE_EQ(view_->Cursor1Wavelength, 420);
  EXPECT_EQ(view_->Cursor1Edit.text().toStdString(), "420.000");
  EXPECT_EQ(view_->List.GetItemText(0, 3), "0");
}

TEST_F(SpectrumViewTest, SmoothingAppliesToEverySpectrum) {
  Add("a", 21);
  Add("b", 21);
  view_->UpdateGraph(0);
  dialog_ = [](plat::ui::Dialog& d) {
    // A cast to a reference throws if the view runs some other dialog, so the test fails instead
    // of editing the wrong one.
    auto& s = dynamic_cast<CSpectSmoothingDlg&>(d);
    EXPECT_EQ(s.m_Smoothing, 0);
    s.m_Smoothing = 1;
    s.m_Points = 5;
    return plat::IDOK;
  };
  view_->OnSmoothing();
  EXPECT_EQ(data_.GetSpectProfile(0)->SmoothOn, 1);
  EXPECT_EQ(data_.GetSpectProfile(0)->SmoothPoints, 5);
  // The peak of the second spectrum is flattened too, and the list shows it.
  const CSpectProfData* b = data_.GetSpectProfile(1);
  // Index 10 is the peak, exactly 100 before smoothing. The curve is symmetric about it, so the
  // peak gets lower but stays at 410 nm.
  EXPECT_LT(b->DisplayLinear[10], 100.0);
  EXPECT_EQ(view_->List.GetItemText(1, 7), "410");
}

// A changed scale type redraws the curves in it: the graph is handed the
// log10 display series, not the counts it drew before.
TEST_F(SpectrumViewTest, GraphSetupRedrawsTheCurvesInTheNewScale) {
  Add("a", 21, 1000);
  view_->UpdateGraph(0);
  dialog_ = [](plat::ui::Dialog& d) {
    auto& g = dynamic_cast<CSpectGraphSetupDlg&>(d);
    g.m_Scale.Linear = 0;
    return plat::IDOK;
  };
  view_->OnGraphSetup();
  const CGraphData* series = view_->Graph.m_Graph.FindData(static_cast<int>(view_->SeriesIds[0]));
  ASSERT_NE(series, nullptr);
  ASSERT_EQ(series->m_pY->size(), 21u);
  // The series must have been handed over again: the graph would otherwise still hold 1000 here.
  EXPECT_NEAR((*series->m_pY)[10], 3.0, 1e-9);  // log10 of the peak's 1000
  EXPECT_EQ(view_->Graph.m_Graph.m_bLogY, 1);
  EXPECT_EQ(view_->Graph.m_Graph.m_Title[2], "Scaletype:Log10");
}

// A right click on the list's header chooses the columns; Cancel keeps them.
TEST_F(SpectrumViewTest, HeaderRightClickChoosesTheColumns) {
  Add("a", 21);
  view_->UpdateGraph(0);
  constexpr int kFwhmColumn = 6;
  // A column that is not chosen keeps its place in the list with width 0, so column numbers stay
  // fixed.
  EXPECT_EQ(view_->List.GetColumnWidth(kFwhmColumn), 0);
  bool asked = false;
  dialog_ = [&](plat::ui::Dialog& d) {
    asked = true;
    auto& c = dynamic_cast<CSpectColSelectDlg&>(d);
    EXPECT_EQ(c.m_Data.PeakPos, 1);  // it edits a copy of the current choice
    // Changed and then cancelled: if the dialog edited the live settings, the checks after the
    // click would find FWHM on.
    c.m_Data.FWHM = 1;
    return plat::IDCANCEL;
  };
  // lparam 1 says the click was on the header. With 0 it is on a row and leads to renaming
  // instead.
  plat::SendMessage(view_->GetSafeHwnd(), WM_LIST_RCLICK, 0, 1);
  ASSERT_TRUE(asked);
  EXPECT_EQ(data_.GetSpectColSelect().FWHM, 0);
  EXPECT_EQ(view_->List.GetColumnWidth(kFwhmColumn), 0);
  dialog_ = [](plat::ui::Dialog& d) {
    dynamic_cast<CSpectColSelectDlg&>(d).m_Data.FWHM = 1;
    return plat::IDOK;
  };
  plat::SendMessage(view_->GetSafeHwnd(), WM_LIST_RCLICK, 0, 1);
  EXPECT_EQ(data_.GetSpectColSelect().FWHM, 1);
  // OK has to rebuild the column list as well as store the flag, since the list's layout follows
  // the former.
  EXPECT_EQ(data_.GetSpectColSelect().ColumnList[kFwhmColumn], 1);
  EXPECT_GT(view_->List.GetColumnWidth(kFwhmColumn), 0);
  EXPECT_FALSE(view_->List.GetItemText(0, kFwhmColumn).empty());
  EXPECT_TRUE(asked_.empty());  // no rename
  // However many columns share the width, the check box's column keeps room
  // for the box and its empty text.
  {
    auto c = data_.EditSpectColSelect();
    // Turns on more columns to squeeze the width. The block ends the edit before the columns are
    // laid out.
    for (int32_t* f : {&c->Integral, &c->PeakIntensity, &c->STR}) *f = 1;
    c->BuildColumnList();
  }
  view_->List.LayoutColumns();
  EXPECT_GE(view_->List.GetColumnWidth(0), 2 * view_->List.m_nStateImageWidth + 8);
  EXPECT_GT(view_->List.m_nStateImageWidth, 0);
}

// Draws the window with spectra in both languages; with LUMIVEX_SHOT_DIR set
// the pictures are kept there.
TEST_F(SpectrumViewTest, DrawsInEnglishAndJapanese) {
  for (auto [language, file] : {std::pair{res::Language::kEnglish, "i23-spectrum-view-en.png"},
                                std::pair{res::Language::kJapanese, "i23-spectrum-view-ja.png"}}) {
    // Set before the view is created, so that its buttons and title are made in this language.
    res::SetLanguage(language);
    CDataManager data;
    *data.EditSpectColSelect() = data_.GetSpectColSelect();
    // No service function is supplied, so creating, filling and drawing the view must work without
    // one.
    CSpectMeasView view(data, {});
    view.resize(800, 560);
    view.OnInitialUpdate();
    for (int k = 0; k < 3; ++k) {
      auto r = std::make_unique<CSpectProfData>();
      r->Name = "Spect" + std::to_string(k);
      r->PointCount = 201;
      for (int i = 0; i < 201; ++i) {
        r->Wavelength.push_back(400 + i);
        // The peaks lie 40 nm apart, at 460, 500 and 540, with heights of 1000, 667 and 333, so
        // the three curves can be told apart in the picture.
        const double d = (i - 60.0 - 40 * k) / 15.0;
        r->Values.push_back(1000.0 * (3 - k) / 3 / (1 + d * d));
      }
      r->Display = r->DisplayLinear = r->Values;
      data.AddSpectProfile(std::move(r));
    }
    view.UpdateGraph(0);
    view.show();
    QApplication::processEvents();
    const QImage image = view.grab().toImage();
    EXPECT_FALSE(image.isNull());
    EXPECT_EQ(view.DeleteButton.text().toStdString(), language == res::Language::kEnglish ? "Delete" : "削除");
    EXPECT_EQ(view.windowTitle().toStdString(),
              language == res::Language::kEnglish ? "Spectrum Measurement" : "スペクトル計測");
    if (const char* dir = std::getenv("LUMIVEX_SHOT_DIR")) image.save(QString(dir) + "/" + file);
  }
  // The language is shared by the whole process; the tests that follow expect English.
  res::SetLanguage(res::Language::kEnglish);
}

// "Optimize" is a push-like check box: pressed, it shows itself down and
// fits the axes to the focused spectrum; a zoom switches it off, and the box
// shows that too.
TEST_F(SpectrumViewTest, OptimizeBoxShowsWhetherItIsOn) {
  Add("a", 101);
  CSpectProfData* b = Add("b", 41);
  // Moves "b" to 600 to 640 nm, well clear of "a" at 400 to 500, so the fitted axis shows which
  // spectrum was used.
  for (int i = 0; i < 41; ++i) b->Wavelength[static_cast<std::size_t>(i)] = 600 + i;
  view_->UpdateGraph(0);
  view_->show();
  QApplication::processEvents();
  view_->List.setCurrentCell(1, 1);
  ASSERT_EQ(view_->List.GetFocusedItem(), 1);
  // Kept for two comparisons: the pressed box must look different, and the released one must look
  // exactly like this again.
  const QImage off = view_->OptimizeBox.grab().toImage();

  // A real click, so the box's own toggling and its handler both run.
  QTest::mouseClick(&view_->OptimizeBox, Qt::LeftButton);
  if (const char* dir = std::getenv("LUMIVEX_SHOT_DIR")) {
    off.save(QString(dir) + "/spectrum-optimize-off.png");
    view_->grab().save(QString(dir) + "/spectrum-optimize-on.png");
  }
  EXPECT_EQ(data_.GetGraphScale(GRAPH_SPECT).Optimize, 1);
  EXPECT_TRUE(view_->OptimizeBox.isChecked());
  EXPECT_NE(view_->OptimizeBox.grab().toImage(), off) << "the box looks the same on as off";
  const CGraph2D& g = view_->Graph.m_Graph;
  EXPECT_EQ(g.m_bAutoX, 0);
  EXPECT_DOUBLE_EQ(g.m_dFixedXMin, 600);
  EXPECT_DOUBLE_EQ(g.m_dFixedXMax, 640);

  // A rubber band over the middle of the plot area.
  const RECT plot = view_->Graph.m_Graph.m_PlotRect;
  // Sets the selection by hand instead of dragging. The corners lie a quarter in from each side,
  // and all three fields must be set before the zoom is asked for.
  view_->Graph.m_bSelecting = 1;
  view_->Graph.m_ptSelStart = {plot.left + (plot.right - plot.left) / 4, plot.top + (plot.bottom - plot.top) / 4};
  view_->Graph.m_ptSelEnd = {plot.right - (plot.right - plot.left) / 4, plot.bottom - (plot.bottom - plot.top) / 4};
  view_->ZoomToRectangle();
  EXPECT_EQ(data_.GetGraphScale(GRAPH_SPECT).Optimize, 0);
  EXPECT_FALSE(view_->OptimizeBox.isChecked());
  EXPECT_EQ(view_->OptimizeBox.grab().toImage(), off);
}

TEST_F(SpectrumViewTest, RenameRefusesAnotherSpectrumsNameInAnyCase) {
  Add("Alpha", 21);
  Add("Beta", 21);
  view_->UpdateGraph(0);
  view_->List.setCurrentCell(0, 1);
  view_->List.SetItemState(0, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
  int boxes = 0;
  plat::SetMessageBoxResponder([&](const plat::MessageBoxRequest& r) {
    ++boxes;
    EXPECT_EQ(r.text, "Same file name already exists.");
    EXPECT_EQ(plat::MarkedLockDepth(), 0);  // told once the list lock is free
    return plat::IDOK;
  });
  struct Case {
    const char* name;
    const char* result;
    int boxes;
  };
  // The cases build on one another. "bETA" is refused, so the next starts from "Alpha"; "ALPHA" is
  // allowed because the name it matches is the spectrum's own; "Gamma" then replaces "ALPHA".
  for (const Case& c : std::vector<Case>{{"bETA", "Alpha", 1}, {"ALPHA", "ALPHA", 0}, {"Gamma", "Gamma", 0}}) {
    SCOPED_TRACE(c.name);
    boxes = 0;
    newName_ = c.name;
    // Cleared before each case, so that the flag read below comes from this rename alone.
    data_.SetModified(0);
    plat::SendMessage(view_->GetSafeHwnd(), WM_LIST_RCLICK, 0, 0);
    EXPECT_EQ(data_.GetSpectProfile(0)->Name, c.result);
    EXPECT_EQ(view_->List.GetItemText(0, 1), c.result);
    EXPECT_EQ(boxes, c.boxes);
    // A new name is a change to save.
    EXPECT_EQ(data_.IsModified(), c.boxes == 0 ? 1 : 0);
  }
  // Cancel keeps the name; the header's click opens no name dialog.
  newName_.reset();
  plat::SendMessage(view_->GetSafeHwnd(), WM_LIST_RCLICK, 0, 0);
  EXPECT_EQ(data_.GetSpectProfile(0)->Name, "Gamma");
  const size_t asked = asked_.size();
  // The header click opens the column dialog instead, which is cancelled here because dialog_ is
  // not set.
  plat::SendMessage(view_->GetSafeHwnd(), WM_LIST_RCLICK, 0, 1);
  EXPECT_EQ(asked_.size(), asked);
}

}  // namespace
