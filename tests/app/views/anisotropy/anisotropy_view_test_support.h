// The anisotropy view's tests share these: a Qt application for the program, a
// model of parallel and perpendicular decays and a view over a data manager.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPixmap>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "app/data/DataManager.h"
#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "app/views/anisotropy/AniDialogs.h"
#include "app/views/anisotropy/AnisotropyMeasView.h"
#include "app/views/common/BGSubSetupDlg.h"
#include "platform/core/msgbox.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/dialog_test_support.h"
#include "platform/core/message.h"
#include "tests/support/data_records.h"
#include "tests/app/views/common/view_notices_test_support.h"

namespace anisotropy_view_test {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (QApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "views_anisotropy_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override { delete app_; }

 private:
  QApplication* app_ = nullptr;
};

inline ::testing::Environment* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

constexpr double kTau = 4.0;  // ns, fluorescence lifetime

constexpr double kTheta = 2.0;  // ns, rotational correlation time

constexpr double kR0 = 0.35;

constexpr double kG = 1.25;  // instrument G factor

constexpr double kDt = 0.05;

// The four decays of a model with known r(t) = r0 exp(-t / theta) and G:
// VV = I (1 + 2r), VH = I (1 - r) / G, HV = G HH.
inline void FillModel(CDataManager& dm, int n) {
  CAniProfData& a = testsupport::AniRecord(dm);
  for (int k = 0; k < 4; ++k) {
    a.SetSize(k, n);
    a.RowValid[k] = 1;
    a.MeasCondition[k].EmissionWavelength = 450;
    a.MeasCondition[k].LEDSelect = 1;
    a.MeasCondition[k].ExcitationMode = 0;
  }
  for (int i = 0; i < n; ++i) {
    const double t = kDt * i;
    const double intensity = 1e4 * std::exp(-t / kTau);
    const double r = kR0 * std::exp(-t / kTheta);
    for (int k = 0; k < 4; ++k) a.Time[k][i] = t;
    a.Data[0][i] = intensity * (1 + 2 * r);
    a.Data[1][i] = intensity * (1 - r) / kG;
    a.Data[3][i] = intensity * (1 + 0.3 * std::sin(t));
    a.Data[2][i] = kG * a.Data[3][i];
  }
}

// The records read their failure texts from the string table, as in the program.
class TableTexts : public ITextSource {
 public:
  std::string LoadText(uint32_t id) const override { return res::LoadString(id); }
};

class AnisotropyViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const TableTexts texts;
    SetDataTextSource(&texts);
    plat::SetMessageBoxResponder([this](const plat::MessageBoxRequest& r) {
      shown.push_back(r.text);
      return plat::IDOK;
    });
    dm.SetLanguage("EN");
    ctx.data = &dm;
    ctx.measuring = [this] { return measuring; };
    ctx.runner = &runner;
    ctx.runWait = [](analysis::FitRunner& r) {
      while (!r.Poll({})) std::this_thread::yield();
      return plat::IDOK;
    };
    Open();
  }
  // A new view on ctx (tests add hooks to it first).
  void Open() {
    route.reset();
    view = std::make_unique<CAnisotropyMeasView>(ctx);
    route.emplace(dm, CDataManager::RecordGroup::kAnisotropy, *view);
    view->resize(1000, 900);
    view->InitGraphsAndList();
    view->UpdateResultList(0);
  }
  void TearDown() override { plat::SetMessageBoxResponder({}); }
  CDataManager dm;
  analysis::MorvexBackend backend;
  analysis::FitRunner runner{backend};
  bool measuring = false;
  AnisotropyViewContext ctx;
  std::vector<std::string> shown;
  std::unique_ptr<CAnisotropyMeasView> view;
  std::optional<views_test::NoticeRoute> route;  // the document's part
};

// Shows the view and lets it lay out, so graphs have their plot areas.
inline void ShowAndPaint(CAnisotropyMeasView& v) {
  v.show();
  QApplication::processEvents();
  for (int g = 0; g < 3; ++g) v.Graph(g).grab();
}

}  // namespace anisotropy_view_test
