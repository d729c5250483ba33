// lusearch url: URL escapes (encode, decode) and, later, page address resolution.
#include "Command.h"

namespace lusearch {
void AddUrlCodecCommands(CLI::App& url, int& exitStatus);
}

namespace {

lusearch::CommandRegistration s_url(30, [](lusearch::CommandContext& context) {
  CLI::App* url = context.app.add_subcommand("url", "URL codec: 'url encode' and 'url decode' on standard input");
  url->require_subcommand(1);
  lusearch::AddUrlCodecCommands(*url, context.exitStatus);
});

}  // namespace
