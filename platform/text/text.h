// Text conversion at the platform boundary: the engine's text is Shift-JIS (code page 932),
// the OS speaks UTF-8 and glyph lookup wants UTF-32.
//
// Each function appends nothing: it replaces *out. It returns the number of input units
// that could not be converted (0 on a clean conversion). A bad or truncated sequence,
// such as a lone lead byte, becomes U+FFFD going to Unicode and '?' going to Shift-JIS.
#pragma once

#include <cstddef>
#include <string>

int PlatSjisToUtf8(const char* sjis, size_t length, std::string* out);
int PlatUtf8ToSjis(const char* utf8, size_t length, std::string* out);
int PlatSjisToUtf32(const char* sjis, size_t length, std::u32string* out);
// Code page 949 (Hangul) to UTF-32, for glyph lookup under the Hangul char set.
int PlatHangulToUtf32(const char* text, size_t length, std::u32string* out);
int PlatUtf32ToSjis(const char32_t* text, size_t length, std::string* out);

// Convenience forms for zero-terminated text; invalid input converts as above.
std::string PlatSjisToUtf8(const char* sjis);
std::string PlatUtf8ToSjis(const char* utf8);

// Paths and file names cross between the host (UTF-8 bytes) and the engine (Shift-JIS)
// without loss. A letter Shift-JIS cannot spell, or spells as another letter (the yen
// sign becomes the backslash, a separator), and any byte that is no UTF-8 letter, enter
// the engine's form as a pair of bytes for each of its bytes: lead 0x85 or 0x86 (rows
// code page 932 leaves empty, so no Shift-JIS text holds them), trail 0x80-0xBF (never
// ASCII, so no separator or letter is ever found inside one). The engine walks them as
// double-byte characters; coming back they give the host's bytes again. Whatever
// Shift-JIS spells converts as the plain functions convert it, byte for byte.
// The first returns the number of letters kept as pairs; the second, the bad units as
// PlatSjisToUtf8 counts them.
int PlatUtf8PathToSjis(const char* utf8, size_t length, std::string* out);
int PlatSjisPathToUtf8(const char* sjis, size_t length, std::string* out);
std::string PlatUtf8PathToSjis(const char* utf8);
std::string PlatSjisPathToUtf8(const char* sjis);
// Length in bytes of the host letter kept as pairs that starts at sjis (zero-terminated),
// 0 when none starts there: text meant to stay Shift-JIS shows such a letter as '?'.
size_t PlatSjisPathLetterLength(const char* sjis);
