#pragma once
// The Zantor instrument's control unit as its driver presents it: the
// command and answer transfers, the device id, the interrupt event and
// interrupt data, behind the device registry. A state model of the
// instrument answers the queries consistently with the set commands it
// received. Faults can be injected; every command text received is kept.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/device.h"
#include "platform/core/sync.h"

namespace sim::zantor {

// What the instrument holds; the letters are those of its command language.
struct InstrumentState {
  int detectorType = 1;             // PMS: 0 HPD, 1 Dorvik
  char startStop = 'N';             // SSS N/R
  bool coolerOn = true;             // PCL O/F
  int controlVoltage = 0;           // PVC 0..80
  bool highVoltage = false;         // PHV O/F
  bool cooled = false;              // PCS 1/0
  int ledPosition = 0;              // LES 0..7
  char clockSource = 'I';           // CKS I/E
  int clockFrequency = 18;          // CKF 0..26
  char triggerTiming = 'S';         // CDS R/S
  int triggerDelay = 0;             // CDY 0..37
  bool ledOn = false;               // LED O/F
  bool triggerOut = false;          // TRO O/F
  bool interlock = false;           // ILK E/D
  bool shutterOpen = false;         // SHT O/C
  bool excitationPolarizer = true;  // PAC C/N
  bool emissionPolarizer = true;    // PBC C/N
  std::string version = "1.02";     // VER
  std::string type = "ZANTOR";      // TYP
  bool coverClosed = true;          // CSW 1 closed, 0 open
  // Motor positions in steps from each axis's origin, and origin flags.
  int ledSteps = 0, gratingSteps = 0, irisSteps = 0, filterSteps = 0;
  int excitationSteps = 0, emissionSteps = 0;
  bool ledAtOrigin = false, gratingAtOrigin = false, irisAtOrigin = false, filterAtOrigin = false;
  bool excitationAtOrigin = false, emissionAtOrigin = false;
};

// Steps from the origin within which a polarizer reports its INOUT limit.
struct LimitWindow {
  int from = 0;
  int to = -1;  // empty when to < from
  bool Contains(int steps) const { return steps >= from && steps <= to; }
};

class ControlUnit : public plat::DeviceObject {
 public:
  explicit ControlUnit(int idByte);

  uint32_t IoControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                     uint32_t* returned) override;
  void Opened() override;
  void Closed() override;

  // ---- State model
  InstrumentState State() const;
  void SetState(const InstrumentState& s);
  // The "?ALL" answer for the current state.
  std::string StatusAnswer() const;
  void SetLimitWindows(LimitWindow excitation, LimitWindow emission);
  LimitWindow ExcitationLimit() const;
  LimitWindow EmissionLimit() const;
  // "?PCS" answers 0 for this many queries after the cooler was switched on.
  void SetCoolDownQueries(int n);
  // Query answers wrapped as "OK:<answer>" (the library strips the prefix).
  void SetOkPrefix(bool on);
  // "?ALL" also reports the polarizers' origin and limit items and the type
  // (PAO, PAL, PBO, PBL, TYP), after the items of the short form.
  void SetFullStatus(bool on);
  // "?PVC" reports the control voltage plus this offset (a detector that
  // settles beside the value it was given; the answer stays within 0..80
  // unless the offset takes it out).
  void SetVoltageOffset(int offset);
  // Limit windows from the instrument's polarizer tables in folder
  // ("Zantor_POREX.txt", "Zantor_POREM.txt"): the excitation polarizer
  // reports its limit from its INOUT position on, the emission polarizer
  // only 50 steps past it, so that reaching it takes one more step of 100.
  // False when a table or one of its INOUT lines is missing.
  bool SetLimitWindowsFromTables(const std::string& folder);

  // ---- Faults
  void FailWrites(int n);                   // the next n command writes fail
  void FailReads(int n);                    // the next n answer reads fail
  void SetNoAnswer(bool on);                // commands are taken, no answer is ever ready
  void AnswerNext(const std::string& raw);  // the next answer, as given (e.g. "E2")
  void SetNotReady(bool on);                // every command is answered "E2"
  void FailIdRead(bool on);
  void SetIdByte(int idByte);

  // ---- Events
  // Queues the interrupt text (up to 16 bytes) and signals the registered event.
  void RaiseInterrupt(const std::string& text);
  // Opens the sample cover: "?CSW" turns 0 and "CSW 1" is raised.
  void OpenCover();
  void CloseCover();
  // The detector's cooling fails: "?PCS" turns 0 (cooling restarts) and "IRQ 4" is raised.
  void CoolingFailure();
  bool HasInterruptEvent() const;
  size_t PendingInterrupts() const;

  // ---- Record
  std::vector<std::string> Received() const;  // every command text written, in order
  void ClearReceived();
  int WriteCount() const;
  int ReadCount() const;
  int OpenHandles() const;

 private:
  friend void Detach(const std::string& path);
  friend void RemoveUnit(const std::string& path);
  friend void RemoveAll();
  std::optional<std::string> Execute(const std::string& text);         // locked
  std::string Query(const std::string& word);                          // locked
  std::string Set(const std::string& word, const std::string& value);  // locked
  void Raise(const std::string& text);                                 // locked

  mutable std::mutex m_;
  int idByte_;
  InstrumentState s_;
  LimitWindow excitationLimit_{1000, 1300};
  LimitWindow emissionLimit_{1000, 1300};
  int coolDownQueries_ = 0;
  int coolQueriesLeft_ = 0;
  bool okPrefix_ = false;
  bool fullStatus_ = false;
  int voltageOffset_ = 0;
  int failWrites_ = 0;
  int failReads_ = 0;
  bool noAnswer_ = false;
  bool notReady_ = false;
  bool failIdRead_ = false;
  std::optional<std::string> scripted_;
  std::optional<std::string> answer_;  // ready to be read
  plat::Event* event_ = nullptr;
  std::deque<std::string> interrupts_;
  std::vector<std::string> received_;
  int writes_ = 0;
  int reads_ = 0;
  int handles_ = 0;
};

// Registers a unit under the control unit's interface; the path defaults to
// a unique one. The unit stays registered until Detach.
std::shared_ptr<ControlUnit> AddUnit(int idByte, std::string path = "");
// Removal and arrival of a registered unit (device-change notifications).
void Detach(const std::string& path);
void Attach(const std::string& path, std::shared_ptr<ControlUnit> unit);
// The path a unit was added under.
std::string PathOf(const ControlUnit* unit);
// Unregisters the unit added under this path and forgets it.
void RemoveUnit(const std::string& path);
// Removes every unit added through AddUnit.
void RemoveAll();

}  // namespace sim::zantor
