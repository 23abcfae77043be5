// The X message box's layout on its monitor.
#include "platform/window/sdl/questionlayout.h"

#include <algorithm>
#include <cstring>

namespace {

// Where the UTF-8 character that starts at i ends.
size_t NextChar(std::string_view s, size_t i) {
  if (i >= s.size()) return s.size();
  i++;
  while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) i++;
  return i;
}

// Where the UTF-8 character that ends at i starts.
size_t PreviousChar(std::string_view s, size_t i) {
  if (i == 0) return 0;
  i--;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) i--;
  return i;
}

bool OneOf(std::string_view c, const char* set) {
  for (const char* p = set; *p;) {
    const size_t n = NextChar(p, 0);
    if (c == std::string_view(p, n)) return true;
    p += n;
  }
  return false;
}

// Punctuation that closes a phrase (no line starts with it) and that opens one (no line
// ends with it).
constexpr const char* kNoLineStart =
    "、。，．・：；？！ー…‥）」』】〕〉》ぁぃぅぇぉっゃゅょァィゥェォッャュョ々,.:;!?)]}";
constexpr const char* kNoLineEnd = "（「『【〔〈《([{";

// Whether a line may end at i, between the characters before and after it.
bool MayBreak(std::string_view s, size_t i) {
  if (i == 0 || i >= s.size()) return false;
  const std::string_view before = s.substr(PreviousChar(s, i), i - PreviousChar(s, i));
  const std::string_view after = s.substr(i, NextChar(s, i) - i);
  if (before == " " || after == " ") return true;
  const bool wide = static_cast<unsigned char>(before[0]) >= 0x80 || static_cast<unsigned char>(after[0]) >= 0x80;
  return wide && !OneOf(after, kNoLineStart) && !OneOf(before, kNoLineEnd);
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// One line of the text, broken into lines no wider than limit where it can be.
void Wrap(std::string_view rest, int limit, const std::function<int(std::string_view)>& width,
          std::vector<std::string>* lines) {
  for (;;) {
    if (width(rest) <= limit) {
      lines->emplace_back(rest);
      return;
    }
    // The longest head that fits, of one character at least.
    size_t fit = NextChar(rest, 0);
    for (size_t end = NextChar(rest, fit); end <= rest.size() && width(rest.substr(0, end)) <= limit;
         end = NextChar(rest, end)) {
      fit = end;
      if (end == rest.size()) break;
    }
    size_t cut = 0;
    for (size_t i = NextChar(rest, 0); i <= fit && i < rest.size(); i = NextChar(rest, i))
      if (MayBreak(rest, i)) cut = i;
    if (cut == 0) cut = fit;
    const std::string_view head = Trimmed(rest.substr(0, cut));
    if (!head.empty()) lines->emplace_back(head);
    rest = Trimmed(rest.substr(cut));
    if (rest.empty()) return;
  }
}

}  // namespace

PlatXLayout PlatXLayOut(const char* text, const std::function<int(std::string_view)>& width, int lineHeight,
                        int buttonRow, int buttonHeight, const PlatXArea& monitor) {
  PlatXLayout out;
  const int widest = std::max(monitor.width - 2 * kPlatXMargin, 1);
  const int limit = std::max(widest - 2 * kPlatXMargin, 1);
  for (const char *s = text, *end;; s = end + 1) {
    end = std::strchr(s, '\n');
    const std::string_view line(s, end ? size_t(end - s) : std::strlen(s));
    if (line.empty()) out.lines.emplace_back();
    else Wrap(line, limit, width, &out.lines);
    if (!end) break;
  }
  int textWidth = 0;
  for (const std::string& line : out.lines) textWidth = std::max(textWidth, width(line));
  PlatXArea& box = out.box;
  box.width = std::max(textWidth, buttonRow) + 2 * kPlatXMargin;
  box.height = kPlatXMargin + int(out.lines.size()) * lineHeight + 2 * kPlatXGap + buttonHeight + kPlatXMargin;
  box.x = monitor.x + std::max((monitor.width - box.width) / 2, 0);
  box.y = monitor.y + std::max((monitor.height - box.height) / 2, 0);
  return out;
}
