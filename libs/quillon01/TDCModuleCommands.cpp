// Command set: the module's commands with their ranges, attempts and
// read-back, the composite commands and the generic dispatchers.
#include "libs/quillon01/TDCModule.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <string>

#include "platform/core/numconv.h"
#include "platform/core/text.h"

namespace tdc {

namespace {

// Attempts of every command operation before a settings file gave its own.
constexpr int kDefaultAttempts = 5;

}  // namespace

// Without settings kDefaultAttempts applies, and kMaxAttempts is the cap. A count of zero or below
// leaves every attempt loop in this file unentered, so those operations report
// TDC_ERROR_NOT_CONNECTED without sending anything.
int CTDCModule::Attempts() const {
  return std::min(params_ ? params_->CommandRetryCount : kDefaultAttempts, kMaxAttempts);
}

// Retries until an answer parses to a value within the range of q. The caller's *out changes with
// each answer that arrives, before the range test, so after a failure it holds the last refused
// value, or its old content if no answer came. Callers therefore preset it. For kMTC an answer
// whose text after the first 7 characters is "0" is refused and asked again, while "250" is
// accepted.
int CTDCModule::QueryValue(const QuerySpec& q, int64_t* out) {
  const int n = Attempts();
  for (int i = 0; i < n; ++i) {
    if (i > 0) plat::Sleep(10);
    std::string a;
    if (QueryRaw(a, q.text) != TDC_OK) {
      if (NoAnswer()) break;
      continue;
    }
    const std::string v = Tail(a, static_cast<size_t>(q.prefix));
    const int64_t value = q.wide ? ParseInt64(v.c_str()) : plat::AtoL(v.c_str());
    *out = value;
    if (value >= q.lo && value <= q.hi) return TDC_OK;
  }
  return TDC_ERROR_NOT_CONNECTED;
}

// Succeeds only with text left after the prefix; an answer that ends at or before it costs an
// attempt. *out is written on success alone.
int CTDCModule::QueryText(const char* query, std::string* out) {
  const int prefix = (std::strcmp(query, "?RCC") == 0) ? 7 : 4;
  const int n = Attempts();
  for (int i = 0; i < n; ++i) {
    if (i > 0) plat::Sleep(10);
    std::string a;
    if (QueryRaw(a, query) != TDC_OK) {
      if (NoAnswer()) break;
      continue;
    }
    std::string v = Tail(a, static_cast<size_t>(prefix));
    if (!v.empty()) {
      *out = std::move(v);
      return TDC_OK;
    }
  }
  return TDC_ERROR_NOT_CONNECTED;
}

int CTDCModule::QueryRcc(std::string* value) { return QueryText("?RCC", value); }

// Does not look at connected_, because ConnectOn has to run it before INI has set that flag. The
// text of the answer is dropped; only the result counts.
int CTDCModule::QueryAll() {
  const int n = Attempts();
  for (int i = 0; i < n; ++i) {
    std::string a;
    if (QueryRaw(a, "?ALL") == TDC_OK) return TDC_OK;
    if (NoAnswer()) break;
    plat::Sleep(10);
    connected_.store(1);
  }
  return TDC_ERROR_NOT_CONNECTED;
}

// Hands back the whole answer with nothing stripped, unlike QueryValue and QueryText. SetRegister
// relies on this, as it picks the value out by its position in the full text.
int CTDCModule::GetRegister(const std::string& query, std::string& answer) {
  if (!connected_.load()) return TDC_ERROR_NOT_CONNECTED;
  if (query.size() != 4) return TDC_ERROR_E3;
  const int n = Attempts();
  for (int i = 0; i < n; ++i) {
    if (i > 0) plat::Sleep(10);
    std::string a;
    if (QueryRaw(a, query) == TDC_OK && !a.empty()) {
      answer = a;
      return TDC_OK;
    }
    if (NoAnswer()) break;
  }
  return TDC_ERROR_NOT_CONNECTED;
}

// Takes a line made of a three-character name, one separator and a nine-character value, writes it
// and compares the register read back. The read-back has its own attempts inside each write
// attempt, so with 5 attempts there can be 5 writes and 25 reads.
int CTDCModule::SetRegister(const std::string& line) {
  if (!connected_.load()) return TDC_ERROR_NOT_CONNECTED;
  const int n = Attempts();
  bool anySent = false, lastMismatch = false;
  int lastFailure = TDC_ERROR_NOT_CONNECTED;
  const std::string name = line.substr(0, 3);
  const std::string value = Tail(line, 4);
  for (int i = 0; i < n; ++i) {
    if (name.size() != 3 || value.size() != 9) continue;  // a malformed line sends nothing
    std::string ans;
    int r = SetRaw(name, value, ans, true);
    if (r != TDC_OK) {
      lastFailure = r;
      lastMismatch = false;
      if (NoAnswer()) break;
      plat::Sleep(10);
      continue;
    }
    anySent = true;
    // The first two of the nine characters are skipped and the other seven read as hex:
    // "0x000001F" gives 31. The comparison is between numbers, so letter case and leading zeros in
    // the answer don't matter.
    const uint32_t expected = plat::StrToUL(value.substr(2, 7).c_str(), nullptr, 16);
    std::string back;
    r = GetRegister("?" + name, back);
    if (r != TDC_OK) {
      lastFailure = r;
      lastMismatch = false;
      if (NoAnswer()) break;
      plat::Sleep(10);
      continue;
    }
    const uint32_t read = plat::StrToUL(back.size() > 9 ? back.substr(9, 8).c_str() : "", nullptr, 16);
    if (read == expected) return TDC_OK;
    lastMismatch = true;
    plat::Sleep(10);
  }
  // A specific error code gets out only if some write went through and the last attempt ended in a
  // failed transfer. If nothing was sent, or the register last read back differently, the result
  // is the general one.
  if (!anySent || lastMismatch) return TDC_ERROR_NOT_CONNECTED;
  return lastFailure;
}

// Success means the module reported the same number back, not just that it took the command. A
// value outside the range of q ends in TDC_ERROR_NOT_CONNECTED, the same code as a lost link.
int CTDCModule::SetReadBack(const char* word, const QuerySpec& q, int64_t value) {
  if (!connected_.load()) return TDC_ERROR_NOT_CONNECTED;
  const int n = Attempts();
  for (int i = 0; i < n; ++i) {
    if (value < q.lo || value > q.hi) continue;  // refused: nothing sent, no pause
    std::string ans;
    int r = SetRaw(word, plat::Format("%" PRId64, value), ans, true);
    if (r == TDC_OK) {
      // The flag can be cleared by another thread while the command is under way, so it is tested
      // again before the read-back.
      if (!connected_.load()) {
        r = TDC_ERROR_NOT_CONNECTED;
      } else {
        // The complement can never equal value, so a read-back that yields no number cannot pass
        // for a match: for 5 the preset is -6.
        int64_t back = ~value;
        r = QueryValue(q, &back);
        // A match implies r is TDC_OK, since value was found within the range above and QueryValue
        // returns at once on a number in range.
        if (back == value) return r;
      }
    }
    if (NoAnswer()) break;
    plat::Sleep(10);
  }
  return TDC_ERROR_NOT_CONNECTED;
}

// For commands whose effect is not queried afterwards: an accepted transaction is the only
// confirmation. Values outside lo to hi are never sent and end in TDC_ERROR_NOT_CONNECTED.
int CTDCModule::SetNoReadBack(const char* word, int64_t lo, int64_t hi, int64_t value, bool lock) {
  if (!connected_.load()) return TDC_ERROR_NOT_CONNECTED;
  const int n = Attempts();
  for (int i = 0; i < n; ++i) {
    if (value < lo || value > hi) continue;
    std::string ans;
    if (SetRaw(word, plat::Format("%" PRId64, value), ans, lock) == TDC_OK) return TDC_OK;
    if (NoAnswer()) break;
    plat::Sleep(10);
  }
  return TDC_ERROR_NOT_CONNECTED;
}

// Asks for the current mode first and sends nothing when it is already the wanted one.
int CTDCModule::SetACM(int mode) {
  if (!connected_.load()) return TDC_ERROR_NOT_CONNECTED;
  int64_t current = 0;
  // The flag belongs to the thread and may be left from an earlier command. With no attempts
  // configured QueryValue would not renew it, and the test below would act on old news.
  ClearNoAnswer();
  QueryValue(kACM, &current);
  if (NoAnswer()) return TDC_ERROR_NOT_CONNECTED;
  if (current == mode) return TDC_OK;
  return SetNoReadBack("ACM", 0, 2, mode, true);
}

// A start is sent only to a module that does not report itself running; if it does, the call
// succeeds with *number untouched and no cycle counted. This method does not refuse when
// connected_ is clear, so callers test it first.
int CTDCModule::SetACS(int value, int* number) {
  if (value != 0) {
    int64_t state = 0;
    ClearNoAnswer();
    if (connected_.load()) QueryValue(kACS, &state);
    if (NoAnswer()) return TDC_ERROR_NOT_CONNECTED;
    if (state != 0) return TDC_OK;
    // Counted ahead of the loop, so one start adds one cycle however many attempts it takes.
    cycleCount_.fetch_add(1);
  }
  const int n = Attempts();
  for (int i = 0; i < n; ++i) {
    if (value < 0 || value > 1) continue;
    std::string ans;
    if (SetRaw("ACS", plat::Format("%d", value), ans, true) == TDC_OK) {
      // The number follows the first three characters of the answer: "ACS12" would give 12.
      if (number) *number = plat::AtoL(Tail(ans, 3).c_str());
      return TDC_OK;
    }
    if (NoAnswer()) break;
    plat::Sleep(10);
  }
  return TDC_ERROR_NOT_CONNECTED;
}

// Has no connected_ test because this is the command that sets the flag; most other operations
// here refuse to run until it has succeeded.
int CTDCModule::SendIni() {
  const int n = Attempts();
  for (int i = 0; i < n; ++i) {
    if (i > 0) plat::Sleep(10);
    std::string ans;
    if (SetRaw("INI", "", ans, true) == TDC_OK) {
      connected_.store(1);
      return TDC_OK;
    }
    if (NoAnswer()) break;
  }
  return TDC_ERROR_NOT_CONNECTED;
}

int CTDCModule::SendBye() {
  if (!connected_.load()) return TDC_ERROR_NOT_CONNECTED;
  const int n = Attempts();
  for (int i = 0; i < n; ++i) {
    if (i > 0) plat::Sleep(10);
    std::string ans;
    if (SetRaw("BYE", "", ans, true) == TDC_OK) {
      connected_.store(0);
      return TDC_OK;
    }
  }
  return TDC_ERROR_NOT_CONNECTED;
}

int CTDCModule::SendDbr() {
  if (!connected_.load()) return TDC_ERROR_NOT_CONNECTED;
  const int n = Attempts();
  for (int i = 0; i < n; ++i) {
    if (i > 0) plat::Sleep(10);
    std::string ans;
    if (SetRaw("DBR", "", ans, true) == TDC_OK) {
      // The run of dropped pages concerned data the module has just discarded. Without the reset
      // its age would count against the pages that follow.
      ResetBadPages();
      return TDC_OK;
    }
    if (NoAnswer()) break;
  }
  return TDC_ERROR_NOT_CONNECTED;
}

// In these setters the word and the query of the spec must name the same setting, or the read-back
// would compare against another one.
int CTDCModule::SetMSM(int64_t v) { return SetReadBack("MSM", kMSM, v); }
int CTDCModule::SetMTC(int64_t v) { return SetReadBack("MTC", kMTC, v); }
int CTDCModule::SetSCC(int64_t v) { return SetReadBack("SCC", kSCC, v); }
int CTDCModule::SetMSE(int64_t v) { return SetReadBack("MSE", kMSE, v); }
int CTDCModule::SetIMT(int64_t v) { return SetReadBack("IMT", kIMT, v); }
int CTDCModule::SetMMT(int64_t v) { return SetReadBack("MMT", kMMT, v); }
int CTDCModule::SetGCM(int64_t v) { return SetReadBack("GCM", kGCM, v); }
int CTDCModule::SetGIS(int64_t v) { return SetReadBack("GIS", kGIS, v); }
int CTDCModule::SetDLY(int64_t v) { return SetReadBack("DLY", kDLY, v); }
int CTDCModule::SetTHA(int64_t v) { return SetReadBack("THA", kTHA, v); }
int CTDCModule::SetTHB(int64_t v) { return SetReadBack("THB", kTHB, v); }

// ------------------------------------------------------ composite commands

int CTDCModule::ConnectOn() {
  int r = QueryAll();
  if (r != TDC_OK) return r;
  r = SendIni();
  if (r != TDC_OK) return r;
  return QueryAll();
}

// ACM 0 has to go out before BYE, since SetACM refuses once connected_ is clear. The flag is
// cleared even if BYE failed, while the result returned is that of BYE.
int CTDCModule::ConnectOff() {
  SetACM(0);
  int r = SendBye();
  connected_.store(0);
  return r;
}

// The second threshold is sent only after the first was confirmed. If the second fails, the first
// stays changed.
int CTDCModule::SetThreshold(int a, int b) {
  int r = SetTHA(a);
  if (r != TDC_OK) return r;
  return SetTHB(b);
}

// When connected, *duty is written even on failure: 0 if no answer came, or the last value refused
// by the range. Only the return code tells whether it is valid.
int CTDCModule::GetDutyRate(int* duty) {
  if (!connected_.load()) return TDC_ERROR_NOT_CONNECTED;
  int64_t v = 0;
  int r = QueryValue(kDUT, &v);
  if (duty) *duty = static_cast<int>(v);
  return r;
}

// Mode 0 runs all three steps whatever each returns and reports TDC_OK. Other modes pass on the
// result of SetACM.
int CTDCModule::SetDeviceControlMode(int mode) {
  if (mode != 0) return SetACM(mode);
  SetACM(0);
  SetGCM(0);
  SendDbr();
  return TDC_OK;
}

// stopValue_ goes back to its initial -1 before the connection test, so a refused call resets it
// too.
int CTDCModule::SetDataMeasureStart(int start) {
  stopValue_.store(-1);
  if (!connected_.load()) return TDC_ERROR_NOT_CONNECTED;
  return SetACS(start, nullptr);
}

int CTDCModule::GetDataMeasureStart(int* state) {
  if (!connected_.load()) return TDC_ERROR_NOT_CONNECTED;
  int64_t v = 0;
  int r = QueryValue(kACS, &v);
  if (state) *state = static_cast<int>(v);
  return r;
}

int CTDCModule::GetGatePort(int* port) {
  if (!connected_.load()) return TDC_ERROR_NOT_CONNECTED;
  int64_t v = 0;
  int r = QueryValue(kGIS, &v);
  if (port) *port = static_cast<int>(v);
  return r;
}

// ------------------------------------------------------ generic dispatchers

int CTDCModule::SendGetCommand(char* buffer, unsigned size, const char* query) {
  if (!query) return TDC_ERROR_OTHER;
  const std::string q = query;
  static const QuerySpec* const kInt[] = {&kSNO, &kACS, &kACM, &kMSM, &kMTC, &kSCC, &kACT, &kDBC,
                                          &kMSE, &kDUT, &kGCM, &kGIS, &kDLY, &kTHA, &kTHB};
  auto put = [&](const std::string& text) {
    if (buffer && size > 0) plat::CopyToField(buffer, size, text);
  };
  // Accepts ?R00 to ?R14: "?R09" and "?R14" pass, "?R15" does not. SendSetCommand applies the same
  // bounds to its register names.
  const bool isRegister = q.size() == 4 && q[0] == '?' && q[1] == 'R' && q[2] >= '0' && q[2] <= '1' && q[3] >= '0' &&
                          q[3] <= '9' && (q[2] == '0' || q[3] <= '4');
  if (q == "?ALL") {
    int r = QueryAll();
    put("");
    return r;
  }
  if (isRegister) {
    std::string a;
    int r = GetRegister(q, a);
    put(r == TDC_OK ? a : "");
    return r;
  }
  if (q == "?TYP" || q == "?VER" || q == "?FVR" || q == "?RCC") {
    if (!connected_.load()) {
      put("");
      return TDC_ERROR_NOT_CONNECTED;
    }
    std::string v;
    int r = QueryText(query, &v);
    put(r == TDC_OK ? v : "");
    return r;
  }
  // Kept out of kInt because their upper limit, 194444444445, does not fit the int that the table
  // branch formats.
  if (q == "?IMT" || q == "?MMT") {
    if (!connected_.load()) {
      put("0");
      return TDC_ERROR_NOT_CONNECTED;
    }
    int64_t v = 0;
    int r = QueryValue(q == "?IMT" ? kIMT : kMMT, &v);
    put(plat::Format("%" PRId64, v));
    return r;
  }
  for (const QuerySpec* spec : kInt) {
    if (q != spec->text) continue;
    // GetDataMeasureStart and GetDutyRate test connected_ themselves and leave iv at 0 when it is
    // clear, so the caller still gets "0".
    const bool selfGated = spec == &kACS || spec == &kDUT;
    if (!selfGated && !connected_.load()) {
      put("0");
      return TDC_ERROR_NOT_CONNECTED;
    }
    int64_t v = 0;
    int r;
    if (spec == &kACS || spec == &kDUT) {
      int iv = 0;
      r = spec == &kACS ? GetDataMeasureStart(&iv) : GetDutyRate(&iv);
      v = iv;
    } else {
      r = QueryValue(*spec, &v);
    }
    put(r == TDC_OK ? plat::Format("%d", static_cast<int>(v)) : "0");
    return r;
  }
  return TDC_ERROR_OTHER;
}

int CTDCModule::SendSetCommand(const char* command, const char* value) {
  if (!command) return TDC_ERROR_OTHER;
  const std::string c = command;
  const std::string v = value ? value : "";
  // The 32-bit reading serves all numeric commands but IMT and MMT, which parse the text again as
  // 64-bit.
  const int64_t n = plat::AtoL(v.c_str());
  if (c == "BYE") return SendBye();
  if (c == "INI") return SendIni();
  if (c == "DBR") return SendDbr();
  if (c == "ACS") {
    // SetACS would otherwise count a cycle and send the command without a connection.
    if (!connected_.load()) return TDC_ERROR_NOT_CONNECTED;
    return SetACS(static_cast<int>(n), nullptr);
  }
  if (c == "SNO") return SetNoReadBack("SNO", 0, 255, n, true);
  if (c == "ACM") return SetACM(static_cast<int>(n));
  if (c == "ACT") return SetNoReadBack("ACT", 0, 65535, n, true);
  if (c == "MSM") return SetMSM(n);
  if (c == "MTC") return SetMTC(n);
  if (c == "SCC") return SetSCC(n);
  if (c == "MSE") return SetMSE(n);
  if (c == "GCM") return SetGCM(n);
  if (c == "GIS") return SetGIS(n);
  if (c == "DLY") return SetDLY(n);
  if (c == "THA") return SetTHA(n);
  if (c == "THB") return SetTHB(n);
  if (c == "IMT") return SetIMT(ParseInt64(v.c_str()));
  if (c == "MMT") return SetMMT(ParseInt64(v.c_str()));
  // The joining space is the separator SetRegister expects at index 3, which puts the value at
  // index 4.
  if (c.size() == 3 && c[0] == 'R' && c[1] >= '0' && c[1] <= '1' && c[2] >= '0' && c[2] <= '9' &&
      (c[1] == '0' || c[2] <= '4'))
    return SetRegister(c + " " + v);
  return TDC_ERROR_OTHER;
}

}  // namespace tdc
