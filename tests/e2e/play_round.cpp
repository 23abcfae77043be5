// The checks of tests/e2e/play_round.sh: what the game's window shows on the Xvfb screen,
// and what SDL's disk audio driver wrote (or a sound server played) while the script played.
//   play_round_check screen <xwd> <x> <y> <assets> <png or -> <seconds> <check> [arguments]
//     the 640 x 480 client area whose top-left lies at (x, y) of the dump, looked at again
//     and again until the check holds (0) or the seconds have passed (1); the last look is
//     saved as a PNG unless "-". Looking from here sees screens that last a fraction of a
//     second (flames), which a look per process may miss. The checks:
//       lines <present ys> <absent ys> <cursor y>   red menu lines at x 200 and the cursor
//       field                                       the band, a wall and the open floor
//       player                                      a player sprite at (112, 112)
//       steady <changes>                            player 1 in every look across that many
//                                                   changes of the screen in a row
//       pause <1 or 0>                              "１Pポーズ" at (250, 268), or none
//       clock [other than <n>]                      the round clock on the HUD (see Clock),
//                                                   printed as "the clock shows N"; with
//                                                   "other than", a number but n
//       flames <share> [any]                        flames on (1, 1)'s open neighbours, and
//                                                   that share of a flame on (1, 1) under
//                                                   the player, each in some look; with
//                                                   "any", on one of them. The first look
//                                                   with a flame prints the length of the
//                                                   disk audio file KR_ROUND_AUDIO names.
//   play_round_check scaled <xwd> <x> <y> <width> <height> <assets> <png or -> <seconds> <check> [arguments]
//     the same for a window of width x height at (x, y), which shows the 640 x 480 screen
//     scaled, its aspect kept and centred: the check sees the picture taken back to
//     640 x 480 (each screen pixel read at the middle of the cells it was scaled to), and
//     what lies around the picture must be black.
//   play_round_check audio <raw> <events>
//     the disk file (16-bit stereo at 44100 Hz) against the events the script logged as
//     "name seconds" lines, the seconds counted in the disk file's own time. With an
//     "asked" event (play_question_serves.sh), the title's song through a question left
//     open: at most 3 silent seconds from 35 s to 75 s after it.
//   play_round_check heard <raw> <from> <to> <loud|silent|onset>
//     a recording of the same format (a sound server's sink, tests/e2e/play_sound_server.sh)
//     between the two times in seconds: a 20 ms window louder than -40 dBFS, none louder
//     than -60 dBFS, or a sound that starts (12 dB over the window 40 ms before it).
#include "support/pngread.h"
#include "support/screenshot.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kW = 640, kH = 480, kCell = 32, kFieldX = 80, kFieldY = 80;
constexpr uint32_t kRed = 0xF80000, kWhite = 0xF8FCF8;

struct Screen {
  std::vector<uint32_t> rgb;  // reduced to 5:6:5
  uint32_t At(int32_t x, int32_t y) const { return rgb[size_t(y) * kW + size_t(x)]; }
};

std::string g_Assets;

// The share of a sheet cell's drawn (not colour-keyed) pixels that the screen shows
// unchanged at (x, y), five bits a channel: full screen runs at 16 bits, where the game
// holds its sheets' green at five of the six bits.
double CellMatch(const Screen& s, const char* file, int32_t cell, int32_t x, int32_t y) {
  static std::map<std::string, RgbImage> sheets;
  RgbImage& sheet = sheets[file];
  if (sheet.rgb.empty() && !ReadRgbPng(g_Assets + "/" + file, &sheet)) {
    std::printf("cannot read %s\n", file);
    return 0;
  }
  const int32_t across = sheet.width / kCell;
  const int32_t cx = (cell % across) * kCell, cy = (cell / across) * kCell;
  int32_t drawn = 0, same = 0;
  for (int32_t j = 0; j < kCell; j++)
    for (int32_t i = 0; i < kCell; i++) {
      const uint32_t v = sheet.rgb[size_t(cy + j) * size_t(sheet.width) + size_t(cx + i)];
      if (v == 0) continue;
      drawn++;
      if (x + i < kW && y + j < kH && (s.At(x + i, y + j) & 0xF8F8F8u) == (v & 0xF8F8F8u)) same++;
    }
  return drawn ? double(same) / drawn : 0;
}

double BestCellMatch(const Screen& s, const char* file, int32_t first, int32_t last, int32_t x,
                     int32_t y, int32_t* best = nullptr) {
  double top = 0;
  for (int32_t c = first; c <= last; c++) {
    const double m = CellMatch(s, file, c, x, y);
    if (m > top) {
      top = m;
      if (best) *best = c;
    }
  }
  return top;
}

int32_t Count(const Screen& s, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
  int32_t n = 0;
  for (int32_t y = y1; y < y2; y++)
    for (int32_t x = x1; x < x2; x++) n += s.At(x, y) == colour;
  return n;
}

std::vector<int32_t> Ys(const std::string& list) {
  std::vector<int32_t> ys;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty() && item != "-") ys.push_back(std::atoi(item.c_str()));
  return ys;
}

bool g_Quiet = false;  // the checks say nothing while a look is repeated
double g_FirstFlames = -1;

bool Report(bool ok, const std::string& what) {
  if (g_Quiet) return ok;
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  return ok;
}

// The HUD's digits, each in a cell of 9 x 16 pixels, white on black. The clock's cells
// are matched against digits the HUD shows elsewhere: the hi score 123456789 (the script
// writes it to HiScore.dat) on the first line from x 106, and player 1's score 0 on the
// third line at x 51. The clock itself starts at x 283 on the first line.
constexpr int32_t kDigitW = 9, kDigitH = 16;

// The cell's white pixels as a row of bits.
std::vector<bool> DigitCell(const Screen& s, int32_t x, int32_t y) {
  std::vector<bool> cell;
  for (int32_t j = 0; j < kDigitH; j++)
    for (int32_t i = 0; i < kDigitW; i++) cell.push_back(s.At(x + i, y + j) == kWhite);
  return cell;
}

// The clock's value, or -1 when a cell shows no digit.
int32_t Clock(const Screen& s) {
  std::vector<std::vector<bool>> digits(10);
  digits[0] = DigitCell(s, 51, 70);
  for (int32_t d = 1; d <= 9; d++) digits[size_t(d)] = DigitCell(s, 106 + (d - 1) * kDigitW, 10);
  const std::vector<bool> blank(size_t(kDigitW * kDigitH), false);
  int32_t value = 0, shown = 0;
  for (int32_t k = 0; k < 3; k++) {
    const std::vector<bool> cell = DigitCell(s, 283 + k * kDigitW, 10);
    if (cell == blank) break;
    const auto d = std::find(digits.begin(), digits.end(), cell);
    if (d == digits.end()) return -1;
    value = value * 10 + int32_t(d - digits.begin());
    shown++;
  }
  return shown ? value : -1;
}

int CheckScreen(const Screen& s, int argc, char** argv) {
  const std::string check = argv[0];
  bool ok = true;
  if (check == "lines" && argc >= 4) {
    for (int32_t y : Ys(argv[1])) {
      const int32_t red = Count(s, 200, y, kW, y + 16, kRed);
      ok = Report(red > 40, "red text on the line at y " + std::to_string(y) + ": " +
                                std::to_string(red) + " pixels") && ok;
    }
    for (int32_t y : Ys(argv[2])) {
      const int32_t red = Count(s, 200, y, kW, y + 16, kRed);
      ok = Report(red == 0, "nothing on the line at y " + std::to_string(y)) && ok;
    }
    const int32_t cursorY = std::atoi(argv[3]);
    const double m = CellMatch(s, "u_Player.png", 3, 140, cursorY);
    ok = Report(m > 0.97, "the cursor (player cell 3) at (140, " + std::to_string(cursorY) +
                              "): " + std::to_string(m)) && ok;
  } else if (check == "field") {
    const int32_t white = Count(s, 0, 0, kW, 90, kWhite), black = Count(s, 0, 0, kW, 90, 0);
    ok = Report(white > 200 && white + black == kW * 90,
                "the band is black with white text: " + std::to_string(white) + " white, " +
                    std::to_string(black) + " black") && ok;
    const double wall = CellMatch(s, "u_Block.png", 0, kFieldX, kFieldY + 3 * kCell);
    ok = Report(wall > 0.99, "the wall on cell (0, 3) is block cell 0: " + std::to_string(wall)) && ok;
    for (auto [c, r] : {std::pair{2, 1}, std::pair{1, 2}}) {
      const double floor = CellMatch(s, "u_yuka.png", 2, kFieldX + c * kCell, kFieldY + r * kCell);
      ok = Report(floor > 0.99, "cell (" + std::to_string(c) + ", " + std::to_string(r) +
                                    ") is floor cell 2: " + std::to_string(floor)) && ok;
    }
  } else if (check == "player") {
    int32_t cell = -1;
    const double m = BestCellMatch(s, "u_Player.png", 0, 19, 112, 112, &cell);
    ok = Report(m > 0.97, "player 1's sprite at (112, 112): cell " + std::to_string(cell) + ", " +
                              std::to_string(m));
  } else if (check == "steady" && argc >= 2) {
    // Invulnerable no more: player 1 in every look across that many changes of the screen.
    // A blinking player shows on one frame in three, so a look between two shown frames
    // sees it hidden; and a screen that has not changed since the last look counts
    // nothing, so neither a stalled game nor looks that fall in step with the blink make a
    // blinking player look steady.
    static uint64_t lastHash = 0;
    static int32_t changes = 0;
    uint64_t hash = 1469598103934665603ull;
    for (uint32_t v : s.rgb) hash = (hash ^ v) * 1099511628211ull;
    const double m = BestCellMatch(s, "u_Player.png", 0, 19, 112, 112);
    if (m <= 0.97) changes = 0;
    else if (hash != lastHash) changes++;
    lastHash = hash;
    ok = Report(changes >= std::atoi(argv[1]), "player 1 shown through " + std::to_string(changes) +
                                                   " changes of the screen in a row");
  } else if (check == "pause" && argc >= 2) {
    // The line's five letters, 16 pixels each; an enemy passing under it brings a few
    // white pixels of its eyes (about 20 each).
    const int32_t white = Count(s, 250, 268, 332, 286, kWhite);
    ok = std::atoi(argv[1]) ? Report(white > 120, "a white line at (250, 268): " + std::to_string(white))
                            : Report(white < 60, "no white line at (250, 268): " + std::to_string(white));
  } else if (check == "clock") {
    const int32_t value = Clock(s);
    const int32_t other = argc >= 4 ? std::atoi(argv[3]) : -1;
    ok = Report(value >= 0 && value != other, value >= 0 ? "the clock shows " + std::to_string(value)
                                                         : std::string("the clock shows no number"));
  } else if (check == "flames" && argc >= 2) {
    // "any": the first sign of a burst, on any of the three cells.
    const double centre = std::atof(argv[1]);
    const bool any = argc >= 3 && std::strcmp(argv[2], "any") == 0;
    // A cell counts once it has shown a flame in any look so far: the flames spread and
    // change cells over their half second, and a look may fall between.
    static bool everSeen[3] = {};
    int32_t shown = 0, i = 0;
    for (auto [c, r] : {std::pair{1, 1}, std::pair{2, 1}, std::pair{1, 2}}) {
      int32_t cell = -1;
      const double m = BestCellMatch(s, "u_Bomb.png", 0, 3, kFieldX + c * kCell, kFieldY + r * kCell, &cell);
      // The player stands over (1, 1): part of the flame shows there.
      const bool seen = m >= (c == 1 && r == 1 ? centre : 0.97);
      shown += seen;
      everSeen[i] = everSeen[i] || seen;
      if (!any)
        ok = Report(everSeen[i], "flames on (" + std::to_string(c) + ", " + std::to_string(r) + "): now bomb cell " +
                                     std::to_string(cell) + ", " + std::to_string(m)) && ok;
      i++;
    }
    // The burst's moment in the disk audio's own time: its length when flames first show.
    if (shown > 0 && g_FirstFlames < 0) {
      std::error_code ec;
      const char* audio = std::getenv("KR_ROUND_AUDIO");
      g_FirstFlames = audio ? double(std::filesystem::file_size(audio, ec)) / (4.0 * 44100) : 0;
    }
    if (any) ok = Report(shown > 0, "flames on " + std::to_string(shown) + " of (1, 1) and its neighbours");
  } else {
    std::printf("unknown check %s\n", check.c_str());
    return 2;
  }
  return ok ? 0 : 1;
}

// ---- audio ------------------------------------------------------------------------------

constexpr int32_t kRate = 44100;
constexpr int32_t kWindow = kRate / 50;  // 20 ms

std::vector<int16_t> g_Left;  // the left channel; the game's sounds are centred

double WindowDb(size_t at) {
  if (at + kWindow > g_Left.size()) return -120;
  double sum = 0;
  for (size_t i = at; i < at + kWindow; i++) sum += double(g_Left[i]) * g_Left[i];
  const double rms = std::sqrt(sum / kWindow) / 32768.0;
  return rms > 0 ? 20 * std::log10(rms) : -120;
}

size_t At(double seconds) { return seconds <= 0 ? 0 : size_t(seconds * kRate); }

// The loudest 20 ms window between the two times.
double LoudestDb(double from, double to) {
  double top = -120;
  for (size_t i = At(from); i + kWindow <= At(to) && i + kWindow <= g_Left.size(); i += kWindow / 2)
    top = std::max(top, WindowDb(i));
  return top;
}

// The quietest 250 ms stretch between the two times, by its loudness.
double QuietestDb(double from, double to) {
  double low = 0;
  for (size_t i = At(from); i + kRate / 4 <= At(to) && i + kRate / 4 <= g_Left.size(); i += kRate / 8) {
    double sum = 0;
    for (size_t k = i; k < i + kRate / 4; k++) sum += double(g_Left[k]) * g_Left[k];
    const double rms = std::sqrt(sum / (kRate / 4)) / 32768.0;
    low = std::min(low, rms > 0 ? 20 * std::log10(rms) : -120);
  }
  return low;
}

// A sound starting between the two times: a 20 ms window at least 12 dB louder than the
// one 40 ms before it and louder than -45 dBFS.
bool OnsetBetween(double from, double to) {
  for (size_t i = At(from); i + kWindow <= At(to) && i + kWindow <= g_Left.size(); i += kWindow / 4) {
    if (i < 2 * kWindow) continue;
    const double now = WindowDb(i), before = WindowDb(i - 2 * kWindow);
    if (now > -45 && now - before >= 12) return true;
  }
  return false;
}

// The left channel of a raw recording (16-bit stereo at 44100 Hz) into g_Left.
void ReadRaw(const char* rawPath) {
  std::ifstream raw(rawPath, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    int16_t v;
    std::memcpy(&v, bytes.data() + i, 2);
    g_Left.push_back(v);
  }
}

// What a recording holds between two times: "loud" (a 20 ms window louder than -40 dBFS),
// "silent" (none louder than -60 dBFS) or "onset" (a sound starts, as OnsetBetween says).
int CheckHeard(const char* rawPath, double from, double to, const std::string& what) {
  ReadRaw(rawPath);
  const double db = LoudestDb(from, to);
  char line[200];
  std::snprintf(line, sizeof line, "%s from %.2f s to %.2f s of %.2f s recorded (loudest %.1f dBFS)", what.c_str(),
                from, to, double(g_Left.size()) / kRate, db);
  if (what == "loud") return Report(db > -40, line) ? 0 : 1;
  if (what == "silent") return Report(db < -60, line) ? 0 : 1;
  if (what == "onset") return Report(OnsetBetween(from, to), line) ? 0 : 1;
  std::printf("unknown check %s\n", what.c_str());
  return 2;
}

int CheckAudio(const char* rawPath, const char* eventsPath) {
  ReadRaw(rawPath);
  std::printf("%.2f s of disk audio\n", double(g_Left.size()) / kRate);
  std::multimap<std::string, double> events;
  std::ifstream in(eventsPath);
  std::string name;
  double t;
  while (in >> name >> t) events.insert({name, t});
  auto time = [&events](const std::string& n) {
    const auto it = events.find(n);
    return it == events.end() ? -1.0 : it->second;
  };
  bool ok = true;
  char line[160];
  if (events.count("title")) {
    const double db = LoudestDb(time("title") - 0.5, time("title") + 2);
    std::snprintf(line, sizeof line, "the title music at the start: %.1f dBFS", db);
    ok = Report(db > -30, line) && ok;
  }
  if (events.count("musicoff") && events.count("lay1")) {
    const double db = LoudestDb(time("musicoff") + 0.5, time("lay1") - 0.5);
    std::snprintf(line, sizeof line, "silence from music off (%.2f s) to the first bomb (%.2f s): %.1f dBFS",
                  time("musicoff"), time("lay1"), db);
    ok = Report(db < -60, line) && ok;
  }
  // The bursts and the fall are timed by the screen (the first look that shows flames):
  // their sounds start within half a second of it. A bomb is timed by the script's key
  // press, which a loaded machine's slow frames take in later: its sound follows within
  // a second and a half.
  for (const char* e : {"lay1", "burst1", "lay2", "burst2", "fall"}) {
    if (!events.count(e)) continue;
    const bool pressed = std::strncmp(e, "lay", 3) == 0;
    const double from = time(e) - (pressed ? 0.1 : 0.5), to = time(e) + (pressed ? 1.5 : 0.5);
    std::snprintf(line, sizeof line, "%s: a sound starts between %.2f s and %.2f s", e, from, to);
    ok = Report(OnsetBetween(from, to), line) && ok;
  }
  if (events.count("round")) {
    const double db = QuietestDb(time("round") + 0.5, time("round") + 3);
    std::snprintf(line, sizeof line, "the stage music through the round's first seconds (%.2f s on): quietest %.1f dBFS",
                  time("round"), db);
    ok = Report(db > -40, line) && ok;
  }
  // A question left open on the title: its song goes on and starts again at its end.
  if (events.count("asked")) {
    // Forty whole seconds counted from the start, not stepped to the end: a sum of steps
    // could come out a hair past it and drop the last second.
    const int seconds = 40;
    const double from = time("asked") + 35, to = from + seconds;
    int silent = 0;
    for (int k = 0; k < seconds; k++)
      if (LoudestDb(from + k, from + k + 1) < -60) silent++;
    std::snprintf(line, sizeof line, "the title music with the question open, %.0f s to %.0f s: %d of %d seconds silent",
                  from, to, silent, seconds);
    ok = Report(silent <= 3, line) && ok;
  }
  return ok ? 0 : 1;
}

// Where a 640 x 480 picture scaled into a width x height window lies, its aspect kept
// and centred.
struct Fit {
  int32_t x, y, w, h;
};
Fit FitInto(int32_t width, int32_t height) {
  if (int64_t(width) * kH > int64_t(height) * kW) {
    const int32_t w = int32_t(int64_t(height) * kW / kH);
    return {(width - w) / 2, 0, w, height};
  }
  const int32_t h = int32_t(int64_t(width) * kH / kW);
  return {0, (height - h) / 2, width, h};
}

// The pixels around the picture that are not black; a pixel's margin next to it is left
// out, for the rounding of its edges.
int64_t LitAround(const std::vector<uint32_t>& rgb, int32_t width, int32_t height, const Fit& f) {
  int64_t lit = 0;
  for (int32_t y = 0; y < height; y++)
    for (int32_t x = 0; x < width; x++) {
      const bool near = x >= f.x - 1 && x <= f.x + f.w && y >= f.y - 1 && y <= f.y + f.h;
      if (!near && (rgb[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF) != 0) lit++;
    }
  return lit;
}

// The window's picture taken back to 640 x 480.
std::vector<uint32_t> Unscaled(const std::vector<uint32_t>& rgb, int32_t width, const Fit& f) {
  std::vector<uint32_t> out(size_t(kW) * kH);
  for (int32_t y = 0; y < kH; y++)
    for (int32_t x = 0; x < kW; x++) {
      const int32_t wx = f.x + int32_t((int64_t(2 * x + 1) * f.w) / (2 * kW));
      const int32_t wy = f.y + int32_t((int64_t(2 * y + 1) * f.h) / (2 * kH));
      out[size_t(y) * kW + size_t(x)] = rgb[size_t(wy) * size_t(width) + size_t(wx)];
    }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const bool scaled = argc >= 11 && std::strcmp(argv[1], "scaled") == 0;
  if (scaled || (argc >= 9 && std::strcmp(argv[1], "screen") == 0)) {
    // The arguments after the area's size are the same for both.
    const int32_t width = scaled ? std::atoi(argv[5]) : kW, height = scaled ? std::atoi(argv[6]) : kH;
    char** rest = scaled ? argv + 2 : argv;
    const int restCount = scaled ? argc - 2 : argc;
    g_Assets = rest[5];
    const auto start = std::chrono::steady_clock::now();
    const std::chrono::duration<double> limit(std::atof(rest[7]));
    const Fit fit = FitInto(width, height);
    std::vector<uint32_t> rgb;
    int result = 1;
    for (;;) {
      const bool last = std::chrono::steady_clock::now() - start >= limit;
      if (ScreenshotArea(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), width, height, &rgb)) {
        const int64_t lit = scaled ? LitAround(rgb, width, height, fit) : 0;
        if (scaled) rgb = Unscaled(rgb, width, fit);
        Screen s;
        s.rgb.reserve(rgb.size());
        for (uint32_t v : rgb) s.rgb.push_back(ReduceTo565(v));
        // Quiet until the look that holds or the last one, which then says why.
        g_Quiet = !std::getenv("KR_LOOK_VERBOSE");
        const auto look = [&] {
          const bool dark = !scaled || Report(lit == 0, "black around the picture at (" + std::to_string(fit.x) + ", " +
                                                 std::to_string(fit.y) + ") " + std::to_string(fit.w) + " x " +
                                                 std::to_string(fit.h) + ": " + std::to_string(lit) +
                                                 " pixels lit");
          return CheckScreen(s, restCount - 8, rest + 8) == 0 && dark ? 0 : 1;
        };
        result = look();
        g_Quiet = false;
        if (result == 0 || last) result = look();
      } else if (last) {
        std::printf("cannot read the screen\n");
      }
      if (result == 0 || last) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!rgb.empty() && std::strcmp(rest[6], "-") != 0) WriteRgbPng(rest[6], kW, kH, rgb);
    if (g_FirstFlames >= 0) std::printf("first flames at %.3f s\n", g_FirstFlames);
    return result;
  }
  if (argc == 4 && std::strcmp(argv[1], "audio") == 0) return CheckAudio(argv[2], argv[3]);
  if (argc == 6 && std::strcmp(argv[1], "heard") == 0)
    return CheckHeard(argv[2], std::atof(argv[3]), std::atof(argv[4]), argv[5]);
  std::printf("usage: see the head of play_round.cpp\n");
  return 2;
}
