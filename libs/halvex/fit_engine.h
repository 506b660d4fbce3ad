#pragma once
// Working state of one fit. Each FitEngine is used by one thread at a time;
// several engines may run at once.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "libs/halvex/halvex.h"

namespace halvex {

// The machine code of the engine's hot loops. Every path gives the same
// results bit for bit; a narrower one only takes longer.
enum class KernelPath { kBaseline = 0, kAvx2 = 1, kAvx512 = 2 };
// Names a path to the cap below: avx512, avx2 or baseline (any case, dashes
// ignored).
constexpr char kKernelPathVariable[] = "LUMIVEX_FIT_KERNELS";
const char* KernelPathName(KernelPath path);  // "AVX-512", "AVX2" or "baseline"
// False, with path untouched, for anything but a name of a path.
bool ParseKernelPath(const char* text, KernelPath* path);
// The widest path the processor runs and this build holds.
KernelPath BestKernelPath();
// The path for a value of kKernelPathVariable (null when unset): the best
// one, or the one it names when that is narrower.
KernelPath PathForSetting(const char* setting);
// The path fits take: PathForSetting of the environment's value, read when a
// fit first asks, unless UseKernelPath set another.
KernelPath ActiveKernelPath();
// Caps the path of the fits that start from now on; never above the best.
// Returns the path they take.
KernelPath UseKernelPath(KernelPath cap);

// Gauss-Jordan inversion with partial pivoting of an n x n matrix stored in
// rows of `stride` doubles: 1, -1 for a size beyond the limits, -2 for a pivot
// below threshold.
int InvertMatrix(const double* matrix, int n, int stride, double threshold, double* out);
// InvertMatrix of four matrices of size n (2..6, stride n..30) at once,
// with the same results bit for bit: result[l] is InvertMatrix's for matrix
// l, and out[l] is left as it was unless that is 1.
void InvertMatrix4(const double* const* matrix, int n, int stride, double threshold, double* const* out, int* result);

// A curve and the partners whose pairs with it one pass computes.
constexpr int kMaxPartners = 4;
struct PairGroup {
  const double* hub;
  const double* partner[kMaxPartners];
  int len[kMaxPartners];  // channels up to which the pair is not all zeros, longest first
  int m;
};

// The cached sums that points of a batch read.
struct LaneTables;
// The hot loops of one path.
struct Kernels;

// What a new curve needs besides its values, in one pass: its sum, its sums
// weighted by u, v and v*y, and its pair with itself; each in the order of
// Sum, Dot and WeightedDot2.
struct CurveSums {
  double sum, cu, cv, cvy, ccu, ccv;
};

class FitEngine {
 public:
  FitEngine();
  ~FitEngine();
  FitEngine(const FitEngine&) = delete;
  FitEngine& operator=(const FitEngine&) = delete;

  // Runs the whole fit of `table` (read at the start, results written into it
  // unless stopped). tauLimit < 0 switches the lifetime limit off.
  int Run(DTBL* table, const std::atomic<int>* stop, double tauLimit);

  // Counters of the last fit, for tests and benchmarks.
  struct Counters {
    int64_t coarsePoints = 0;
    int64_t gridPoints = 0;
    int64_t curves = 0;
    int64_t pairs = 0;
    int64_t approxPoints = 0;  // points ranked without the direct sum
    int64_t exactSums = 0;     // direct sums of the figure of merit
  };
  const Counters& LastCounters() const { return counters_; }

 private:
  struct Record {
    int valid = 0;
    double amp[kDtblMaxComponents] = {};
    double tau[kDtblMaxComponents] = {};
    double fom = 0.0;
    double bg = 0.0;
  };
  // Enough for the largest batch (24 lifetimes) with room to keep the
  // previous step's curves, few enough to stay in the second-level cache.
  static constexpr int kSlots = 32;
  static constexpr int kMaxPairJobs = 512;
  static constexpr int kCentre = 121;

  void Prepare(const DTBL& in);
  void PrepareWeights(const DTBL& in);
  bool Stopped() const { return stop_ && stop_->load(std::memory_order_relaxed) != 0; }
  // Slot holding the curve of tau (computed when missing); pinned for the
  // current epoch so that it is not evicted while in use.
  int SlotFor(double tau);
  // Lifetimes of `extra` not held yet may take the free places of the passes
  // that compute missing ones; they never add a pass.
  void EnsureSlots(const double* taus, int count, int* ids, const double* extra = nullptr, int extraCount = 0);
  // Computes the listed pairs of slots that are not computed yet, sharing the
  // loads of a curve among the pairs it takes part in.
  void ComputePairs(const int* a, const int* b, int count);
  void StoreSlotSums(int slot, const CurveSums& sums);
  // Takes the sums of slots whose curves are held, after the pass that
  // computed them.
  void SumSlots(const int* slots, int count);
  double Pair(int a, int b);
  // Solves the amplitudes of the point whose component curves are in the
  // given slots; false when unsolvable. Writes work amplitudes and background.
  bool Solve(const int* sid);
  // Solve of up to four points at once, with the same results; each point's
  // amplitudes and background as Solve leaves them in the work values.
  struct Solved {  // left uninitialised: filled by SolveFour
    bool ok;
    double amp[kDtblMaxComponents];
    double bg;
  };
  void SolveFour(const int* const* sid, int count, Solved* out);
  // A figure of merit known either exactly or as an approximation with a
  // bound on its distance from the exact value.
  struct Value {
    bool exact = false;
    double value = 0.0;  // exact value, or the approximation
    double approx = 0.0, bound = 0.0;
    double amp[kDtblMaxComponents] = {};
    double bg = 0.0;
    int sid[kDtblMaxComponents] = {};
  };
  // The cached sums the points' slots index (the first point's in place of
  // those missing).
  LaneTables Tables(const int* const* sid, int count) const;
  // The approximations of up to four solved points, into out[0..count).
  void ApproximateFour(const int* const* sid, int count, const Solved* solved, Value* const* out);
  // The figure of merit by the direct sum, of one point or of up to a grid
  // and its centre.
  void MakeExact(Value* v);
  void MakeExact(Value* const* vs, int count);
  // x < best of the exact values, computing them only when needed.
  bool Less(Value* x, Value* best);
  // Index into grid_ of the point a visit in order keeps as best, starting
  // from `first` and going through the listed points.
  int SelectBest(int first, const int* order, int count);
  // Whether the direct sums of the two points are the same by their inputs:
  // background, amplitudes and curves.
  bool SameSum(const Value& a, const Value& b) const;
  uint64_t SumKey(const Value& a) const;  // equal for points whose sums are the same by SameSum
  bool SearchStartValues();
  // The grid indices whose digits above the component count are 1, the only
  // ones a fit of n components uses: 3^n of the 243.
  void InitLiveIndices();
  void InitNeighbourGrid();
  void SetNeighbourTaus();
  void EvaluateNeighbours();
  bool IsConverged();
  void MoveOrShrink();
  void StoreFitResults(DTBL* out);
  void StoreNoSolution(DTBL* out);

  const Kernels* k_ = nullptr;  // of the path this fit takes
  const std::atomic<int>* stop_ = nullptr;
  double tauLimit_ = 2000.0;

  // Input.
  int n_ = 1, start_ = 0, end_ = 0, N_ = 0;
  bool fixedBg_ = true;
  double inputBg_ = 0.0;
  int fixedTau_[kDtblMaxComponents] = {};
  double inputTau_[kDtblMaxComponents] = {};

  // Per-fit arrays over the fit range (y, solve weights, chi-square weights)
  // and the halved IRF over 0..end-1.
  std::vector<double> y_, u_, v_, vy_, half_;
  int tail_ = 1;  // from this channel on the halved IRF is +0
  // What the weights above were made from.
  bool weightsValid_ = false, weightsFixedBg_ = false;
  int weightsStart_ = 0;
  double weightsBg_ = 0.0;
  double sumU_ = 0.0;
  double V_ = 0.0, Vy_ = 0.0, Vy2_ = 0.0;  // sums of v, v*y, v*y^2
  double gamma_ = 0.0;
  int countPos_ = 0;
  bool weightsFinite_ = false;  // every weight finite

  // Curve slots with their sums and the pairwise weighted sums.
  std::vector<double> curves_;  // kSlots * N_
  double slotTau_[kSlots];      // the lifetime the curve was first made for
  double slotF_[kSlots];        // its decay factor per channel, by which it is found
  int slotLen_[kSlots];         // channels from which the curve is all +0 (sums with it stop there), or N
  bool slotFinite_[kSlots];     // every value of the curve finite
  int slotZero_[kSlots];        // channels from which the curve is all +0, or N
  bool slotUsed_[kSlots];
  bool slotSummed_[kSlots];  // the sums below are those of the slot's curve
  uint64_t slotStamp_[kSlots];
  double slotSumC_[kSlots];
  double slotSumCU_[kSlots];
  double slotCV_[kSlots];      // sum of v*c
  double slotCVY_[kSlots];     // sum of v*c*y
  std::vector<double> pair_;   // kSlots * kSlots: sums of u*c_a*c_b
  std::vector<double> pairV_;  // sums of v*c_a*c_b
  // Bit t of pairOk_[s]: the pair of slots s and t is computed.
  uint32_t pairOk_[kSlots] = {};
  static_assert(kSlots <= 32, "a slot's pairs in one mask");
  static uint32_t Bit(int slot) { return uint32_t{1} << slot; }
  bool PairReady(int a, int b) const { return (pairOk_[a] >> b) & 1u; }
  void MarkPair(int a, int b) {
    pairOk_[a] |= Bit(b);
    pairOk_[b] |= Bit(a);
  }
  // Pairs asked for by a search step, before duplicates are dropped: at most
  // 15 x 15 per pair of components.
  static constexpr int kMaxPairList = 15 * 15 * 15;
  std::vector<int> pairA_, pairB_;
  // Work space of ComputePairs: the groups, each pair's lane sums (16
  // doubles) and the finished sums.
  std::vector<PairGroup> pairGroups_;
  std::vector<double> pairAcc_, pairSu_, pairSv_;
  uint64_t epoch_ = 1;

  // Search state.
  Record rec_[243];
  int live_[243] = {};
  int liveCount_ = 0;
  // The values of the points of the current evaluation; the last holds the
  // centre's.
  static constexpr int kFirst = 243;
  Value grid_[244];
  Value centre_;  // the centre's value, kept from the evaluation that found it
  int bestIdx_ = kCentre;
  double step_[kDtblMaxComponents] = {};
  // Per component, the direction (-1, 0, +1) of the last move of the centre;
  // 0 after a shrink.
  int lastMove_[kDtblMaxComponents] = {};
  double workAmp_[kDtblMaxComponents] = {};
  double workBg_ = 0.0;
  // Working table results.
  double resAmp_[kDtblMaxComponents] = {};
  double resTau_[kDtblMaxComponents] = {};
  double resChi2_ = 0.0;
  double resBg_ = 0.0;
  int tauLimitReached_ = 0;

  Counters counters_;
};

}  // namespace halvex
