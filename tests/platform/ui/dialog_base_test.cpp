// The dialog base: result codes, the Enter/Escape/close rules, controls by
// id, notifications through the message map and dialog units; and the
// table-driven harness that the program's dialog tests use.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFont>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <ostream>
#include <string>

#include "platform/core/msgbox.h"
#include "platform/core/sync.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_base.h"
#include "platform/ui/thread_wait.h"
#include "tests/support/ui/dialog_test_support.h"

namespace {

using plat::ui::Dialog;
using testsupport::ControlInput;
using testsupport::DialogCase;
using testsupport::kStayedOpen;
using testsupport::Press;

struct SampleRecord {
  std::string name;
  int count = 0;
  bool fixed = false;
  int unit = 0;
  bool operator==(const SampleRecord&) const = default;
};
void PrintTo(const SampleRecord& r, std::ostream* os) {
  *os << "{\"" << r.name << "\", " << r.count << ", " << r.fixed << ", " << r.unit << "}";
}

constexpr int IDC_NAME = 1001, IDC_COUNT = 1002, IDC_FIXED = 1003, IDC_UNIT = 1004;

// A settings dialog as the program writes them: it edits a copy of the
// record, clamps the count when its edit loses the focus, and takes the
// controls back only on OK, refusing an empty name.
class SampleDlg : public Dialog {
 public:
  explicit SampleDlg(const SampleRecord& r) : m_rec(r) {
    SetTemplateSize(160, 90);
    auto* name = new QLineEdit(this);
    auto* count = new QLineEdit(this);
    auto* fixed = new QCheckBox("Fixed", this);
    auto* unit = new QComboBox(this);
    unit->addItems({"ns", "us", "ms"});
    auto* ok = new QPushButton("OK", this);
    auto* cancel = new QPushButton("Cancel", this);
    const struct {
      QWidget* w;
      int id, x, y, cx, cy;
    } layout[] = {{name, IDC_NAME, 7, 7, 146, 14},    {count, IDC_COUNT, 7, 25, 60, 14},
                  {fixed, IDC_FIXED, 75, 25, 78, 14}, {unit, IDC_UNIT, 7, 43, 60, 60},
                  {ok, plat::IDOK, 49, 69, 50, 14},   {cancel, plat::IDCANCEL, 103, 69, 50, 14}};
    for (const auto& c : layout) {
      SetControlId(c.w, c.id);
      Place(c.w, c.x, c.y, c.cx, c.cy);
    }
    Map().OnNotify(IDC_COUNT, plat::ui::EN_KILLFOCUS, this, &SampleDlg::OnKillFocusCount);
  }
  SampleRecord m_rec;
  int m_nKillFocus = 0;

 protected:
  bool OnInitDialog() override {
    Control<QLineEdit>(IDC_NAME)->setText(QString::fromStdString(m_rec.name));
    Control<QLineEdit>(IDC_COUNT)->setText(QString::number(m_rec.count));
    Control<QCheckBox>(IDC_FIXED)->setChecked(m_rec.fixed);
    Control<QComboBox>(IDC_UNIT)->setCurrentIndex(m_rec.unit);
    return true;
  }
  void OnOK() override {
    const std::string name = Control<QLineEdit>(IDC_NAME)->text().toStdString();
    if (name.empty()) return;  // stays open
    m_rec.name = name;
    m_rec.count = Count();
    m_rec.fixed = Control<QCheckBox>(IDC_FIXED)->isChecked();
    m_rec.unit = Control<QComboBox>(IDC_UNIT)->currentIndex();
    EndDialog(plat::IDOK);
  }

 private:
  int Count() const {
    const std::string t = Control<QLineEdit>(IDC_COUNT)->text().toStdString();
    int v = 0;
    std::from_chars(t.data(), t.data() + t.size(), v);
    return v;
  }
  void OnKillFocusCount() {
    ++m_nKillFocus;
    Control<QLineEdit>(IDC_COUNT)->setText(QString::number(std::clamp(Count(), 0, 100)));
  }
};

const testsupport::DialogDriver<SampleDlg, SampleRecord> kSampleDriver{
    [](const SampleRecord& r) { return std::make_unique<SampleDlg>(r); }, [](const SampleDlg& d) { return d.m_rec; }};

TEST(DialogHarness, SettingsDialogTakesTheControlsOnOkOnly) {
  const SampleRecord a{"Decay 1", 10, false, 0};
  testsupport::RunDialogCases(
      kSampleDriver,
      std::vector<DialogCase<SampleRecord>>{
          {"every control changed",
           a,
           {{IDC_NAME, std::string("Decay 2")}, {IDC_COUNT, std::string("42")}, {IDC_FIXED, true}, {IDC_UNIT, 2}},
           {"Decay 2", 42, true, 2}},
          {"nothing changed", a, {}, a},
          {"the count is clamped when its edit loses the focus",
           a,
           {{IDC_COUNT, std::string("250")}, {IDC_FIXED, true}},
           {"Decay 1", 100, true, 0}},
          {"Enter in an edit is OK",
           a,
           {{IDC_NAME, std::string("Typed")}},
           {"Typed", 10, false, 0},
           plat::IDOK,
           Press::Enter()},
          {"an empty name keeps the dialog open", a, {{IDC_NAME, std::string()}}, a, kStayedOpen},
          {"the close box cancels", a, {{IDC_NAME, std::string("Lost")}}, a, plat::IDCANCEL, Press::Close()},
          {"the Cancel button cancels", a, {{IDC_UNIT, 1}}, a, plat::IDCANCEL, Press::Button(plat::IDCANCEL)},
      });
}

// A step dialog: its buttons end it with 0 (OK), 1 (Cancel) and 2 (Back);
// Escape and the close box give Cancel's 1, Enter in the edit does nothing
// (on a focused button it would press that button).
class StepDlg : public Dialog {
 public:
  static constexpr int IDC_BACK = 1879;
  StepDlg() {
    SetControlId(new QLineEdit(this), 1727);  // first in the tab order: it has the focus
    const struct {
      int id, code;
      const char* text;
    } buttons[] = {{plat::IDOK, 0, "OK"}, {plat::IDCANCEL, 1, "Cancel"}, {IDC_BACK, 2, "Back"}};
    int x = 7;
    for (const auto& b : buttons) {
      auto* w = new QPushButton(b.text, this);
      w->setAutoDefault(false);
      SetControlId(w, b.id);
      Place(w, x, 7, 50, 14);
      x += 54;
      Map().OnCommand(b.id, [this, code = b.code] { EndDialog(code); });
    }
    SetEnterRule(Rule::Ignore());
    SetEscapeRule(Rule::End(1));
    SetCloseRule(Rule::End(1));
  }
};

TEST(DialogBase, ResultsAreTheDialogsCodesNeverQtsAcceptedOrRejected) {
  struct Case {
    const char* name;
    Press press;
    int result;
  };
  const Case cases[] = {
      {"OK button", Press::Button(plat::IDOK), 0},
      {"Cancel button", Press::Button(plat::IDCANCEL), 1},
      {"Back button", Press::Button(StepDlg::IDC_BACK), 2},
      {"Escape", Press::Escape(), 1},
      {"close box", Press::Close(), 1},
      {"Enter in the edit does nothing", Press::Enter(), kStayedOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StepDlg dlg;
    std::vector<std::string> why;
    EXPECT_EQ(testsupport::RunDialog(dlg, {}, c.press, &why), c.result);
    EXPECT_TRUE(why.empty());
    EXPECT_FALSE(dlg.IsRunning());
  }

  // Qt's own ends: reject() follows the close rule; a window hidden from
  // outside has no code at all, which is not Qt's Rejected (0, OK here).
  struct QtEnd {
    const char* name;
    void (*end)(Dialog&);
    int result;
  };
  const QtEnd ends[] = {
      {"reject()", [](Dialog& d) { d.reject(); }, 1},
      {"hide()", [](Dialog& d) { d.hide(); }, Dialog::kNoResult},
      {"done(Rejected)", [](Dialog& d) { d.done(QDialog::Rejected); }, 0},
  };
  for (const QtEnd& e : ends) {
    SCOPED_TRACE(e.name);
    StepDlg dlg;
    QTimer::singleShot(0, &dlg, [&] { e.end(dlg); });
    EXPECT_EQ(dlg.DoModal(), e.result);
  }
}

TEST(DialogBase, DefaultRulesRunOkAndCancelAndADialogMayEndInItsInit) {
  struct Quick : Dialog {
    int endInInit = -2;
    int inits = 0;
    bool OnInitDialog() override {
      ++inits;
      if (endInInit != -2) EndDialog(endInInit);
      return true;
    }
  };
  Quick dlg;
  dlg.endInInit = 7;
  EXPECT_EQ(dlg.DoModal(), 7);  // the loop never runs
  EXPECT_FALSE(dlg.isVisible());
  dlg.endInInit = -2;
  struct Case {
    const char* name;
    Press press;
    int result;
  };
  for (const Case& c : {Case{"Enter", Press::Enter(), plat::IDOK}, Case{"Escape", Press::Escape(), plat::IDCANCEL},
                        Case{"close box", Press::Close(), plat::IDCANCEL}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> why;
    EXPECT_EQ(testsupport::RunDialog(dlg, {}, c.press, &why), c.result);  // the same object runs again
  }
  EXPECT_EQ(dlg.inits, 4);
}

TEST(DialogBase, ControlsAreFoundByIdAndNotifyThroughTheMap) {
  Dialog dlg;
  auto* edit = new QLineEdit(&dlg);
  auto* box = new QCheckBox(&dlg);
  auto* combo = new QComboBox(&dlg);
  combo->addItems({"a", "b"});
  dlg.SetControlId(edit, 1247);
  dlg.SetControlId(box, 1212);
  dlg.SetControlId(combo, 1716);
  EXPECT_EQ(dlg.GetDlgItem(1247), edit);
  EXPECT_EQ(dlg.Control<QLineEdit>(1247), edit);
  EXPECT_EQ(dlg.Control<QCheckBox>(1247), nullptr);  // not that kind of control
  EXPECT_EQ(dlg.GetDlgItem(9999), nullptr);
  EXPECT_EQ(Dialog::ControlId(box), 1212);
  EXPECT_EQ(Dialog::ControlId(&dlg), -1);

  std::vector<std::pair<int, int>> got;  // (id, code)
  for (int id : {1247, 1212, 1716})
    for (int code : {plat::ui::BN_CLICKED, plat::ui::EN_CHANGE, plat::ui::CBN_SELCHANGE})
      dlg.Map().OnNotify(id, code, [&got, id, code] { got.emplace_back(id, code); });
  edit->setText("x");  // a change by code notifies too
  box->click();
  combo->setCurrentIndex(1);  // only the user's choice notifies
  emit combo->activated(1);
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{
                     {1247, plat::ui::EN_CHANGE}, {1212, plat::ui::BN_CLICKED}, {1716, plat::ui::CBN_SELCHANGE}}));

  // A new id moves the control; a destroyed control is no longer found.
  dlg.SetControlId(box, 1213);
  EXPECT_EQ(dlg.GetDlgItem(1212), nullptr);
  EXPECT_EQ(dlg.GetDlgItem(1213), box);
  got.clear();
  box->click();
  EXPECT_TRUE(got.empty());  // 1213 has no entry; the old wiring is gone
  delete edit;
  EXPECT_EQ(dlg.GetDlgItem(1247), nullptr);
}

TEST(DialogUnits, ConvertTemplateMeasuresLikeTheTemplatesSystem) {
  // Base units 6 x 13 are those of the templates' 8-point font on a 96-dpi screen.
  const plat::ui::DialogUnits u(6, 13);
  struct Case {
    int du, x, y;
  };
  const Case cases[] = {{0, 0, 0},   {1, 2, 2},    {2, 3, 3},       {4, 6, 7},
                        {8, 12, 13}, {-1, -2, -2}, {186, 279, 302}, {62, 93, 101}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.du);
    EXPECT_EQ(u.X(c.du), c.x);
    EXPECT_EQ(u.Y(c.du), c.y);
  }
  EXPECT_EQ(u.Rect(7, 7, 50, 14), QRect(11, 11, 75, 23));
  EXPECT_EQ(plat::ui::DialogUnits(0, 0).X(4), 1);  // degenerate bases stay positive

  // From a font: a larger font gives larger units, and the dialog places its
  // controls with the units of its own font.
  QFont small;
  small.setPixelSize(10);
  QFont large = small;
  large.setPixelSize(20);
  const plat::ui::DialogUnits us(small), ul(large);
  EXPECT_GT(ul.BaseX(), us.BaseX());
  EXPECT_GT(ul.BaseY(), us.BaseY());
  Dialog dlg;
  auto* w = new QPushButton(&dlg);
  dlg.Place(w, 7, 7, 50, 14);
  EXPECT_EQ(w->geometry(), dlg.Units().Rect(7, 7, 50, 14));
  auto* combo = new QComboBox(&dlg);
  dlg.Place(combo, 7, 25, 60, 60);  // 60 units down is the list, not the box
  EXPECT_EQ(combo->geometry(),
            QRect(dlg.Units().Rect(7, 25, 60, 60).topLeft(), QSize(dlg.Units().X(60), combo->sizeHint().height())));
}

TEST(DialogBase, DoModalFromAWorkerRunsOnTheUiThreadWhileTheWorkerWaits) {
  // Presses OK from inside its own modal loop.
  struct AutoOk : StepDlg {
    bool OnInitDialog() override {
      plat::PostMessage(GetSafeHwnd(), plat::ui::WM_COMMAND, plat::ui::MakeCommandWParam(plat::IDOK, 0), 0);
      return true;
    }
  };
  AutoOk dlg;
  std::atomic<bool> okOnUi{false};
  dlg.Map().OnCommand(plat::IDOK, [&] {
    okOnUi = plat::ui::IsUiThread() && dlg.IsRunning();
    dlg.EndDialog(0);
  });
  std::atomic<int> result{-5};
  plat::Thread worker;
  worker.Start([&] {
    result = dlg.DoModal();
    return 0u;
  });
  EXPECT_TRUE(plat::ui::WaitForThreadOnUi(worker));
  EXPECT_EQ(result.load(), 0);
  EXPECT_TRUE(okOnUi.load());
  EXPECT_FALSE(dlg.IsRunning());
}

}  // namespace
