// lusearch demo: the three flows of the library on the built-in sample data,
// with no platform and no network: the search page address (test provider,
// fake server), the search from the selected part, and the import of a
// catalogue part.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "Command.h"
#include "EmbeddedSamples.h"
#include "Flows.h"
#include "LUIndexing.h"
#include "Platform.h"
#include "StandaloneHost.h"
#include "VOKMathPoint2Df.h"

namespace {

struct DemoOptions {
  bool keep = false;
  bool json = false;
};

// A private scratch directory for everything the demo writes.
bool MakeScratch(std::string& directory, std::string& error) {
  // The variable and its value serve only the error text, so that the user can see which setting
  // led to the unusable directory.
  std::string temporary, variable, value, reason;
  if (!lusearch::platform::TemporaryDirectory(temporary, variable, value, reason)) {
    error = "no directory for temporary files (" + variable + " " + lusearch::Quote(value) + "): " + reason;
    return false;
  }
  if (!lusearch::platform::MakePrivateDirectory(temporary, "lusearch-demo-", directory, reason)) {
    error = "cannot make a scratch directory under " + lusearch::Quote(temporary) + ": " + reason;
    return false;
  }
  return true;
}

// Writes a sample built into the program to a file, because QueryPart is given a path and not
// bytes. An existing file is overwritten.
bool WriteSample(const char* name, const std::string& path, std::string& error) {
  const unsigned char* bytes = nullptr;
  size_t size = 0;
  if (!lusearch::samples::Find(name, bytes, size)) {
    error = std::string("the sample '") + name + "' is not built into this program";
    return false;
  }
  std::ofstream out(lusearch::platform::Path(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  // A failed open leaves the stream in a failed state and the write does nothing, so this test
  // covers both.
  if (!out) {
    error = "cannot write the sample " + lusearch::Quote(path);
    return false;
  }
  return true;
}

// Asks for the search page once per application context, with a fresh LUIndexing each time. The
// keys come from isLumenContext and not from the command's name, and PrintSearchPages needs both
// lumen and merkat to be present.
nlohmann::json SearchPages() {
  nlohmann::json pages = nlohmann::json::object();
  for (const char* command : {"LumenSearchCmd", "MerkatSearchCmd"}) {
    LUIndexing indexing;
    indexing.setAppContext(command);
    VOKUnicodeString url;
    // The code goes into the report as it is; no value of it makes the demo fail.
    int code = indexing.getDefaultURL(url);
    VOKMathPoint2Df size;
    indexing.getWindowDimension(size);
    pages[indexing.isLumenContext() ? "lumen" : "merkat"] = {
        {"url", url.ConvertToChar()}, {"code", code}, {"window", {size.x, size.y}}};
  }
  return pages;
}

// Runs the import on the built-in archive and fills the report only on success. On failure the
// message is in error and the report stays as it was.
bool ImportSample(const std::string& scratch, nlohmann::json& report, std::string& error) {
  const unsigned char* bytes = nullptr;
  size_t size = 0;
  if (!lusearch::samples::Find("catalogue-part.zip", bytes, size)) {
    error = "the sample catalogue archive is not built into this program";
    return false;
  }
  // The page hands the archive over as hexadecimal text.
  std::string text(2 * size + 1, '\0');
  // The buffer is one character longer than the text: 3 bytes give 6 digits and a buffer of 7. The
  // length 2 * size given to BuildFromUTF8 leaves that last character out.
  LUIndexing::convertCharToHexa(bytes, static_cast<unsigned int>(size), &text[0]);
  VOKUnicodeString hex;
  hex.BuildFromUTF8(text.data(), 2 * size);
  std::string model;
  lusearch::Progress("importing the sample catalogue part");
  bool imported = lusearch::ImportArchiveText(std::move(hex), "DEMO-PART-1", VOKPLMMerkatExtension::STEP,
                                              "catalogue-part.zip", true, scratch, model, error);
  // Cleared before the result is looked at, so that an error line does not meet a step still shown
  // on the terminal.
  lusearch::Progress("");
  if (!imported) return false;
  // With an error code given, file_size does not throw if the model file cannot be looked at.
  std::error_code ignored;
  report = {
      {"id", "DEMO-PART-1"},  {"kind", "step"},
      {"archiveBytes", size}, {"hexCharacters", 2 * size},
      {"modelFile", model},   {"modelBytes", std::filesystem::file_size(lusearch::platform::Path(model), ignored)}};
  return true;
}

// Indexing a const JSON object does not add missing keys, so those read here must match the ones
// SearchPages writes.
void PrintSearchPages(const nlohmann::json& pages) {
  lusearch::Printf("1. Opening the search page (test provider, fake server)\n");
  for (const char* app : {"lumen", "merkat"}) {
    const nlohmann::json& page = pages[app];
    lusearch::Printf("   %-7s %s (code %d), window %g x %g\n", app, page["url"].get<std::string>().c_str(),
                     page["code"].get<int>(), page["window"][0].get<double>(), page["window"][1].get<double>());
  }
}

void PrintSearch(const nlohmann::json& search) {
  const nlohmann::json& specs = search["specs"];
  auto tuple = [](const nlohmann::json& values) {
    std::string text = "(";
    for (size_t i = 0; i < values.size(); ++i) {
      char number[32];
      // Adding 0.0 turns a negative zero into a plain one, which would otherwise print as -0. The
      // values 10, -0.0 and 2.5 give (10, 0, 2.5).
      std::snprintf(number, sizeof number, "%.6g", values[i].get<double>() + 0.0);
      text += (i ? ", " : "") + std::string(number);
    }
    return text + ")";
  };
  lusearch::Printf("2. Searching from the selected part (%s)\n", search["partName"].get<std::string>().c_str());
  lusearch::Printf("   box: origin %s, size %s\n", tuple(specs["box"]["origin"]).c_str(),
                   tuple(specs["box"]["size"]).c_str());
  const nlohmann::json& axes = specs["orientation"]["axes"];
  lusearch::Printf("   principal axes: %s %s %s\n", tuple(axes[0]).c_str(), tuple(axes[1]).c_str(),
                   tuple(axes[2]).c_str());
  lusearch::Printf("   holes: %zu\n", specs["holes"].size());
  for (const nlohmann::json& hole : specs["holes"])
    lusearch::Printf("     diameter %.6g, depth %.6g, entry %s, direction %s\n", hole["diameter"].get<double>(),
                     hole["depth"].get<double>(), tuple(hole["entry"]).c_str(), tuple(hole["direction"]).c_str());
  // The fields of the signature may be absent, and value() then gives a question mark or zero. The
  // other keys of the search are read directly and have to exist.
  const nlohmann::json& signature = search["signature"];
  lusearch::Printf("   signature: %s, %d triangles, area %.6g, volume %.6g\n",
                   signature.value("kind", std::string("?")).c_str(), signature.value("triangles", 0),
                   signature.value("area", 0.0), signature.value("volume", 0.0));
  lusearch::Printf("   upload message: key %s, %llu bytes written\n",
                   search["upload"]["key"].get<std::string>().c_str(),
                   search["upload"]["bytes"].get<unsigned long long>());
}

// Reads the object filled by ImportSample, so a key or number type changed there has to be changed
// here too.
void PrintImport(const nlohmann::json& import) {
  lusearch::Printf("3. Importing a catalogue part\n");
  lusearch::Printf("   part %s, %s archive of %zu bytes delivered as %zu hexadecimal characters\n",
                   import["id"].get<std::string>().c_str(), import["kind"].get<std::string>().c_str(),
                   import["archiveBytes"].get<size_t>(), import["hexCharacters"].get<size_t>());
  lusearch::Printf("   model file %s (%zu bytes)\n", import["modelFile"].get<std::string>().c_str(),
                   import["modelBytes"].get<size_t>());
}

// Runs the flows in order and does not go on to the import once the search has failed. The report
// is printed only when all of them succeeded, so a failure leaves no partial JSON document on
// standard output.
int RunDemo(const DemoOptions& options) {
  if (options.json) lusearch::DivertLibraryOutput();  // trace lines never break the JSON document
  std::string scratch, error;
  if (!MakeScratch(scratch, error)) return lusearch::Fail(error);
  // No platform and no network: the fake server and the test provider.
  lusearch::platform::SetEnvironment("LU_FakeServer", "1");
  VOKStandalone::SetConnectedProviders({"TST"});
  // Set before the lock is taken, so that the lock is on this area. It lies inside the scratch
  // directory and is removed together with it.
  VOKStandalone::SetTemporaryArea(scratch + VOK_PATH_SEPARATOR "area");
  // The demo's flows run in its own area, held for the whole demo.
  VOKStandalone::TemporaryAreaLock area;

  nlohmann::json report;
  report["scratch"] = scratch;
  report["pages"] = SearchPages();

  std::string part = scratch + VOK_PATH_SEPARATOR "plate-with-holes.stp";
  bool ok = WriteSample("plate-with-holes.stp", part, error);
  nlohmann::json search;
  if (ok) {
    lusearch::Progress("deriving the sample part");
    int status = lusearch::QueryPart(part, "lumen", scratch + VOK_PATH_SEPARATOR "upload", search, error);
    lusearch::Progress("");
    // This way out skips the end of the function, so it releases the lock and removes the scratch
    // directory itself.
    if (status != lusearch::kSuccess) {
      std::error_code ignored;
      area.Release();  // on Windows the lock's file cannot go while it is held
      if (!options.keep) std::filesystem::remove_all(lusearch::platform::Path(scratch), ignored);
      return lusearch::Fail(error);
    }
    // Added here because PrintSearch reads the name from the report.
    search["partName"] = "plate-with-holes.stp";
    report["search"] = search;
  }
  nlohmann::json import;
  // After a failed WriteSample the import is not run, so error still holds the first message.
  ok = ok && ImportSample(scratch, import, error);
  if (ok) report["import"] = import;

  if (ok) {
    if (options.json) {
      lusearch::Print(lusearch::Dump(report, 2) + "\n");
    } else {
      PrintSearchPages(report["pages"]);
      PrintSearch(report["search"]);
      PrintImport(report["import"]);
    }
  }
  // Released by hand, since the destructor would run only after the removal below.
  area.Release();
  if (options.keep) {
    // With --json the directory is named by the scratch key of the report instead.
    if (!options.json) lusearch::Printf("kept everything the demo wrote in %s\n", scratch.c_str());
  } else {
    if (!options.json && ok) lusearch::Printf("removed everything the demo wrote (--keep keeps it)\n");
    std::error_code ignored;
    std::filesystem::remove_all(lusearch::platform::Path(scratch), ignored);
  }
  return ok ? lusearch::kSuccess : lusearch::Fail(error);
}

// The static object registers the command before main() parses. Its order is 5, against 20 for
// hex.
lusearch::CommandRegistration s_demo(5, [](lusearch::CommandContext& context) {
  CLI::App* command = context.app.add_subcommand(
      "demo", "Run the three flows on built-in sample data, with no platform and no network");
  // The flags are bound to these fields by reference and filled during parsing, after this setup
  // has returned. The callback's copy of the shared pointer keeps them alive until then.
  auto options = std::make_shared<DemoOptions>();
  command->add_flag("--keep", options->keep, "Keep what the demo wrote (its directory is printed)");
  command->add_flag("--json", options->json, "One JSON object instead of the report");
  // The context is captured by reference, so it must still exist when the parser runs the
  // callback, which hands the exit status back through it.
  command->callback([&context, options] { context.exitStatus = RunDemo(*options); });
});

}  // namespace
