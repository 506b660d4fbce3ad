#pragma once
// The Parvel photon-counting board as its driver presents it: command
// bytes, resets, peripheral interfaces E and F with their busy bits, the
// board information word, the driver time-out and gate-data reads whose
// blocks (a 0xFFFFFFFF delimiter, then the packed gate counters) follow a
// model decay. Faults can be injected; every request is recorded in order.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/core/device.h"

namespace sim::parvel {

struct Op {
  enum Kind { Command, Reset1, Reset2, WriteE, ReadE, WriteF, ReadF, TimeOut, Read };
  Kind kind;
  uint32_t value;  // command byte, data byte, time-out or words asked for
  bool operator==(const Op&) const = default;
};

// Model decay per gate g of a block (one trigger): background + amplitude *
// exp(-g / tau).
struct Decay {
  double amplitude = 200.0;
  double tauGates = 12.0;
  double background = 2.0;
};

class Board : public plat::DeviceObject {
 public:
  Board();

  uint32_t IoControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                     uint32_t* returned) override;
  uint32_t Read(void* buf, uint32_t size, uint32_t* got) override;
  void CancelPending() override;

  // ---- Model
  void SetInfo(uint16_t word);       // read back high byte, then low byte
  void SetPortValue(uint8_t value);  // what interface F reads
  void SetDecay(const Decay& d);
  // A sample's shape in place of exp(-g / tauGates): it gives the shape at
  // t0 + i * step ns for i < n; gate g is read at its middle,
  // (g + 0.5) * GateNs(). amplitude and background still scale it. An empty
  // shape restores the decay model.
  using SampleShape = std::function<void(double t0Ns, double stepNs, double* out, size_t n)>;
  void SetSample(SampleShape shape);
  // The detector behind an optical path, in place of the decay's amplitude
  // and background: every excitation pulse brings photonsPerPulse() photons,
  // which fall into the gates from the pulse's own on as the decay's shape
  // falls (the gate of the pulse holds 1 - e^(-1/tau) of them, each later
  // one e^(-1/tau) of the one before). The trigger's pulse opens the sweep;
  // pulses follow every pulsePeriodNs() (not positive: none within a sweep).
  // Every gate adds darkRate counts per second of its width. An empty
  // source restores the decay model.
  struct Light {
    std::function<double()> photonsPerPulse;
    std::function<double()> pulsePeriodNs;
    double darkRate = 0;
  };
  void SetLight(Light light);
  double GateNs() const;                      // 50 ns times the programmed gate time (at least 1)
  void SetNoise(bool on, uint32_t seed = 1);  // Poisson counts instead of the rounded model
  void SetBusyPolls(int n);                   // status reads that stay busy after each write to E or F
  void SetMaxBlocksPerRead(int n);            // 0: as many whole blocks as the read asks for
  // Counters of one block as the board sends them (saturated below the delimiter).
  std::vector<uint32_t> ModelCounts() const;
  // What one block's gates hold on average, before rounding and saturation.
  std::vector<double> ExpectedCounts() const;

  // ---- Faults
  void SetStuckBusy(bool e, bool f);  // the interface never becomes free
  void FailNextRead();                // the next read is refused at once
  void FailCommand(uint8_t byte);     // the next request of this command byte fails
  void SetReadDelay(uint32_t ms);     // a read takes this long (ends at the driver time-out)
  void HangReads(bool on);            // reads wait until cancelled

  // ---- Record and programmed state
  std::vector<Op> Sequence() const;
  std::vector<uint32_t> Commands() const;  // the command bytes alone
  void ClearSequence();
  int CountMode() const;  // 8, 9 or 12
  int GateCode() const;   // number of 141 commands after the gate time
  int GateTime() const;   // the value written to E plus 1
  uint32_t InputBits() const;
  uint32_t TimeOutMs() const;
  int Resets() const;  // completed two-step resets
  uint8_t LastPortWrite() const;
  int Gates() const;  // gates per block as programmed

 private:
  void Record(Op::Kind k, uint32_t v);
  uint32_t Status(bool& busyStuck, int& busyLeft);
  void FillBlocks(uint32_t* words, uint32_t count, uint32_t* produced);
  std::vector<double> ExpectedLocked() const;
  std::vector<uint32_t> ModelLocked() const;

  mutable std::mutex m_;
  std::condition_variable cv_;
  std::vector<Op> ops_;
  uint16_t info_ = 0x0101;
  uint8_t portValue_ = 0;
  uint8_t lastPortWrite_ = 0;
  Decay decay_;
  SampleShape sample_;
  Light light_;
  bool noise_ = false;
  std::mt19937 rng_{1};
  int busyPolls_ = 1;
  int busyLeftE_ = 0, busyLeftF_ = 0;
  bool stuckE_ = false, stuckF_ = false;
  int maxBlocks_ = 0;
  bool failRead_ = false;
  std::vector<uint8_t> failCommands_;
  uint32_t readDelayMs_ = 0;
  bool hang_ = false;
  bool cancel_ = false;
  // Programmed state.
  int mode_ = 8;
  int gateCode_ = 0;
  int gateTime_ = 0;
  bool gateTimeArmed_ = false;
  uint32_t inputs_ = 0;
  uint32_t timeOutMs_ = 0;
  int infoReads_ = 0;
  bool reset1_ = false;
  int resets_ = 0;
  uint32_t lastReadBytes_ = 0;
};

// Registers a board under the board's interface; the path defaults to a
// unique one.
std::shared_ptr<Board> AddBoard(std::string path = "");
void RemoveBoard(const std::string& path);
std::string PathOf(const Board* board);
void RemoveAll();

}  // namespace sim::parvel
