#pragma once
// The XY stage's controller on the far side of a serial line, on a
// pseudo-terminal: the program opens DevicePath() as its port. It answers
// the controller's command set line by line (CR-terminated), moves two axes
// at a set speed, reports their motion bits and positions, keeps up to 64
// teaching points and answers "*IDN?" with a configurable identification.
// Faults can be injected: no reply, late replies, error replies, a stage
// that never stops. Every line received is kept.
//
// Time is taken from the clock given at construction, so that a test can
// run moves and late replies on a simulated clock.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace sim::xystage {

// What the simulated controller calls itself by default.
inline constexpr char kDefaultIdentification[] = "LUMIVEX XY-STAGE,SIM,0,1.00";

class StageController {
 public:
  using Clock = std::function<uint32_t()>;  // milliseconds, wrapping

  // Opens the pseudo-terminal and starts answering; Ok() tells whether it could.
  explicit StageController(Clock clock = {});
  ~StageController();
  StageController(const StageController&) = delete;
  StageController& operator=(const StageController&) = delete;

  bool Ok() const { return master_ >= 0; }
  const std::string& DevicePath() const { return path_; }

  // ---- Record
  std::vector<std::string> Commands() const;  // every line received, without its delimiter
  std::string ReceivedBytes() const;          // every byte received, as received
  void ClearRecord();
  // Bytes taken from the line and bytes put on it, since construction.
  uint64_t BytesReceived() const;
  uint64_t BytesSent() const;
  // Waits (really) until the controller has taken every byte written to it
  // and sent every reply that is due; false after realTimeoutMs.
  bool WaitIdle(uint32_t realTimeoutMs = 2000) const;

  // ---- Model
  void SetIdentification(const std::string& text);
  void SetSpeed(double unitsPerSecond);    // both axes; default 25
  void SetTravel(double min, double max);  // positions a move may target; default -5 to 55
  double PositionX() const;
  double PositionY() const;
  bool Moving() const;
  std::vector<std::pair<double, double>> TeachingPoints() const;  // index 0-63; unset points are NaN
  int DriverDivision(char axis) const;
  double Resolution(char axis) const;

  // ---- Faults
  void SetNoReply(bool on);                  // lines are taken and never answered
  void SetReplyDelay(uint32_t ms);           // every reply leaves this much later
  void ReplyNext(const std::string& reply);  // the next line is answered with this text instead
  // Lines that begin with prefix are answered with reply (until cleared with an empty reply).
  void ReplyTo(const std::string& prefix, const std::string& reply);
  void SetNeverStops(bool on);             // the motion bits stay set
  void SendRaw(const std::string& bytes);  // bytes to the program, at once

 private:
  struct Axis {
    double from = 0.0, to = 0.0;
    uint32_t start = 0, duration = 0;
    double home = 0.0, resolution = 0.002;
    int driverDivision = 0, unit = 2, speedTable = 0;
  };
  struct Pending {
    uint32_t due;
    std::string bytes;
  };

  void Run();
  void Take(const std::string& line, bool crEnded);                                                       // locked
  std::string Answer(const std::string& line);                                                            // locked
  std::string AxisCommand(Axis& axis, const std::string& word, const std::string& value, bool hasValue);  // locked
  bool AxisMoving(const Axis& a) const;                                                                   // locked
  double AxisPosition(const Axis& a) const;                                                               // locked
  void StartMove(Axis& a, double target);                                                                 // locked
  bool AnyMoving() const;                                                                                 // locked
  void Flush();  // locked: writes the replies that are due
  uint32_t Now() const { return clock_(); }

  Clock clock_;
  int master_ = -1;
  int slave_ = -1;  // kept open so that the line stays up while the program reopens it
  std::string path_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> busy_{false};

  mutable std::mutex m_;
  std::string partial_;
  std::vector<std::string> commands_;
  std::string received_;
  uint64_t receivedTotal_ = 0;
  uint64_t sentTotal_ = 0;
  std::deque<Pending> out_;
  Axis x_, y_;
  double speed_ = 25.0;
  double travelMin_ = -5.0, travelMax_ = 55.0;
  std::vector<std::pair<double, double>> teaching_;
  std::string identification_ = kDefaultIdentification;
  bool noReply_ = false;
  uint32_t delay_ = 0;
  std::optional<std::string> next_;
  std::vector<std::pair<std::string, std::string>> replyTo_;
  bool neverStops_ = false;
};

}  // namespace sim::xystage
