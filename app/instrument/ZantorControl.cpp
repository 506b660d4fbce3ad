/*
 * Turns instrument operations into short text commands, sends them through a control library
 * loaded at run time and maps the answers to result codes. Open binds the library and picks the
 * first device id; Get, Set and GetStatus then go through Transact, the single place that calls
 * the command export, and Close says BYE, ends the library session and unbinds. The typed getters
 * and setters are thin layers over Get and Set. A failed Get or a Set that fails in the exchange
 * raises m_bStickyError, which blocks later sets, while a call that fails without an answer raises
 * m_bUnreachable, which blocks queries too. Dummy mode skips the library altogether.
 */
#include "app/instrument/ZantorControl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/core/log.h"
#include "platform/core/numconv.h"
#include "platform/core/paths.h"

namespace {

constexpr const char kLogPrefix[] = "【ログ】";
constexpr const char kStatusFailed[] = "?ALL 失敗";
constexpr const char kDummyStatus[] =
    "PMS 1;SSS N;PCL O;PVC 0;PHV F;PCS 0;LES 0;CKS I;CKF 18;CDS S;CDY 0;LED F;TRO F;ILK D;SHT C;LEO 0;GRO 0;IRO 0;"
    "FLO 0;PAC C;PBC C;VER 1.02;CSW 1";
// Pins the length of the text without its terminator, so an edit to the dummy status has to change
// this number as well or the build stops.
static_assert(sizeof(kDummyStatus) - 1 == 141);

// The text after the first blank, the whole text without one.
std::string ValueOf(const std::string& answer) {
  // "PVC 40" gives "40"; an answer without a blank, such as "E3", comes back whole.
  size_t blank = answer.find(' ');
  return blank == std::string::npos ? answer : answer.substr(blank + 1);
}

// Gives zero and positive counts an explicit plus: 5 becomes "+5", 0 becomes "+0", -5 becomes
// "-5". Moves that run in one direction only, such as MoveLED, send the bare number instead.
std::string Signed(int steps) { return plat::Format(steps >= 0 ? "+%d" : "%d", steps); }

}  // namespace

// ---- CZantorDeviceController ----------------------------------------------

CZantorDeviceController::~CZantorDeviceController() { Unbind(); }

int CZantorDeviceController::Bind() {
  if (m_library.IsLoaded()) return 0;
  // Only beside the executable: a library of that name elsewhere on the
  // search path is never loaded.
  if (!m_library.LoadBesideExecutable(kLibraryName)) return 0;
  m_pCommand = m_library.Function<Zantor_Command_t>("Zantor_Command");
  m_pCtrlStart = m_library.Function<Zantor_CtrlStart_t>("Zantor_CtrlStart");
  m_pCtrlEnd = m_library.Function<Zantor_CtrlEnd_t>("Zantor_CtrlEnd");
  m_pGetMaxSize = m_library.Function<Zantor_GetMaxSize_t>("Zantor_GetMaxSize");
  m_pIsConnected = m_library.Function<Zantor_IsConnected_t>("Zantor_IsConnected");
  m_pStartNotifyDAttach = m_library.Function<Zantor_StartNotifyDAttach_t>("Zantor_StartNotifyDAttach");
  m_pStartNotifyIntr = m_library.Function<Zantor_StartNotifyIntr_t>("Zantor_StartNotifyIntr");
  // A missing export gives 0 but leaves the library loaded and the found pointers set. The next
  // Bind then stops at its first test and returns 0 again until Unbind has run.
  return m_pCommand && m_pCtrlStart && m_pCtrlEnd && m_pGetMaxSize && m_pIsConnected && m_pStartNotifyDAttach &&
                 m_pStartNotifyIntr
             ? 1
             : 0;
}

// Clears the pointers before freeing the module, so none is left pointing into unloaded code.
// Transact and Close test their pointers for null, which makes a second Unbind or a Close without
// a successful Open harmless to them.
void CZantorDeviceController::Unbind() {
  m_pCommand = nullptr;
  m_pCtrlEnd = nullptr;
  m_pCtrlStart = nullptr;
  m_pGetMaxSize = nullptr;
  m_pIsConnected = nullptr;
  m_pStartNotifyDAttach = nullptr;
  m_pStartNotifyIntr = nullptr;
  m_library.Free();
}

// ---- CZantorControl ---------------------------------------------------------

CZantorControl::CZantorControl() = default;

CZantorControl::~CZantorControl() { Close(); }

const char* CZantorControl::DummyStatus() { return kDummyStatus; }

void CZantorControl::Sleep(uint32_t ms) const {
  if (m_sleep)
    m_sleep(ms);
  else
    plat::Sleep(ms);
}

int CZantorControl::Open(int* deviceId) {
  // Comes before the dummy test so that dummy sessions are logged too. A log that cannot be opened
  // does not fail Open.
  if (m_bLog && !m_pLog) OpenLog();
  if (m_bDummy) {
    if (deviceId) *deviceId = m_nDeviceId;
    return 1;
  }
  int result = 0;
  if (m_controller.Bind() == 1) {
    int ids[zantor::kIdCapacity] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int count = 0;
    int r = m_controller.m_pCtrlStart(&count, ids);
    // The reported count may exceed the array, so it is bounded to the capacity: with room for 8
    // ids, a count of 10 is kept as 8 and a negative one as 0. With no device m_nDeviceId keeps
    // its former value, and the result still follows only the library's return code.
    m_nDeviceCount = std::clamp(count, 0, zantor::kIdCapacity);
    if (m_nDeviceCount >= 1) m_nDeviceId = ids[0];
    result = r == 0 ? 1 : 0;
  }
  if (deviceId) *deviceId = m_nDeviceId;
  return result;
}

// The order matters: BYE needs the command pointer, the end call needs its own, and Unbind clears
// both. m_nDeviceId returns to -1, so a second Close sends no further BYE.
int CZantorControl::Close() {
  if (m_bDummy) return 1;
  if (m_nDeviceId != -1) {
    // BYE goes out directly: no lock, no log, the result is not looked at.
    std::string ignored;
    Transact(m_nDeviceId, "BYE", 3, &ignored);
    m_nDeviceId = -1;
  }
  if (m_controller.m_pCtrlEnd) m_controller.m_pCtrlEnd();
  m_controller.Unbind();
  if (m_bLog) {
    // Get, Set and WriteLog write under this lock, so the file cannot be closed in the middle of a
    // line. m_bLog is cleared as well, so logging has to be switched on again before a later Open
    // creates a new file.
    std::lock_guard lock(m_queryLock);
    m_bLog = 0;
    if (m_pLog) std::fclose(m_pLog);
    m_pLog = nullptr;
  }
  return 1;
}

// Returns true only when the library call returns 0; the meaning of the answer text is left to the
// caller. Get, Set and GetStatus call it with m_queryLock held, which keeps their exchanges from
// overlapping.
bool CZantorControl::Transact(int device, const char* text, size_t length, std::string* answer) {
  answer->clear();
  Zantor_Command_t command = m_controller.m_pCommand;
  // A length of 512 is refused because the buffer needs a terminating zero: 511 characters are the
  // longest command. These early exits leave the answer empty and do not mark the unit
  // unreachable.
  if (!command || length >= kBlockSize || m_bUnreachable.load()) return false;
  char commandText[kBlockSize] = {};
  std::memcpy(commandText, text, length);
  // One byte more than the library may fill, so the answer always ends; the
  // answer is read only up to the length the library reports.
  char answerText[kBlockSize + 1] = {};
  ZANTOR_COMMAND block;
  // Zeroing also sets answerLength to 0, so a library that never fills it in yields an empty
  // answer.
  std::memset(&block, 0, sizeof block);
  block.command = commandText;
  block.commandLength = static_cast<int32_t>(length);
  block.answer = answerText;
  int r = command(device, &block);
  size_t n = strnlen(answerText, kBlockSize);
  // Takes the shorter of the terminated text and the reported length: six characters with a
  // reported length of 2 give two, while a negative length is ignored and gives all six.
  if (block.answerLength >= 0 && static_cast<size_t>(block.answerLength) < n) n = block.answerLength;
  answer->assign(answerText, n);
  // An error answer ("E1".."E3") fails the call too, but the unit answered.
  if (r != 0 && n == 0) m_bUnreachable = 1;
  return r == 0;
}

// Does not look at m_bStickyError, so queries still go out after a failure that blocks Set. In
// dummy mode nothing is sent, and there as on failure the caller's value stays untouched; value
// may be null when only the result matters.
int CZantorControl::Get(int device, const std::string& query, std::string* value) {
  std::lock_guard lock(m_queryLock);
  int result = ZANTOR_OK;
  if (!m_bDummy) {
    m_strLastCommand = query;
    m_strLastValue.clear();
    std::string answer;
    if (query.size() >= kBlockSize || !Transact(device, query.data(), query.size(), &answer)) {
      result = ZANTOR_COMM_ERROR;
      m_bStickyError = 1;
    } else if (answer == "E2") {
      result = ZANTOR_NOT_OPEN;
      m_bStickyError = 1;
    } else if (value) {
      *value = ValueOf(answer);
    }
  }
  if (m_bLog)
    WriteLine(plat::Format("Time : %s, GetCmd: %s GetVal: %s Err: %d", TimeText().c_str(), query.c_str(),
                           value ? value->c_str() : "", result));
  return result;
}

int CZantorControl::Set(int device, const std::string& command, const std::string& value) {
  // Set after a BYE ends here, before either lock is taken and without a log line or a change to
  // the last command.
  if (m_bBye) return ZANTOR_COMM_ERROR;
  // The set lock is taken first, then the query lock. Code that holds the query lock and then
  // calls Set reverses this order and can deadlock with another setter. Get needs only the query
  // lock, so queries can run while a caller holds the set lock across several steps.
  std::lock_guard setLock(m_setLock);
  std::lock_guard queryLock(m_queryLock);
  m_strLastCommand = command;
  m_strLastValue = value;
  int result = ZANTOR_OK;
  if (m_bDummy) {
    // Stands in for the time of an exchange; both locks stay held meanwhile.
    Sleep(10);
  } else if (m_bStickyError && !m_bClosing) {
    // After a failure sets are refused without being sent, except while m_bClosing is set, so that
    // shutdown can still send its commands.
    result = ZANTOR_RESTART_NEEDED;
  } else if (command.size() + value.size() + 1 >= kBlockSize) {
    // The 1 is the blank between command and value: a three-letter command fits with 507
    // characters of value (511 in all) but not with 508. A refusal here does not raise the sticky
    // error.
    result = ZANTOR_INVALID_ARG;
  } else {
    std::string text = value.empty() ? command : command + " " + value;
    std::string answer;
    if (!Transact(device, text.data(), text.size(), &answer))
      result = ZANTOR_COMM_ERROR;
    else if (answer == "OK")
      result = ZANTOR_OK;
    else if (answer == "E2")
      result = ZANTOR_NOT_OPEN;
    else if (answer == "E3")
      result = ZANTOR_INVALID_ARG;
    else
      result = ZANTOR_UNKNOWN_ERROR;
    // An "E3" from the instrument blocks later sets just as a lost connection does, unlike a range
    // error caught in the typed setters, which never reaches this point.
    if (result != ZANTOR_OK) m_bStickyError = 1;
  }
  if (m_bLog)
    WriteLine(plat::Format("Time: %s, SetCmd: %s SetVal: %s Err: %d", TimeText().c_str(), command.c_str(),
                           value.c_str(), result));
  return result;
}

void CZantorControl::WriteLog(const std::string& text) {
  std::lock_guard lock(m_queryLock);
  if (m_bLog) WriteLine(kLogPrefix + text);
}

void CZantorControl::GetLastCommand(std::string* out) {
  std::lock_guard lock(m_queryLock);
  *out = m_strLastCommand;
}

void CZantorControl::GetLastValue(std::string* out) {
  std::lock_guard lock(m_queryLock);
  *out = m_strLastValue;
}

// Every failure leaves m_pLog null and reports nothing; WriteLine then drops its lines.
void CZantorControl::OpenLog() {
  std::string folder = m_logFolder.empty() ? plat::LogFolder() : m_logFolder;
  if (folder.empty() || !plat::CreateFolders(folder)) return;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32] = {};
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
  // Always a new file of our own: never through a link, never over another
  // log (a second open within the same second gets a number).
  for (int n = 0; n < 100; ++n) {
    // The first try has no number; if that name exists, the next ones end in "-1", "-2" and so on
    // up to "-99", after which no log is opened.
    std::string name = std::string("ZantorErr-") + stamp + (n ? plat::Format("-%d", n) : "") + ".log";
    std::string path = plat::JoinPath(folder, name);
    // O_EXCL together with O_CREAT makes the existence test and the creation one step, so two
    // processes cannot end up with the same file. Mode 0600 limits access to the owner.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return;
    }
    // On success the stream owns the descriptor, and fclose in Close releases both. Only when this
    // fails must the descriptor be closed by hand.
    m_pLog = ::fdopen(fd, "wb");
    if (!m_pLog) {
      ::close(fd);
      return;
    }
    m_logPath = path;
    return;
  }
}

// The caller must hold m_queryLock, because Close closes the stream under it. The flush after each
// line hands it to the system, so it survives a crash of the program.
void CZantorControl::WriteLine(const std::string& line) {
  if (!m_pLog) return;
  std::fwrite(line.data(), 1, line.size(), m_pLog);
  std::fwrite("\r\n", 1, 2, m_pLog);
  std::fflush(m_pLog);
}

std::string CZantorControl::TimeText() const {
  // Seconds and milliseconds come from this one reading; two readings could straddle a second and
  // give a time that never was.
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  int ms =
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  return plat::Format("%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec, ms);
}

// ---- Status and typed queries ----------------------------------------------

int CZantorControl::GetStatus(int device, std::string* answer) {
  // WriteLog below takes this lock again on the same thread, so the lock has to be re-entrant; a
  // plain std::mutex would deadlock here.
  std::lock_guard lock(m_queryLock);
  std::string text;
  if (m_bDummy) {
    Sleep(500);
    text = kDummyStatus;
  } else {
    m_strLastCommand = "?ALL";
    m_strLastValue.clear();
    // Unlike Get, a failure here does not raise m_bStickyError, so a failed status query alone
    // does not block later sets. The answer is handed over whole, without the cut at the first
    // blank.
    if (!Transact(device, "?ALL", 4, &text)) {
      WriteLog(kStatusFailed);
      return ZANTOR_COMM_ERROR;
    }
  }
  if (answer) *answer = text;
  WriteLog(text);
  return ZANTOR_OK;
}

int CZantorControl::GetDetectorVoltage(int device, int* out) {
  std::string value;
  int r = Get(device, "?PVC", &value);
  if (r != ZANTOR_OK) return r;
  int v = plat::ParseLong(value);
  *out = v;
  // The value is stored before this test: an answer of 81 leaves 81 in *out and returns
  // ZANTOR_UNKNOWN_ERROR, so callers must go by the result.
  return v < 0 || v > kMaxDetectorVoltage ? ZANTOR_UNKNOWN_ERROR : ZANTOR_OK;
}

// Accepts exactly "1" or "0" as the value. Anything else gives ZANTOR_UNKNOWN_ERROR with *out
// untouched and without raising the sticky error.
int CZantorControl::TypedFlag(int device, const char* query, int* out) {
  std::string value;
  int r = Get(device, query, &value);
  if (r != ZANTOR_OK) return r;
  if (value == "1") {
    *out = 1;
  } else if (value == "0") {
    *out = 0;
  } else {
    return ZANTOR_UNKNOWN_ERROR;
  }
  return ZANTOR_OK;
}

int CZantorControl::GetCoverSwitch(int device, int* out) {
  int closed = 0;
  int r = TypedFlag(device, "?CSW", &closed);
  // The instrument reports 1 for a closed cover, the opposite of what callers get: "CSW 1" gives
  // 0, "CSW 0" gives 1.
  if (r == ZANTOR_OK) *out = closed ? 0 : 1;
  return r;
}
int CZantorControl::GetFilterOrigin(int device, int* out) { return TypedFlag(device, "?FLO", out); }
int CZantorControl::GetIrisOrigin(int device, int* out) { return TypedFlag(device, "?IRO", out); }
int CZantorControl::GetLEDOrigin(int device, int* out) { return TypedFlag(device, "?LEO", out); }
int CZantorControl::GetCoolerStatus(int device, int* out) { return TypedFlag(device, "?PCS", out); }
int CZantorControl::GetExcitationPolarizerLimit(int device, int* out) { return TypedFlag(device, "?PAL", out); }
int CZantorControl::GetEmissionPolarizerLimit(int device, int* out) { return TypedFlag(device, "?PBL", out); }
// This answer is a letter, "C" or "N", so TypedFlag, which knows only digits, cannot read it.
int CZantorControl::GetEmissionPolarizerConnected(int device, int* out) {
  std::string value;
  int r = Get(device, "?PBC", &value);
  if (r != ZANTOR_OK) return r;
  if (value == "C") {
    *out = 1;
  } else if (value == "N") {
    *out = 0;
  } else {
    return ZANTOR_UNKNOWN_ERROR;
  }
  return ZANTOR_OK;
}

// ---- Setters -----------------------------------------------------------------

int CZantorControl::Bye(int device) {
  int r = Set(device, "BYE", "");
  // Set only after the call, since Set refuses everything once the flag is up, the BYE itself
  // included. It is raised even when the BYE failed.
  m_bBye = 1;
  return r;
}

int CZantorControl::SetStartStopMode(int device, int mode) {
  // Range errors in the setters return before Set: nothing is sent, the last command stays as it
  // was and later sets are not blocked.
  if (mode != 0 && mode != 1) return ZANTOR_INVALID_ARG;
  return Set(device, "SSS", mode ? "R" : "N");
}
int CZantorControl::CoolerOn(int device) { return Set(device, "PCL", "O"); }
// Any nonzero value counts as on here and in the other on/off setters, whereas the two-way mode
// setters accept only 0 and 1.
int CZantorControl::SetHighVoltage(int device, int on) { return Set(device, "PHV", on ? "O" : "F"); }
int CZantorControl::SetDetectorVoltage(int device, int volt) {
  if (volt < 0 || volt > kMaxDetectorVoltage) return ZANTOR_INVALID_ARG;
  return Set(device, "PVC", plat::Format("%d", volt));
}
int CZantorControl::SelectLED(int device, int led) {
  // Position 8, which CZantorData uses for the external light, is not a selectable LED and is
  // refused.
  if (led < 0 || led > 7) return ZANTOR_INVALID_ARG;
  return Set(device, "LES", plat::Format("%d", led));
}
// With an empty value Set sends the bare command, "LEO" without a trailing blank; the other origin
// commands work the same way.
int CZantorControl::LEDOrigin(int device) { return Set(device, "LEO", ""); }
int CZantorControl::MoveLED(int device, int steps) {
  if (steps < 0 || steps > 65535) return ZANTOR_INVALID_ARG;
  return Set(device, "LEM", plat::Format("%d", steps));
}
int CZantorControl::SetClockSource(int device, int source) {
  if (source != 0 && source != 1) return ZANTOR_INVALID_ARG;
  return Set(device, "CKS", source ? "E" : "I");
}
int CZantorControl::SetClockFrequency(int device, int index) {
  if (index < 0 || index > 26) return ZANTOR_INVALID_ARG;
  return Set(device, "CKF", plat::Format("%d", index));
}
int CZantorControl::SetTriggerTiming(int device, int timing) {
  if (timing != 0 && timing != 1) return ZANTOR_INVALID_ARG;
  // The letter R stands for 0 here but for 1 in SetStartStopMode, so the two mappings cannot be
  // shared.
  return Set(device, "CDS", timing ? "S" : "R");
}
int CZantorControl::SetTriggerDelay(int device, int delay) {
  if (delay < 0 || delay > 37) return ZANTOR_INVALID_ARG;
  return Set(device, "CDY", plat::Format("%d", delay));
}
int CZantorControl::SetLED(int device, int on) { return Set(device, "LED", on ? "O" : "F"); }
int CZantorControl::SetTriggerOut(int device, int on) { return Set(device, "TRO", on ? "O" : "F"); }
int CZantorControl::SetInterlock(int device, int enable) { return Set(device, "ILK", enable ? "E" : "D"); }
int CZantorControl::SetShutter(int device, int open) { return Set(device, "SHT", open ? "O" : "C"); }
int CZantorControl::GratingOrigin(int device) { return Set(device, "GRO", ""); }
int CZantorControl::MoveGrating(int device, int steps) {
  if (steps < -65535 || steps > 65535) return ZANTOR_INVALID_ARG;
  // The sign carries the direction: 300 is sent as "GRM +300", -300 as "GRM -300".
  return Set(device, "GRM", Signed(steps));
}
int CZantorControl::IrisOrigin(int device) { return Set(device, "IRO", ""); }
int CZantorControl::MoveIris(int device, int steps) {
  if (steps < -65535 || steps > 65535) return ZANTOR_INVALID_ARG;
  return Set(device, "IRM", Signed(steps));
}
int CZantorControl::FilterOrigin(int device) { return Set(device, "FLO", ""); }
int CZantorControl::MoveFilter(int device, int steps) {
  if (steps < 0 || steps > 65535) return ZANTOR_INVALID_ARG;
  return Set(device, "FLM", plat::Format("%d", steps));
}
int CZantorControl::ExcitationPolarizerOrigin(int device) { return Set(device, "PAO", ""); }
int CZantorControl::MoveExcitationPolarizer(int device, int steps) { return Set(device, "PAM", Signed(steps)); }
int CZantorControl::EmissionPolarizerOrigin(int device) { return Set(device, "PBO", ""); }
int CZantorControl::MoveEmissionPolarizer(int device, int steps) { return Set(device, "PBM", Signed(steps)); }
