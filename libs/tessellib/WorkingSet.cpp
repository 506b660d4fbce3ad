#include "libs/tessellib/WorkingSet.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "libs/tessellib/ProfileBatch.h"
#include "libs/tessellib/ProfileFile.h"
#include "libs/tessellib/TextHelpers.h"
#include "platform/core/numconv.h"
#include "platform/core/paths.h"
#include "platform/core/text.h"

namespace tessel {
namespace {

constexpr int kSetFormatVersion = 9;
// Lines of a set file are taken into a buffer of this many characters.
constexpr std::size_t kSetLineMax = 8191;
constexpr std::size_t kCommentMax = sizeof(tagSETFILEPARAMETER::Comment) - 1;
// A decay set reads at most this many profiles (decay, IRF, fit, residual).
constexpr int32_t kMaxDecayProfiles = 4;
constexpr int kRecordValues = 5;
// The files of a set lie in a data-set folder: a link planted there is
// replaced by the file, never written through.
constexpr plat::LinkRule kSetLinks = plat::LinkRule::Replace;

constexpr const char* kRecNExp = "nexp";
constexpr const char* kRecTau = "tau";
constexpr const char* kRecA = "A";
constexpr const char* kRecX2 = "X2";
constexpr const char* kRecMaxIntensity = "MaxIntensity";
constexpr const char* kRecExcitationShift = "ExcitationShift";
constexpr const char* kRecBackground = "Background";

bool IsDecaySetType(uint16_t t) { return (t & (TESSEL_TYPE_DECAY_SET | TESSEL_TYPE_TAUFIT_SET)) != 0; }

// A parameter record: the name in quotes, then up to five values.
bool ParseRecord(std::string_view line, std::string& name, double (&values)[kRecordValues]) {
  std::string s;
  s.reserve(line.size());
  for (char c : line)
    if (c != '"') s += c;
  std::vector<std::string_view> tokens;
  SplitTokens(s, std::string::npos, tokens);
  if (tokens.size() > 1 + kRecordValues) return false;
  name.assign(tokens[0]);
  for (int i = 0; i < kRecordValues; ++i)
    values[i] = static_cast<std::size_t>(i + 1) < tokens.size() ? ToReal(tokens[i + 1]) : 0.0;
  return true;
}

// The comment split at every LF (a CR right before it dropped), each piece
// and the rest after the last LF ended by CR LF.
std::string NormalizedComment(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  std::size_t start = 0;
  for (;;) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) break;
    std::string_view piece = text.substr(start, lf - start);
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    out += piece;
    out += kCrLf;
    start = lf + 1;
  }
  out += text.substr(start);
  out += kCrLf;
  return out;
}

}  // namespace

// The files of a set file's folder, for its name lines: the exact name first,
// then a name that differs in case only (files copied from a system whose
// names ignore case). The folder is listed once per set, however many names
// need it.
class FolderIndex {
 public:
  explicit FolderIndex(std::string folder) : folder_(std::move(folder)) {}
  std::string PathOf(const std::string& name) {
    std::string path = plat::JoinPath(folder_, name);
    if (plat::FileExists(path)) return path;
    if (!listed_) {
      listed_ = true;
      for (std::string& entry : plat::ListFolder(folder_, plat::ListKind::Files))
        byFolded_.emplace(plat::ToLowerAscii(entry), std::move(entry));  // the first in sorted order wins
    }
    const auto it = byFolded_.find(plat::ToLowerAscii(name));
    return it != byFolded_.end() ? plat::JoinPath(folder_, it->second) : path;
  }

 private:
  std::string folder_;
  bool listed_ = false;
  std::unordered_map<std::string, std::string> byFolded_;
};

void WorkingSet::Initialize(int t) {
  profiles.emplace();
  analyzeConditions.clear();
  spectConditions.clear();
  type = static_cast<uint16_t>(t);
  expectedCount = 0;
  profileCount = 0;
}

void WorkingSet::Terminate() {
  profiles.reset();
  analyzeConditions.clear();
  spectConditions.clear();
}

AxisData* WorkingSet::Profile(int index) {
  if (!profiles || index < 0 || static_cast<std::size_t>(index) >= profiles->size()) return nullptr;
  return &(*profiles)[static_cast<std::size_t>(index)];
}

int WorkingSet::AddAxisData(const double* x, const double* y, int count, const char* comment, const char* fileName,
                            const char* profName) {
  if (!profiles || x == nullptr || y == nullptr || count <= 0) return 0;
  AxisData rec;
  rec.Clear();
  rec.StoreX(x, count);
  rec.StoreY(y, count);
  rec.fileName = fileName != nullptr ? fileName : "";
  rec.comment = comment != nullptr ? comment : "";
  rec.profName = profName != nullptr ? profName : "";
  profiles->push_back(std::move(rec));
  ++profileCount;
  return 1;
}

int WorkingSet::GetAxisData(int index, double* x, double* y, int count, char* comment, int commentSize) {
  const AxisData* p = Profile(index);
  if (p == nullptr) return 0;
  const bool copiedX = p->CopyOutX(x, count);
  const bool copied = copiedX && p->CopyOutY(y, count);
  return HandOverRest(*p, copied, comment, commentSize);
}

int WorkingSet::TakeAxisData(int index, std::vector<double>* x, std::vector<double>* y, int count, char* comment,
                             int commentSize) {
  AxisData* p = Profile(index);
  if (p == nullptr) return 0;
  const bool moved = x != nullptr && y != nullptr && p->MoveOut(*x, *y, count);
  return HandOverRest(*p, moved, comment, commentSize);
}

int WorkingSet::HandOverRest(const AxisData& p, bool valuesOut, char* comment, int commentSize) {
  if (valuesOut && comment != nullptr && commentSize > 0)
    plat::CopyToField(comment, static_cast<std::size_t>(commentSize), p.comment);
  // Whatever the values did, the profile's block moves into the array.
  if (IsSpectrum())
    spectConditions.push_back(p.spectCondition);
  else
    analyzeConditions.push_back(p.analyzeCondition);
  return valuesOut ? 1 : 0;
}

int WorkingSet::LoadSingleProfile(const char* path, int kind) {
  if (path == nullptr) return 0;
  AxisData rec;
  const int r = ReadProfile(rec, path, kind != 0 ? Flavour::Spectrum : Flavour::Decay, false);
  if (r != 1) return r;
  std::vector<AxisData> list;
  list.push_back(std::move(rec));
  profiles = std::move(list);
  analyzeConditions.clear();
  spectConditions.clear();
  expectedCount = 1;
  profileCount = 1;
  type = kind != 0 ? TESSEL_TYPE_SPECTRUM : TESSEL_TYPE_SINGLE_DECAY;
  return 1;
}

int WorkingSet::SaveSingleProfile(const char* path) {
  if (path == nullptr || !profiles || profiles->empty()) return 0;
  AxisData rec = profiles->front();
  rec.fileName = path;
  return WriteProfile(rec, rec.analyzeCondition, rec.spectCondition, IsSpectrum() ? Flavour::Spectrum : Flavour::Decay,
                      nullptr, plat::LinkRule::Follow);
}

int WorkingSet::WriteProfileAt(std::size_t index, const std::string* folder) const {
  const AxisData& rec = (*profiles)[index];
  if (IsSpectrum()) {
    if (index >= spectConditions.size()) return 0;
    return WriteProfile(rec, rec.analyzeCondition, spectConditions[index], Flavour::Spectrum, folder, kSetLinks);
  }
  if (index >= analyzeConditions.size()) return 0;
  return WriteProfile(rec, analyzeConditions[index], rec.spectCondition, Flavour::Decay, folder, kSetLinks);
}

int WorkingSet::SaveSetFile(const char* path) {
  if (path == nullptr || !profiles) return 0;
  for (std::size_t i = 0; i < profiles->size(); ++i) {
    const int r = WriteProfileAt(i, nullptr);
    if (r != 1) return r;
  }
  return plat::WriteFileAtomic(path, FormatSetFile(), kSetLinks) ? 1 : 0;
}

int WorkingSet::SaveWithNoSetFile(const char* folder) {
  if (folder == nullptr || !profiles) return 0;
  const std::string dir = folder;
  for (std::size_t i = 0; i < profiles->size(); ++i) {
    const int r = WriteProfileAt(i, &dir);
    if (r != 1) return r;
  }
  return 1;
}

std::string WorkingSet::FormatSetFile() const {
  std::string out;
  if (type == TESSEL_TYPE_DECAY_SET || type == TESSEL_TYPE_TAUFIT_SET) {
    const tagSETFILEPARAMETER& p = parameter;
    const char* e = "\r\n";
    out += plat::Format(
        "%d%s%d%s%d%s%d%s%d%s%d%s\"%s\",%d%s\"%s\",%-.15lG,%-.15lG,%-.15lG,%-.15lG,%-.15lG%s"
        "\"%s\",%-.15lG,%-.15lG,%-.15lG,%-.15lG,%-.15lG%s\"%s\",%-.15lG%s\"%s\",%-.15lG%s"
        "\"%s\",%d%s\"%s\",%-.15lG%s",
        kSetFormatVersion, e, static_cast<int>(type), e, p.CursorIndex[0], e, p.CursorIndex[1], e, p.CursorIndex[2], e,
        p.CursorIndex[3], e, kRecNExp, p.NExp, e, kRecTau, Writable(p.Tau[0]), Writable(p.Tau[1]), Writable(p.Tau[2]),
        Writable(p.Tau[3]), Writable(p.Tau[4]), e, kRecA, Writable(p.A[0]), Writable(p.A[1]), Writable(p.A[2]),
        Writable(p.A[3]), Writable(p.A[4]), e, kRecX2, Writable(p.X2), e, kRecMaxIntensity, Writable(p.MaxIntensity), e,
        kRecExcitationShift, p.ExcitationShift, e, kRecBackground, Writable(p.Background), e);
  } else if (type == TESSEL_TYPE_SPECTRUM) {
    out += plat::Format("%d%s%d%s", kSetFormatVersion, "\r\n", TESSEL_TYPE_SPECTRUM, "\r\n");
  }
  const std::size_t n = profiles ? profiles->size() : 0;
  out += plat::Format("%d\r\n", static_cast<int>(n));
  for (std::size_t i = 0; i < n; ++i) {
    out += '"';
    out += plat::FileNameOf((*profiles)[i].fileName);
    out += "\"\r\n";
  }
  if (type == TESSEL_TYPE_TAUFIT_SET) {
    out += kTaufitLine;
    out += kCrLf;
  }
  out += NormalizedComment(plat::FromField(parameter.Comment, sizeof parameter.Comment));
  return out;
}

int WorkingSet::LoadSetFile(const char* path) {
  if (path == nullptr) return 0;
  std::memset(&parameter, 0, sizeof parameter);
  if (*path == '\0') return 0;
  std::string text;
  if (!ReadTextFile(path, text)) return 0;
  return ParseSetFile(text, path);
}

int WorkingSet::ListSetFile(const char* path, std::vector<std::string>& paths) {
  paths.clear();
  if (path == nullptr || *path == '\0') return -1;
  std::string text;
  if (!ReadTextFile(path, text)) return -1;
  WorkingSet names;
  names.namesOnly_ = &paths;
  names.ParseSetFile(text, path);
  return static_cast<int>(paths.size());
}

int WorkingSet::ParseSetFile(std::string_view text, const std::string& path) {
  std::memset(&parameter, 0, sizeof parameter);
  if (!profiles) profiles.emplace();
  profileCount = 0;
  const std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  LineReader lines(text);
  FolderIndex folder(plat::FolderOf(path));
  std::string comment;
  const int r = ParseSetLines(lines, folder, comment);
  // The comment lines met so far, also after a failure.
  if (comment.size() > kCommentMax) comment.resize(kCommentMax);
  plat::CopyToField(parameter.Comment, sizeof parameter.Comment, plat::ToUtf8(comment));
  return r;
}

void WorkingSet::StoreProfile(AxisData&& rec) {
  const std::size_t n = static_cast<std::size_t>(profileCount);
  if (n < profiles->size())
    (*profiles)[n] = std::move(rec);
  else
    profiles->push_back(std::move(rec));
  ++profileCount;
}

// A name line's profile: the text between the line's first and last
// double-quote characters, found in the set file's folder.
bool WorkingSet::ResolveName(std::string_view line, FolderIndex& folder, NamedProfile& out) {
  const std::size_t first = line.find('"');
  const std::size_t last = line.rfind('"');
  if (first == std::string_view::npos || last <= first + 1) return false;
  const std::string name(line.substr(first + 1, last - first - 1));
  // Profiles lie in the set file's folder: a name is a bare file name.
  out.valid = IsBareFileName(name);
  if (!out.valid) return true;
  out.path = folder.PathOf(name);
  // A name in code page 932 names the file by its UTF-8 form here.
  if (!plat::FileExists(out.path) && !plat::IsValidUtf8(name)) out.path = folder.PathOf(plat::ToUtf8(name));
  return true;
}

// The named profiles are read once the walk has found them all; the first
// one that fails ends the load there, as if the walk had stopped at its
// line: the profiles after it and the comment lines after its line are
// dropped.
int WorkingSet::ReadNamedProfiles(const std::vector<NamedProfile>& named, bool spectrum, std::string& comment) {
  std::vector<std::string> paths;
  for (const NamedProfile& n : named) {
    if (!n.valid) break;
    paths.push_back(n.path);
  }
  if (namesOnly_ != nullptr) {
    namesOnly_->insert(namesOnly_->end(), paths.begin(), paths.end());
    return 1;
  }
  std::vector<ProfileRead> reads =
      ReadProfiles(paths, spectrum ? Flavour::Spectrum : Flavour::Decay, !spectrum, kMaxSetPoints);
  profiles->reserve(static_cast<std::size_t>(profileCount) + reads.size());
  for (std::size_t k = 0; k < reads.size(); ++k) {
    StoreProfile(std::move(reads[k].rec));
    if (reads[k].result != 1) {
      comment.resize(std::min(comment.size(), named[k].commentSize));
      return reads[k].result;
    }
  }
  if (reads.size() < named.size()) {  // a name that would leave the folder, or one too many
    comment.resize(std::min(comment.size(), named[reads.size()].commentSize));
    return 0;
  }
  return 1;
}

int WorkingSet::ParseSetLines(LineReader& lines, FolderIndex& folder, std::string& comment) {
  auto next = [&lines]() {
    auto l = lines.Next();
    if (l && l->size() > kSetLineMax) l = l->substr(0, kSetLineMax);
    return l;
  };
  auto addComment = [&comment](std::string_view l) {
    if (comment.size() > kCommentMax) return;
    comment += l;
    comment += kCrLf;
  };
  // The count only bounds the names read; the list grows with the profiles
  // read, so an announced count allocates nothing.
  auto announce = [&](int32_t count) {
    if (count < 0) return false;
    expectedCount = count;
    if (profiles->size() > static_cast<std::size_t>(count)) profiles->resize(static_cast<std::size_t>(count));
    return true;
  };

  // A file that ends before its count line or its names is truncated.
  auto l = next();
  if (!l || !IsNumeric(*l)) return 0;
  const double format = ToReal(*l);
  if (format > kSetFormatVersion) return 0;
  l = next();
  if (!l || !IsNumeric(*l)) return 0;
  const uint16_t lineType = static_cast<uint16_t>(ToInt(*l));
  type = lineType;

  if (lineType == TESSEL_TYPE_SPECTRUM) {
    l = next();
    if (!l || !IsNumeric(*l)) return 0;
    const int32_t count = ToInt(*l);
    if (!announce(count)) return 0;
    // A set that names fewer profiles than it announces holds those it names.
    std::vector<NamedProfile> named;
    while ((l = next())) {
      NamedProfile n;
      n.commentSize = comment.size();
      if (static_cast<int32_t>(named.size()) < count && ResolveName(*l, folder, n)) {
        if (named.size() == kMaxSetProfiles) n.valid = false;  // one profile too many: the load fails there
        const bool valid = n.valid;
        named.push_back(std::move(n));
        if (!valid) break;  // the walk ends at a name it cannot read
        continue;
      }
      addComment(*l);
    }
    return ReadNamedProfiles(named, true, comment);
  }

  if (!IsDecaySetType(lineType)) {
    while (next()) {
    }
    return 1;
  }

  for (int i = 0; i < 4; ++i) {
    l = next();
    if (!l || !IsNumeric(*l)) return 0;
    parameter.CursorIndex[i] = ToInt(*l);
  }
  // Files of format 1 have no "ExcitationShift" record.
  const bool format1 = format == 1.0;
  const int records = format1 ? 5 : 6;
  std::string name;
  double values[kRecordValues];
  for (int i = 0; i < records; ++i) {
    l = next();
    if (!l || !ParseRecord(*l, name, values)) return 0;
    if (name == kRecNExp) {
      parameter.NExp = format1 ? 0 : SaturateToInt32(values[0]);
    } else if (name == kRecTau) {
      std::copy(std::begin(values), std::end(values), parameter.Tau);
    } else if (name == kRecA) {
      std::copy(std::begin(values), std::end(values), parameter.A);
    } else if (name == kRecX2) {
      parameter.X2 = values[0];
    } else if (name == kRecMaxIntensity) {
      parameter.MaxIntensity = values[0];
    } else if (name == kRecExcitationShift) {
      parameter.ExcitationShift = SaturateToInt32(values[0]);
    } else {
      return 0;
    }
  }
  l = next();
  if (!l) return 0;
  if (format >= 4) {
    if (!ParseRecord(*l, name, values) || name != kRecBackground) return 0;
    parameter.Background = values[0];
    l = next();
    if (!l) return 0;
  }
  if (!IsNumeric(*l)) return 0;
  const int32_t count = ToInt(*l);
  // The type line of the file holds; the count decides only for a file
  // whose type line names neither kind of decay set.
  if (lineType != TESSEL_TYPE_DECAY_SET && lineType != TESSEL_TYPE_TAUFIT_SET) {
    if (count == 4)
      type = TESSEL_TYPE_DECAY_SET;
    else if (count == 3)
      type = TESSEL_TYPE_TAUFIT_SET;
  }
  if (!announce(count)) return 0;
  const int32_t toRead = std::min(count, kMaxDecayProfiles);
  std::vector<NamedProfile> named;
  for (int32_t i = 0; i < toRead; ++i) {
    l = next();
    NamedProfile n;
    n.commentSize = comment.size();
    // A name line that is missing (the file ends) or names nothing fails
    // the load after the profiles named before it.
    if (!l || !ResolveName(*l, folder, n)) {
      const int r = ReadNamedProfiles(named, false, comment);
      return r != 1 ? r : 0;
    }
    const bool valid = n.valid;
    named.push_back(std::move(n));
    if (!valid) return ReadNamedProfiles(named, false, comment);
  }
  if (const int r = ReadNamedProfiles(named, false, comment); r != 1) return r;
  // Name lines beyond the four read are comment lines; the tau-fit line
  // that follows the names marks the set's kind and is not comment.
  const int64_t extraNames = count > kMaxDecayProfiles ? static_cast<int64_t>(count) - kMaxDecayProfiles : 0;
  int64_t j = 0;
  while ((l = next())) {
    const bool taufit = j == extraNames && lineType == TESSEL_TYPE_TAUFIT_SET && *l == kTaufitLine;
    ++j;
    if (!taufit) addComment(*l);
  }
  return 1;
}

}  // namespace tessel
