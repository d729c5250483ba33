// lusearch login: the platform login information from start-up arguments.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "Command.h"
#include "LUOrbConnectionServices.h"

namespace {

// Loads start-up arguments given as words or through a file, asks the connection services for the
// login information, and prints it as text or as one JSON object. The steps run in a fixed order:
// load the arguments, get the services, read the values, destroy the services, and only then judge
// the result. The registration at the end binds the options and puts the status of the run into
// the context.
int RunLogin(const std::vector<std::string>& words, const std::string& argsFile, bool json) {
  if (json) lusearch::DivertLibraryOutput();  // trace lines never break the JSON document
  if (!lusearch::LoadStartupArguments(words, argsFile)) return lusearch::kUsage;
  LUOrbConnectionServices* services = LUOrbConnectionServices::GetConnectionServices();
  if (!services) return lusearch::Fail("cannot make the platform connection");
  VOKUnicodeString mainURL, platform, tenant, ticket, workbench;
  HRESULT hr = services->GetLoginInformation(mainURL, platform, tenant, ticket, workbench);
  // Only this flag is used further down, so the ticket's text reaches neither form of the report.
  bool hasTicket = !ticket.IsEmpty();
  // Done before the result is checked, so the failing return below leaves no connection services
  // behind either.
  LUOrbConnectionServices::DestroyConnectionServices();
  if (FAILED(hr)) return lusearch::Fail("no \"Url\" start-up argument: the login page cannot be composed");
  if (json) {
    nlohmann::json report = {{"loginPage", mainURL.ConvertToChar()},
                             {"platform", platform.ConvertToChar()},
                             {"tenant", tenant.ConvertToChar()},
                             {"workbench", workbench.ConvertToChar()},
                             {"ticket", hasTicket ? "present" : "absent"}};
    lusearch::Print(lusearch::Dump(report) + "\n");
    return lusearch::kSuccess;
  }
  lusearch::Printf("login page: %s\n", mainURL.ConvertToChar());
  lusearch::Printf("platform: %s\n", platform.ConvertToChar());
  lusearch::Printf("tenant: %s\n", tenant.ConvertToChar());
  lusearch::Printf("workbench: %s\n", workbench.ConvertToChar());
  // The ticket itself is a secret of the connection: only its presence is shown.
  lusearch::Printf("ticket: %s\n", hasTicket ? "present" : "absent");
  return lusearch::kSuccess;
}

lusearch::CommandRegistration s_login(10, [](lusearch::CommandContext& context) {
  CLI::App* command = context.app.add_subcommand(
      "login", "Print the login page address, platform, tenant, workbench and whether a ticket is present");
  // The options are shared pointers held by the callback, because the callback runs during
  // parsing, after this lambda has returned.
  auto words = std::make_shared<std::vector<std::string>>();
  auto argsFile = std::make_shared<std::string>();
  auto json = std::make_shared<bool>(false);
  command->add_flag("--json", *json, "Print one JSON object");
  command->add_option("--args-file", *argsFile, "File of start-up arguments, one NAME=VALUE a line");
  command->add_option("arguments", *words, "Start-up arguments NAME=VALUE (after --)");
  command->callback([&context, words, argsFile, json] { context.exitStatus = RunLogin(*words, *argsFile, *json); });
});

}  // namespace
