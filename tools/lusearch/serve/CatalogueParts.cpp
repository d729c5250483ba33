#include "CatalogueParts.h"

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "BuiltInCatalogue.h"
#include "CatalogueFiles.h"
#include "CatalogueIndex.h"
#include "Command.h"
#include "Flows.h"
#include "PLMBasicFileUtilities.h"
#include "Platform.h"
#include "Preview.h"
#include "RankedCatalogue.h"
#include "Security.h"
#include "VOKUnicodeString.h"

namespace lusearch {
namespace serve {

namespace {

// The built-in catalogue's own index, beside the one `lusearch index` keeps by default: its
// parts never mix with the user's own catalogue.
const char kBuiltInIndex[] = "built-in.sqlite";
const char kBuiltInFolder[] = "BuiltInCatalogue";

PartInfo InfoOf(const catalogue::Entry& entry) {
  PartInfo part;
  part.id = entry.id;
  part.name = entry.name;
  part.path = entry.path;
  for (int k = 0; k < 3; ++k) part.box[k] = entry.record.box[k];
  part.bytes = entry.size > 0 ? static_cast<unsigned long long>(entry.size) : 0;
  // A mesh has no features to find holes in: the index keeps its count as unknown.
  part.holesKnown = entry.record.holes >= 0;
  part.format = part.holesKnown ? "STEP" : "STL";
  if (part.holesKnown) {
    const nlohmann::json specs = nlohmann::json::parse(entry.record.specs, nullptr, false);
    const nlohmann::json holes =
        specs.is_object() ? specs.value("holes", nlohmann::json::array()) : nlohmann::json::array();
    for (const nlohmann::json& hole : holes.is_array() ? holes : nlohmann::json::array())
      if (hole.is_object() && hole.value("diameter", nlohmann::json()).is_number())
        part.holeDiameters.push_back(hole["diameter"].get<double>());
  }
  return part;
}

// At most this many part readers make previews at a time, whatever the number of requests.
class ReaderSlots {
 public:
  explicit ReaderSlots(unsigned count) : _free(count) {}
  void Take() {
    std::unique_lock<std::mutex> hold(_lock);
    _changed.wait(hold, [this] { return _free > 0; });
    --_free;
  }
  void Give() {
    std::lock_guard<std::mutex> hold(_lock);
    ++_free;
    _changed.notify_one();
  }

 private:
  std::mutex _lock;
  std::condition_variable _changed;
  unsigned _free;
};

class IndexedParts : public CatalogueParts {
 public:
  IndexedParts(std::unique_ptr<catalogue::Index> index)
      : _index(std::move(index)), _slots(std::max(2u, std::min(8u, std::thread::hardware_concurrency()))) {}

  bool Load(std::string& error) {
    bool ok = _index->ForEach(
        [&](long long id, const catalogue::Entry& entry) {
          luu_ranking::Features features;
          bool ranked =
              luu_ranking::DecodeFeatures(entry.record.features.data(), entry.record.features.size(), features);
          // Stored in another form (or not at all): made again from the signature and specs.
          if (!ranked) {
            std::string ignored;
            ranked = RankingFeatures(entry.path, entry.record.signature,
                                     nlohmann::json::parse(entry.record.specs, nullptr, false), entry.record.holes >= 0,
                                     features, ignored);
          }
          if (!_catalogue.Add(InfoOf(entry), ranked ? &features : nullptr)) {
            error = "not enough memory to hold the catalogue index's parts";
            return false;
          }
          _stored[id] = Stored{entry.size, entry.modified};
          return true;
        },
        error);
    if (!ok || !error.empty()) return false;
    _catalogue.Ready();
    return true;
  }

  std::string IndexFile() const override { return _index->Path(); }

  bool Preview(long long id, std::string& glb, std::string& error) override {
    glb.clear();
    const PartInfo* part = _catalogue.Find(id);
    if (!part) {
      error = "no such part";
      return false;
    }
    // One preview of a part is made at a time; the requests for it meanwhile wait for that one.
    std::shared_ptr<std::mutex> making;
    {
      std::lock_guard<std::mutex> hold(_previewsLock);
      std::shared_ptr<std::mutex>& slot = _making[id];
      if (!slot) slot = std::make_shared<std::mutex>();
      making = slot;
    }
    std::lock_guard<std::mutex> one(*making);
    bool present = false;
    {
      std::lock_guard<std::mutex> hold(_indexLock);
      if (!_index->GetPreview(id, glb, present, error)) return false;
    }
    if (present) return true;
    {
      std::lock_guard<std::mutex> hold(_previewsLock);
      auto failed = _failed.find(id);
      if (failed != _failed.end()) {
        error = failed->second;
        return false;
      }
    }
    // The file must be the one indexed, before the reading and after it: a preview of another
    // content is never kept for it.
    const Stored& stored = _stored.at(id);
    const auto unchanged = [&] {
      catalogue::files::FileState state;
      std::string reason;
      return catalogue::files::Look(part->path, state, reason) && state.size == stored.size &&
             state.modified == stored.modified;
    };
    const char* const changed = "the part's file changed since it was indexed (the next start indexes it again)";
    if (!unchanged()) {
      error = changed;
      return false;
    }
    _slots.Take();
    const bool made = MakePreview(part->path, glb, error);
    _slots.Give();
    if (made && !unchanged()) {
      glb.clear();
      error = changed;
      return false;
    }
    if (!made) {
      std::lock_guard<std::mutex> hold(_previewsLock);
      _failed[id] = error;
      return false;
    }
    std::lock_guard<std::mutex> hold(_indexLock);
    std::string ignored;
    // Kept for the next request and the next run; a preview that cannot be kept is still shown.
    _index->SetPreview(id, glb, ignored);
    return true;
  }

 private:
  struct Stored {
    long long size, modified;
  };
  std::unique_ptr<catalogue::Index> _index;
  std::mutex _indexLock;  // an Index is used from one thread at a time
  std::map<long long, Stored> _stored;
  std::mutex _previewsLock;
  std::map<long long, std::shared_ptr<std::mutex>> _making;
  std::map<long long, std::string> _failed;  // previews the reader could not make, with the cause
  ReaderSlots _slots;
};

// The built-in catalogue's files, written into their folder of the temporary area when they are
// not there as they are built in (an unchanged file keeps its time, so the update finds it as it
// was); other files there are removed.
bool BuiltInFolder(std::string& folder, std::string& error) {
  VOKUnicodeString directory;
  if (FAILED(PLMBasicFileUtilities::getTemporaryDirectory(VOKUnicodeString(kBuiltInFolder), directory))) {
    error = "cannot use the folder of the built-in catalogue in the temporary area";
    return false;
  }
  folder = directory.ConvertToChar();
  std::vector<std::string> names;
  for (size_t i = 0; i < builtin::Count(); ++i) {
    const char* name = nullptr;
    const unsigned char* bytes = nullptr;
    size_t size = 0;
    builtin::At(i, name, bytes, size);
    names.push_back(name);
    const std::string path = folder + "/" + name;
    const std::string content(reinterpret_cast<const char*>(bytes), size);
    std::string reason;
    {
      std::ifstream in(platform::Path(path), std::ios::binary);
      const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (in && now == content) continue;
    }
    if (!platform::ReplaceWithNewFile(
            path, content, [] { return "." + NewToken() + ".new"; }, reason)) {
      error = "cannot write the built-in catalogue's part " + Quote(path) + ": " + reason;
      return false;
    }
  }
  std::error_code fsError;
  for (const auto& entry : std::filesystem::directory_iterator(platform::Path(folder), fsError)) {
    const std::string name = platform::Name(entry.path().filename());
    if (std::find(names.begin(), names.end(), name) == names.end()) std::filesystem::remove(entry.path(), fsError);
  }
  return true;
}

}  // namespace

std::unique_ptr<CatalogueParts> OpenCatalogue(const CatalogueSettings& settings, std::string& error) {
  std::vector<std::string> folders = settings.folders;
  const bool builtIn = folders.empty();
  if (builtIn) {
    folders.emplace_back();
    if (!BuiltInFolder(folders.back(), error)) return nullptr;
  }
  std::string path = settings.index;
  if (!path.empty()) {
    path = catalogue::files::AbsolutePath(path);
  } else {
    if (!catalogue::Index::DefaultPath(path, error)) return nullptr;
    if (builtIn) path = platform::Name(platform::Path(path).parent_path() / kBuiltInIndex);
  }
  std::unique_ptr<catalogue::Index> index = catalogue::Index::Open(path, catalogue::Index::Mode::kCreate, error);
  if (!index) return nullptr;
  catalogue::UpdateReport report;
  if (!UpdateIndex(*index, folders, 0, settings.stop, report, error)) return nullptr;
  if (report.stopped) return nullptr;
  std::unique_ptr<IndexedParts> parts(new (std::nothrow) IndexedParts(std::move(index)));
  if (!parts) {
    error = "not enough memory to hold the catalogue";
    return nullptr;
  }
  if (!parts->Load(error)) return nullptr;
  return std::unique_ptr<CatalogueParts>(parts.release());
}

}  // namespace serve
}  // namespace lusearch
