/*
 * Turns the lifetime profiles into one tab-separated text: a header, one result line per profile,
 * a blank line, then the curves side by side in columns. BuildLifetimeCopyText does its reading
 * inside VisitLifetimeProfiles and hands back a string of its own, so CopyLifetimeData touches the
 * profiles no more when it fills the clipboard. Tabs hold the layout together: a missing value
 * still writes its dash or blank cell with its tab, otherwise later columns would slide left under
 * the wrong heading.
 */
#include "app/views/lifetime/LifetimeClipboard.h"

#include <QApplication>
#include <QClipboard>
#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "app/boardfacts/BoardDescription.h"
#include "app/data/DataManager.h"
#include "app/data/ui/ClipboardUtility.h"
#include "app/resources/StringTable.h"

namespace {

// Appends one formatted piece; the buffer was reserved for the whole text.
void Add(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Tries a stack buffer first. vsnprintf returns the length the whole piece needs, so 511
// characters still fit and 512 take the second path. A formatting error (negative result) appends
// nothing.
void Add(std::string& out, const char* fmt, ...) {
  char piece[512];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(piece, sizeof piece, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) < sizeof piece) {
    out.append(piece, static_cast<std::size_t>(n));
    return;
  }
  // One char more than n for the terminator vsnprintf writes; the resize below drops it again. The
  // argument list was used up by the first call, so it is started anew.
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  va_start(ap, fmt);
  std::vsnprintf(big.data(), big.size(), fmt, ap);
  va_end(ap);
  big.resize(static_cast<std::size_t>(n));
  out += big;
}

std::string G(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}

// A board that reports fractions is scaled, so 0.05 gives "5%". A board that does not measure in
// this configuration skips both special cases, and its rate is printed as stored with a percent
// sign.
std::string RateText(const CLifetimeProfData& p, double rate, int boardConfig) {
  const boards::BoardDescription& board = boards::DescriptionOf(p.MeasCondition.BoardType);
  const bool measuring = board.MeasuresIn(boardConfig);
  char b[64];
  if (measuring && board.ratio == boards::RatioUnit::kFraction)
    std::snprintf(b, sizeof b, "%g%%", rate * 100);
  else if (measuring && board.ratio == boards::RatioUnit::kNone)
    return "-";
  else
    std::snprintf(b, sizeof b, "%g%%", rate);
  return b;
}

void ResultLine(std::string& out, const CLifetimeProfData& p, double factor, int boardConfig, bool stage) {
  const bool fitted = p.ComponentCount > 0;
  const std::string dash = "-";
  // Without a fit (no components) the fit results become dashes instead of leftover numbers.
  auto fit = [&](double v) { return fitted ? G(v) : dash; };
  std::string x, y;
  if (stage) {
    char b[64];
    if (p.MeasCondition.StagePositionValid) {
      std::snprintf(b, sizeof b, "%.3lf\t", p.MeasCondition.StagePositionX);
      x = b;
      std::snprintf(b, sizeof b, "%.3lf\t", p.MeasCondition.StagePositionY);
      y = b;
    } else {
      // x and y carry their own tab. Without a stage both stay empty, so the two columns vanish,
      // matching the header cut in BuildLifetimeCopyText.
      x = y = "-\t";
    }
  }
  std::string tau[5], amp[5];
  for (int i = 0; i < 5; ++i) {
    // Five columns are written whatever the fit: with two components, columns three to five hold
    // dashes.
    const bool has = i < p.ComponentCount;
    tau[i] = has ? G(p.Tau[static_cast<std::size_t>(i)] * factor) : dash;
    amp[i] = has ? G(p.A[static_cast<std::size_t>(i)]) : dash;
  }
  const int n = p.PointCount;
  std::string shift = dash, cursor[4] = {dash, dash, dash, dash};
  if (fitted && n > 0 && static_cast<int>(p.Time.size()) >= n) {
    // Last time over point count serves as the time per channel, and the sign is turned. With 1000
    // points, a last time of 50, an IRFShift of 2 and factor 1 this gives -(50 / 1000) * 2 = -0.1.
    shift = G(-(p.Time[n - 1] / n) * p.IRFShift * factor);
    for (int k = 0; k < 4; ++k) {
      const int c = p.CursorIndex[static_cast<std::size_t>(k)];
      cursor[k] = c >= 0 && c < n ? G(p.Time[c] * factor) : dash;
    }
  }
  const bool pc = boards::DescriptionOf(p.MeasCondition.BoardType).counts == boards::CountFigures::kCycles;
  const std::string integ = pc ? std::to_string(p.MeasCondition.IntegrationCount()) : dash;
  const std::string transfer = pc ? std::to_string(p.MeasCondition.DataTransferCount()) : dash;
  char iris[16];
  std::snprintf(iris, sizeof iris, "%03d", p.MeasCondition.IrisPosition);
  Add(out, "%s\t%s\t%s%s%.0lf\t%s\t", p.Name.c_str(), fit(p.ChiSquare).c_str(), x.c_str(), y.c_str(),
      p.MeasCondition.EmissionWavelength, fit(p.MeanLifetime * factor).c_str());
  for (const auto& t : tau) Add(out, "%s\t", t.c_str());
  for (const auto& a : amp) Add(out, "%s\t", a.c_str());
  Add(out, "%lf\t%s\t", p.Background, shift.c_str());
  for (const auto& c : cursor) Add(out, "%s\t", c.c_str());
  Add(out, "%s\t%s\t%.1lf\t%s\t%s\t%s\n", RateText(p, p.MeasCondition.SignalRate1, boardConfig).c_str(),
      RateText(p, p.MeasCondition.SignalRate2, boardConfig).c_str(), p.MeasCondition.MeasTime / 1000.0, iris,
      integ.c_str(), transfer.c_str());
}

}  // namespace

std::string BuildLifetimeCopyText(const CDataManager& data, int selected, bool stageConnected) {
  return data.VisitLifetimeProfiles([&](const auto& list) -> std::string {
    const int count = list.Count();
    if (count == 0) return {};
    // A row past the end counts as no selection, so the text then has no selected group.
    if (selected >= count) selected = -1;
    const double factor = data.GetTimeUnitFactor();
    const std::string unit = data.GetTimeUnitName();
    int longest = 0;
    for (int i = 0; i < count; ++i) longest = std::max(longest, list.At(i)->PointCount);
    // The selected group has five columns, counted here as three more groups of two. This only
    // sizes the reserve; a longer text still grows.
    const std::size_t groups = static_cast<std::size_t>(count) + (selected >= 0 ? 3 : 0);
    std::string out;
    out.reserve(static_cast<std::size_t>(count) * 400 + (static_cast<std::size_t>(longest) + 2) * groups * 28 + 1024);

    std::string header = res::LoadString(15000);
    if (!stageConnected) {
      // Cuts the third and fourth fields, the stage position: "A\tB\tX\tY\tC" becomes "A\tB\tC".
      // The tab before the fifth field is kept as its separator.
      std::size_t second = header.find('\t', header.find('\t') + 1);
      std::size_t fourth = second == std::string::npos ? second : header.find('\t', header.find('\t', second + 1) + 1);
      if (fourth != std::string::npos) header = header.substr(0, second) + header.substr(fourth);
    }
    out += header;
    out += "\r\n";
    for (int i = 0; i < count; ++i)
      ResultLine(out, *list.At(i), factor, data.GetSettings().BoardConfig, stageConnected);
    out += "\r\n";

    const CLifetimeProfData* sel = selected >= 0 ? list.At(selected) : nullptr;
    if (sel) Add(out, "%s\t\t\t\t\t", sel->Name.c_str());
    for (int i = 0; i < count; ++i) Add(out, "%s\t\t", list.At(i)->Name.c_str());
    out += "\r\n";
    if (sel) Add(out, "Time(%s)\tEmission\tExcitation\tFitting\tResidue\t", unit.c_str());
    for (int i = 0; i < count; ++i) Add(out, "Time(%s)\tEmission\t", unit.c_str());
    out += "\r\n";
    // Rows run to the longest profile; a shorter one fills its cells with bare tabs so that its
    // neighbours stay in their columns.
    for (int k = 0; k < longest; ++k) {
      if (sel) {
        if (k < sel->PointCount) {
          double d = 0, e = 0, f = 0, r = 0;
          data.GetLifetimePointValues(selected, k, &d, &e, &f, &r);
          Add(out, "%g\t%g\t%g\t%g\t%g\t", sel->TimeDisplay[k], d, e, f, r);
        } else {
          out += "\t\t\t\t\t";
        }
      }
      for (int i = 0; i < count; ++i) {
        const CLifetimeProfData& p = *list.At(i);
        if (k < p.PointCount) {
          double d = 0, e = 0, f = 0, r = 0;
          data.GetLifetimePointValues(i, k, &d, &e, &f, &r);
          Add(out, "%g\t%g\t", p.TimeDisplay[k], d);
        } else {
          out += "\t\t";
        }
      }
      out += "\r\n";
    }
    return out;
  });
}

bool CopyLifetimeData(const CDataManager& data, int selected, bool stageConnected, QWidget* owner) {
  QApplication::clipboard()->clear();
  std::string text = BuildLifetimeCopyText(data, selected, stageConnected);
  // Only an empty profile list gives an empty text, since otherwise at least the line ends are in
  // it.
  if (text.empty()) return false;
  CopyTextToClipboard(std::move(text), owner);
  return true;
}

void CopyLifetimeImage(QWidget* decayGraph) {
  QApplication::processEvents();
  if (decayGraph) CopyWindowImageToClipboard(decayGraph);
}
