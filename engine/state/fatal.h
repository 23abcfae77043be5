// The fatal exit, for any subsystem that cannot go on.
#pragma once

// Writes the message to the log and `why` as one line on the terminal (an English
// sentence of our own, without a line feed, for the user who started the program), runs
// the end sequence (unless it is the end sequence that failed; during the engine's start,
// what the start brought up is taken down instead) and ends the process with exit code -1
// (255 as the shell sees it).
[[noreturn]] void FatalEngineExit(const char* message, const char* why);
// As FatalEngineExit with a printf-style message of at most 1023 bytes, cut at a
// character boundary.
[[noreturn]] void FatalEngineExitFmt(const char* why, const char* format, ...) __attribute__((format(printf, 2, 3)));
