#include "platform/text/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(Text, ShiftJisRoundTrips) {
  const char sjis[] = "\x83\x8D\x83\x4F Log \x82\xA0\x5C";  // ログ Log あ backslash
  std::string utf8;
  EXPECT_EQ(PlatSjisToUtf8(sjis, sizeof sjis - 1, &utf8), 0);
  EXPECT_EQ(utf8, "ログ Log あ\\");
  std::string back;
  EXPECT_EQ(PlatUtf8ToSjis(utf8.data(), utf8.size(), &back), 0);
  EXPECT_EQ(back, std::string(sjis));

  std::u32string u32;
  EXPECT_EQ(PlatSjisToUtf32("\x83\x8D" "a", 3, &u32), 0);
  EXPECT_EQ(u32, U"ロa");
  EXPECT_EQ(PlatUtf32ToSjis(u32.data(), u32.size(), &back), 0);
  EXPECT_EQ(back, "\x83\x8D" "a");

  // Code page 949, for glyphs under the Hangul char set.
  EXPECT_EQ(PlatHangulToUtf32("\xB0\xA1" "a", 3, &u32), 0);
  EXPECT_EQ(u32, U"\uAC00a");
  EXPECT_EQ(PlatHangulToUtf32("\xB0", 1, &u32), 1);
}

TEST(Text, CP932SpecificCharacters) {
  // Characters that the plain SHIFT_JIS table lacks or maps differently.
  std::string sjis = PlatUtf8ToSjis("～①");
  EXPECT_EQ(sjis, "\x81\x60\x87\x40");
}

TEST(Text, BadInputIsReportedNotFatal) {
  std::string out;
  // A lone lead byte at the end.
  EXPECT_EQ(PlatSjisToUtf8("ab\x83", 3, &out), 1);
  EXPECT_EQ(out, "ab\xEF\xBF\xBD");
  // An invalid byte in the middle.
  EXPECT_GE(PlatSjisToUtf8("a\xFF" "b", 3, &out), 1);
  EXPECT_EQ(out.front(), 'a');
  EXPECT_EQ(out.back(), 'b');
  // A character Shift-JIS cannot hold.
  EXPECT_EQ(PlatUtf8ToSjis("a\xF0\x9F\x98\x80" "b", 6, &out), 1);
  EXPECT_EQ(out, "a?b");
  EXPECT_EQ(PlatUtf8ToSjis("a\xC3", 2, &out), 1);
  EXPECT_EQ(out, "a?");
}

namespace {

// The components between the separators the engine finds walking Shift-JIS (a '/' or '\'
// that is no trail byte), each converted back as a path.
std::vector<std::string> HostComponents(const std::string& sjis) {
  std::vector<std::string> parts(1);
  std::string raw;
  auto close = [&] {
    PlatSjisPathToUtf8(raw.data(), raw.size(), &parts.back());
    raw.clear();
  };
  for (size_t i = 0; i < sjis.size();) {
    const unsigned char c = (unsigned char)sjis[i];
    const size_t n = ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && i + 1 < sjis.size() ? 2 : 1;
    if (n == 1 && (c == '/' || c == '\\')) {
      close();
      parts.emplace_back();
    } else {
      raw.append(sjis, i, n);
    }
    i += n;
  }
  close();
  return parts;
}

std::vector<std::string> Split(const std::string& utf8) {
  std::vector<std::string> parts(1);
  for (char c : utf8)
    if (c == '/')
      parts.emplace_back();
    else
      parts.back() += c;
  return parts;
}

}  // namespace

TEST(Text, HostPathsRoundTripThroughTheEngine) {
  struct Case {
    const char* host;
    int kept;  // letters Shift-JIS cannot spell
  } cases[] = {
      {"/home/player/kestr run/Log.txt", 0},
      {"/home/プレイヤー/ゲーム/表示/ソフト能力", 0},  // trail bytes 0x5C
      {"～①/＼", 0},
      {"/home/marie/Téléchargements/kestr", 2},
      {"/tmp/jeux 😀/kestr", 1},
      {"/home/Jürgen/ゲーム😀表/Ærø ソ/x", 4},
      {"/tmp/¥/a", 1},    // Shift-JIS would make it a backslash, a separator
      {"/tmp/£¬—/a", 3},  // Shift-JIS spells each as another letter
      {"/tmp/\xC3/\xFF\xFE" "a/\xE3\x81/\xED\xA0\x80", 5},  // no UTF-8 letters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    std::string sjis, back;
    EXPECT_EQ(PlatUtf8PathToSjis(c.host, std::strlen(c.host), &sjis), c.kept);
    EXPECT_EQ(PlatSjisPathToUtf8(sjis.data(), sjis.size(), &back), 0);
    EXPECT_EQ(back, c.host);
    EXPECT_EQ(HostComponents(sjis), Split(c.host));
    if (c.kept == 0) {
      EXPECT_EQ(sjis, PlatUtf8ToSjis(c.host));  // what Shift-JIS spells is left byte for byte
    } else {
      std::u32string shown;
      EXPECT_GT(PlatSjisToUtf32(sjis.data(), sjis.size(), &shown), 0);  // no Shift-JIS text holds it
    }
  }
  // The host's bytes, each as a pair: lead 0x85 or 0x86, trail 0x80-0xBF.
  EXPECT_EQ(PlatUtf8PathToSjis("Té"), "T\x86\x83\x85\xA9");
  EXPECT_EQ(PlatSjisPathToUtf8("T\x86\x83\x85\xA9"), "Té");
}

TEST(Text, ShiftJisTextConvertsAsPathsAsItDoesAsText) {
  for (const std::string& sjis : {std::string("\x83\x8D\x83\x4F Log \x82\xA0\x5C"), std::string("ab\x83"),
                                 std::string("\x85\x40\x86\xC0\x85"), std::string("a\xFF" "b\xA9"),
                                 std::string("\x83\x85\xA9")}) {  // 0x85 as a trail byte
    std::string plain, path;
    EXPECT_EQ(PlatSjisPathToUtf8(sjis.data(), sjis.size(), &path), PlatSjisToUtf8(sjis.data(), sjis.size(), &plain));
    EXPECT_EQ(path, plain);
  }
}

TEST(Text, AHostLetterKeptAsPairsIsMeasuredWhole) {
  struct Case {
    const char* sjis;
    size_t length;
  } cases[] = {
      {"\x86\x83\x85\xA9l", 4},                 // é
      {"\x86\xB0\x85\x9F\x85\x98\x85\x80/", 8},  // an emoji
      {"\x86\x83" "a", 2},                     // cut short
      {"\x85\xA9\x85\xA9", 2},                 // a lone continuation byte
      {"\x86\xB0\x85\x9F", 4},                 // cut at the end
      {"\x85\x40", 0},
      {"\x85", 0},
      {"a\x86\x83", 0},
      {"\x83\x8D", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(PlatSjisPathLetterLength(c.sjis), c.length) << c.sjis;
  EXPECT_EQ(PlatSjisPathLetterLength(nullptr), 0u);
}
