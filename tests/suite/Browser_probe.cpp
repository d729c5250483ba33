// Starts a browser with its files under the directory given, prints the process group of its
// processes and the ids of chromedriver and chromium, then ends as a crash or a kill ends a test
// process: at once, without running a destructor.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Browser.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: Browser_probe DIRECTORY\n");
    return 2;
  }
  std::string error;
  std::unique_ptr<luutest::Browser> browser = luutest::Browser::Start(argv[1], error);
  if (!browser) {
    std::fprintf(stderr, "cannot start the browser: %s\n", error.c_str());
    return 1;
  }
  std::printf("group %d driver %d browser %d\n", browser->process().group(), browser->driverProcessId(),
              browser->browserProcessId());
  std::fflush(stdout);
  std::_Exit(3);
}
