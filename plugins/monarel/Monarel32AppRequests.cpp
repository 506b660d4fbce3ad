// The two request dispatchers behind PI_/SPECT_CapabilityHandler and ActionHandler.
#include <cmath>
#include <cstring>

#include "platform/core/numconv.h"
#include "plugins/monarel/Monarel32App.h"

namespace monarel {
namespace {

// Bounds the read when the caller gives no length, and caps the length when one is given.
constexpr std::size_t kMaxCallerText = 1024;
constexpr int kValueTextChars = 8;

// A caller's text, never read past kMaxCallerText (or length when given).
std::string CallerText(const void* data, int length) {
  if (!data) return {};
  // A length of 10 reads at most 10 bytes and 2000 at most 1024; zero or a negative length also
  // means 1024.
  std::size_t max =
      length > 0 ? std::min<std::size_t>(static_cast<std::size_t>(length), kMaxCallerText) : kMaxCallerText;
  const char* s = static_cast<const char*>(data);
  // strnlen stops at the limit, so a text that fills its buffer without a terminator is still read
  // within bounds.
  return std::string(s, strnlen(s, max));
}

// A fixed-size write: a caller that gives a length must give enough.
bool Fits(const void* p, int length, std::size_t size) {
  // Length 0 means the caller states no size and only null is refused. For a 24-byte range, 0 and
  // 24 pass, while 23 and -1 do not.
  return p && (length == 0 || (length > 0 && static_cast<std::size_t>(length) >= size));
}

// Copied bytewise because a caller's buffer need not be aligned for the type.
void PutInt(void* p, int32_t v) { std::memcpy(p, &v, sizeof v); }
void PutDouble(void* p, double v) { std::memcpy(p, &v, sizeof v); }

void ZeroBytes(void* p, int n) {
  if (p && n > 0) std::memset(p, 0, static_cast<std::size_t>(n));
}

}  // namespace

uint16_t CMonarel32App::SetWavelengthRequest(const void* data) {
  if (!data) return kCapRefused;
  std::string failure;
  {
    std::lock_guard lock(m_Lock);
    // The wavelength flag alone is set, so slits and grating stay as they are although their
    // fields here are zero.
    tagSPECTPARAM r = RecordKeepingMirrors();
    r.flags = kSpectFlagWavelength;
    std::memcpy(&r.wavelength, data, sizeof r.wavelength);
    if (SendParameter(&r, false)) {
      if (m_pSpectDlg && m_pSpectDlg->Window()) m_pSpectDlg->RefreshFromDevice(false);
      return kCapDone;
    }
    // Copied while the lock is still held, because another thread could change the transport's
    // error text as soon as it is released.
    failure = m_Spect.Transport().LastErrorText();
  }
  // A failed move is reported: the host must not record at the wrong
  // wavelength, and the operator sees the kit's account of it. The box waits
  // for the operator outside the lock, so the dialogs on the UI thread go on.
  if (!failure.empty()) ShowMessage(failure);
  return kCapRefused;
}

uint16_t CMonarel32App::CapabilityHandler(uint16_t request, uint16_t index, void* data, int length, void* out) {
  // Handled before the lock is taken. The mutex is recursive, so a lock held here would stay held
  // while the message box waits, even after the inner scope released its own.
  if (request == PI_CAP_SET_WAVELENGTH) return SetWavelengthRequest(data);
  std::lock_guard lock(m_Lock);
  const bool four = m_Descriptors.size() == 4;
  const bool indexed = index <= 3 && four;
  // Stays null for an index above 3 or while the tables are not complete, so the cases below test
  // this one pointer instead of both conditions.
  const tagSPECTPARAMDESC* desc = indexed ? &m_Descriptors[index] : nullptr;
  // Item requests pack two numbers into length: the low byte is the size of the out buffer and the
  // next byte the item. With 0x0250, the buffer has 80 bytes and item 2 is meant. Neither can
  // exceed 255.
  const int outSize = length & 0xFF;
  const int item = (length >> 8) & 0xFF;
  tagSPECTPARAM current{};
  // Wrapped in a lambda so that just the requests that need the present values fetch them. They
  // come from the device object without a device query.
  auto currentAvailable = [&] { return GetCurrentParameter(&current, false, false); };

  switch (request) {
    case PI_CAP_GET_PARAMETER_COUNT:
      // The length is not examined for this request, so any non-null data must have room for four
      // bytes.
      if (!Fits(data, 0, 4)) return kCapRefused;
      PutInt(data, 4);
      return kCapDone;
    case PI_CAP_GET_PARAMETER_NAME:
      if (desc) CopyText(static_cast<char*>(data), length, desc->name);
      return kCapDone;
    case PI_CAP_GET_PARAMETER_TYPE:
      if (desc && data) PutInt(data, desc->type);
      return kCapDone;
    case PI_CAP_GET_ITEM_COUNT:
      if (!desc) return kCapRefused;
      ZeroBytes(out, outSize);
      // The count goes to data and the out buffer is merely cleared. For a range parameter nothing
      // is written to data, though the request still succeeds.
      if ((desc->type == 3 || desc->type == 7) && data) PutInt(data, desc->itemCount);
      return kCapDone;
    case PI_CAP_GET_ITEM_NAME:
      if (desc) {
        ZeroBytes(out, outSize);
        if ((desc->type == 3 || desc->type == 7) && item < desc->itemCount && desc->items)
          CopyText(static_cast<char*>(out), outSize, desc->items[item].text);
        return kCapDone;
      }
      // Here the roles of the buffers are swapped: out carries a 1-based list position in, and
      // data receives the text with the whole length as its size.
      if (index == SPECT_ID_GRATING && out) {
        int32_t position = 0;
        std::memcpy(&position, out, sizeof position);
        if (position < 1 || static_cast<std::size_t>(position) > m_GratingList.size()) return kCapRefused;
        // The position is turned into the grating's number first, because m_Table517 is searched
        // by number. Position 2 reads list entry 1; if its value is 3, the text of the table entry
        // with value 3 is returned.
        const int32_t number = m_GratingList[static_cast<std::size_t>(position) - 1].value;
        for (const tagSPECTPARAMINFO& e : m_Table517) {
          if (e.value != number) continue;
          CopyText(static_cast<char*>(data), length, e.text);
          return kCapDone;
        }
      }
      return kCapRefused;
    case PI_CAP_GET_PARAMETER_RANGE:
      if (!desc || !Fits(data, length, 3 * sizeof(double))) return kCapRefused;
      PutDouble(static_cast<char*>(data), desc->minimum);
      PutDouble(static_cast<char*>(data) + 8, desc->maximum);
      PutDouble(static_cast<char*>(data) + 16, desc->step);
      return kCapDone;
    case PI_CAP_GET_VALUE: {
      if (m_Descriptors.empty() || !currentAvailable() || !data) return kCapRefused;
      auto asText = [&](const std::string& text) {
        // At most eight characters, always terminated inside the caller's length.
        if (length < 2) return;
        // The extra one is for the terminator. "1200.000" just fits with its eight characters,
        // "12000.000" loses its last digit, and a length of 6 leaves room for five characters.
        CopyText(static_cast<char*>(data), std::min(length, kValueTextChars + 1), text);
      };
      auto value = [&](double v) {
        // A length of 0 asks for a binary double of eight bytes; any other length asks for text
        // with three decimals.
        if (length == 0)
          PutDouble(data, v);
        else
          asText(plat::Format("%.3lf", v));
      };
      // In binary form index 3 yields the 0-based list position and SPECT_ID_GRATING the grating's
      // number. In text form both yield the caption. A grating that is not in the list leaves data
      // untouched, except that its number is still written.
      auto gratingValue = [&](bool number) {
        int pos = m_Spect.PositionOfGrating(current.grating);
        if (length == 0) {
          if (number)
            PutDouble(data, current.grating);
          else if (pos >= 0)
            PutDouble(data, pos);
          return;
        }
        std::string caption;
        if (pos >= 0 && m_Spect.GetGratingCaption(pos, &caption)) asText(caption);
      };
      switch (index) {
        case 0:
          value(current.wavelength);
          break;
        case 1:
          value(current.entranceSlit);
          break;
        case 2:
          value(current.exitSlit);
          break;
        case 3:
          gratingValue(false);
          break;
        case SPECT_ID_GRATING:
          gratingValue(true);
          break;
        default:
          break;
      }
      return kCapDone;
    }
    case PI_CAP_GET_PARAMETER_ATTRIBUTE:
      if (!desc || !data) return kCapRefused;
      PutInt(data, desc->attribute);
      return kCapDone;
    case PI_CAP_SET_VALUE: {
      if (m_Descriptors.empty() || !data) return kCapRefused;
      // Values are taken in binary form alone; a request with a length is acknowledged and changes
      // nothing.
      if (length != 0) return kCapDone;
      double v = 0;
      std::memcpy(&v, data, sizeof v);
      // NaN would slip through the range test for the grating, since both of its comparisons are
      // false for NaN, and would then be converted to an index.
      if (!std::isfinite(v)) return kCapRefused;
      tagSPECTPARAM r = RecordKeepingMirrors();
      switch (index) {
        case 0:
          r.flags = kSpectFlagWavelength, r.wavelength = v;
          break;
        case 1:
          // The conversion drops the fraction, so 50.9 sets 50.
          r.flags = kSpectFlagEntranceSlit, r.entranceSlit = static_cast<int32_t>(v);
          break;
        case 2:
          r.flags = kSpectFlagExitSlit, r.exitSlit = static_cast<int32_t>(v);
          break;
        case 3: {
          // A position outside the list is refused, never used as an index.
          if (v < 0 || v >= static_cast<double>(m_GratingList.size())) return kCapRefused;
          r.flags = kSpectFlagGrating;
          // The position is 0-based here, unlike in the name request for SPECT_ID_GRATING. With
          // three gratings 0 up to just below 3 is accepted, and 1.7 picks entry 1. The record
          // gets the entry's number, which is why it is sent with gratingAsPosition false.
          r.grating = m_GratingList[static_cast<std::size_t>(v)].value;
          break;
        }
        default:
          return kCapDone;
      }
      SendParameter(&r, false);
      return kCapDone;
    }
    case PI_CAP_GET_WAVELENGTH_TEXT:
      if (!currentAvailable()) return kCapRefused;
      // Unlike PI_CAP_GET_VALUE this text is not held to eight characters; the caller's length is
      // its one limit.
      CopyText(static_cast<char*>(data), length, plat::Format("%.3lf", current.wavelength));
      return kCapDone;
    case PI_CAP_UI_COMMAND:
      if (!m_pSpectDlg || index > 11) return kCapRefused;
      m_pSpectDlg->SetDeltaLambdaText(index, CallerText(data, length));
      m_pSpectDlg->ShowDeltaLambda();
      return kCapDone;
    case PI_CAP_IS_SUPPORTED:
      if (!data) return kCapRefused;
      PutInt(data, 1);
      return kCapDone;
    case PI_CAP_GET_ACTION_TEXT:
      if (!currentAvailable()) return kCapRefused;
      CopyText(static_cast<char*>(data), length, FormatActionText());
      return kCapDone;
    case PI_CAP_RUN_ACTION_TEXT:
      return RunActionText(static_cast<const char*>(data),
                           length > 0 ? static_cast<std::size_t>(length) : kMaxCallerText)
                 ? kCapDone
                 : kCapRefused;
    case PI_CAP_LOAD_PARAMETER:
      // LoadParameter reports success as 0, the reverse of the bool results nearby. No record is
      // wanted back, hence the null.
      return LoadParameter(CallerText(data, length).c_str(), nullptr) == 0 ? kCapDone : kCapRefused;
    case PI_CAP_SAVE_PARAMETER: {
      tagSPECTPARAM p{};
      GetCurrentParameter(&p, false, false);
      SaveParameter(CallerText(data, length).c_str(), &p);
      return kCapDone;
    }
    default:
      return kCapDone;
  }
}

uint16_t CMonarel32App::ActionHandler(uint16_t type, uint16_t action, uint16_t index, int length, void* buffer) {
  std::lock_guard lock(m_Lock);
  // There is a single action, number 0, so a parameter index has meaning for that action alone.
  const bool checks = action == 0 && index <= 3 && m_Descriptors.size() == 4;
  const tagSPECTPARAMDESC* desc = checks ? &m_Descriptors[index] : nullptr;
  char* text = static_cast<char*>(buffer);
  switch (type) {
    case PI_ACT_GET_ACTION_COUNT:
      return 1;
    case PI_ACT_GET_ACTION_NAME:
      if (action != 0) return kActNone;
      CopyText(text, length, "Apply");
      return 0;
    case PI_ACT_GET_PARAMETER_COUNT:
      return 4;
    case PI_ACT_GET_PARAMETER_NAME:
      if (!desc) {
        ShowMessage("ParameterNameFailed");
        return 1;
      }
      ZeroBytes(buffer, length);
      if (desc->name[0] == '\0') {
        ShowMessage("Monarel32 Information invalid.");
        return 0;
      }
      CopyText(text, length, desc->name);
      return 0;
    case PI_ACT_GET_PARAMETER_TYPE:
      if (!desc) {
        ShowMessage("ParameterTypeFailed");
        return 0;
      }
      // Types and counts are returned as the function's result here, whereas CapabilityHandler
      // writes them to data.
      return static_cast<uint16_t>(desc->type);
    case PI_ACT_GET_ITEM_COUNT:
      if (!desc) return 0;
      if (desc->type != 3 && desc->type != 7) return kActNone;
      return static_cast<uint16_t>(desc->itemCount);
    case PI_ACT_GET_ITEM_NAME: {
      if (!desc) return 0;
      // The same packing as in CapabilityHandler: size in the low byte, item in the next.
      const int size = length & 0xFF;
      const int item = (length >> 8) & 0xFF;
      ZeroBytes(buffer, size);
      if ((desc->type != 3 && desc->type != 7) || item >= desc->itemCount || !desc->items) return kActNone;
      std::string name = desc->items[item].text;
      // The first '(' and the first ')' each become a colon, so "300 (500nm)" is returned as "300
      // :500nm:". The change is made on a copy, and the grating list keeps its text.
      if (std::size_t p = name.find('('); p != std::string::npos) name[p] = ':';
      if (std::size_t p = name.find(')'); p != std::string::npos) name[p] = ':';
      CopyText(text, size, name);
      return 0;
    }
    case PI_ACT_GET_PARAMETER_RANGE:
      if (!desc) return 0;
      if (desc->type == 2) {
        if (!Fits(buffer, length, 3 * sizeof(double))) return kActNone;
        PutDouble(text, desc->minimum);
        PutDouble(text + 8, desc->maximum);
        PutDouble(text + 16, desc->step);
        return 0;
      }
      // An integer range takes three int32 values, 12 bytes, where a real range takes 24.
      if (desc->type == 6) {
        if (!Fits(buffer, length, 3 * sizeof(int32_t))) return kActNone;
        PutInt(text, static_cast<int32_t>(desc->minimum));
        PutInt(text + 4, static_cast<int32_t>(desc->maximum));
        PutInt(text + 8, static_cast<int32_t>(desc->step));
        return 0;
      }
      // A list parameter has no range to report; its choices come through the item requests.
      return kActNone;
    case PI_ACT_CLEAR_VALUE:
      // Indexes 0 to 2 are the numeric parameters. The grating's value is not cleared.
      if (index <= 2 && Fits(buffer, length, 8)) std::memset(buffer, 0, 8);
      return 0;
    case PI_ACT_MATCH_ACTION_NAME:
      // The name may stand anywhere in the text, so an action text with arguments matches too. The
      // search is case-sensitive.
      return CallerText(buffer, length).find("Apply") != std::string::npos ? 0 : kActNone;
    case PI_ACT_RUN_ACTION_TEXT:
      return RunActionText(text, length > 0 ? static_cast<std::size_t>(length) : kMaxCallerText) ? 0 : 1;
    case PI_ACT_SAVE_PREVIOUS: {
      tagSPECTPARAM p{};
      GetCurrentParameter(&p, false, false);
      SaveParameter(kPrevParameter, &p);
      if (m_pSpectDlg) m_pSpectDlg->SaveValues();
      return 0;
    }
    case PI_ACT_SET_SHUTTER:
      // The host's command is obeyed just when the set-up's shutter value is 1; otherwise it is
      // accepted without effect.
      if (SetupShutterValue() == 1) {
        // The argument itself is the command, not an address.
        const int32_t command = static_cast<int32_t>(reinterpret_cast<intptr_t>(buffer));
        // Any command other than 1 is passed on as false. The button is updated afterwards so that
        // an open dialog shows the new state.
        m_Spect.SetShutter(command == 1);
        if (m_pSpectDlg && m_pSpectDlg->Window()) m_pSpectDlg->UpdateShutterButton();
      }
      return 0;
    default:
      return 0;
  }
}

}  // namespace monarel
