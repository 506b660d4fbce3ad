/*
 * Fits a sum of up to five exponentials, convolved with an instrument curve, to measured channels.
 * The lifetimes are searched on a grid, while the amplitudes, and the background if free, come
 * from a linear solve at each grid point. FitTable scans coarse start values, then repeats
 * evaluate, test and move-or-shrink rounds around the centre record rec[121] until the steps are
 * small, and writes the table last. RunRequest wraps this in an outer search over curve shifts and
 * background offsets, keeps the best pair and fits it once more to fill the request.
 */
#include "tests/libs/halvex/reference/reference_fit.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace reffit {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Result of one grid point. A zero valid makes EvaluateNeighbours skip the point, but its stored
// numbers stay readable, which the centre record relies on.
struct Record {
  int valid;
  double amp[5];
  double tau[5];
  double fom;
  double bg;
};

struct Engine {
  DTBL w;  // working table
  // a, t and c belong to the point being solved. They are overwritten by the next Solve, so
  // results worth keeping are copied into a Record.
  double a[5];
  double t[5];
  double c[5][8192];
  double fom;
  double cacheKey[33];
  double cache[33][8192];
  int cacheIdx;
  // One record per combination of down, stay and up over five lifetimes, 3^5 = 243. The index is a
  // base-3 number whose digit k is the move of lifetime k, with 1 meaning stay, so the centre is
  // 81+27+9+3+1 = 121.
  Record rec[243];
  int best[5];
  double tauLimit;
  const std::atomic<int>* stop;
  int64_t points;

  bool Stopped() const { return stop && stop->load() != 0; }

  // The cache is keyed by the lifetime alone, so the instrument curve and endCh must not change
  // during the life of an engine. A hit needs exact equality and copies from startCh on, the range
  // that the sums read.
  void MakeComponentCurve(int k) {
    const double tau = t[k];
    for (int s = 0; s < 33; ++s) {
      if (cacheKey[s] == tau) {
        for (int j = w.startCh; j < w.endCh; ++j) c[k][j] = cache[s][j];
        return;
      }
    }
    const double f = std::exp(-1.0 / tau);
    if (w.endCh > 0) c[k][0] = w.irf[0] / 2;
    // Each channel's input is split into halves, one added before the decay step and one after.
    // With irf 2, 0, 0 and f = 0.5 the curve is 1, 1, 0.5. It starts at channel 0 even when
    // startCh is later, because earlier input still decays into the fit range.
    for (int j = 1; j < w.endCh; ++j) c[k][j] = (c[k][j - 1] + w.irf[j - 1] / 2) * f + w.irf[j] / 2;
    cacheKey[cacheIdx] = tau;
    for (int j = 0; j < w.endCh; ++j) cache[cacheIdx][j] = c[k][j];
    // The slots are refilled in a ring, so the oldest stored curve is the one replaced.
    cacheIdx = (cacheIdx + 1) % 33;
  }

  // Gauss-Jordan inversion on the matrix with the identity appended. Returns 1 on success, -1 for
  // a size the work array cannot hold and -2 when the largest remaining pivot is below threshold;
  // out is written only on success.
  static int InvertMatrix(const double* m, int n, int stride, double threshold, double* out) {
    if (stride > 30 || n > stride) return -1;
    double aug[30][60];
    int p[30];
    for (int r = 0; r < n; ++r) {
      for (int col = 0; col < n; ++col) aug[r][col] = m[r * stride + col];
      for (int col = 0; col < n; ++col) aug[r][n + col] = r == col ? 1.0 : 0.0;
      p[r] = r;
    }
    for (int i = 0; i < n; ++i) {
      // Rows stay where they are and only the order in p changes, so every access to a pivot row
      // has to go through p.
      int piv = i;
      for (int r = i; r < n; ++r)
        if (std::fabs(aug[p[r]][i]) > std::fabs(aug[p[piv]][i])) piv = r;
      if (std::fabs(aug[p[piv]][i]) < threshold) return -2;
      const int tmp = p[i];
      p[i] = p[piv];
      p[piv] = tmp;
      const int P = p[i];
      // Clearing the column in the rows above as well as below makes a back substitution
      // unnecessary.
      for (int r = 0; r < n; ++r) {
        if (r == P) continue;
        const double factor = aug[r][i] / aug[P][i];
        for (int col = 0; col < 2 * n; ++col) aug[r][col] -= factor * aug[P][col];
      }
      const double pivot = aug[P][i];
      for (int col = 0; col < 2 * n; ++col) aug[P][col] /= pivot;
    }
    // Row p[r] of the right half holds row r of the inverse, so this also undoes the pivoting.
    for (int r = 0; r < n; ++r)
      for (int col = 0; col < n; ++col) out[r * stride + col] = aug[p[r]][n + col];
    return 1;
  }

  // Weighted least squares with weight 1/(data - background). On the right side the weight cancels
  // against the data, which leaves b as the plain mean of each curve. Returns 1 with the
  // amplitudes in a, or -1 for an empty range or a singular matrix.
  int CalcAmplitudesFixedBase() {
    const int n = w.components;
    const double N = w.endCh - w.startCh;
    if (w.endCh - w.startCh <= 0) return -1;
    double b[5] = {}, G[25] = {}, inv[25] = {};
    for (int i = 0; i < n; ++i) {
      double s = 0;
      for (int j = w.startCh; j < w.endCh; ++j) s += c[i][j] / N;
      b[i] = s;
    }
    for (int i = 0; i < n; ++i)
      for (int m = i; m < n; ++m) {
        double s = 0;
        for (int j = w.startCh; j < w.endCh; ++j) {
          const double wj = w.data[j] - w.background;
          // A channel equal to the background would divide by zero, so it adds nothing to the
          // matrix.
          if (wj != 0) s += c[i][j] * c[m][j] / wj / N;
        }
        G[i * 5 + m] = G[m * 5 + i] = s;
      }
    // One component needs just a division, which also bypasses the pivot threshold of
    // InvertMatrix.
    if (n == 1 && G[0] != 0) {
      a[0] = b[0] / G[0];
      return 1;
    }
    if (InvertMatrix(G, n, 5, 1e-10, inv) != 1) return -1;
    for (int i = 0; i < n; ++i) {
      double s = 0;
      for (int m = 0; m < n; ++m) s += inv[i * 5 + m] * b[m];
      a[i] = s;
    }
    return 1;
  }

  // Same equations with the background as an extra last unknown whose curve is 1 in each channel.
  // The weight is 1/data here, as the background is not known beforehand.
  int CalcAmplitudesFreeBase() {
    const int n = w.components;
    const double N = w.endCh - w.startCh;
    if (w.endCh - w.startCh <= 0) return -1;
    double b[6] = {}, G[36] = {}, inv[36] = {};
    for (int i = 0; i < n; ++i) {
      double s = 0;
      for (int j = w.startCh; j < w.endCh; ++j) s += c[i][j] / N;
      b[i] = s;
    }
    // The mean of the constant curve is 1.
    b[n] = 1;
    for (int i = 0; i < n; ++i) {
      for (int m = i; m < n; ++m) {
        double s = 0;
        for (int j = w.startCh; j < w.endCh; ++j)
          if (w.data[j] != 0) s += c[i][j] * c[m][j] / w.data[j] / N;
        G[i * 6 + m] = G[m * 6 + i] = s;
      }
      double s = 0;
      for (int j = w.startCh; j < w.endCh; ++j)
        if (w.data[j] != 0) s += c[i][j] / w.data[j] / N;
      G[i * 6 + n] = G[n * 6 + i] = s;
    }
    double s = 0;
    for (int j = w.startCh; j < w.endCh; ++j)
      if (w.data[j] != 0) s += 1 / w.data[j] / N;
    G[n * 6 + n] = s;
    // Cleared before the inversion, so a failed solve leaves a background of 0 and not that of the
    // previous point.
    w.background = 0;
    if (InvertMatrix(G, n + 1, 6, 1e-10, inv) != 1) return -1;
    for (int i = 0; i <= n; ++i) {
      double r = 0;
      for (int m = 0; m <= n; ++m) r += inv[i * 6 + m] * b[m];
      if (i < n)
        a[i] = r;
      else
        w.background = r;
    }
    return 1;
  }

  // Mean squared deviation divided by the data, over the channels with positive data. It divides
  // by the number of those channels, not by the degrees of freedom, and needs a, c and the
  // background from a successful Solve.
  void CalcChiSquare() {
    double s = 0;
    int count = 0;
    for (int j = w.startCh; j < w.endCh; ++j) {
      if (w.data[j] > 0) {
        double model = 0;
        for (int k = 0; k < w.components; ++k) model += a[k] * c[k][j];
        model += w.background;
        s += (model - w.data[j]) * (model - w.data[j]) / w.data[j];
        ++count;
      }
    }
    fom = std::fabs(s / count);
  }

  int Solve() {
    ++points;
    for (int k = 0; k < w.components; ++k) MakeComponentCurve(k);
    return w.fixedBackground ? CalcAmplitudesFixedBase() : CalcAmplitudesFreeBase();
  }

  // Base-3 digit k of a record index. For 124 and k = 1, 124 / 3 = 41 and 41 % 3 = 2, so lifetime
  // 1 is one step up.
  static int Digit(int idx, int k) {
    int d = idx;
    for (int i = 0; i < k; ++i) d /= 3;
    return d % 3;
  }

  // Scans lifetimes in powers of two with half-step exponents and leaves the best point in
  // rec[121]. Returns whether some point could be solved, also when a stop cut the scan short.
  bool SearchStartValues(const DTBL& in) {
    std::memcpy(w.data, in.data, sizeof w.data);
    std::memcpy(w.irf, in.irf, sizeof w.irf);
    w.startCh = in.startCh;
    w.endCh = in.endCh;
    w.reserved = in.reserved;
    w.components = in.components;
    w.fixedBackground = in.fixedBackground;
    w.background = in.background;
    for (int k = 0; k < 5; ++k) {
      w.tau[k] = in.tau[k];
      w.fixedTau[k] = in.fixedTau[k];
    }
    // No positive lifetime equals -1, so all slots begin as misses.
    for (int s = 0; s < 33; ++s) cacheKey[s] = -1.0;
    cacheIdx = 0;
    const int n = w.components;
    bool any = false;
    double x[5], bx[5] = {};
    // A fixed or unused lifetime has nothing to scan, so its loop ends after one pass.
    auto single = [&](int k) { return w.fixedTau[k] || k >= n; };
    auto evaluate = [&] {
      for (int k = 0; k < n; ++k) t[k] = w.fixedTau[k] ? w.tau[k] : std::pow(2.0, x[k]);
      if (Solve() != 1) return;
      CalcChiSquare();
      Record& cr = rec[121];
      // The first solved point is taken whatever its value; later ones must be strictly better.
      if (!any || fom < cr.fom) {
        any = true;
        for (int k = 0; k < 5; ++k) {
          cr.amp[k] = a[k];
          cr.tau[k] = t[k];
        }
        cr.fom = fom;
        cr.bg = w.background;
        for (int k = 0; k < n; ++k) bx[k] = x[k];
      }
    };
    bool stopped = false;
    for (x[0] = 1.0; x[0] < 9.0 && !stopped; x[0] += 0.5) {
      if ((stopped = Stopped())) break;
      // Starting half a step above the outer level keeps lifetimes ascending and visits each
      // combination once. Unused levels still need a value below 10.5, so with one component the
      // last x[0] evaluated is 8.0, a lifetime of 256.
      for (x[1] = x[0] + 0.5; x[1] < 10.5; x[1] += 0.5) {
        if ((stopped = Stopped())) break;
        for (x[2] = x[1] + 0.5; x[2] < 10.5; x[2] += 0.5) {
          if ((stopped = Stopped())) break;
          for (x[3] = x[2] + 0.5; x[3] < 10.5; x[3] += 0.5) {
            if ((stopped = Stopped())) break;
            for (x[4] = x[3] + 0.5; x[4] < 10.5; x[4] += 0.5) {
              if ((stopped = Stopped())) break;
              evaluate();
              if (single(4)) break;
            }
            if (stopped || single(3)) break;
          }
          if (stopped || single(2)) break;
        }
        if (stopped || single(1)) break;
      }
      if (stopped || single(0)) break;
    }
    if (stopped || !any) return any;
    // The first step is half the distance to the next lower scan point: an exponent of 3 gives 0.5
    // * (8 - 5.657) = 1.17. A fixed lifetime gets 0 and so does not move.
    for (int k = 0; k < n; ++k)
      w.tauStep[k] = w.fixedTau[k] ? 0.0 : 0.5 * (std::pow(2.0, bx[k]) - std::pow(2.0, bx[k] - 0.5));
    // The flags must be reset first, because SetNeighbourTaus only ever clears them.
    InitNeighbourGrid();
    SetNeighbourTaus();
    for (int k = 0; k < n; ++k) {
      w.amplitude[k] = rec[121].amp[k];
      w.tau[k] = rec[121].tau[k];
    }
    w.chi2 = rec[121].fom;
    w.background = rec[121].bg;
    return true;
  }

  // Unused lifetimes must sit at digit 1, otherwise the same point would appear several times.
  // With two components 9 of the 243 records remain.
  void InitNeighbourGrid() {
    for (int i = 0; i < 243; ++i) {
      rec[i].valid = 1;
      for (int k = w.components; k < 5; ++k)
        if (Digit(i, k) != 1) rec[i].valid = 0;
    }
  }

  // Places the neighbours around the centre and drops those with a lifetime that is not positive
  // or not strictly above the one before it. The negated test also drops NaN.
  void SetNeighbourTaus() {
    for (int i = 0; i < 243; ++i) {
      if (!rec[i].valid) continue;
      for (int k = 0; k < w.components; ++k) rec[i].tau[k] = rec[121].tau[k] + (Digit(i, k) - 1) * w.tauStep[k];
      for (int k = 0; k < w.components; ++k) {
        if (!(rec[i].tau[k] > 0)) rec[i].valid = 0;
        if (k > 0 && rec[i].tau[k - 1] >= rec[i].tau[k]) rec[i].valid = 0;
      }
    }
  }

  // Solves the valid records and remembers the best move in best. The bar starts at the centre's
  // value and must be strictly beaten, so a tie keeps the centre. After a stop the round is
  // incomplete and the caller must discard it.
  void EvaluateNeighbours() {
    double bestValue = rec[121].fom;
    for (int k = 0; k < 5; ++k) best[k] = 1;
    int p[5];
    bool stopped = false;
    for (p[4] = 0; p[4] < 3 && !stopped; ++p[4]) {
      for (p[3] = 0; p[3] < 3 && !stopped; ++p[3]) {
        for (p[2] = 0; p[2] < 3 && !stopped; ++p[2]) {
          for (p[1] = 0; p[1] < 3 && !stopped; ++p[1]) {
            for (p[0] = 0; p[0] < 3; ++p[0]) {
              if ((stopped = Stopped())) break;
              const int idx = 81 * p[4] + 27 * p[3] + 9 * p[2] + 3 * p[1] + p[0];
              Record& r = rec[idx];
              if (!r.valid) continue;
              for (int k = 0; k < w.components; ++k) t[k] = r.tau[k];
              double f;
              if (Solve() == 1) {
                CalcChiSquare();
                f = fom;
              } else {
                // A point that cannot be solved gets a value above the bar, so it cannot win.
                f = bestValue + 1.0;
              }
              for (int k = 0; k < 5; ++k) r.amp[k] = a[k];
              r.fom = f;
              r.bg = w.background;
              if (f < bestValue) {
                bestValue = f;
                for (int k = 0; k < 5; ++k) best[k] = p[k];
              }
            }
          }
        }
      }
    }
    const Record& b = rec[BestIndex()];
    for (int k = 0; k < w.components; ++k) {
      w.amplitude[k] = b.amp[k];
      w.tau[k] = b.tau[k];
    }
    w.chi2 = bestValue;
    w.background = b.bg;
  }

  int BestIndex() const { return 81 * best[4] + 27 * best[3] + 9 * best[2] + 3 * best[1] + best[0]; }

  // With the centre still best, the fit is done once each free step is at most 1/2000 of its
  // lifetime, such as 0.1 for 200. After a move it ends only if a free lifetime exceeds tauLimit;
  // a negative limit turns that test off.
  int IsConverged() {
    const Record& b = rec[BestIndex()];
    if (BestIndex() == 121) {
      for (int k = 0; k < w.components; ++k) {
        if (w.fixedTau[k]) continue;
        if (!(w.tauStep[k] <= b.tau[k] / 2000)) return 0;
      }
      return 1;
    }
    if (tauLimit >= 0) {
      for (int k = 0; k < w.components; ++k) {
        if (!w.fixedTau[k] && b.tau[k] > tauLimit) {
          w.tauLimitReached = 1;
          return 1;
        }
      }
    }
    return 0;
  }

  // Prepares the next round from best: halves the steps if the centre won, otherwise recentres on
  // the winner with the steps unchanged.
  void MoveOrShrink() {
    InitNeighbourGrid();
    if (BestIndex() == 121) {
      for (int k = 0; k < w.components; ++k) w.tauStep[k] /= 2;
      SetNeighbourTaus();
      // The centre keeps its amplitudes and value from before, so it need not be solved again to
      // serve as the bar.
      rec[121].valid = 0;
      return;
    }
    rec[121] = rec[BestIndex()];
    rec[121].valid = 1;
    for (int i = 0; i < 243; ++i) {
      bool coincide = true;
      for (int k = 0; k < w.components; ++k) {
        // Translates a new position into the old grid. Points inside it were already tried or
        // ruled out and are skipped: with one component and a move up, new digits 0 and 1 were old
        // 1 and 2, so only digit 2 is left to solve.
        const int old = Digit(i, k) + best[k] - 1;
        if (old < 0 || old > 2) coincide = false;
      }
      if (coincide) rec[i].valid = 0;
    }
    SetNeighbourTaus();
  }

  // The curves in c belong to the last point solved, not the best one, so they are rebuilt before
  // the model and the weighted residuals are computed.
  void StoreFitResults(DTBL* out) {
    for (int k = 0; k < 5; ++k) w.tauStep[k] = std::fabs(w.tauStep[k]);
    for (int k = 0; k < w.components; ++k) {
      t[k] = w.tau[k];
      a[k] = w.amplitude[k];
      MakeComponentCurve(k);
    }
    for (int j = w.startCh; j < w.endCh; ++j) {
      double m = 0;
      for (int k = 0; k < w.components; ++k) m += w.amplitude[k] * c[k][j];
      m += w.background;
      w.fit[j] = m;
      w.residual[j] = w.data[j] > 0 ? (m - w.data[j]) / std::sqrt(w.data[j]) : 0.0;
    }
    for (int k = 0; k < 5; ++k) {
      out->amplitude[k] = w.amplitude[k];
      out->tau[k] = w.tau[k];
      out->tauStep[k] = w.tauStep[k];
    }
    out->chi2 = w.chi2;
    std::memcpy(out->fit, w.fit, sizeof w.fit);
    std::memcpy(out->residual, w.residual, sizeof w.residual);
    out->background = w.background;
    out->tauLimitReached = w.tauLimitReached;
  }
};

}  // namespace

// A stopped fit leaves the table as it was. Without a solution the outputs are zeroed and chi2 is
// NaN, while the lifetimes and a fixed background are kept.
int FitTable(DTBL* table, double tauLimit, const std::atomic<int>* stop, int64_t* points) {
  auto e = std::make_unique<Engine>();  // zero-filled working block
  std::memset(static_cast<void*>(e.get()), 0, sizeof(Engine));
  e->tauLimit = tauLimit;
  e->stop = stop;
  const bool solvable = e->SearchStartValues(*table);
  int result;
  // Tested before solvable, since an interrupted scan can report either value.
  if (e->Stopped()) {
    result = HALVEX_FIT_STOPPED;
  } else if (!solvable) {
    for (int k = 0; k < 5; ++k) {
      table->amplitude[k] = 0;
      table->tauStep[k] = 0;
    }
    table->chi2 = kNaN;
    std::memset(table->fit, 0, sizeof table->fit);
    std::memset(table->residual, 0, sizeof table->residual);
    if (!table->fixedBackground) table->background = 0;
    table->tauLimitReached = 0;
    result = HALVEX_FIT_NO_SOLUTION;
  } else {
    while (!e->Stopped()) {
      e->EvaluateNeighbours();
      // An incomplete round may still have the centre as best and would then pass for converged.
      if (e->Stopped()) break;
      if (e->IsConverged()) break;
      e->MoveOrShrink();
    }
    if (e->Stopped()) {
      result = HALVEX_FIT_STOPPED;
    } else {
      e->StoreFitResults(table);
      result = HALVEX_FIT_DONE;
    }
  }
  if (points) *points = e->points;
  return result;
}

namespace {

double CalcX2(const DTBL& t) {
  double s = 0;
  int count = 0;
  for (int j = t.startCh; j < t.endCh; ++j)
    if (t.data[j] > 0) {
      s += (t.data[j] - t.fit[j]) * (t.data[j] - t.fit[j]) / t.data[j];
      ++count;
    }
  return s / count;
}

// Compares fits at three decimals of chi times scale, so tiny differences count as ties: with a
// scale of 10000, 0.00012 and 0.000120004 both give 1200. NaN becomes infinity and loses to any
// finite value.
double Rounded(double chi, double scale) {
  const double r = std::trunc(chi * 1000 * scale + 0.5);
  return std::isnan(r) ? std::numeric_limits<double>::infinity() : r;
}

}  // namespace

void RunRequest(tagFITREQUEST* req, const SearchSettings& st, double tauLimit, SearchOutcome* out, int maxCandidates) {
  *out = SearchOutcome{};
  auto table = std::make_unique<DTBL>();
  std::memset(table.get(), 0, sizeof(DTBL));
  std::memcpy(table->data, req->data, sizeof table->data);
  std::memcpy(table->irf, req->irf, sizeof table->irf);
  table->startCh = req->startCh;
  table->endCh = req->endCh;
  table->components = req->components;
  table->reserved = 0.1;
  for (int k = 0; k < 5; ++k) {
    table->fixedTau[k] = req->fixedTau[k];
    if (req->fixedTau[k]) table->tau[k] = req->tau[k];
  }
  for (int j = 0; j < 8192; ++j)
    if (j < req->irfStartCh || j >= req->irfEndCh) table->irf[j] = 0;
  table->scale = req->scale;
  table->background = req->background;
  // The engine gets a fixed background throughout; a free one is found here by trying offsets.
  table->fixedBackground = 1;
  // Unshifted copy that each fit shifts from, so shifts do not add up.
  std::vector<double> windowed(table->irf, table->irf + 8192);

  double bl = 0;
  for (int j = st.baseStart; j < st.baseEnd; ++j) bl += req->data[j];
  bl /= (st.baseEnd - st.baseStart);
  const bool freeBg = !req->fixedBackground;
  // Baseline mean turned into whole counts, the centre of the offset search: 0.00125 at a scale of
  // 10000 is 12.5 and gives 12.
  const int base = freeBg ? static_cast<int>(std::trunc(bl * req->scale)) : 0;

  std::vector<int> shifts;
  if (req->autoShift)
    for (int s = st.shiftStart; s <= st.shiftEnd; ++s) shifts.push_back(s);
  else
    shifts.push_back(req->shift);
  int bestShift = shifts.empty() ? st.shiftStart : shifts.front();
  int bestOffset = base;
  double bestValue = 100000.0;
  bool accepted = false;
  const double scale = req->scale;

  // Runs one candidate: a positive s moves the curve to later channels, and k is a background in
  // counts. With cancelEnable at 1, a negative amplitude makes the fit unusable.
  auto fit = [&](int s, int k, double* value, bool* usable) {
    for (int i = 0; i < 8192; ++i) table->irf[i] = (i - s >= 0 && i - s < 8192) ? windowed[i - s] : 0.0;
    if (freeBg) table->background = k / scale;
    const int r = FitTable(table.get(), tauLimit);
    ++out->candidates;
    for (int j = 0; j < 8192; ++j)
      if (j < table->startCh || j >= table->endCh) table->fit[j] = 0;
    *value = std::fabs(CalcX2(*table));
    *usable = r == HALVEX_FIT_DONE;
    if (*usable && st.cancelEnable == 1)
      for (int q = 0; q < req->components; ++q)
        if (table->amplitude[q] < 0) *usable = false;
  };
  auto budget = [&] { return maxCandidates > 0 && out->candidates >= maxCandidates; };
  // Fits a candidate and returns whether it became the best. With firstRule the first usable fit
  // is taken whatever its value.
  auto consider = [&](int s, int k, bool firstRule) {
    double v;
    bool usable;
    fit(s, k, &v, &usable);
    if (!usable) return false;
    bool take;
    if (firstRule && !accepted) {
      take = true;
    } else {
      const double r = Rounded(v, scale), rb = Rounded(bestValue, scale);
      // A lower rounded value wins. On a tie the shift nearer 0 wins, then the offset nearer base,
      // so shift 1 replaces an equal -2.
      take = (r == rb && std::abs(s) < std::abs(bestShift)) ||
             (freeBg && r == rb && std::abs(s) == std::abs(bestShift) &&
              std::abs(k - base) < std::abs(bestOffset - base)) ||
             r < rb;
    }
    if (take) {
      accepted = true;
      bestValue = v;
      bestShift = s;
      bestOffset = k;
    }
    return take;
  };
  for (int s : shifts) {
    if (freeBg) {
      for (int k = base + st.bgStart; k <= base + st.bgEnd; ++k) {
        consider(s, k, true);
        if (budget()) {
          out->truncated = true;
          return;
        }
      }
    } else {
      consider(s, base, true);
      if (budget()) {
        out->truncated = true;
        return;
      }
    }
    // Counts the shifts that end with nothing accepted so far; failures after the first accepted
    // fit add nothing.
    if (!accepted) ++out->boxes;
  }
  // A best shift at the edge of the range may have better ones beyond it, so the search goes on
  // outward until a whole shift brings no improvement.
  if (st.extensionEnable && req->autoShift && !shifts.empty()) {
    const bool down = bestShift == shifts.front();
    const bool up = !down && bestShift == shifts.back();
    if (down || up) {
      for (int ext = 1;; ++ext) {
        const int s = down ? shifts.front() - ext : shifts.back() + ext;
        bool any = false;
        if (freeBg) {
          // consider stands on the left so that it runs for every offset, even once any is true.
          for (int k = base + st.bgStart; k <= base + st.bgEnd; ++k) any = consider(s, k, false) || any;
        } else {
          any = consider(s, base, false);
        }
        if (budget()) {
          out->truncated = true;
          return;
        }
        if (!any) break;
      }
    }
  }
  // Final fit.
  for (int i = 0; i < 8192; ++i)
    table->irf[i] = (i - bestShift >= 0 && i - bestShift < 8192) ? windowed[i - bestShift] : 0.0;
  if (freeBg) table->background = bestOffset / scale;
  table->tauLimitReached = 0;
  // The table holds the last candidate tried, which need not be the best, so the best pair is
  // fitted again.
  const int r = FitTable(table.get(), tauLimit);
  ++out->candidates;
  for (int j = 0; j < 8192; ++j)
    if (j < table->startCh || j >= table->endCh) table->fit[j] = 0;
  if (r == HALVEX_FIT_DONE && table->tauLimitReached == 1) ++out->boxes;
  req->chi2 = CalcX2(*table);
  std::memcpy(req->data, table->data, sizeof req->data);
  std::memcpy(req->irf, table->irf, sizeof req->irf);
  std::memcpy(req->fit, table->fit, sizeof req->fit);
  for (int k = 0; k < 5; ++k) {
    // The fit ran on normalised data; scale brings the amplitudes back to counts.
    req->amplitude[k] = table->amplitude[k] * table->scale;
    req->tau[k] = table->tau[k];
  }
  req->tauNR = 0;
  if (req->components == 2) {
    const double f1 = table->amplitude[0] * std::exp(-req->tauNRTime1 / table->tau[0]) +
                      table->amplitude[1] * std::exp(-req->tauNRTime1 / table->tau[1]);
    const double f2 = table->amplitude[0] * std::exp(-req->tauNRTime2 / table->tau[0]) +
                      table->amplitude[1] * std::exp(-req->tauNRTime2 / table->tau[1]);
    const double d = f2 - f1;
    // Zero crossing of the straight line through both values, measured from tauNRTime1. Values -1
    // at 10 and 3 at 50 give 40 * 1 / 4 = 10.
    req->tauNR = d == 0 ? 0.0 : (req->tauNRTime2 - req->tauNRTime1) * (-f1) / d;
  }
  req->shift = bestShift;
  if (freeBg) req->background = table->background;
  req->status = r == HALVEX_FIT_DONE ? FIT_STATUS_DONE : FIT_STATUS_FAILED;
}

}  // namespace reffit
