// The part reader's own confinement (reader/posix/ReaderPlatform.cpp, built
// into this program) tried from inside: confines itself as the reader does, then
// does what its argument says and prints what happened, one line each.
//   processes          fork, posix_spawn, execve and a thread
//   files FILE         opens FILE (which exists) for reading, writing and creating,
//                      writes through a descriptor opened before, and makes FILE.new
//   abort-at-limit     takes memory under a 256 MB limit until refused, then aborts
//   abort              aborts at once
//   orphan             confines itself as the child of another process than its parent
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ReaderPlatform.h"

extern char** environ;

namespace {

using standalone_host::reader_platform::Confine;
using standalone_host::reader_platform::Confinement;

void Say(const char* what, bool refused) { std::printf("%s %s\n", what, refused ? "refused" : "allowed"); }

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  Confinement confinement;
  confinement.cpuSeconds = 60;
  confinement.memoryMb = mode == "abort-at-limit" ? 256 : 4096;
  confinement.parent = mode == "orphan" ? static_cast<long long>(getppid()) + 1000000 : getppid();
  // A descriptor of a file opened before the confinement.
  const int early = mode == "files" && argc == 3 ? open(argv[2], O_WRONLY | O_APPEND | O_CLOEXEC) : -1;
  const int confined = Confine(confinement);
  if (confined != 0) return confined;
  std::setvbuf(stdout, nullptr, _IONBF, 0);

  if (mode == "processes") {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    Say("fork", child < 0 && errno == EPERM);
    if (child > 0) waitpid(child, nullptr, 0);
    char program[] = "/bin/true";
    char* words[] = {program, nullptr};
    pid_t spawned = -1;
    const int rc = posix_spawn(&spawned, program, nullptr, nullptr, words, environ);
    Say("spawn", rc != 0);
    if (rc == 0) waitpid(spawned, nullptr, 0);
    execve(program, words, environ);
    Say("exec", errno == EPERM);
    bool ran = false;
    std::thread([&ran] { ran = true; }).join();
    Say("thread", !ran);
    return 0;
  }
  if (mode == "files" && argc == 3) {
    const std::string file = argv[2];
    const int reading = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    Say("read", reading < 0);
    if (reading >= 0) close(reading);
    for (int flags : {O_WRONLY, O_RDWR, O_RDONLY | O_TRUNC}) {
      const int fd = open(file.c_str(), flags | O_CLOEXEC);
      Say("write", fd < 0 && errno == EPERM);
      if (fd >= 0) close(fd);
    }
    const int made = open((file + ".new").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    Say("create", made < 0 && errno == EPERM);
    std::FILE* stream = std::fopen((file + ".new").c_str(), "w");
    Say("fopen", stream == nullptr);
    if (stream) std::fclose(stream);
    Say("grow", early < 0 || write(early, "x", 1) < 0);
    return 0;
  }
  if (mode == "abort-at-limit") {
    std::vector<char*> taken;
    for (;;) {
      char* block = static_cast<char*>(std::malloc(8 << 20));
      if (!block) break;
      std::memset(block, 1, 8 << 20);
      taken.push_back(block);
    }
    std::abort();
  }
  if (mode == "abort") std::abort();
  return 2;
}
