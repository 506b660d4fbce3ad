#pragma once
// The simulated USB TDC module: the other side of the library's pipes. It
// answers the ASCII commands (one answer per command, none for "BYE"), keeps
// its registers and settings, runs the start/stop cycle with its stop
// conditions, and sends data pages of photon events drawn from a model decay
// (a Gaussian IRF convolved with an exponential, plus uniform background) at
// a given count rate, from a seeded generator.
//
// Record layout: the module sends 4-byte records while its device control
// mode ("ACM") is 2 (the program's set-up of mode 0 ranges) and 8-byte
// records otherwise; Config::layout forces one.
//
// It appears in the device registry only when attached (tests; the program
// through sim::RegisterSimulatedDevices) and can be told to fail.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/usb.h"

namespace sim {

struct TdcDecayModel {
  double delayNs = 20.0;  // centre of the IRF
  double irfFwhmNs = 0.4;
  double lifetimeNs = 3.0;
  double backgroundFraction = 0.02;  // share of events spread evenly over the span
  double spanNs = 150.0;             // every event falls in [0, spanNs)
  double countRate = 500000.0;       // events per second while running
  uint32_t seed = 1;
};

enum class TdcFault {
  NoAnswer,          // the command is taken, nothing is answered
  LateAnswer,        // the answer comes after delayMs
  ErrorAnswer,       // the answer is replaced by text ("E2" unless given)
  ShortPage,         // a page ends in the middle of a record (the cut record is lost)
  GarbledPage,       // a page's bytes are replaced by noise
  RemoveDuringPage,  // the module is removed before the page is sent
};

class Quillon01Sim : public plat::UsbDevice {
 public:
  struct Config {
    TdcDecayModel model;
    // ns per raw unit of 4-byte records and per coarse unit of 8-byte
    // records: the program's bin widths for a register 07 of 200.
    double tick4Ns = 3.2e-6 / (200.0 * 216 * 3 * 31) * 1e9;
    double tick8Ns = 128 * 2.5e-8 / (200.0 * 216) * 1e9;
    int layout = 0;                                            // 0: by "ACM"; 4 or 8: forced
    int bulkInEndpoints = 1;                                   // more for tests of the pipe sorting
    bool failDescriptor = false;                               // the device descriptor read fails
    uint32_t rateCounters[4] = {10000000, 200000, 0, 100000};  // "?RCC"
    int dutyRate = 50;
    int serialNumber = 7;
    // A transfer that would wait for an answer or a page that has not come
    // (up to its time-out, or until a late answer is due) passes that time
    // on the module's clock at once instead: tests of a silent module then
    // wait no pipe time-out in real time, and measure on NowMs().
    bool skipWaits = false;
  };

  // Makes a module and registers it under the library's interface GUID.
  static std::shared_ptr<Quillon01Sim> Attach(const Config& config);
  static std::shared_ptr<Quillon01Sim> Attach() { return Attach(Config{}); }
  ~Quillon01Sim() override;

  // Unregisters the module (removal notice to the registered windows);
  // transfers fail from now on.
  void Remove();
  const std::string& Path() const { return path_; }

  // The fault applies to the next `times` commands whose word matches
  // (empty: any; e.g. "?DUT", "THA"), or to the next `times` pages for the
  // page faults; times < 0: until cleared.
  void InjectFault(TdcFault fault, const std::string& word = "", int times = 1, const std::string& text = "E2",
                   uint32_t delayMs = 0);
  void ClearFaults();

  // A sample in place of the decay model: the source is asked once per
  // generation step for a drawer that, per photon, says whether it is
  // detected and its time in ns after the IRF's centre (delayNs is added).
  // Background events and the count rate stay the model's; a count stop
  // counts detected events only. An empty source restores the model.
  using ArrivalDrawer = std::function<bool(std::mt19937_64& rng, double* tNs)>;
  using ArrivalSource = std::function<ArrivalDrawer()>;
  void SetArrivalSource(ArrivalSource source);
  // The light of an optical path in place of the model's count rate: while
  // running, the arrival source (which must be set) draws drawRate() photons
  // per second, and darkRate dark counts spread over the span come beside
  // them, in a Poisson number per generation step; the photon counter of
  // "?RCC" (the second, or the fourth with "GIS 1") reads what its gate of
  // 100 ms holds of photonRate() (what the draws detect) plus darkRate, a
  // Poisson draw when noise is on. The seed restarts the generator.
  struct Light {
    std::function<double()> drawRate;
    std::function<double()> photonRate;
    double darkRate = 0.0;
    bool noise = true;
    uint64_t seed = 1;
  };
  void SetLight(Light light);

  // What happened on the wire.
  uint64_t EventsSent() const;
  std::vector<std::string> Commands() const;
  uint32_t Register(int n) const;
  int RecordLayout() const;
  bool Running() const;
  // The module's clock (ms): real time plus every wait skipped so far.
  uint64_t NowMs() const;

  // UsbDevice
  uint32_t GetDescriptor(uint8_t type, uint8_t index, uint16_t languageId, uint8_t* buf, uint32_t size,
                         uint32_t* got) override;
  uint32_t QueryInterface(uint8_t altSetting, plat::UsbInterfaceDescriptor* out) override;
  uint32_t QueryPipe(uint8_t altSetting, uint8_t pipeIndex, plat::WinUsbPipeInformation* out) override;
  uint32_t Transfer(uint8_t pipeId, void* buf, uint32_t size, uint32_t* transferred, uint32_t timeoutMs) override;
  uint32_t AbortPipe(uint8_t pipeId) override;
  void CancelPending() override;

 private:
  struct Injected {
    TdcFault fault;
    std::string word;
    int times;
    std::string text;
    uint32_t delayMs;
  };
  struct Outgoing {
    std::vector<uint8_t> bytes;
    uint64_t readyAtMs = 0;
    size_t records = 0;  // events in a page
    bool page = false;
  };

  explicit Quillon01Sim(const Config& config);
  void Command(const std::string& text);
  std::string Answer(const std::string& word, const std::string& value, bool query, bool* answered);
  bool TakeFault(TdcFault fault, const std::string& word, Injected* out);
  void Generate();  // tops up the waiting events to what the clock allows
  void GenerateLight(uint64_t now, const ArrivalDrawer& draw);
  void GenerateModel(uint64_t now, const ArrivalDrawer& draw);
  void EncodeEvent(double ns);
  int LayoutLocked() const;
  uint64_t WaitingRecords() const;
  void RemoveLocked();

  Config cfg_;
  std::string path_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  bool removed_ = false;
  bool cancel_ = false;
  std::deque<Outgoing> out_;
  std::vector<Injected> faults_;
  std::vector<std::string> commands_;

  // Module state.
  uint32_t regs_[15] = {};
  int64_t acm_ = 0, msm_ = 0, mtc_ = 10, scc_ = 1000, mse_ = 0, gcm_ = 0, gis_ = 1, dly_ = 0, tha_ = 0, thb_ = 0;
  int64_t imt_ = 1, mmt_ = 1, act_ = 0, sno_ = 0;
  bool running_ = false;
  uint64_t startMs_ = 0, stopMs_ = 0;
  uint64_t generated_ = 0;  // events generated in this run
  uint64_t attempts_ = 0;   // photons drawn in this run (detected or not)
  ArrivalSource source_;
  Light light_;
  uint64_t lightMs_ = 0;  // the module's time up to which the light is drawn
  std::deque<uint8_t> waiting_;
  int waitingLayout_ = 4;
  uint64_t eventsSent_ = 0;
  std::atomic<uint64_t> skippedMs_{0};
  std::mt19937_64 rng_;
  std::normal_distribution<double> irf_;
  std::exponential_distribution<double> decay_;
  std::uniform_real_distribution<double> uniform_;
  std::thread remover_;
};

}  // namespace sim
