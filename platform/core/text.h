#pragma once
// Text encodings: UTF-8 inside; text from Windows-era files that is not
// valid UTF-8 is decoded from code page 932.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/core/api.h"

namespace plat {

PLAT_API bool IsValidUtf8(std::string_view s);
// Code page 932 to UTF-8 (invalid bytes become U+FFFD).
PLAT_API std::string Cp932ToUtf8(std::string_view s);
// UTF-8 to code page 932 (characters it lacks become '?').
PLAT_API std::string Utf8ToCp932(std::string_view s);
// s itself when valid UTF-8, else decoded from code page 932.
PLAT_API std::string ToUtf8(std::string_view s);
// A name as the file system holds it, shown as text: its UTF-8 characters
// as they are, every byte that is no part of one (and every control
// character) as "\xNN", so that what is not text says so.
PLAT_API std::string ShownName(std::string_view bytes);
// The longest prefix of at most maxBytes bytes that ends on a UTF-8
// character boundary.
PLAT_API std::string_view CutUtf8(std::string_view s, std::size_t maxBytes);
// Copies s into a fixed-size field of size bytes (size-1 bytes at most, cut
// on a character boundary, NUL-terminated, rest zero-filled).
PLAT_API void CopyToField(char* field, std::size_t size, std::string_view s);
// Reads a fixed-size field that may lack its terminating NUL.
PLAT_API std::string FromField(const char* field, std::size_t size);

// ASCII-only case folding and comparison.
PLAT_API std::string ToUpperAscii(std::string_view s);
PLAT_API std::string ToLowerAscii(std::string_view s);
PLAT_API bool EqualsNoCase(std::string_view a, std::string_view b);
PLAT_API int CompareNoCase(std::string_view a, std::string_view b);
PLAT_API std::string_view Trim(std::string_view s);  // blanks, tabs, CR, LF

}  // namespace plat
