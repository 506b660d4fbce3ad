#pragma once
// Font descriptions as the printing code keeps them, their Qt fonts, and the
// family enumeration through which the views pick a printer font.
#include <QFont>
#include <cstdint>
#include <string>

#include "platform/core/message.h"

constexpr int32_t FW_NORMAL = 400;
constexpr int32_t FW_BOLD = 700;
constexpr uint8_t DEFAULT_CHARSET = 1;
constexpr uint8_t OUT_CHARACTER_PRECIS = 2;
constexpr uint8_t CLIP_CHARACTER_PRECIS = 1;
constexpr uint8_t DEFAULT_QUALITY = 0;
constexpr uint8_t DEFAULT_PITCH = 0;
constexpr uint8_t FIXED_PITCH = 1;
constexpr uint8_t VARIABLE_PITCH = 2;
constexpr int LF_FACESIZE = 32;

struct LOGFONT {
  int32_t lfHeight = 0;  // > 0: cell height, < 0: character height, 0: default
  int32_t lfWidth = 0;
  int32_t lfEscapement = 0;
  int32_t lfOrientation = 0;
  int32_t lfWeight = 0;
  uint8_t lfItalic = 0;
  uint8_t lfUnderline = 0;
  uint8_t lfStrikeOut = 0;
  uint8_t lfCharSet = 0;
  uint8_t lfOutPrecision = 0;
  uint8_t lfClipPrecision = 0;
  uint8_t lfQuality = 0;
  uint8_t lfPitchAndFamily = 0;
  char lfFaceName[LF_FACESIZE] = {};  // UTF-8, NUL-terminated
};

struct TEXTMETRIC {
  int32_t tmHeight = 0;
  int32_t tmAscent = 0;
  int32_t tmDescent = 0;
  int32_t tmAveCharWidth = 0;
  int32_t tmMaxCharWidth = 0;
  int32_t tmWeight = 0;
};

constexpr uint32_t TRUETYPE_FONTTYPE = 0x0004;

// The Qt font for a description; sizes are device pixels.
QFont FontFromLogFont(const LOGFONT& lf);

using FONTENUMPROC = int (*)(const LOGFONT* lf, const TEXTMETRIC* tm, uint32_t fontType, plat::LPARAM lParam);
// Calls proc once per installed family whose name equals family (ASCII case
// folded), or per family when family is empty, until proc returns 0; the
// result is proc's last result (1 when it never ran).
int EnumFontFamilies(const std::string& family, FONTENUMPROC proc, plat::LPARAM lParam);
// Copies the found description into the LOGFONT that lParam points to and
// ends the enumeration.
int FontEnumProc(const LOGFONT* lf, const TEXTMETRIC* tm, uint32_t fontType, plat::LPARAM lParam);
