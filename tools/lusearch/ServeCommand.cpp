// lusearch serve: the platform and both pages on 127.0.0.1, so that a person
// sees the search feature work in a browser. The command plays the platform's
// application server (its service list), the search page and the catalogue
// page; the library finds those pages by its own discovery, and every step a
// page takes runs the library's flows (serve/Site.h).
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Command.h"
#include "LUIndexing.h"
#include "Platform.h"
#include "StandaloneHost.h"
#include "serve/CatalogueParts.h"
#include "serve/Security.h"
#include "serve/Site.h"

namespace {

struct ServeOptions {
  std::vector<std::string> catalogues;
  std::string index;
  std::string out;
  int port = 0;
  bool open = false;
  unsigned long long uploadMb = 64;
};

// What ends the run: Ctrl-C or a termination request, from the signal-taking thread.
struct StopState {
  std::mutex lock;
  std::condition_variable changed;
  bool stopping = false;
  httplib::Server* server = nullptr;  // while it listens
  std::atomic<bool> flag{false};      // read by the indexing of the catalogue
};

StopState& Stop() {
  static StopState* state = new StopState;
  return *state;
}

void RequestStop() {
  StopState& state = Stop();
  std::lock_guard<std::mutex> hold(state.lock);
  state.stopping = true;
  state.flag = true;
  if (state.server) state.server->stop();
  state.changed.notify_all();
}

// The page of `command` as the library resolves it: login from the start-up arguments, then the
// application server's service list (here, this server's own).
bool ResolvePage(const char* command, std::string& url, std::string& error) {
  std::lock_guard<std::mutex> library(lusearch::serve::LibraryLock());
  LUIndexing indexing;
  indexing.setAppContext(command);
  VOKUnicodeString address;
  const int result = indexing.getDefaultURL(address);
  url = address.ConvertToChar();
  if (result != 0) {
    error =
        std::string("the library could not resolve the page of ") + command + " (code " + std::to_string(result) + ")";
    return false;
  }
  return true;
}

int RunServe(const ServeOptions& options) {
  // Standard output holds the run's own lines: the library's lines (a part that fails to index, a
  // flow's error) go to standard error.
  lusearch::DivertLibraryOutput();
  if (!lusearch::platform::CatchStopRequests(RequestStop)) return lusearch::Fail("cannot take over Ctrl-C");
  if (options.port < 0 || options.port > 65535)
    return lusearch::Fail("--port must be between 0 and 65535", lusearch::kUsage);
  if (options.uploadMb < 1 || options.uploadMb > 1024)
    return lusearch::Fail("--upload-limit must be between 1 and 1024 (MB)", lusearch::kUsage);

  std::string error;
  std::string work, temporary, variable, value, reason;
  if (!lusearch::platform::TemporaryDirectory(temporary, variable, value, reason))
    return lusearch::Fail("no directory for temporary files (" + variable + " " + lusearch::Quote(value) +
                          "): " + reason);
  if (!lusearch::platform::MakePrivateDirectory(temporary, "lusearch-serve-", work, reason))
    return lusearch::Fail("cannot make a private directory under " + lusearch::Quote(temporary) + ": " + reason);
  struct RemoveWork {
    std::string path;
    ~RemoveWork() {
      std::error_code ignored;
      std::filesystem::remove_all(lusearch::platform::Path(path), ignored);
    }
  } removeWork{work};

  lusearch::serve::CatalogueSettings catalogue;
  catalogue.folders = options.catalogues;
  catalogue.index = options.index;
  catalogue.stop = &Stop().flag;
  std::unique_ptr<lusearch::serve::CatalogueParts> parts = lusearch::serve::OpenCatalogue(catalogue, error);
  if (Stop().flag) {
    std::fprintf(stderr, "lusearch serve: stopped while indexing (the index keeps the parts indexed before)\n");
    return lusearch::kSuccess;
  }
  if (!parts) return lusearch::Fail(error);

  lusearch::serve::SiteSettings settings;
  settings.token = lusearch::serve::NewToken();
  if (settings.token.empty()) return lusearch::Fail("the system gives no random numbers for the run's token");
  settings.uploadLimit = options.uploadMb << 20;
  settings.workDirectory = work;
  // As `lusearch import` does, an imported part is copied into a directory of its own, which no
  // later import touches: under --out, else in the run's private directory.
  if (options.out.empty()) {
    settings.importDirectory = work + "/imports";
  } else {
    std::error_code fsError;
    const std::filesystem::path out = std::filesystem::absolute(lusearch::platform::Path(options.out), fsError);
    if (fsError) return lusearch::Fail("cannot find the directory " + lusearch::Quote(options.out));
    settings.importDirectory = lusearch::platform::Name(out);
  }
  lusearch::serve::Site site(*parts, settings);

  httplib::Server server;
  site.Install(server);
  server.set_payload_max_length(static_cast<size_t>(site.MaxRequestBytes()));
  server.set_read_timeout(30, 0);
  server.set_write_timeout(30, 0);
  server.set_keep_alive_max_count(1000);
  int port = options.port;
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) return lusearch::Fail("cannot listen on 127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    return lusearch::Fail("cannot listen on 127.0.0.1:" + std::to_string(port) + " (is it in use?)");
  }
  site.SetPort(port);
  {
    std::lock_guard<std::mutex> hold(Stop().lock);
    if (Stop().stopping) return lusearch::kSuccess;
    Stop().server = &server;
  }
  std::atomic<bool> listened{false};
  std::thread listener([&server, &listened] {
    server.listen_after_bind();
    listened = true;
  });
  // The listening socket is open from the bind on: requests wait for the thread to take them. A
  // stop asked before that thread runs is asked again until it ends.
  struct Join {
    httplib::Server& server;
    std::thread& thread;
    std::atomic<bool>& listened;
    ~Join() {
      {
        std::lock_guard<std::mutex> hold(Stop().lock);
        Stop().server = nullptr;
      }
      while (!listened) {
        server.stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (thread.joinable()) thread.join();
    }
  } join{server, listener, listened};

  // The application started with these arguments finds the local platform.
  const std::string platformAddress = site.PlatformAddress();
  const std::string tenant = settings.tenant;
  VOKStandalone::ClearStartupArguments();
  VOKStandalone::SetStartupArgument("Url", platformAddress);
  VOKStandalone::SetStartupArgument("tenant", tenant);
  std::string searchPage, cataloguePage;
  if (!ResolvePage("LumenSearchCmd", searchPage, error) || !ResolvePage("MerkatSearchCmd", cataloguePage, error))
    return lusearch::Fail(error);
  const std::string own = "http://127.0.0.1:" + std::to_string(port) + "/";
  for (const std::string* page : {&searchPage, &cataloguePage})
    if (page->compare(0, own.size(), own) != 0)
      return lusearch::Fail("the library resolves a search page to " + lusearch::Quote(*page) +
                            ", not to this server: an override in the environment (LU_LumenServer, "
                            "LU_MerkatServer, MyAppsURL ...) takes precedence");
  site.SetPageAddresses(searchPage, cataloguePage);

  lusearch::Printf("lusearch serve: %zu parts in the catalogue (index %s)\n", parts->Count(),
                   lusearch::Quote(parts->IndexFile()).c_str());
  lusearch::Printf("search page:    %s\n", searchPage.c_str());
  lusearch::Printf("catalogue page: %s\n", cataloguePage.c_str());
  lusearch::Printf("start-up arguments of the application: Url=%s tenant=%s\n", platformAddress.c_str(),
                   tenant.c_str());
  lusearch::Printf("Ctrl-C ends the server.\n");
  lusearch::FlushOutput();
  if (options.open) {
    std::string why;
    if (!lusearch::platform::OpenAddress(searchPage, why))
      lusearch::Fail("cannot start the desktop's opener: " + why + " (open the search page by hand)");
  }

  std::unique_lock<std::mutex> hold(Stop().lock);
  Stop().changed.wait(hold, [] { return Stop().stopping; });
  hold.unlock();
  std::fprintf(stderr, "lusearch serve: stopped\n");
  return lusearch::kSuccess;
}

lusearch::CommandRegistration s_serve(70, [](lusearch::CommandContext& context) {
  CLI::App* command = context.app.add_subcommand(
      "serve",
      "Serve the search page and the catalogue page on 127.0.0.1, with a local platform that the library finds as "
      "it finds the real one");
  command->footer(
      "It listens on 127.0.0.1 only (port 0: the system picks one) and prints the address of each page, which\n"
      "holds a random token of this run (a request without it is refused), and the start-up arguments that point\n"
      "an application at the local platform: `lusearch url --app lumen -- Url=... tenant=...` gives the same\n"
      "search page. With no --catalogue it serves a built-in catalogue of generated parts. The catalogue folders\n"
      "are indexed at start (as `lusearch index` does, into the same index file): a later change is picked up on\n"
      "the next start. Ctrl-C ends it cleanly.");
  auto options = std::make_shared<ServeOptions>();
  command->add_option("--catalogue", options->catalogues,
                      "A folder of STEP and STL parts to serve as the catalogue (repeat for several)");
  command->add_option("--index", options->index, "The index file (default: the one lusearch index keeps)");
  command->add_option("--out", options->out,
                      "The directory an imported part is copied into, as `lusearch import --out` does (default: a "
                      "private directory of the run, removed at its end)");
  command->add_option("--port", options->port, "The port on 127.0.0.1 (default 0: the system picks a free one)");
  command->add_option("--upload-limit", options->uploadMb, "Most megabytes of a part uploaded from the browser (64)");
  command->add_flag("--open", options->open, "Open the search page with the desktop's opener");
  command->callback([&context, options] { context.exitStatus = RunServe(*options); });
});

}  // namespace
