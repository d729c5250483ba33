// lusearch url: the address of the search page, resolved as a search command
// does; and the URL escapes (url encode, url decode).
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "Command.h"
#include "LUIndexing.h"
#include "StandaloneHost.h"

namespace lusearch {
// Registers one subcommand during static initialisation and works in two phases. The registration
// lambda only declares options bound to a shared ResolveOptions; once parsing has filled it, a
// callback passes it to Resolve. Resolve loads the start-up arguments and providers before it
// creates the indexing object, then prints the address. Its status returns through the command
// context, because the callbacks return nothing.
void AddUrlCodecCommands(CLI::App& url, int& exitStatus);
}

namespace {

struct ResolveOptions {
  std::string app = "lumen";
  std::string behaviour = "standard";
  std::vector<std::string> providers;
  std::string argsFile;
  std::vector<std::string> words;
  bool json = false;
};

int Resolve(const ResolveOptions& options) {
  if (options.json) lusearch::DivertLibraryOutput();  // trace lines never break the JSON document
  // The loader has already printed the reason, so only the usage status is passed on.
  if (!lusearch::LoadStartupArguments(options.words, options.argsFile)) return lusearch::kUsage;
  VOKStandalone::SetConnectedProviders(options.providers);
  int behaviour = options.behaviour == "butler"  ? LUIndexing::kButlerBehaviour
                  : options.behaviour == "hyper" ? LUIndexing::kHyperSelectionBehaviour
                                                 : LUIndexing::kStandardBehaviour;
  int result = 0;
  // Declared outside the block because it is printed after the indexing object has been destroyed.
  VOKUnicodeString url;
  {
    LUIndexing indexing;
    indexing.setAppContext(options.app == "merkat" ? "MerkatSearchCmd" : "LumenSearchCmd");
    indexing.setBehaviour(behaviour);
    result = indexing.getDefaultURL(url);
  }
  // JSON is printed on failure too, with its code. Plain output skips an empty address on failure:
  // code 5 with an address prints it and still fails.
  if (options.json)
    lusearch::Print(lusearch::Dump({{"url", url.ConvertToChar()}, {"code", result}}) + "\n");
  else if (result == 0 || !url.IsEmpty())
    lusearch::Print(std::string(url.ConvertToChar()) + "\n");
  if (result != 0)
    return lusearch::Fail("the page address could not be resolved (code " + std::to_string(result) + ")");
  return lusearch::kSuccess;
}

// 30 is a sort key: Run calls setups with lower numbers first.
lusearch::CommandRegistration s_url(30, [](lusearch::CommandContext& context) {
  CLI::App* url = context.app.add_subcommand(
      "url",
      "Resolve the search page address (url [options] -- NAME=VALUE...), or escape standard input "
      "('url encode', 'url decode')");
  url->require_subcommand(0, 1);
  lusearch::AddUrlCodecCommands(*url, context.exitStatus);

  // Shared because the options keep references to these fields and the callback reads them after
  // this lambda has returned.
  auto options = std::make_shared<ResolveOptions>();
  CLI::Option* app = url->add_option("--app", options->app, "Search application: lumen (default) or merkat")
                         ->check(CLI::IsMember({"lumen", "merkat"}));
  CLI::Option* behaviour =
      url->add_option("--behaviour", options->behaviour, "Page behaviour: standard (default), butler or hyper")
          ->check(CLI::IsMember({"standard", "butler", "hyper"}));
  // One value per flag, so in "--provider A X=1" the word X=1 stays a start-up argument.
  CLI::Option* provider =
      url->add_option("--provider", options->providers, "A connected PLM provider (repeat for several)")
          ->allow_extra_args(false);
  CLI::Option* argsFile =
      url->add_option("--args-file", options->argsFile, "File of start-up arguments, one NAME=VALUE a line");
  CLI::Option* json = url->add_flag("--json", options->json, "Print {\"url\": ..., \"code\": ...}");
  CLI::Option* words = url->add_option("arguments", options->words, "Start-up arguments NAME=VALUE (after --)");

  // Rejects "url --json encode" instead of silently ignoring the flag; Run turns the exception
  // into a usage error.
  url->parse_complete_callback([url, app, behaviour, provider, argsFile, words, json] {
    if (url->get_subcommands().empty()) return;
    for (CLI::Option* option : {app, behaviour, provider, argsFile, words, json})
      if (option->count() > 0)
        throw CLI::ValidationError(option->get_name(), "applies to address resolution only, not to encode/decode");
  });
  url->callback([url, options, &context] {
    if (url->get_subcommands().empty()) context.exitStatus = Resolve(*options);
  });
});

}  // namespace
