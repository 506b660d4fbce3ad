/*
 * Turns each stage operation into one command line on the serial port, and the one reply line into
 * a result code. Operations that carry positions refuse values that are not finite, then the
 * command text goes through SendCommand, which takes only an empty reply or "OK" as done, or
 * through Query, which hands on any text that is no error reply. Both rest on Exchange, which does
 * the writing and reading under the lock. Open has to succeed first, since it sets the line end by
 * which a whole reply is recognised.
 */
#include "app/instrument/XYStageControl.h"

#include <cmath>
#include <cstring>

#include "app/resources/StringTable.h"
#include "platform/core/numconv.h"
#include "platform/core/sync.h"

namespace {

constexpr unsigned kFirstErrorText = 31000;  // codes 1 to 10
constexpr unsigned kNoReplyText = 31012;
constexpr unsigned kOtherText = 31011;

// The replies of a command that was done.
constexpr std::string_view kDoneReplies[] = {"", "OK"};

struct ErrorReply {
  const char* reply;
  XYSTAGE_ERROR code;
};
constexpr ErrorReply kErrorReplies[] = {
    {"E00", kXYStageE00}, {"E01", kXYStageE01}, {"E02", kXYStageE02}, {"E03", kXYStageE03}, {"E20", kXYStageE20},
    {"E21", kXYStageE21}, {"E22", kXYStageE22}, {"E40", kXYStageE40}, {"E41", kXYStageE41},
};

std::string AxisCommand(const char* axis, const char* word) { return plat::Format("%s:%s", axis, word); }
std::string AxisCommand(const char* axis, const char* word, int value) {
  return plat::Format("%s:%s %d", axis, word, value);
}
std::string AxisCommand(const char* axis, const char* word, double value) {
  return plat::Format("%s:%s %lf", axis, word, value);
}

}  // namespace

// Codes 1 to 10 map in order, so 7 gives 31000 + 6 = 31006. Code 12 has its own text; 11, 0 and
// any code out of range keep 31011.
int GetXYStageErrorText(int error, std::string& text) {
  unsigned id = kOtherText;
  if (error >= kXYStageE00 && error <= kXYStageUnknown) id = kFirstErrorText + static_cast<unsigned>(error - 1);
  if (error == kXYStageNoReply) id = kNoReplyText;
  text = res::LoadString(id);
  return 1;
}

// The table needs the exact text, so "E20" gives 5. Another three-character text starting with
// 'E', such as "E99", gives 10, while "E1" or "E200" counts as ordinary text and gives 0.
XYSTAGE_ERROR CXYStageControl::ErrorReplyCode(std::string_view reply) {
  for (const ErrorReply& e : kErrorReplies)
    if (reply == e.reply) return e.code;
  if (reply.size() == 3 && reply[0] == 'E') return kXYStageUnknown;
  return kXYStageOk;
}

XYSTAGE_ERROR CXYStageControl::ReplyToError(std::string_view reply) {
  if (const XYSTAGE_ERROR code = ErrorReplyCode(reply); code != kXYStageOk) return code;
  for (const std::string_view done : kDoneReplies)
    if (reply == done) return kXYStageOk;
  // Whatever else came is no word of the controller's: nothing says the
  // command was done.
  return kXYStageNoReply;
}

XYSTAGE_ERROR CXYStageControl::Exchange(const std::string& command, std::string& reply) {
  // Held over both the write and the wait, so that another thread's command cannot take this
  // reply. The lock is recursive because Open calls in here while holding it.
  std::lock_guard lock(m_Lock);
  reply.clear();
  // A reply that came after its command's time-out would be taken for the
  // reply to this one.
  m_Port.Discard();
  m_LastCommand = command;
  if (!m_Port.Write(command.c_str(), static_cast<int>(command.size()))) return kXYStagePortFailure;
  const uint32_t start = m_pClock->Now();
  for (;;) {
    if (!m_Port.IsOpen()) return kXYStageNoReply;
    char buffer[CSerialIO::kBufferSize] = {};
    bool lineEnded = false;
    if (!m_Port.Read(buffer, &lineEnded)) return kXYStageNoReply;
    // The reply never grows past kMaxText, so this subtraction cannot wrap below zero. Surplus
    // characters are dropped, but reading goes on to the line end.
    const size_t room = static_cast<size_t>(CSerialIO::kMaxText) - reply.size();
    reply.append(buffer, std::min(std::strlen(buffer), room));
    if (lineEnded) return kXYStageOk;
    // Checked after the read, so a line that has already arrived still counts when the time is up.
    if (m_pClock->Now() - start >= kReplyTimeoutMs) return kXYStageNoReply;
    if (m_Port.BytesWaiting() == 0) m_pClock->Sleep(kReplyPollMs);
  }
}

XYSTAGE_ERROR CXYStageControl::SendCommand(const std::string& command, std::string& reply) {
  const XYSTAGE_ERROR r = Exchange(command, reply);
  if (r != kXYStageOk) return r;
  return ReplyToError(reply);
}

XYSTAGE_ERROR CXYStageControl::Query(const std::string& command, std::string& reply) {
  const XYSTAGE_ERROR r = Exchange(command, reply);
  if (r != kXYStageOk) return r;
  return ErrorReplyCode(reply);
}

XYSTAGE_ERROR CXYStageControl::Simple(const std::string& command) {
  std::string reply;
  return SendCommand(command, reply);
}

XYSTAGE_ERROR CXYStageControl::Open(int port, std::string_view identification) {
  std::lock_guard lock(m_Lock);
  if (!m_Port.Open(port)) return kXYStagePortFailure;
  m_Port.SetLineSettings();
  m_Port.SetTerminator('\r');
  std::string reply;
  // Exchange is called directly here, so a failed write also ends as 12 and not as 11.
  if (Exchange("*IDN?", reply) != kXYStageOk || reply.empty()) return kXYStageNoReply;
  // Tested before the identification, so that a reply such as "E40" comes back as 8 and not as 12.
  if (const XYSTAGE_ERROR code = ErrorReplyCode(reply); code != kXYStageOk) return code;
  // Motion commands go only to the controller the settings name.
  if (identification.empty() || !std::string_view(reply).starts_with(identification)) return kXYStageNoReply;
  return kXYStageOk;
}

XYSTAGE_ERROR CXYStageControl::SetAxisParameters(const CXYStageAxisPrm& x, const CXYStageAxisPrm& y) {
  // Each axis gets its five commands in turn, X before Y. The first refusal ends the sequence, and
  // commands already accepted are not taken back.
  for (const auto& [axis, prm] : {std::pair{"AXISX", &x}, std::pair{"AXISY", &y}}) {
    if (!std::isfinite(prm->m_dHomePosition) || !std::isfinite(prm->m_dResolution)) return kXYStageE22;
    const std::string commands[] = {
        AxisCommand(axis, "DRDIV", prm->m_nDriverDivision), AxisCommand(axis, "UNIT", prm->m_nUnitType),
        AxisCommand(axis, "HOMEP", prm->m_dHomePosition),   AxisCommand(axis, "STANDARD", prm->m_dResolution),
        AxisCommand(axis, "SELSP", prm->m_nSpeedTableNo),
    };
    for (const std::string& c : commands)
      if (const XYSTAGE_ERROR r = Simple(c); r != kXYStageOk) return r;
  }
  return kXYStageOk;
}

XYSTAGE_ERROR CXYStageControl::SetTeachingPoints(const std::vector<double>& x, const std::vector<double>& y) {
  if (x.size() != y.size()) return kXYStagePortFailure;
  // The whole list is checked before the first command goes out, so a value that is not finite
  // cannot leave part of the points sent.
  for (size_t i = 0; i < x.size(); ++i)
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) return kXYStageE22;
  for (size_t i = 0; i < x.size(); ++i) {
    // Points are numbered from 0 in list order: index 3 goes out as TCH03.
    const std::string c = plat::Format("%s%02d %lf/%lf/N/N/N/N", "TCH", static_cast<int>(i), x[i], y[i]);
    if (const XYSTAGE_ERROR r = Simple(c); r != kXYStageOk) return r;
  }
  return kXYStageOk;
}

XYSTAGE_ERROR CXYStageControl::ReturnToOrigin() { return Simple(AxisCommand("AXISALL", "GO ORG")); }
XYSTAGE_ERROR CXYStageControl::MoveToHome() { return Simple(AxisCommand("AXISALL", "GO HOME")); }

XYSTAGE_ERROR CXYStageControl::MoveAbsX(double x) {
  if (!std::isfinite(x)) return kXYStageE22;
  return Simple(AxisCommand("AXISX", "GOABS", x));
}

XYSTAGE_ERROR CXYStageControl::MoveAbsY(double y) {
  if (!std::isfinite(y)) return kXYStageE22;
  return Simple(AxisCommand("AXISY", "GOABS", y));
}

XYSTAGE_ERROR CXYStageControl::MoveToTeachingPoint(int index) { return Simple(plat::Format("%s %d", "GOTCH", index)); }

XYSTAGE_ERROR CXYStageControl::GetPosition(const char* axis, double* value) {
  std::string reply;
  const XYSTAGE_ERROR r = Query(AxisCommand(axis, "POS?"), reply);
  if (r != kXYStageOk) return r;
  // A position the stage did not give is no position: an empty reply, one
  // that does not begin with a number, or one that is no finite number.
  size_t used = 0;
  const double v = plat::ParseReal(reply, &used);
  if (used == 0 || !std::isfinite(v)) return kXYStageNoReply;
  // Written only after every check has passed, so the caller's old position survives a failure.
  // With a null pointer the query just reports its code.
  if (value != nullptr) *value = v;
  return kXYStageOk;
}

XYSTAGE_ERROR CXYStageControl::GetPositionX(double* x) { return GetPosition("AXISX", x); }
XYSTAGE_ERROR CXYStageControl::GetPositionY(double* y) { return GetPosition("AXISY", y); }

XYSTAGE_ERROR CXYStageControl::IsMoving(int* moving) {
  // Cleared first, so after a failure it reads 0, as it does for a stage at rest. Callers must
  // look at the result code to tell the two apart.
  if (moving != nullptr) *moving = 0;
  std::string reply;
  const XYSTAGE_ERROR r = Query(plat::Format("%s", "MOTIONAll?"), reply);
  if (r != kXYStageOk) return r;
  if (reply.empty()) return kXYStagePortFailure;
  // A motion word that is no number says nothing about the motion.
  char* end = nullptr;
  const int32_t word = plat::StrToL(reply.c_str(), &end, 10);
  if (end == reply.c_str()) return kXYStageNoReply;
  // Only the two lowest bits count: a word of 2 gives 1, a word of 4 gives 0.
  if (moving != nullptr) *moving = (word & 0x3) != 0 ? 1 : 0;
  return kXYStageOk;
}

// Takes the same lock as the other commands, so a stop asked for during another thread's
// transaction waits until that one ends.
XYSTAGE_ERROR CXYStageControl::Stop() { return Simple(plat::Format("%s", "STOP 0")); }

XYSTAGE_ERROR CXYStageControl::Close() {
  std::lock_guard lock(m_Lock);
  m_Port.Close();
  return kXYStageOk;
}
