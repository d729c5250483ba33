// lusearch import: a catalogue archive delivered as the web viewer delivers it
// (hexadecimal text in an import notification on a command), written by the
// download component, unpacked, and the model file's path printed.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <system_error>

#include "Command.h"
#include "Flows.h"
#include "LUIndexing.h"
#include "PLMBasicFileUtilities.h"
#include "Platform.h"
#include "StandaloneHost.h"
#include "VOKBaseUnknown_var.h"
#include "VOKPLMMerkatDownloadServices.h"

namespace {

// Learns of the component's completion dispatch.
class CompletionWatcher : public VOKEventSubscriber {
 public:
  explicit CompletionWatcher(VOKEventSubscriber* component) {
    ::AddCallback(this, component, "VOKPLMMerkatImportNotif", VOK_SUBSCRIBER_METHOD(&CompletionWatcher::OnDone),
                  nullptr);
  }
  bool done = false;

 private:
  void OnDone(const char*, void*, VOKNotification*, void*, int) { done = true; }
};

// The library's own names: the archive it writes for a kind and the extension it seeks.
const char* ArchiveName(VOKPLMMerkatExtension::Enum kind) { return VOKPLMMerkatDownloadServices::ArchiveName(kind); }
const char* ModelExtension(VOKPLMMerkatExtension::Enum kind) {
  return VOKPLMMerkatDownloadServices::ModelExtension(kind);
}

// True when the archive of `bytes` bytes lies at `path` as a regular file of that size.
bool WrittenWhole(const std::string& path, size_t bytes) {
  std::error_code error;
  const std::filesystem::path file = lusearch::platform::Path(path);
  std::filesystem::file_status status = std::filesystem::symlink_status(file, error);
  if (error || !std::filesystem::is_regular_file(status)) return false;
  std::uintmax_t size = std::filesystem::file_size(file, error);
  return !error && size == bytes;
}

// An input must be a regular file: opening a pipe or a device would wait or read without end.
bool RegularInput(const std::string& path, const char* what, std::string& error) {
  std::error_code fsError;
  std::filesystem::file_status status = std::filesystem::status(lusearch::platform::Path(path), fsError);
  if (fsError) {
    error = std::string("cannot read ") + what + " " + lusearch::Quote(path);
    return false;
  }
  if (!std::filesystem::is_regular_file(status)) {
    error = std::string(what) + " " + lusearch::Quote(path) + " is not a regular file";
    return false;
  }
  return true;
}

// The archive's bytes as the page's hexadecimal text, encoded a block at a time.
bool ReadArchiveAsHex(const std::string& path, VOKUnicodeString& hex, std::string& error) {
  if (!RegularInput(path, "the archive", error)) return false;
  std::ifstream in(lusearch::platform::Path(path), std::ios::binary | std::ios::ate);
  if (!in) {
    error = "cannot read the archive " + lusearch::Quote(path);
    return false;
  }
  std::streamoff size = in.tellg();
  if (size <= 0) {
    error = size == 0 ? "the archive " + lusearch::Quote(path) + " is empty"
                      : "cannot read the archive " + lusearch::Quote(path);
    return false;
  }
  if (size > INT_MAX / 2) {
    error = "the archive " + lusearch::Quote(path) + " is too large to import";
    return false;
  }
  in.seekg(0);
  hex.Reserve(static_cast<size_t>(size) * 2);
  std::unique_ptr<char[]> block(new char[1 << 20]);
  std::unique_ptr<char[]> text(new char[(2 << 20) + 1]);
  while (in) {
    in.read(block.get(), 1 << 20);
    std::streamsize n = in.gcount();
    if (n <= 0) break;
    LUIndexing::convertCharToHexa(reinterpret_cast<const unsigned char*>(block.get()), static_cast<unsigned>(n),
                                  text.get());
    hex.AppendBytes(text.get(), static_cast<size_t>(n) * 2);
  }
  if (in.bad() || hex.GetLengthInByte() != static_cast<size_t>(size) * 2) {
    error = "cannot read the archive " + lusearch::Quote(path);
    return false;
  }
  return true;
}

// The text is read straight into the string handed over, a block at a time, so that the delivery
// holds it once; a file too large to be a delivery is refused before anything is read.
bool ReadHexText(const std::string& path, VOKUnicodeString& hex, std::string& error) {
  if (!RegularInput(path, "the hexadecimal text", error)) return false;
  std::ifstream in(lusearch::platform::Path(path), std::ios::binary | std::ios::ate);
  std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  if (!in || size < 0) {
    error = "cannot read the hexadecimal text " + lusearch::Quote(path);
    return false;
  }
  // A few line-end bytes beyond the largest text are allowed; they are no part of it.
  const std::streamoff kTrailingAllowance = 16;
  if (size > static_cast<std::streamoff>(INT_MAX) + kTrailingAllowance) {
    error = "the hexadecimal text " + lusearch::Quote(path) + " is too large to import";
    return false;
  }
  in.seekg(0);
  hex = "";
  hex.Reserve(static_cast<size_t>(size));
  const auto blank = [](char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; };
  // A trailing line end (as editors and echo write) is no part of the text: a run of blanks is
  // held back until something follows it.
  std::string blanks;
  std::unique_ptr<char[]> block(new char[1 << 20]);
  while (in) {
    in.read(block.get(), 1 << 20);
    std::streamsize n = in.gcount();
    if (n <= 0) break;
    const char* begin = block.get();
    const char* end = begin + n;
    const char* kept = end;
    while (kept > begin && blank(kept[-1])) --kept;
    if (kept > begin) {
      if (!blanks.empty()) hex.AppendBytes(blanks.data(), blanks.size());
      blanks.clear();
      hex.AppendBytes(begin, static_cast<size_t>(kept - begin));
    }
    blanks.append(kept, static_cast<size_t>(end - kept));
  }
  if (in.bad()) {
    error = "cannot read the hexadecimal text " + lusearch::Quote(path);
    return false;
  }
  if (hex.GetLengthInByte() == 0) {
    error = lusearch::Quote(path) + " holds no hexadecimal text";
    return false;
  }
  if (hex.GetLengthInByte() > static_cast<size_t>(INT_MAX)) {
    error = "the hexadecimal text " + lusearch::Quote(path) + " is too large to import";
    return false;
  }
  return true;
}

}  // namespace

namespace lusearch {

bool ImportArchiveText(VOKUnicodeString&& hex, const std::string& id, VOKPLMMerkatExtension::Enum kind,
                       const std::string& input, bool fromArchive, const std::string& out, std::string& modelPath,
                       std::string& error) {
  // Every step from here on is in the area, up to the copy of the part out of it: another run of
  // the user waits meanwhile (a bounded time).
  VOKStandalone::TemporaryAreaLock area;
  if (!area.Held()) {
    error = lusearch::AreaFailure(area, "cannot use the temporary area: ");
    return false;
  }
  // As the library counts the text: in characters.
  const size_t textLength = static_cast<size_t>(hex.GetLengthInChar());
  const bool evenText = textLength % 2 == 0;
  VOKOwnedRef<VOKStateCommand> command(new VOKStateCommand("MerkatSearchCmd"));
  VOKOwnedRef<VOKPLMMerkatDownloadServices> services(new VOKPLMMerkatDownloadServices(command.Get()));
  CompletionWatcher watcher(services.Get());
  if (FAILED(services->Download(id.c_str(), kind))) {
    error = "the download could not be requested";
    return false;
  }
  {
    VOKOwnedRef<VOKPLMMerkatImportNotif> notification(new VOKPLMMerkatImportNotif(id.c_str(), std::move(hex), kind));
    DispatchCallbacks(command.Get(), notification.Get());
  }

  // Where the library writes the archive; the host gives the path it tried even when it failed.
  VOKUnicodeString repository;
  const bool haveRepository = SUCCEEDED(
      PLMBasicFileUtilities::getTemporaryDirectory(VOKPLMMerkatDownloadServices::WorkingDirectoryName(), repository));
  VOKFilePath written(repository);
  written += ArchiveName(kind);
  if (!watcher.done && !(fromArchive || evenText)) {
    error = lusearch::Quote(input) + " is not hexadecimal text of even length";
    return false;
  }
  // A text that could not be written is the working directory's fault, never the archive's; an
  // archive not written whole at its path must not be unpacked in its place.
  if (!watcher.done || !haveRepository || !WrittenWhole(written.ConvertToChar(), textLength / 2)) {
    error = repository.IsEmpty() ? "cannot use the temporary area: " + VOKStandalone::TemporaryAreaError()
                                 : "cannot write the archive to " + lusearch::Quote(written.ConvertToChar());
    return false;
  }
  VOKFilePath model;
  HRESULT hr = services->UnzipAndReturnFile(written, kind, model);
  // No extraction directory could be used (a link, not a directory or another user's, or one
  // that cannot be emptied with no fresh one beside it): the host names it, and that is the
  // fault then, not the archive.
  if (hr == E_ACCESSDENIED) {
    error = "cannot use the extraction directory: " + VOKStandalone::TemporaryAreaError();
    return false;
  }
  if (hr == E_UNEXPECTED) {
    error = "the archive of " + lusearch::Quote(input) + " holds more than one ." + ModelExtension(kind) + " file";
    return false;
  }
  if (FAILED(hr)) {
    error = "cannot unpack the archive of " + lusearch::Quote(input) + " safely, or it holds no ." +
            ModelExtension(kind) + " file";
    return false;
  }
  // The next import of the kind empties the extraction directory: the caller gets a copy of its
  // own, which no run ever writes or empties.
  return lusearch::CopyPartOut(model.ConvertToChar(), out, id, modelPath, error);
}

}  // namespace lusearch

namespace {

// The directory under which the part is copied, absolute so that the printed path stays right
// wherever it is read from: `out`, else the current directory.
bool OutDirectory(const std::string& out, std::string& directory, std::string& error) {
  std::error_code fsError;
  const std::filesystem::path base =
      out.empty() ? std::filesystem::current_path(fsError) : lusearch::platform::Path(out);
  std::filesystem::path absolute = fsError ? base : std::filesystem::absolute(base, fsError);
  if (fsError) {
    error =
        "cannot find the directory " + (out.empty() ? std::string("of the current directory") : lusearch::Quote(out));
    return false;
  }
  directory = lusearch::platform::Name(absolute);
  while (directory.size() > 1 && (directory.back() == '/' || directory.back() == VOK_PATH_SEPARATOR[0]) &&
         directory[directory.size() - 2] != ':')
    directory.pop_back();
  return true;
}

int RunImport(const std::string& archive, const std::string& hexFile, const std::string& id,
              VOKPLMMerkatExtension::Enum kind, const std::string& out, bool json) {
  if (archive.empty() == hexFile.empty())
    return lusearch::Fail("give either an ARCHIVE or --hex FILE (see --help)", lusearch::kUsage);
  if (id.empty()) return lusearch::Fail("--id must not be empty", lusearch::kUsage);
  std::string outDirectory, error;
  if (!OutDirectory(out, outDirectory, error)) return lusearch::Fail(error);
  const std::string& input = archive.empty() ? hexFile : archive;
  if (json) lusearch::DivertLibraryOutput();  // trace lines never break the JSON document

  VOKUnicodeString hex;
  if (!(archive.empty() ? ReadHexText(hexFile, hex, error) : ReadArchiveAsHex(archive, hex, error)))
    return lusearch::Fail(error);
  lusearch::Progress("importing " + input);
  std::string model;
  bool imported =
      lusearch::ImportArchiveText(std::move(hex), id, kind, input, !archive.empty(), outDirectory, model, error);
  lusearch::Progress("");
  if (!imported) return lusearch::Fail(error);
  if (json)
    lusearch::Print(lusearch::Dump({{"id", id}, {"modelFile", model}}) + "\n");
  else
    lusearch::Print(model + "\n");
  return lusearch::kSuccess;
}

lusearch::CommandRegistration s_import(60, [](lusearch::CommandContext& context) {
  CLI::App* command = context.app.add_subcommand(
      "import", "Import a catalogue part archive as the web viewer delivers it and print its model file's path");
  auto archive = std::make_shared<std::string>();
  auto hexFile = std::make_shared<std::string>();
  auto id = std::make_shared<std::string>();
  auto kind = std::make_shared<std::string>();
  auto out = std::make_shared<std::string>();
  auto json = std::make_shared<bool>(false);
  command->add_flag("--json", *json, "Print {\"id\": ..., \"modelFile\": ...}");
  command->add_option("--out", *out,
                      "The directory under which the unpacked part is copied, in a new directory of its own "
                      "(default: the current directory)");
  command->add_option("archive", *archive, "The part's zip archive");
  command->add_option("--hex", *hexFile, "A file holding the archive as hexadecimal text, as the page sends it");
  command->add_option("--id", *id, "The part's catalogue id")->required();
  command->add_option("--kind", *kind, "The kind of model file: native, other or step")
      ->required()
      ->check(CLI::IsMember({"native", "other", "step"}));
  command->callback([&context, archive, hexFile, id, kind, out, json] {
    VOKPLMMerkatExtension::Enum value = *kind == "native"  ? VOKPLMMerkatExtension::NativePart
                                        : *kind == "other" ? VOKPLMMerkatExtension::OtherCAD
                                                           : VOKPLMMerkatExtension::STEP;
    context.exitStatus = RunImport(*archive, *hexFile, *id, value, *out, *json);
  });
});

}  // namespace
