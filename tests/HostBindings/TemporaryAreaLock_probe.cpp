// The temporary area's lock in a process of its own: "wait" prints the wait this process reads
// from its environment; "hold AREA DONE" holds the lock of AREA, prints "held" and keeps it until
// the file DONE exists, a minute at most (a test may stop it, or end it, before).
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "StandaloneHost.h"
#include "TestSupport.h"

int main(int argc, char** argv) {
  luutest::UseBinaryStandardStreams();
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "wait" && argc == 2) {
    std::printf("%g\n", VOKStandalone::TemporaryAreaWaitSeconds());
    return 0;
  }
  if (mode != "hold" || argc != 4) return 2;
  VOKStandalone::SetTemporaryArea(argv[2]);
  VOKStandalone::TemporaryAreaLock hold;
  if (!hold.Held()) {
    std::printf("not held: %s\n", VOKStandalone::TemporaryAreaError().c_str());
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end && luutest::ReadFile(argv[3]).empty())
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return 0;
}
