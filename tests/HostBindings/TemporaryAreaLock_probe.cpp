// The temporary area's lock in a process of its own: "wait" prints the wait this process reads
// from its environment; "hold AREA" holds the lock of AREA, prints "held" and keeps it for a
// minute (a test stops or ends it before).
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
  if (mode != "hold" || argc != 3) return 2;
  VOKStandalone::SetTemporaryArea(argv[2]);
  VOKStandalone::TemporaryAreaLock hold;
  if (!hold.Held()) {
    std::printf("not held: %s\n", VOKStandalone::TemporaryAreaError().c_str());
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 0;
}
