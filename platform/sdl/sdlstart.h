// SDL as every SDL back end shares it (window, input and audio; display as it comes):
// one start-up, and one owner of SDL's event pump. Between the back ends only.
//
// The event pump. SDL learns of the display server's events (keys, the mouse, window
// changes) only when its queue is pumped, and only the thread that made the windows may
// pump it: that thread owns the pump, and the SDL window back end claims it with its
// first window and pumps at each of its drains. The other back ends never pump. They
// hear of events through SDL's event watches, which SDL runs as each event enters its
// queue: from the pump, or at once for an event pushed in (SDL_PushEvent, any thread).
// So the SDL input back end sees typed keys and the mouse only because the SDL window
// back end pumps; beside any other window back end it sees only pushed events. Pads do
// not depend on the pump: their state is read when they are updated.
#pragma once

union SDL_Event;

// The parts of SDL a back end brings up.
enum PlatSdlPart {
  PLAT_SDL_VIDEO,  // windows, the keyboard, the mouse
  PLAT_SDL_PADS,   // joysticks and game controllers
};

// Brings the part up on its first call, after the hints every part shares; 1 when it
// is up. A part that failed is not tried again. Any thread.
int PlatSdlStart(PlatSdlPart part);
// 1 when the part is up (started, and the start succeeded).
int PlatSdlIsUp(PlatSdlPart part);
// Why the part's start failed (SDL's words), or "" when it is up. Starts it if need be.
const char* PlatSdlStartError(PlatSdlPart part);
// The video start's tries of the X display DISPLAY names let the program in only once it
// lets it in (the other drivers are tried meanwhile): the server's reason when it refused
// the start's last try (no key it accepts, as after su on a desktop), else "". Starts the
// video if need be.
const char* PlatSdlXRefusal();
// What the Wayland library last said (it says it there, not on the terminal), such as
// that XDG_RUNTIME_DIR is not set; "" when nothing. Valid until the thread's next call.
const char* PlatSdlWaylandSaid();

// Audio is brought up by each user and taken down by each user's end, so that audio
// started again after its last user chooses its driver again: the one the first user
// names (null: SDL's choice, which SDL_AUDIODRIVER makes). A user while audio is up gets
// the driver that is up. 1 when it is up; every 1 is to be matched by one PlatSdlAudioEnd.
int PlatSdlAudioStart(const char* driver = nullptr);
void PlatSdlAudioEnd();

// Makes the calling thread the pump's owner unless another thread is already.
void PlatSdlClaimPump();
// 1 on the owning thread while video is up: the thread where PlatSdlPump pumps.
int PlatSdlOwnsPump();
// On the owning thread, while video is up: pumps SDL's events into its queue (running
// the watches), then hands each waiting event to handle and takes it out; 1. Elsewhere
// nothing happens: 0.
int PlatSdlPump(void (*handle)(const SDL_Event& event));
