// Command protocol: one query or set command per transaction, its result
// code and its log line.
#include "libs/quillon01/TDCModule.h"

#include <sys/time.h>

#include <ctime>
#include <string>

#include "platform/core/numconv.h"
#include "platform/core/text.h"

namespace tdc {

namespace {

constexpr const char* kQueryLogFormat = "Time : %s, GetCmd: %s GetVal: %s Err: %d";
constexpr const char* kSetLogFormat = "Time: %s, SetCmd: %s SetVal: %s Err: %d(%s)";

}  // namespace

// Reads an optional sign and then digits up to the first other character, so "12 ms" gives 12 and
// text without digits gives 0. Values out of range stop at INT64_MIN or INT64_MAX instead of
// wrapping.
int64_t ParseInt64(const char* s) {
  while (*s == ' ' || *s == '\t') ++s;
  bool neg = false;
  if (*s == '+' || *s == '-') neg = *s++ == '-';
  uint64_t v = 0;
  bool over = false;
  for (; *s >= '0' && *s <= '9'; ++s) {
    unsigned d = static_cast<unsigned>(*s - '0');
    // Tested before multiplying, because the unsigned sum would wrap silently. With v =
    // 1844674407370955161 a digit 5 still fits exactly, a digit 6 sets over. The loop then reads
    // on, but over stays set and decides the result.
    if (v > (UINT64_MAX - d) / 10)
      over = true;
    else
      v = v * 10 + d;
  }
  // The magnitude INT64_MAX + 1 is legal here. Negating in unsigned arithmetic yields INT64_MIN
  // without a signed overflow.
  if (neg) return over || v > uint64_t{INT64_MAX} + 1 ? INT64_MIN : static_cast<int64_t>(0 - v);
  return over || v > uint64_t{INT64_MAX} ? INT64_MAX : static_cast<int64_t>(v);
}

std::string Tail(const std::string& s, size_t from) { return from < s.size() ? s.substr(from) : std::string(); }

std::string LocalTimeText() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  tm t{};
  time_t secs = tv.tv_sec;
  localtime_r(&secs, &t);
  return plat::Format("%02d:%02d:%02d.%03d", t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(tv.tv_usec / 1000));
}

void CTDCModule::Log(const std::string& line) {
  if (logCallback_) logCallback_(0, line.c_str(), static_cast<int>(line.size()));
}

// The lock spans write and read, so no other locked transaction can take this query's answer.
// value ends up empty unless the result is TDC_OK.
int CTDCModule::GetTransaction(const char* query, std::string& value) {
  std::lock_guard<plat::CriticalSection> tl(transactionLock_);
  const int64_t slot = currentSlot_.load();
  std::string answer;
  int r;
  bool wrote = WriteCommand(slot, query);
  plat::Sleep(1);
  // A failed write skips the read, which could otherwise wait for the whole pipe time-out.
  if (!wrote || !ReadAnswer(slot, answer))
    r = TDC_ERROR_NOT_CONNECTED;
  else if (answer == "E2")
    r = TDC_ERROR_E2;
  else if (answer.empty())
    r = TDC_ERROR_OTHER;
  else
    r = TDC_OK;
  Log(plat::Format(kQueryLogFormat, LocalTimeText().c_str(), query, answer.c_str(), r));
  value.clear();
  if (answer.size() > 254) return TDC_ERROR_E3;
  if (r == TDC_OK) value = answer;
  return r;
}

// Locks setLock_ before transactionLock_; keep that order wherever both are taken. With lock false
// neither is taken, and keeping other transactions out is up to the caller.
int CTDCModule::SetTransaction(const std::string& command, const std::string& value, std::string& answer, bool lock) {
  std::unique_lock<plat::CriticalSection> sl(setLock_, std::defer_lock);
  std::unique_lock<plat::CriticalSection> tl(transactionLock_, std::defer_lock);
  if (lock) {
    sl.lock();
    tl.lock();
  }
  std::string raw;
  int r;
  // The 1 is the space between command and value. SetRaw's limits give at most 254 + 254 + 1 =
  // 509, which passes.
  if (command.size() + value.size() + 1 >= 512) {
    r = TDC_ERROR_E3;
  } else {
    const int64_t slot = currentSlot_.load();
    const std::string text = value.empty() ? command : command + " " + value;
    bool ok = WriteCommand(slot, text);
    plat::Sleep(1);
    if (ok) {
      // No answer is read after "BYE"; a successful write alone counts as "OK".
      if (command == "BYE")
        raw = "OK";
      else
        ok = ReadAnswer(slot, raw);
    }
    // Error answers such as "E2" reach the caller too. An empty or overlong one leaves the
    // caller's string as it was.
    if (!raw.empty() && raw.size() <= 254) answer = raw;
    if (!ok)
      r = TDC_ERROR_NOT_CONNECTED;
    else if (raw.compare(0, 2, "OK") == 0)
      r = TDC_OK;
    else if (raw == "E2")
      r = TDC_ERROR_E2;
    else if (raw == "E3")
      r = TDC_ERROR_E3;
    else
      r = TDC_ERROR_OTHER;
  }
  Log(plat::Format(kSetLogFormat, LocalTimeText().c_str(), command.c_str(), value.c_str(), r, raw.c_str()));
  if (tl.owns_lock()) tl.unlock();
  return r;
}

int CTDCModule::QueryRaw(std::string& answer, const std::string& query) {
  // Cleared first, so that NoAnswer() afterwards speaks of this call and not of an earlier
  // time-out on the same thread.
  ClearNoAnswer();
  if (!connected_.load()) return TDC_ERROR_NOT_CONNECTED;
  if (query.size() > 254) return TDC_ERROR_E3;
  std::string value;
  int r = GetTransaction(query.c_str(), value);
  if (r == TDC_OK) answer = value;
  return r;
}

int CTDCModule::SetRaw(const std::string& command, const std::string& value, std::string& answer, bool lock) {
  ClearNoAnswer();
  if (!connected_.load()) return TDC_ERROR_NOT_CONNECTED;
  if (command.size() > 254 || value.size() > 254) return TDC_ERROR_E3;
  std::string buf;
  int r = SetTransaction(command, value, buf, lock);
  if (!buf.empty()) answer = buf;
  return r;
}

}  // namespace tdc
