// Data pages into histograms, the small readouts on the module's answers,
// the register lines and the debug data.
#include "libs/quillon01/TDCModule.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <ctime>
#include <new>
#include <vector>

#include "platform/core/numconv.h"
#include "platform/core/paths.h"
#include "platform/core/text.h"

namespace tdc {

namespace {

constexpr int kBinning[4] = {8, 4, 2, 1};
// Log lines of the page checks: a page dropped (the count of dropped pages
// so far and its records beyond the range), and the read that fails.
constexpr const char* kDroppedPageLogFormat = "Time : %s, DroppedPage = %llu [%zu of %zu records beyond the range]";
constexpr const char* kBadPagesLogFormat = "Time : %s, BadPages = %u ms, DroppedPages = %llu: the read fails";
// "ACT" takes at most 65535 pages; one call never asks for more, so no
// counter of the caller's histogram can overflow within a call
// (65535 pages * 512 events < 2^31).
constexpr int kMaxPagesPerRead = 65535;

// A counter field of the "?RCC" value: 8 characters from col (shorter when
// the answer ends early).
int32_t RateField(const std::string& v, size_t col) {
  if (col >= v.size()) return 0;
  return plat::AtoL(v.substr(col, 8).c_str());
}

// The register value after the 9th character, read from its last character
// backwards; only the last eight digits fit into the 32-bit sum.
uint32_t RegisterTail(const std::string& answer) {
  if (answer.size() <= 9) return 0;
  uint32_t sum = 0;
  size_t k = 0;
  for (size_t i = answer.size(); i-- > 9 && k < 8; ++k) {
    char c = answer[i];
    uint32_t d = (c >= '0' && c <= '9')   ? c - '0'
                 : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                 : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                          : 0;
    sum |= d << (4 * k);
  }
  return sum;
}

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- readers

int CTDCModule::GetDataPage(int page, unsigned channels, int* histogram) {
  if (!params_ || !measureInfo_ || !timingInfo_) return 0;
  const int idx = measureInfo_->timeRangeIndex;
  // The entry at the range count is not a defined range.
  if (idx < 0 || idx >= params_->TimeRangeCount) return 0;
  const int mode = params_->TimeRangeMode[idx];
  const int stop = measureInfo_->stopConditionIndex;
  const bool finalRead = page == -1;
  switch (mode) {
    case 0:
      return stop >= 0 && stop <= 3 ? ReadPages<kRecord4Bytes>(finalRead, channels, histogram, mode) : 0;
    case 1:
      return ReadPages<kRecord8Bytes>(finalRead, channels, histogram, mode);
    case 2:
      return stop >= 0 && stop <= 3 ? ReadPages<kRecord8Bytes>(finalRead, channels, histogram, mode) : 0;
    default:
      return 0;
  }
}

template <int Record>
int CTDCModule::ReadPages(bool finalRead, unsigned channels, int* histogram, int mode) {
  const int idx = measureInfo_->timeRangeIndex;
  const int64_t units = params_->TimeRangeUnitsPerChannel[idx];
  const int64_t rangeChannels = params_->TimeRangeChannels[idx];
  const int sel = measureInfo_->channelSelect;
  const int slot = timingInfo_->timingSlot;
  const double tick = Record == 4 ? timingInfo_->iModeTick : timingInfo_->mModeTick;
  // Refuse what cannot be histogrammed before any data leaves the module:
  // a channel count beyond the temporary histogram, a divider of 0 (units
  // per channel from the settings file), indexes outside their tables.
  if (channels > TDC_MAX_CHANNELS || (channels > 0 && !histogram)) return 0;
  if (units <= 0 || units > (INT64_MAX / 1024)) return 0;
  if (sel < 0 || sel > 3 || slot < 0 || slot > 99) return 0;
  uint64_t divider = static_cast<uint64_t>(kBinning[sel]) * static_cast<uint64_t>(units);
  if (mode == 1 || mode == 2) divider *= 128;

  int polls = 10;
  const double span = static_cast<double>(rangeChannels) * static_cast<double>(units) * tick;
  if (span > 1000000.0) {
    double n = 4.0 * std::trunc(span / 1000000.0 / 10.0);
    polls = n < 10 ? 10 : n > 50 ? 50 : static_cast<int>(n);
  }

  std::lock_guard<plat::CriticalSection> tl(transactionLock_);
  int64_t count = 0, previous = 0;
  for (int i = 0; i <= polls;) {
    ++i;
    if (!connected_.load()) continue;
    int64_t c = 0;
    if (QueryValue(kDBC, &c) != TDC_OK) {
      // A module that does not answer is not asked again within this call.
      if (NoAnswer()) return 0;
      continue;
    }
    count = c;
    if (count > 4096) break;
    if (count == previous && count != 0) break;
    previous = count;
    if (finalRead) break;
    plat::Sleep(10);
  }
  if (count <= 0) return 1;

  // The module decides how much it has waiting; one call asks for at most
  // what "ACT" can request.
  const int pages = static_cast<int>(std::min<int64_t>((count + kPageWords - 1) / kPageWords, kMaxPagesPerRead));
  if (SetNoReadBack("ACT", 0, 65535, pages, false) != TDC_OK && NoAnswer()) return 0;

  std::vector<uint8_t> data;
  std::vector<uint32_t> lengths;
  data.reserve(static_cast<size_t>(std::min(pages, 16)) * kPageBytes);
  uint8_t buffer[kPageBytes];
  auto keep = [&](uint32_t len) {
    data.insert(data.end(), buffer, buffer + len);
    lengths.push_back(len);
  };
  // A page the module does not send within the pipe time-out ends the
  // pages of this call: the next ones would wait as long each.
  if (Record == 4) {
    for (int p = 0; p < pages; ++p) {
      uint32_t len = 0;
      if (ReadPage(buffer, &len))
        keep(len);
      else if (NoAnswer())
        break;
    }
  } else {
    const int retries = Attempts();
    int failures = 0;
    for (int p = 0; p < pages;) {
      uint32_t len = 0;
      if (ReadPage(buffer, &len)) {
        keep(len);
        failures = 0;
        ++p;
        continue;
      }
      if (NoAnswer() || ++failures > retries) break;
      if (p == 0) {
        ++p;
        continue;
      }
      plat::Sleep(1);
    }
  }

  size_t records = 0;
  for (uint32_t len : lengths) records += len / Record;
  if (Record == 4 && records == 0) return 0;  // nothing could be read

  // The gate port decides offset and direction; without it the counts of
  // this call cannot be placed, so the call fails and adds nothing.
  int64_t gate = 0;
  if (!connected_.load() || QueryValue(kGIS, &gate) != TDC_OK) return 0;
  const bool reversed = gate == 0;
  const double x =
      timingInfo_->adjusting ? timingInfo_->adjustOffset : timingInfo_->startOffset[slot + (reversed ? 100 : 0)];
  const double q = std::trunc(x / tick);
  if (!std::isfinite(q) || std::fabs(q) > 1e15) return 0;
  const int64_t offset = static_cast<int64_t>(q) * (Record == 8 ? 128 : 1);

  Record8Registers regs;
  regs.p = (register04_ + 1) * register07_;
  regs.r5 = register05_;
  ChannelMap map;
  map.offset = offset;
  map.divider = divider;
  map.limit = channels;
  Divider div(divider);
  uint32_t* hist = reinterpret_cast<uint32_t*>(histogram);

  // No time of the range lies at or beyond its span past the later of 0
  // and the offset; a page most of whose records do is noise, not data.
  uint64_t rangeSpan = 0;
  int64_t end = INT64_MAX;
  if (rangeChannels > 0 &&
      !__builtin_mul_overflow(static_cast<uint64_t>(rangeChannels), divider / static_cast<uint64_t>(kBinning[sel]),
                              &rangeSpan) &&
      rangeSpan <= static_cast<uint64_t>(INT64_MAX - std::max<int64_t>(offset, 0)))
    end = std::max<int64_t>(offset, 0) + static_cast<int64_t>(rangeSpan);

  const int debugType = params_->DebugDataType;
  const bool debug = debugType == 1 || debugType == 2;
  bool anyGood = false;
  uint32_t dropped = 0;
  size_t at = 0;
  for (uint32_t len : lengths) {
    const uint8_t* page = data.data() + at;
    at += len;
    const size_t n = len / Record;
    if (n == 0) continue;
    const size_t beyond = CountBeyond<Record>(page, len, end, regs);
    if (beyond * 2 > n) {
      ++dropped;
      ++droppedPages_;
      Log(plat::Format(kDroppedPageLogFormat, LocalTimeText().c_str(), static_cast<unsigned long long>(droppedPages_),
                       beyond, n));
      continue;
    }
    anyGood = true;
    if (!debug) {
      HistogramPage<Record>(page, len, map, div, regs, hist);
      continue;
    }
    for (size_t i = 0; i + Record <= len; i += Record) {
      const uint8_t* rec = page + i;
      const int64_t t = Record == 4 ? DecodeRecord4(rec) : DecodeRecord8(rec, regs);
      if (debugType == 1) ++eventMap_[t];
      if (t < offset) continue;
      const uint64_t d = div(static_cast<uint64_t>(t - offset));
      if (debugType == 2) ++eventMap_[static_cast<int64_t>(d)];
      if (d < map.limit) ++hist[d];
    }
  }
  if (debug && (anyGood || dropped == 0)) {
    // The merged pairs begin with a seeded pair (0, 0).
    if (debugType == 1)
      eventMap_[0] += 0;
    else if (0 >= offset)
      eventMap_[static_cast<int64_t>(div(static_cast<uint64_t>(-offset)))] += 0;
  }
  // Nothing of a dropped page was added: a failed read leaves the caller's
  // histogram as it was.
  if (BadPagesTooLong(anyGood, dropped)) return 0;
  if (reversed) std::reverse(hist, hist + channels);
  return 1;
}

void CTDCModule::ResetBadPages() {
  std::lock_guard<plat::CriticalSection> tl(transactionLock_);
  badPages_ = false;
}

bool CTDCModule::BadPagesTooLong(bool anyGood, uint32_t dropped) {
  const uint32_t now = plat::GetTickCount();
  if (anyGood) {
    badPages_ = false;
    return false;
  }
  if (dropped == 0) return false;
  if (!badPages_) {
    badPages_ = true;
    badSince_ = now;
  }
  const uint32_t lasted = now - badSince_;
  if (lasted <= badPageLimitMs_) return false;
  Log(plat::Format(kBadPagesLogFormat, LocalTimeText().c_str(), lasted,
                   static_cast<unsigned long long>(droppedPages_)));
  return true;
}

int CTDCModule::GetPhotonCount(int* count) {
  if (!connected_.load()) return TDC_ERROR_NOT_CONNECTED;
  std::string v;
  int r = QueryRcc(&v);
  if (r != TDC_OK) return r;
  const int32_t c2 = RateField(v, 9), c4 = RateField(v, 27);
  int64_t gate = 0;
  if (!connected_.load()) return TDC_ERROR_NOT_CONNECTED;
  r = QueryValue(kGIS, &gate);
  if (r == TDC_OK && count) {
    if (gate == 0 || gate == 2)
      *count = c2;
    else if (gate == 1)
      *count = c4;
  }
  return r;
}

int CTDCModule::GetSignalRates(int* r1, int* r2, int* r3, int* r4) {
  std::string v;
  const bool ok = connected_.load() && QueryRcc(&v) == TDC_OK;
  int* out[4] = {r1, r2, r3, r4};
  for (int i = 0; i < 4; ++i) {
    if (out[i]) *out[i] = ok ? RateField(v, static_cast<size_t>(i) * 9) : 0;
  }
  return 0;
}

int CTDCModule::GetIModeRegister() {
  std::string a;
  if (GetRegister("?R05", a) != TDC_OK) return 0;
  register05_ = RegisterTail(a) & 0x3FFFF;
  if (GetRegister("?R04", a) != TDC_OK) return 0;
  register04_ = RegisterTail(a) & 0xFF;
  if (GetRegister("?R07", a) != TDC_OK) return 0;
  register07_ = RegisterTail(a) & 0xFF;
  return 0;
}

int CTDCModule::GetRegister07(char* text, unsigned size) {
  std::string a;
  int r = GetRegister("?R07", a);
  if (r == TDC_OK && text && size > 0) plat::CopyToField(text, size, a);
  return r;
}

int CTDCModule::SetTDCRegister(int which) {
  if (!params_) return TDC_ERROR_OTHER;
  const char(*lines)[TDC_LINE_SIZE] = nullptr;
  int count = 0;
  if (which == 1) {
    lines = params_->ImodeRegister;
    count = params_->ImodeRegisterCount;
  } else {
    if (!measureInfo_) return TDC_ERROR_OTHER;
    const int idx = measureInfo_->timeRangeIndex;
    if (idx < 0 || idx >= params_->TimeRangeCount) return TDC_ERROR_OTHER;
    const int mode = params_->TimeRangeMode[idx];
    if (mode == 0) {
      lines = params_->MmodeRegister;
      count = params_->MmodeRegisterCount;
    } else if (mode == 1 || mode == 2) {
      lines = params_->ImodeRegister;
      count = params_->ImodeRegisterCount;
    } else {
      return TDC_ERROR_OTHER;
    }
  }
  count = std::clamp(count, 0, TDC_MAX_LINES);
  if (count == 0) return TDC_ERROR_OTHER;
  int r = TDC_OK;
  for (int i = 0; i < count; ++i) {
    r = SetRegister(plat::FromField(lines[i], TDC_LINE_SIZE));
    if (r != TDC_OK) break;
  }
  return r;
}

// -------------------------------------------------------------- debug data

int CTDCModule::SaveDebugData(const char* folder) {
  if (eventMap_.empty()) return 1;
  const int format = params_ ? params_->DebugDataFormat : 0;
  if (format < 0 || format > 2) return 1;
  std::vector<std::pair<int64_t, uint32_t>> recs(eventMap_.begin(), eventMap_.end());
  std::sort(recs.begin(), recs.end(), [](auto& a, auto& b) { return a.first < b.first; });

  char stem[128];
  const time_t now = time(nullptr);
  tm t{};
  localtime_r(&now, &t);
  if (strftime(stem, sizeof stem, "TDC_DBG_%Y%m%d%H%M%S", &t) == 0) stem[0] = '\0';
  const char* ext = format == 2 ? ".dat" : ".log";
  const std::string base = plat::JoinPath(folder ? folder : "", stem);
  // A second save within the same second gets its own name.
  std::string path;
  int fd = -1;
  for (int n = 0; n < 1000 && fd < 0; ++n) {
    path = n == 0 ? base + ext : plat::Format("%s_%d%s", base.c_str(), n, ext);
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return 0;

  bool ok = true;
  std::string out;
  auto flush = [&](bool force) {
    if (ok && (force || out.size() > (1u << 20))) {
      ok = WriteAll(fd, out);
      out.clear();
    }
  };
  if (format == 2) {
    for (auto& [time, count] : recs) {
      uint8_t b[12];
      for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(static_cast<uint64_t>(time) >> (8 * i));
      for (int i = 0; i < 4; ++i) b[8 + i] = static_cast<uint8_t>(count >> (8 * i));
      out.append(reinterpret_cast<char*>(b), sizeof b);
      flush(false);
    }
  } else {
    constexpr size_t kRows = 1000000;
    const size_t n = recs.size();
    const size_t rows = std::min(n, kRows);
    const size_t cols = (n + kRows - 1) / kRows;
    for (size_t r = 0; r < rows; ++r) {
      for (size_t c = 0; c < cols; ++c) {
        const size_t i = r + c * kRows;
        if (i >= n) break;
        const bool last = c == cols - 1;
        char line[64];
        if (format == 0)
          std::snprintf(line, sizeof line, "%" PRId64 ",%u%s", recs[i].first, recs[i].second, last ? "" : ",");
        else
          std::snprintf(line, sizeof line, "%" PRId64 "\t%u\r\n%s", recs[i].first, recs[i].second, last ? "" : "\t");
        out += line;
      }
      out += "\r\n";
      flush(false);
    }
  }
  flush(true);
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    ::unlink(path.c_str());
    return 0;
  }
  return 1;
}

}  // namespace tdc
