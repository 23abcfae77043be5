// Window classes seen across processes: a process with windows of a class holds a shared
// lock on a file named for the class and a display; another process finds the class in
// use when it cannot take one of its own files' locks exclusively. The lock goes with the
// process, however it ends. Between the window layer's common part and nothing else.
//
// A class is one user's on one desktop. A desktop is known by the displays it names to
// the programs it starts: an X desktop by its X display; a Wayland desktop by its Wayland
// display and, where it runs Xwayland, by that X display too (it names both to every
// program it starts, whichever of them a program then opens). So a process holds a file
// for each display its environment names, and finds the class in use on any of them:
// a copy on the Wayland display finds one on the same desktop's Xwayland, and the other
// way round. (Two processes whose environments share no display, one given the X display
// alone and the other the Wayland display alone, are not found.)
#pragma once

#include <string>
#include <vector>

// The displays a class is seen on: the X display DISPLAY names (without its screen
// number) and the Wayland display WAYLAND_DISPLAY names (its socket's path, in
// XDG_RUNTIME_DIR unless the name is a path), each that is named; "" alone for none.
std::vector<std::string> PlatClassLockDisplays();
// The lock files of a class key (upper-cased class name) for the user, one for each of
// the displays, in a directory.
std::vector<std::string> PlatClassLockPaths(const std::string& directory, const std::string& classKey);
// The shared hold of a process that has windows of the class: a descriptor, or -1 when
// the file cannot be made (the class then stays private to the process).
int PlatClassLockHold(const std::string& path);
void PlatClassLockRelease(int descriptor);
// 1 when another process holds the class (this process's own holds count too).
int PlatClassLockHeldElsewhere(const std::string& path);
// Where the locks live unless a directory was set: the user's runtime directory, else
// the temporary directory.
std::string PlatClassLockDefaultDirectory();
