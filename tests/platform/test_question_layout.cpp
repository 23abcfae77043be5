// The X question box's layout on its monitor, in a font of the test's own: every ASCII
// character 8 pixels wide, every other 16.
#include "platform/window/sdl/questionlayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int kLineHeight = 14, kButtonRow = 170, kButtonHeight = 24;

int FakeWidth(std::string_view s) {
  int w = 0;
  for (unsigned char c : s) {
    if (c < 0x80) w += 8;
    else if ((c & 0xC0) == 0xC0) w += 16;  // the first byte of a character
  }
  return w;
}

PlatXLayout LayOut(const std::string& text, const PlatXArea& monitor) {
  return PlatXLayOut(text.c_str(), FakeWidth, kLineHeight, kButtonRow, kButtonHeight, monitor);
}

// A monitor whose box leaves exactly this much width to a line of text (the box keeps a
// margin from the monitor's edges, and the text one from the box's).
PlatXArea MonitorForLines(int lineWidth) { return {0, 0, lineWidth + 4 * kPlatXMargin, 480}; }

const std::string kResetQuestion = "タイトル画面に戻りますか？到達度とハイスコア以外のデータは全てリセットされます。";

// Where the sentence fits its monitor, the box is what it always was: one line, centred on
// the monitor (which need not start at the display's corner).
TEST(QuestionBox, ATextThatFitsIsOneLineCentredOnItsMonitor) {
  const int textWidth = FakeWidth(kResetQuestion);
  struct Case {
    PlatXArea monitor;
    int x, y;
  } cases[] = {
      {{0, 0, 1024, 768}, (1024 - textWidth - 24) / 2, (768 - 82) / 2},
      {{800, 0, 1600, 900}, 800 + (1600 - textWidth - 24) / 2, (900 - 82) / 2},
      {{-1280, 200, 1280, 1024}, -1280 + (1280 - textWidth - 24) / 2, 200 + (1024 - 82) / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.monitor.x);
    const PlatXLayout layout = LayOut(kResetQuestion, c.monitor);
    EXPECT_EQ(layout.lines, std::vector<std::string>{kResetQuestion});
    EXPECT_EQ(layout.box.width, textWidth + 2 * kPlatXMargin);
    EXPECT_EQ(layout.box.height, 12 + 14 + 20 + 24 + 12);
    EXPECT_EQ(layout.box.x, c.x);
    EXPECT_EQ(layout.box.y, c.y);
  }
}

// A full-screen game on a small desktop: the box lies wholly on the monitor, its sentence
// whole over several lines, none of them wider than the box holds.
TEST(QuestionBox, ASentenceWiderThanTheMonitorIsBrokenIntoLinesOnIt) {
  for (const PlatXArea monitor :
       {PlatXArea{0, 0, 640, 480}, PlatXArea{0, 0, 600, 400}, PlatXArea{800, 0, 600, 400}, PlatXArea{0, 0, 320, 200}}) {
    SCOPED_TRACE(std::to_string(monitor.x) + " " + std::to_string(monitor.width));
    const PlatXLayout layout = LayOut(kResetQuestion, monitor);
    const PlatXArea& box = layout.box;
    EXPECT_GE(box.x, monitor.x + kPlatXMargin);
    EXPECT_LE(box.x + box.width, monitor.x + monitor.width - kPlatXMargin);
    EXPECT_GE(box.y, monitor.y);
    EXPECT_LE(box.y + box.height, monitor.y + monitor.height);
    EXPECT_GT(layout.lines.size(), 1u);
    EXPECT_EQ(box.height, 12 + int(layout.lines.size()) * 14 + 20 + 24 + 12);
    std::string whole;
    for (const std::string& line : layout.lines) {
      EXPECT_LE(FakeWidth(line), box.width - 2 * kPlatXMargin) << line;
      whole += line;
    }
    EXPECT_EQ(whole, kResetQuestion);
  }
}

// Where a line breaks: after a space, which goes; between Japanese characters, but not
// before what closes a phrase nor after what opens one; inside a word only when the word
// alone is wider than a line.
TEST(QuestionBox, LinesBreakWhereAReaderExpects) {
  struct Case {
    const char* what;
    std::string text;
    int lineWidth;
    std::vector<std::string> lines;
  } cases[] = {
      {"at spaces", "Back to the title screen?", 96, {"Back to the", "title", "screen?"}},
      {"a word longer than a line", "Supercalifragilistic", 96, {"Supercalifra", "gilistic"}},
      {"between kana", "あいうえおかきくけこ", 80, {"あいうえお", "かきくけこ"}},
      {"not before a full stop", "あいうえお。かきくけこ", 80, {"あいうえ", "お。かきく", "けこ"}},
      {"not after an opening bracket nor before a closing one",
       "あいうえ「かきくけ」こ",
       80,
       {"あいうえ", "「かきく", "け」こ"}},
      {"the text's own line breaks kept", "はい\n\nいいえ", 80, {"はい", "", "いいえ"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LayOut(c.text, MonitorForLines(c.lineWidth)).lines, c.lines);
  }
}

// A monitor too low for the box: it starts at the monitor's top, where its title and
// text can be seen.
TEST(QuestionBox, ABoxTallerThanItsMonitorStartsAtItsTop) {
  const PlatXLayout layout = LayOut("1\n2\n3\n4\n5\n6", {100, 50, 640, 90});
  EXPECT_EQ(layout.box.y, 50);
  EXPECT_EQ(layout.box.x, 100 + (640 - kButtonRow - 2 * kPlatXMargin) / 2);
}

}  // namespace
