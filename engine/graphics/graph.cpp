// The graph table and its records: the manager's start and end, the settings that shape
// new graphs, making, freeing and looking graphs up, and where each graph's pixels came
// from. Graphs from pictures, cells and the restore are graphimage.cpp.
#include "engine/graphics/graph.h"

#include "engine/base/log.h"
#include "engine/base/memory.h"
#include "engine/file/file.h"
#include "engine/graphics/clients.h"
#include "engine/graphics/drawsettings.h"
#include "engine/graphics/lights.h"
#include "engine/graphics/renderer3d.h"
#include "engine/graphics/surface2d.h"
#include "engine/graphics/surfacedata.h"
#include "engine/pixel/screen.h"
#include "engine/state/fatal.h"

#include <cstddef>
#include <cstring>

// The handle table is built over the slots array of this same object, the same way
// StartGraphManager re-initialises it at 169.
GraphTable g_GraphTable = {
    .slots = {},
    .table = {HANDLE_TYPE_GRAPH, GRAPH_SLOTS, g_GraphTable.slots, 0, 0, 0},
    .available3D = 0,
};

namespace {

HandleTable& Graphs() { return g_GraphTable.table; }

}  // namespace

void CurrentDirectoryInto(char* out) {
  // Either file set leaves the buffer as it was when the directory does not fit.
  out[0] = '\0';
  FileGetCurrentDir(out, PATH_MAX);
  // Writing the last byte keeps the buffer a terminated string even when the directory fills all
  // PATH_MAX bytes.
  out[PATH_MAX - 1] = '\0';
}

// ---- the manager --------------------------------------------------------------------------

int StartGraphManager() {
  ScreenState& s = g_ScreenState;
  // A second start returns at once, so graphs made since the first start survive.
  if (s.graphicsStarted) return 0;
  WriteLog("グラフィック管理系の初期化を行います\n");
  LogIndentIn();
  // Graphs a stop without the manager's end left behind go with their surfaces; the
  // tables are cleared only once nothing in them is held any more, so that no record is
  // lost while a piece still refers to it.
  for (int32_t slot = 0; slot < Graphs().highWater; slot++) {
    const int32_t graph = HandleTableHandleAt(&Graphs(), slot);
    if (graph != -1) FreeGraph(graph, 0);
  }
  HandleTableInit(&Graphs(), HANDLE_TYPE_GRAPH, g_GraphTable.slots, GRAPH_SLOTS);
  s.graphicsStarted = 1;
  DeleteAllSurfaces2DChecked();
  // A surface data table that still holds entries is kept as it is; only an empty one is set up
  // again.
  if (g_SurfaceDataTable.table.count == 0)
    HandleTableInit(&g_SurfaceDataTable.table, HANDLE_TYPE_SURFACE_DATA, g_SurfaceDataTable.slots,
                    SURFACE_DATA_SLOTS);
  // available3D gates every later texture graph (see 258); it is 1 whenever the texture removal
  // answers anything other than -1.
  g_GraphTable.available3D = g_Renderer3D.removeAllTexturesIfActive() != -1;
  WriteLog(g_GraphTable.available3D ? "３Ｄグラフィック描画機能を使用します\n"
                                    : "３Ｄグラフィック描画機能は使用しません\n");
  ResetDrawSettings();
  g_GraphicsClients.resetFontDefaults();
  LogIndentOut();
  WriteLog("グラフィック管理系の初期化は正常に終了しました\n");
  return 0;
}

int TerminateGraphManager() {
  ScreenState& s = g_ScreenState;
  if (!s.graphicsStarted) return 0;
  EndMaskScreen();
  DeleteAllType40Handles();
  // Graphs go before the flag is cleared at 193, because FreeAllGraphsCore does nothing while
  // graphicsStarted is 0.
  FreeAllGraphsCore(0);
  DeleteAllLights();
  g_GraphicsClients.deleteAllFonts();
  s.graphicsStarted = 0;
  WriteLog("グラフィック管理系の終了処理は正常に終了しました\n");
  return 0;
}

int SetGraphSoftwareSurfaceMode(int32_t mode) {
  // Without DirectDraw the setting always becomes 1; with DirectDraw only mode 1 gives 0.
  // AllocGraphRecord copies it into the 2D flags as systemMemory, so mode 1 gives systemMemory 0.
  g_DrawState.graphMemory = IsDirectDrawUsed() ? (mode != 1) : 1;
  return 0;
}

int SetGraphRestoreHandler(GraphRestoreHandler handler) {
  // A null handler installs RestoreFileGraphs, so after any call HasGraphRestoreHandler answers 1.
  g_DrawState.restoreHandler = handler ? handler : RestoreFileGraphs;
  return 0;
}

int HasGraphRestoreHandler() { return g_DrawState.restoreHandler ? 1 : 0; }

int SetGraphCreateMode(int32_t mode) {
  g_DrawState.graphCreateMode = mode;
  return 0;
}

// ---- the settings that shape new graphs ---------------------------------------------------

int SetNewGraphBitDepth(int32_t depth) {
  g_DrawState.newGraphDepth = depth;
  return 0;
}
int GetNewGraphBitDepth() { return g_DrawState.newGraphDepth; }

int SetNewGraphColorKey(int32_t flag) {
  g_DrawState.newGraphColorKey = flag;
  return 0;
}
int GetNewGraphColorKey() { return g_DrawState.newGraphColorKey; }

int SetNewGraphAlpha(int32_t flag) {
  g_DrawState.newGraphAlpha = flag;
  return 0;
}
int GetNewGraphAlpha() { return g_DrawState.newGraphAlpha; }

// ---- records --------------------------------------------------------------------------------

int32_t AllocGraphRecord(int32_t width, int32_t height, int32_t want3D, GraphRecord** out,
                         int32_t alpha, int32_t palette) {
  const DrawState& d = g_DrawState;
  // The slot is reserved first and filled at 286 once the record is set up.
  const int32_t slot = HandleTableNextSlot(&Graphs());
  if (slot == -1)
    FatalEngineExit("グラフィックの数が許容量を越えました終了します",
                    "Too many graphs are held at once (the graph table is full): the game ends.");
  GraphRecord* g = static_cast<GraphRecord*>(TrackedAlloc(sizeof(GraphRecord), __FILE__, __LINE__));
  if (!g) FatalEngineExit("メモリの確保に失敗しました", "Out of memory for a graph: the game ends.");
  // Zero but for the two path buffers, most of the record and only ever read as strings:
  // they start empty. A sheet of many cells made one record after another zeroed them
  // through.
  constexpr size_t pathsStart = offsetof(GraphRecord, name);
  constexpr size_t pathsEnd = offsetof(GraphRecord, directory) + sizeof(GraphRecord::directory);
  // The two buffers must be adjacent, so that the one range skipped by the two memsets holds
  // nothing else.
  static_assert(offsetof(GraphRecord, directory) == pathsStart + sizeof(GraphRecord::name));
  std::memset(g, 0, pathsStart);
  std::memset(reinterpret_cast<char*>(g) + pathsEnd, 0, sizeof(GraphRecord) - pathsEnd);
  g->name[0] = '\0';
  g->directory[0] = '\0';

  SurfaceCreateFlags& f = g->flags;
  // A texture graph needs all four: the caller asked for 3D, the 3D setting is on, the renderer
  // answered at the start, and the screen is not software-rendered.
  f.texture = want3D && d.use3D && g_GraphTable.available3D && !g_ScreenState.softwareRender;
  g->createMode = d.graphCreateMode == 1 ? 1 : 0;
  // Create mode 1 overrides the caller: alpha and the colour key are off whatever alpha and
  // newGraphColorKey say, and drawValid is set.
  if (d.graphCreateMode == 1) {
    f.drawValid = 1;
    f.alpha = 0;
    f.alphaTest = 0;
  } else {
    f.alpha = alpha ? 1 : 0;
    f.drawValid = 0;
    f.alphaTest = d.newGraphColorKey ? 1 : 0;
  }
  f.oneChannel = 0;
  const int32_t screenDepth = QueryScreenDepth();
  if (f.texture) {
    // The depth set by SetNewGraphBitDepth wins; otherwise alpha means 32, else the screen's. For
    // example, setting 0 with alpha 1 gives 32, and setting 0 with alpha 0 on a 16-bit screen
    // gives 16.
    f.bitDepth = uint8_t(d.newGraphDepth ? d.newGraphDepth : (f.alpha ? 32 : screenDepth));
    f.systemMemory = 0;
    f.palette = 0;
  } else {
    // For 2D graphs the depth setting counts only under DirectDraw. For example, setting 32
    // without DirectDraw on a 16-bit screen still gives 16.
    const bool screenDepthRules = d.newGraphDepth == 0 || !IsDirectDrawUsed();
    f.bitDepth = uint8_t(screenDepthRules ? screenDepth : d.newGraphDepth);
    f.systemMemory = d.graphMemory ? 1 : 0;
    f.palette = palette ? 1 : 0;
    f.textureManageOff = 0;
  }

  g->width = width;
  g->height = height;
  g->movie = -1;
  g->handle = HandleTableAddAt(&Graphs(), g, slot);
  if (out) *out = g;
  return g->handle;
}

int32_t MakeGraphWithSurfaces(int32_t width, int32_t height, int32_t want3D, int32_t alpha,
                              int32_t palette) {
  GraphRecord* g = nullptr;
  const int32_t graph = AllocGraphRecord(width, height, want3D, &g, alpha, palette);
  // Surface creation is chosen by the texture flag fixed in AllocGraphRecord; a non-zero answer is
  // a failure.
  const int made = g->flags.texture ? g_Renderer3D.splitGraphIntoTextures(g) : CreateGraphSurface2D(g);
  if (made != 0) {
    WriteLog("グラフィックの作成に失敗しました\n");
    // The caller never sees the handle: a record kept would only wait for the next
    // FreeAllGraphsCore.
    FreeGraph(graph, 0);
    return -1;
  }
  return graph;
}

int32_t MakeBlankGraph(int32_t width, int32_t height, int32_t not3D) {
  return MakeGraphWithSurfaces(width, height, !not3D, g_DrawState.newGraphAlpha, 0);
}

int FreeGraph(int32_t graph, int32_t logFlag) {
  GraphRecord* g = LookupGraph(graph);
  if (!g) return -1;
  // A draw target left on this graph would keep its image or surface pointing into what
  // is freed here.
  if (g_DrawState.drawTarget == graph) SetDrawTargetCore(DRAW_SCREEN_BACK);
  g_GraphicsClients.closeMovieHandle(g->movie);
  if (g->flags.texture) {
    g_Renderer3D.removeGraphTextures(g);
  } else {
    // Only 2D graphs hold surface handles here; texture graphs hand theirs to the renderer above.
    for (int32_t i = 0; i < g->surfaceCount; i++) DeleteSurface2D(g->surfaces[i]);
  }
  g->surfaceCount = 0;
  if (logFlag) WriteLogFmt("グラフィック %s の削除", g->name);
  if (g->ownedMemory) TrackedFree(g->ownedMemory);
  HandleTableRemove(&Graphs(), graph);
  // The flag pointer is read from the record before the record is freed on the next line.
  if (g->deletedFlag) *g->deletedFlag = 1;
  TrackedFree(g);
  return 0;
}

int FreeAllGraphsCore(int32_t logFlag) {
  if (!g_ScreenState.graphicsStarted) return 0;
  for (int32_t slot = 0; slot < Graphs().highWater; slot++) {
    // An empty slot answers -1 and is skipped.
    const int32_t graph = HandleTableHandleAt(&Graphs(), slot);
    if (graph != -1) FreeGraph(graph, logFlag);
  }
  return 0;
}

int WatchGraphDeletion(int32_t graph, int32_t* flag) {
  GraphRecord* g = LookupGraph(graph);
  if (!g) return -1;
  // A second call replaces the watched flag; null stops the watch.
  g->deletedFlag = flag;
  if (flag) *flag = 0;
  return 0;
}

int IsGraphHandleLive(int32_t graph) { return LookupGraph(graph) ? 1 : 0; }

int QueryGraphSize(int32_t graph, int32_t* width, int32_t* height) {
  // The two screen codes have no record and answer the screen's size.
  if (graph == DRAW_SCREEN_FRONT || graph == DRAW_SCREEN_BACK) return QueryScreenSize(width, height);
  const GraphRecord* g = LookupGraph(graph);
  if (!g) return -1;
  if (width) *width = g->width;
  if (height) *height = g->height;
  return 0;
}

int SetGraphSourcePath(int32_t graph, const char* name, int32_t other) {
  GraphRecord* g = LookupGraph(graph);
  if (!g) return -1;
  // Because the directory is cleared first, calling with other equal to graph finds it empty at
  // 378, takes the current directory, and copies the name onto itself.
  g->directory[0] = '\0';
  if (name) {
    const size_t length = std::strlen(name);
    // The terminator needs one more byte, so a name exactly as long as the buffer is refused too.
    if (length >= sizeof g->name) {
      WriteLogFmt("ファイル名が長すぎるため記録できません：%s\n", name);
      g->name[0] = '\0';
      CurrentDirectoryInto(g->directory);
      return -1;
    }
    // The restore passes the record's own name back in.
    std::memmove(g->name, name, length + 1);
    CurrentDirectoryInto(g->directory);
    return 0;
  }
  // An other of -1, or any dead handle, looks up to null and takes the "" branch below.
  const GraphRecord* from = LookupGraph(other);
  if (from) {
    if (from->directory[0]) std::memmove(g->directory, from->directory, std::strlen(from->directory) + 1);
    else CurrentDirectoryInto(g->directory);
    std::memmove(g->name, from->name, std::strlen(from->name) + 1);
    return 0;
  }
  g->name[0] = '\0';
  CurrentDirectoryInto(g->directory);
  return 0;
}

// ---- colour and loss --------------------------------------------------------------------

int PaintGraphColor(int32_t graph, int32_t red, int32_t green, int32_t blue, int32_t alpha) {
  GraphRecord* g = LookupGraph(graph);
  if (!g) return -1;
  // Texture graphs are filled by the renderer and 2D graphs surface by surface; either fill's
  // result is returned.
  if (g->flags.texture) return g_Renderer3D.fillGraphTextures(g, red, green, blue, alpha);
  return PaintGraphSurfaces2D(g, red, green, blue, alpha);
}

int FlagAllGraphsLost() {
  for (int32_t slot = 0; slot < Graphs().highWater; slot++)
    if (GraphRecord* g = static_cast<GraphRecord*>(g_GraphTable.slots[slot])) g->lost = 1;
  // The handler runs only after every graph is flagged, so it sees the whole lost set.
  if (g_DrawState.restoreHandler) g_DrawState.restoreHandler();
  g_GraphicsClients.refreshAllFontHandles();
  return 0;
}

int RestoreGraphSurfaces(int32_t graph) {
  GraphRecord* g = LookupGraph(graph);
  if (!g) return -1;
  if (g->flags.texture) g_Renderer3D.restoreGraphTextures(g);
  else RestoreGraphSurfaces2D(g);
  // The movie feeding the graph is restored as well, after the graph's own surfaces.
  g_GraphicsClients.restoreMovieSurfaces(g->movie);
  return 0;
}

int RestoreAllGraphSurfaces() {
  if (!g_ScreenState.graphicsStarted) return 0;
  // The screen's surfaces are restored before any graph.
  RestoreLostScreenSurfaces();
  for (int32_t slot = 0; slot < Graphs().highWater; slot++) {
    const int32_t graph = HandleTableHandleAt(&Graphs(), slot);
    if (graph != -1) RestoreGraphSurfaces(graph);
  }
  return 0;
}
