// A test run again in a child process of this program, for what a process does only once
// (each platform family chooses its back end once; an X server and SDL keep allocations of
// their own to the end, so the leak checks stay in the parent). The child says through a
// marker file that it ran, so a server that could not start lets the parent skip rather
// than fail.
#pragma once

#include "support/virtualdisplay.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

struct ChildRun {
  bool available = false;  // the child could be tried (on a virtual display: Xvfb exists)
  bool ran = false;        // the child started (under its server)
  int status = -1;         // as std::system returned it
  std::string log;         // the child's output
};

// True in the child: the test then does its work there.
inline bool InTestChild() {
  const char* marker = std::getenv("KR_TEST_CHILD");
  if (!marker) return false;
  std::ofstream(marker) << "ran";
  return true;
}

// Runs the test of that full name (Suite.Name) in a child: prefix goes before the program
// (a server wrapper), env into its environment ("NAME=value ...").
inline ChildRun RunTestInChild(const std::string& test, const std::string& prefix = "", const std::string& env = "") {
  ChildRun run;
  run.available = true;
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return run;
  exe[n] = '\0';
  const std::string marker = std::string(P_tmpdir) + "/kr_child_" + std::to_string(getpid());
  const std::string output = marker + ".out";
  std::remove(marker.c_str());
  const std::string command = prefix + " env KR_TEST_CHILD='" + marker + "' " + env +
                              " ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 '" + exe + "' --gtest_filter=" + test +
                              " >'" + output + "' 2>&1";
  run.status = std::system(command.c_str());
  auto read = [](const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  };
  run.ran = read(marker) == "ran";
  run.log = read(output);
  std::remove(marker.c_str());
  std::remove(output.c_str());
  return run;
}

// The same on a virtual display of its own with SDL on it (serverArgs for the server, as
// "-fbdir DIR"; the screen's size and depth as Xvfb takes them); not available without Xvfb.
inline ChildRun RunTestOnVirtualDisplay(const std::string& test, const std::string& serverArgs = "",
                                        const std::string& env = "", const std::string& screen = "1024x768x24") {
  if (!HaveVirtualDisplay()) return {};
  return RunTestInChild(test, OnVirtualDisplay(serverArgs, screen), "SDL_VIDEODRIVER=x11 " + env);
}
