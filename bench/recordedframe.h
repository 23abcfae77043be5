// Frames of the game recorded from its own drawing code on an engine table that draws
// nothing, and drawn again from the generated sheets through the engine or through SDL2's
// software renderer: the same cells at the same places, 32 x 32 colour-keyed, the
// stretches, the boxes and the texts (SDL_ttf with the same IPA face on SDL's side).
#pragma once

#include "game/bombs.h"
#include "game/enemyai.h"
#include "game/gameapi.h"
#include "game/gamestate.h"
#include "game/mainloop.h"
#include "game/objectpool.h"
#include "game/stages.h"
#include "engine/engine.h"
#include "tests/support/pngread.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <iconv.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// ---- an engine that draws nothing ----------------------------------------------------------

inline uint32_t g_Clock = 0;
// Random's state starts at 1 when the program starts, and RecordFrame never resets it. A second
// recording in the same run therefore continues the sequence from where the first one stopped.
inline uint32_t g_Random = 1;

// Each stub here ignores its arguments and returns 0. Only Random, Tick, Folder, Sleep, WaitStop
// and Log answer differently.
inline int Ok() { return 0; }
inline int Ok1(int32_t) { return 0; }
inline int Draw4(int32_t, int32_t, int32_t, int32_t) { return 0; }
inline int DrawGraph(int32_t, int32_t, int32_t, int32_t) { return 0; }
inline int Stretched(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
inline int Box(int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t) { return 0; }
// Puts red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, so Pack(255, 255, 255) is
// 0xFFFFFF. Nothing is clamped, so a channel above 255 spills into the byte beside it.
inline uint32_t Pack(int32_t r, int32_t g, int32_t b) { return uint32_t(r << 16 | g << 8 | b); }
inline int Text(int32_t, int32_t, const char*, uint32_t, uint32_t) { return 0; }
inline int Formatted(int32_t, int32_t, uint32_t, const char*, ...) { return 0; }
inline int LoadGraphs(const char*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t*, int32_t) { return 0; }
inline int LoadSound(const char*, int32_t, int32_t) { return 0; }
inline int PlaySound(int32_t, int32_t, int32_t) { return 0; }
inline int PlayMusic(const char*, int32_t) { return 0; }
inline int CheckMidi(const char*) { return 0; }
// A linear congruential step with the well-known C rand constants. It keeps bits 16 and up of the
// state and takes them modulo max + 1, so results run from 0 to max inclusive. From seed 1 the
// state becomes 1103527590, and 1103527590 >> 16 is 16838, so Random(9) first returns 16838 % 10 =
// 8.
inline int32_t Random(uint32_t max) {
  g_Random = g_Random * 1103515245u + 12345u;
  return int32_t((g_Random >> 16) % (max + 1));
}
// Time moves only when the game calls Sleep, which advances g_Clock. A recording steps the same
// way on any machine, whatever the wall clock does.
inline uint32_t Tick() { return g_Clock; }
// The current directory is reported as ".", so the game's relative paths resolve against the
// working directory.
inline int Folder(char* buffer, size_t capacity) {
  std::snprintf(buffer, capacity, ".");
  return 0;
}
inline void Sleep(uint32_t ms) { g_Clock += ms; }
inline int Ask(const char*, const char*) { return 0; }
inline int WaitStop(uint32_t) { return 1; }
inline int Log(const char*) { return -1; }
inline void Tell(const char*) {}
inline void SignalStop(int32_t) {}

// Every entry points at a stub above. RecordFrame copies this table and replaces only the loading
// and drawing entries.
inline const GameApi kSilentEngine = {
    .EngineInit = Ok,
    .EngineEnd = Ok,
    .PumpMessages = Ok,
    .ChangeWindowMode = Ok1,
    .SetScreenMode = Draw4,
    .PresentScreen = Ok,
    .SetDrawTarget = Ok1,
    .ClearDrawTarget = Ok,
    .LoadSplitGraph = LoadGraphs,
    .FreeAllGraphs = Ok1,
    .DrawGraphAt = DrawGraph,
    .DrawGraphStretched = Stretched,
    .DrawColorBox = Box,
    .PackScreenColor = Pack,
    .DrawTextDefaultFont = Text,
    .DrawTextFormatted = Formatted,
    .LoadSoundFile = LoadSound,
    .PlaySoundHandle = PlaySound,
    .StopSoundHandle = Ok1,
    .PlayMusicFile = PlayMusic,
    .CheckMidiFile = CheckMidi,
    .StopMusicFile = Ok,
    .IsMusicFilePlaying = Ok,
    .ReadPadState = Ok1,
    .IsKeyDown = Ok1,
    .WaitAnyInput = Ok,
    .RandomInt = Random,
    .GetTickMs = Tick,
    .FileGetCurrentDir = Folder,
    .Sleep = Sleep,
    .AskYesNo = Ask,
    .WriteLog = Log,
    .TellUser = Tell,
    .WaitClockStop = WaitStop,
    .SignalClockStop = SignalStop,
};

// Releases everything the round built. RecordFrame calls it after recording, so the next recording
// starts again from CreateRecords.
inline void FreeRound() {
  FreePathWork();
  FreePlayers();
  FreeGameState();
  FreeStageTable();
  FreeObjectPool();
}

// ---- recording ------------------------------------------------------------------------------

inline constexpr char kFace[] = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

// One captured draw call. For a graph, x2 and y2 are x1 + 32 and y1 + 32. For a text they are 0.
// Boxes and texts carry -1 as sheet and cell.
struct RecordedDraw {
  enum Kind { kGraph, kStretched, kBox, kText } kind;
  int32_t x1, y1, x2, y2;
  int32_t sheet, cell;  // graphs
  uint32_t color;       // boxes: 0xRRGGBB
  std::string text;     // Shift-JIS
};

// g_SheetFiles and g_SheetAcross are parallel: index s is the sheet number that RecLoadGraphs
// handed out, with its file and its cells across.
inline std::vector<std::string> g_SheetFiles;
inline std::vector<int32_t> g_SheetAcross;
inline std::vector<RecordedDraw> g_Recording;

// Hands out handles that encode (sheet + 1) << 16 | cell. For example, cell 5 of sheet 1 is
// 0x20005, and the Rec draws decode it as (0x20005 >> 16) - 1 = 1 and 0x20005 & 0xFFFF = 5. The +
// 1 keeps cell 0 of sheet 0 from getting handle 0. Cell numbers must stay below 65536 for the
// decoding to hold.
inline int RecLoadGraphs(const char* file, int32_t total, int32_t across, int32_t, int32_t, int32_t,
                         int32_t* handles, int32_t) {
  const int32_t sheet = int32_t(g_SheetFiles.size());
  g_SheetFiles.push_back(file);
  g_SheetAcross.push_back(across);
  for (int32_t i = 0; i < total; i++) handles[i] = (sheet + 1) << 16 | i;
  return 0;
}
// Each clear of the draw target drops the draws recorded before it. g_Recording therefore holds
// only the draws since the last clear, which is the last frame the game stepped.
inline int RecClear() {
  g_Recording.clear();
  return 0;
}
// Plain graphs are taken to be 32 x 32, which is what gives SDL's copy its 32 x 32 rectangle.
inline int RecGraph(int32_t x, int32_t y, int32_t graph, int32_t) {
  g_Recording.push_back({RecordedDraw::kGraph, x, y, x + 32, y + 32, (graph >> 16) - 1, graph & 0xFFFF, 0, {}});
  return 0;
}
inline int RecStretched(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t graph, int32_t) {
  g_Recording.push_back({RecordedDraw::kStretched, x1, y1, x2, y2, (graph >> 16) - 1, graph & 0xFFFF, 0, {}});
  return 0;
}
inline int RecBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color, int32_t) {
  g_Recording.push_back({RecordedDraw::kBox, x1, y1, x2, y2, -1, -1, color, {}});
  return 0;
}
// The text's bytes are copied as they are, in Shift-JIS. No size is known, so x2 and y2 stay 0.
inline int RecText(int32_t x, int32_t y, const char* text, uint32_t color, uint32_t) {
  g_Recording.push_back({RecordedDraw::kText, x, y, 0, 0, -1, -1, color, text});
  return 0;
}
// The attribute marks argument 4 as the printf format and the arguments from 5 onward as its
// values, so calls are checked at compile time. Formatted text longer than 255 bytes is cut off.
__attribute__((format(printf, 4, 5))) inline int RecFormatted(int32_t x, int32_t y, uint32_t color,
                                                              const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return RecText(x, y, text, color, 0);
}

enum RecordedFrame {
  kPlayFrame,    // stage 1 a few seconds into the round, a core mech on the field
  kBattleFrame,  // four players in battle, their sixteen bombs bursting over the field
};

// The draws of one frame of the kind.
inline std::vector<RecordedDraw> RecordFrame(RecordedFrame kind) {
  GameApi rec = kSilentEngine;
  rec.LoadSplitGraph = RecLoadGraphs;
  rec.ClearDrawTarget = RecClear;
  rec.DrawGraphAt = RecGraph;
  rec.DrawGraphStretched = RecStretched;
  rec.DrawColorBox = RecBox;
  rec.DrawTextDefaultFont = RecText;
  rec.DrawTextFormatted = RecFormatted;
  g_Api = &rec;
  // The sheet lists are emptied before LoadImages, so sheet numbers restart from 0 and match the
  // handles that this recording's RecLoadGraphs gives out.
  g_SheetFiles.clear();
  g_SheetAcross.clear();
  CreateRecords();
  LoadImages();
  g_Game->textColour = Pack(255, 255, 255);
  if (kind == kPlayFrame) {
    g_Game->mode = 1;
    g_Game->stock = 4;
    g_Players[1]->active = g_Players[1]->lives = 1;
    g_Game->playersInRound = 1;
    StartRound();
    BuildStage();
    ResetPlayersForRound();
    SpawnEnemy(7, 7, 1, 0);
    // After 120 StepFrame calls, g_Recording holds the draws of the last of them.
    for (int32_t f = 0; f < 120; f++) StepFrame();
  } else {
    g_Game->mode = 3;
    g_Game->battlePlayers = g_Game->playersInRound = kPlayerCount;
    for (int32_t n = 1; n <= kPlayerCount; n++) g_Players[n]->active = g_Players[n]->lives = 1;
    StartRound();
    BuildStage();
    ResetPlayersForRound();
    for (int32_t f = 0; f < 30; f++) StepFrame();
    // The players lay spreading bombs of range 12 on every crossing of the open lines,
    // taking turns; they burst together and their flames cover the field over each other.
    for (int32_t n = 1; n <= kPlayerCount; n++) {
      // These values are set on every player before any bomb is laid.
      g_Players[n]->invulnerable = 1000;
      g_Players[n]->fireRange = 12;
      g_Players[n]->bombType = 4;
    }
    // Rows 1 to 11 and columns 1 to 13 in steps of 2 give 6 × 7 = 42 crossings. turn++ %
    // kPlayerCount hands them to the players in rotation. LayBomb may return null, and only the
    // bombs actually laid get timer 1, so all of them come due together.
    int32_t turn = 0;
    for (int32_t row = 1; row <= 11; row += 2)
      for (int32_t column = 1; column <= 13; column += 2) {
        FieldObject* bomb = LayBomb(g_Players[1 + turn++ % kPlayerCount], column, row);
        if (bomb) bomb->timer = 1;
      }
    for (int32_t f = 0; f < 12; f++) StepFrame();
  }
  // g_Recording is global, so it survives FreeRound and is returned by copy.
  FreeRound();
  g_Api = nullptr;
  return g_Recording;
}

// Converts CP932 to UTF-8. Any single CP932 byte, a half-width kana for instance, can become three
// UTF-8 bytes, so three bytes per input byte is enough room. A 2-byte kanji gets a 7-byte buffer,
// writes 3 bytes and leaves outLeft at 4, so the result is resized to 3. If the conversion cannot
// be opened, the result is empty. If iconv stops early, whatever it converted up to that point is
// kept.
inline std::string Utf8(const std::string& sjis) {
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == iconv_t(-1)) return {};
  std::string out(sjis.size() * 3 + 1, '\0');
  char* in = const_cast<char*>(sjis.data());
  size_t inLeft = sjis.size(), outLeft = out.size();
  char* o = out.data();
  iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

// What a frame holds, for the label.
inline std::string FrameLabel(const std::vector<RecordedDraw>& draws, bool texts) {
  // The counts are indexed by Kind, so the order of the enum fixes the order of the label, for
  // example "120 cells, 0 stretched, 3 boxes, 2 texts". With texts false, the label reads "no
  // texts" whatever counts[3] is.
  int32_t counts[4] = {};
  for (const RecordedDraw& d : draws) counts[d.kind]++;
  return std::to_string(counts[0]) + " cells, " + std::to_string(counts[1]) + " stretched, " +
         std::to_string(counts[2]) + " boxes, " + (texts ? std::to_string(counts[3]) + " texts" : "no texts");
}

// ---- drawing through the engine -------------------------------------------------------------

// The recorded sheets loaded as the engine's split graphs; false when they are missing.
inline bool LoadSheetsIntoEngine(std::vector<std::vector<int32_t>>* handles) {
  // Each sheet's handle list has room for its recorded cells across times 120 rows. The cell count
  // given to LoadSplitGraph comes from the PNG's size. For example, a 256 x 64 sheet gives 8 × 2 =
  // 16 cells.
  handles->assign(g_SheetFiles.size(), {});
  for (size_t s = 0; s < g_SheetFiles.size(); s++) {
    (*handles)[s].resize(size_t(g_SheetAcross[s]) * 120);
    const std::string path = std::string(KR_ASSET_DIR) + "/" + g_SheetFiles[s];
    RgbImage sheet;
    // Returns false as soon as one sheet cannot be read or loaded. Any nonzero result from
    // LoadSplitGraph counts as a failure.
    if (!ReadRgbPng(path, &sheet)) return false;
    const int32_t cells = (sheet.width / 32) * (sheet.height / 32);
    if (LoadSplitGraph(path.c_str(), cells, g_SheetAcross[s], sheet.height / 32, 32, 32, (*handles)[s].data(), 0) !=
        0)
      return false;
  }
  return true;
}

inline void DrawThroughEngine(const std::vector<RecordedDraw>& draws, const std::vector<std::vector<int32_t>>& handles,
                              bool withText) {
  ClearDrawTarget();
  for (const RecordedDraw& d : draws) {
    switch (d.kind) {
      // The recorded sheet and cell index straight into the handles that LoadSheetsIntoEngine
      // loaded from the same g_SheetFiles.
      case RecordedDraw::kGraph: DrawGraphAt(d.x1, d.y1, handles[size_t(d.sheet)][size_t(d.cell)], 1); break;
      case RecordedDraw::kStretched:
        DrawGraphStretched(d.x1, d.y1, d.x2, d.y2, handles[size_t(d.sheet)][size_t(d.cell)], 1);
        break;
      case RecordedDraw::kBox:
        // The recorded 0xRRGGBB is split and packed again for the screen's format. For example,
        // 0x204080 gives 0x20, 0x40 and 0x80.
        DrawColorBox(d.x1, d.y1, d.x2, d.y2,
                     PackScreenColor(int32_t(d.color >> 16), int32_t(d.color >> 8 & 0xFF), int32_t(d.color & 0xFF)),
                     1);
        break;
      case RecordedDraw::kText:
        // Texts are always drawn white. The colour that was recorded is not used.
        if (withText) DrawTextDefaultFont(d.x1, d.y1, d.text.c_str(), PackScreenColor(255, 255, 255), 0);
        break;
    }
  }
}

// ---- drawing through SDL2's software renderer -----------------------------------------------

// What SDL draws a recorded frame with: one texture per cell, colour-keyed on black, as the
// engine keeps one graph per cell, and the texts' face when it is installed.
struct SdlFrameKit {
  // Indexed by sheet, then cell. Cells are numbered along each row of whole 32-pixel cells, then
  // down the rows.
  std::vector<std::vector<SDL_Texture*>> textures;
  TTF_Font* font = nullptr;
  // Set once TTF_Init succeeds, so the destructor calls TTF_Quit only in that case. font can stay
  // null when the face is missing, and then texts are skipped.
  bool ttf = false;

  // false when the sheets are missing.
  bool Load(SDL_Renderer* renderer, bool withText) {
    textures.assign(g_SheetFiles.size(), {});
    for (size_t s = 0; s < g_SheetFiles.size(); s++) {
      RgbImage sheet;
      if (!ReadRgbPng(std::string(KR_ASSET_DIR) + "/" + g_SheetFiles[s], &sheet)) return false;
      // Only whole 32 x 32 cells are cut, so a sheet 100 pixels wide gives 3 columns.
      for (int32_t cy = 0; cy + 32 <= sheet.height; cy += 32)
        for (int32_t cx = 0; cx + 32 <= sheet.width; cx += 32) {
          // The surface borrows the sheet's pixels without copying them, with a pitch of four
          // bytes a pixel. The pixels need to outlive it only until the texture has been made from
          // it.
          SDL_Surface* cell = SDL_CreateRGBSurfaceWithFormatFrom(
              sheet.rgb.data() + size_t(cy) * size_t(sheet.width) + size_t(cx), 32, 32, 32, sheet.width * 4,
              SDL_PIXELFORMAT_RGB888);
          // Black pixels are made transparent.
          SDL_SetColorKey(cell, SDL_TRUE, SDL_MapRGB(cell->format, 0, 0, 0));
          textures[s].push_back(SDL_CreateTextureFromSurface(renderer, cell));
          SDL_FreeSurface(cell);
        }
    }
    if (withText && TTF_Init() == 0) {
      ttf = true;
      font = TTF_OpenFont(kFace, 16);
    }
    return true;
  }

  // The font is closed before TTF_Quit, as SDL_ttf requires.
  ~SdlFrameKit() {
    if (font) TTF_CloseFont(font);
    if (ttf) TTF_Quit();
    for (auto& sheet : textures)
      for (SDL_Texture* t : sheet) SDL_DestroyTexture(t);
  }
};

// The frame drawn into screen, the renderer's target; lines are the texts in UTF-8 by draw.
inline void DrawThroughSdl(SDL_Renderer* renderer, SDL_Surface* screen, const std::vector<RecordedDraw>& draws,
                           const SdlFrameKit& kit, const std::vector<std::string>& lines) {
  const SDL_Color white{255, 255, 255, 255};
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  for (size_t i = 0; i < draws.size(); i++) {
    const RecordedDraw& d = draws[i];
    // Graphs span 32 x 32 from their place, and stretches span their recorded corners. For texts
    // this rectangle goes unused.
    const SDL_Rect to{d.x1, d.y1, d.x2 - d.x1, d.y2 - d.y1};
    switch (d.kind) {
      case RecordedDraw::kGraph:
      case RecordedDraw::kStretched:
        SDL_RenderCopy(renderer, kit.textures[size_t(d.sheet)][size_t(d.cell)], nullptr, &to);
        break;
      case RecordedDraw::kBox:
        SDL_SetRenderDrawColor(renderer, uint8_t(d.color >> 16), uint8_t(d.color >> 8), uint8_t(d.color), 255);
        SDL_RenderFillRect(renderer, &to);
        break;
      case RecordedDraw::kText:
        if (kit.font && !lines[i].empty()) {
          // The renderer may batch its copies. Flushing before blitting straight into screen keeps
          // the queued cells underneath the text instead of over it. lines must come from
          // TextLines of this same draws vector so that index i matches.
          SDL_RenderFlush(renderer);
          SDL_Surface* text = TTF_RenderUTF8_Solid(kit.font, lines[i].c_str(), white);
          SDL_Rect at{d.x1, d.y1, 0, 0};
          if (text) SDL_BlitSurface(text, nullptr, screen, &at);
          SDL_FreeSurface(text);
        }
        break;
    }
  }
  // Sends any queued copies to screen before the caller reads it.
  SDL_RenderFlush(renderer);
}

inline std::vector<std::string> TextLines(const std::vector<RecordedDraw>& draws) {
  std::vector<std::string> lines;
  // Keeps one entry per draw, empty for non-texts, so its indexes match the draws. DrawThroughSdl
  // can then use the UTF-8 lines without converting while it draws.
  for (const RecordedDraw& d : draws) lines.push_back(d.kind == RecordedDraw::kText ? Utf8(d.text) : "");
  return lines;
}
