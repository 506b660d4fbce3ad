#pragma once
// The text protocol of the XY sample stage's controller over one serial
// port: each operation sends one command line and turns the controller's one
// reply line into an XYSTAGE_ERROR code.
//
// A transaction throws away what is still waiting (a reply that came too
// late for an earlier command), writes the command and waits for a whole
// reply line for at most kReplyTimeoutMs on the stage's clock; a reply that
// does not come is 12. Times are taken from an XYStageClock so that tests run
// the waits on a simulated clock.
//
// One lock for the port: a transaction, the opening and the closing hold it,
// so that two threads never mix their commands and replies.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/instrument/SerialPort.h"
#include "platform/core/sync.h"

// Result of every XY-stage operation.
using XYSTAGE_ERROR = int;
enum XYStageError : int {
  kXYStageOk = 0,
  kXYStageE00 = 1,  // not connected
  kXYStageE01 = 2,  // moving
  kXYStageE02 = 3,  // limit
  kXYStageE03 = 4,  // emergency stop
  kXYStageE20 = 5,  // command syntax
  kXYStageE21 = 6,  // delimiter
  kXYStageE22 = 7,  // setting range (also a value that is not a finite number)
  kXYStageE40 = 8,  // communication
  kXYStageE41 = 9,  // flash memory write
  kXYStageUnknown = 10,
  kXYStagePortFailure = 11,  // opening the port or writing a command failed
  kXYStageNoReply = 12,      // no (usable) reply, or not the configured controller
};

// Loads the message of a code (31000-31012) into text and returns 1.
int GetXYStageErrorText(int error, std::string& text);

// Milliseconds for the stage's waits.
using XYStageClock = plat::Clock;
inline XYStageClock& SystemXYStageClock() { return plat::SystemClock(); }

// The parameters of one axis.
class CXYStageAxisPrm {
 public:
  virtual ~CXYStageAxisPrm() = default;
  int m_nDriverDivision = 0;       // "DRDIV"
  double m_dHomePosition = 0.0;    // "HOMEP"
  double m_dResolution = 0.002;    // "STANDARD"; positions are rounded to it
  int m_nSpeedTableNo = 0;         // "SELSP"
  int m_nUnitType = 2;             // "UNIT"
  std::vector<double> m_Teaching;  // this axis' coordinate of each loaded teaching point
  double m_dMinPosition = 0.0;
  double m_dMaxPosition = 0.0;
};

class CXYStageControl {
 public:
  static constexpr uint32_t kReplyTimeoutMs = 1000;
  // How often a waiting transaction looks for its reply.
  static constexpr uint32_t kReplyPollMs = 5;

  CXYStageControl() = default;
  virtual ~CXYStageControl() = default;
  CXYStageControl(const CXYStageControl&) = delete;
  CXYStageControl& operator=(const CXYStageControl&) = delete;

  // Opens the port (11 on failure, nothing sent), applies the line settings
  // and asks "*IDN?". The reply must begin with identification (an empty
  // expected text matches nothing); another reply, no reply or an empty one
  // gives 12, an error reply its code. The port stays open on a failure
  // after it was opened.
  XYSTAGE_ERROR Open(int port, std::string_view identification);
  XYSTAGE_ERROR SetAxisParameters(const CXYStageAxisPrm& x, const CXYStageAxisPrm& y);
  XYSTAGE_ERROR SetTeachingPoints(const std::vector<double>& x, const std::vector<double>& y);
  XYSTAGE_ERROR ReturnToOrigin();
  XYSTAGE_ERROR MoveToHome();
  XYSTAGE_ERROR MoveAbsX(double x);
  XYSTAGE_ERROR MoveAbsY(double y);
  XYSTAGE_ERROR MoveToTeachingPoint(int index);
  // The position; left unchanged on a failure (an empty reply, or one that
  // does not begin with a finite number, is 12).
  XYSTAGE_ERROR GetPositionX(double* x);
  XYSTAGE_ERROR GetPositionY(double* y);
  // moving is 1 while bit 0 or bit 1 of the motion word is set; an empty
  // reply is 11, one that does not begin with a number 12.
  XYSTAGE_ERROR IsMoving(int* moving);
  XYSTAGE_ERROR Stop();
  // Closes the port; nothing is sent. Returns 0.
  XYSTAGE_ERROR Close();

  // One transaction for a ready-made command.
  XYSTAGE_ERROR SendCommand(const std::string& command, std::string& reply);
  // The code of the reply to a command: 0 when it says the command was done
  // (empty or "OK"), an error reply's code (exact text; an "E" code the
  // table lacks is 10), and 12 for any other text.
  static XYSTAGE_ERROR ReplyToError(std::string_view reply);
  // The code of an error reply (as above), 0 for any other text: a query's
  // reply is its value.
  static XYSTAGE_ERROR ErrorReplyCode(std::string_view reply);
  // The last command line written, without its terminator.
  const std::string& LastCommand() const { return m_LastCommand; }

  void SetClock(XYStageClock* clock) { m_pClock = clock != nullptr ? clock : &SystemXYStageClock(); }
  XYStageClock& Clock() const { return *m_pClock; }
  CSerialIO& Port() { return m_Port; }
  const CSerialIO& Port() const { return m_Port; }

 private:
  // Write, then wait for the reply line. 11 when the write failed, 12 when no
  // whole line came in time or the port is closed.
  XYSTAGE_ERROR Exchange(const std::string& command, std::string& reply);
  XYSTAGE_ERROR Simple(const std::string& command);
  // A query: the reply is a value unless it is an error reply.
  XYSTAGE_ERROR Query(const std::string& command, std::string& reply);
  XYSTAGE_ERROR GetPosition(const char* axis, double* value);

  std::recursive_mutex m_Lock;
  CSerialIO m_Port;
  XYStageClock* m_pClock = &SystemXYStageClock();
  std::string m_LastCommand;
};
