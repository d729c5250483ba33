// Zip archives on libzip. libzip checks no entry names of its own, so the
// extraction refuses every name that could leave the extraction directory and
// walks that directory by handle, never following a symbolic link (on Windows,
// a reparse point).
#include "VOKSysZipFile.h"

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "StandaloneHost.h"
#include "archives/ZipFiles.h"
#include "common/StandaloneInternal.h"
#include "objects/HostObjectCount.h"
#include "objects/HostSettings.h"
#include "platform/Platform.h"

namespace {

// ---- settings ----

constexpr unsigned long long kMostCount = ~0ULL;

struct Limits {
  unsigned long long maxBytes;
  unsigned long long maxEntries;
};

// Bounds on one entry's name: its components and its bytes once cleaned of "." and empty parts.
struct NameLimits {
  unsigned long long maxDepth;
  unsigned long long maxNameBytes;
};

const Limits& DefaultLimits() {
  static const Limits limits{standalone_host::WholeSetting("LUU_ZIP_MAX_BYTES", 4ULL << 30, 1, kMostCount),
                             standalone_host::WholeSetting("LUU_ZIP_MAX_ENTRIES", 100000, 1, kMostCount)};
  return limits;
}

const NameLimits& DefaultNameLimits() {
  // No name holds more components than half the platform's path limit, nor more bytes than a
  // zip entry's 16-bit name length.
  static const NameLimits limits{standalone_host::WholeSetting("LUU_ZIP_MAX_DEPTH", 256, 1, 4096),
                                 standalone_host::WholeSetting("LUU_ZIP_MAX_NAME_BYTES", 4096, 1, 65535)};
  return limits;
}

struct Settings {
  std::mutex lock;
  bool overridden = false;
  Limits limits{0, 0};
  bool namesOverridden = false;
  NameLimits nameLimits{0, 0};
  int threads = 0;
};

Settings& TheSettings() {
  static Settings* settings = new Settings;
  return *settings;
}

Limits CurrentLimits() {
  Settings& s = TheSettings();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.overridden ? s.limits : DefaultLimits();
}

NameLimits CurrentNameLimits() {
  Settings& s = TheSettings();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.namesOverridden ? s.nameLimits : DefaultNameLimits();
}

int ThreadSetting() {
  Settings& s = TheSettings();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.threads;
}

// ---- owners ----

struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipCloser>;

// ---- the platform's files ----
// What the extraction asks of the platform: the archive, a regular file read at an offset (no
// shared position, so that every thread reads it through its own libzip handle), and the file
// layer of archives/ZipFiles.h: walks through the extraction directory that make and enter its
// directories and make new files there, one component at a time, never through a link.

using ArchiveFile = standalone_host::platform::RegularFile;
using standalone_host::zip_files::DirectoryWalk;
using standalone_host::zip_files::OutputFile;
using standalone_host::zip_files::RootDirectory;

// ---- a libzip source reading the archive at offsets ----
// Each thread of an extraction opens the archive through its own source: the reads keep no
// shared offset, and every source reads the one file opened by OpenZip.

struct PreadSource {
  const ArchiveFile* file;
  zip_uint64_t size;
  zip_uint64_t offset;
  zip_error_t error;
};

zip_int64_t PreadCallback(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  PreadSource* source = static_cast<PreadSource*>(userdata);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      source->offset = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      zip_uint64_t left = source->offset < source->size ? source->size - source->offset : 0;
      size_t want = static_cast<size_t>(std::min<zip_uint64_t>(length, left));
      size_t done = 0;
      while (done < want) {
        int systemError = 0;
        long long n =
            source->file->ReadAt(static_cast<char*>(data) + done, want - done, source->offset + done, systemError);
        if (n < 0) {
          zip_error_set(&source->error, ZIP_ER_READ, systemError);
          return -1;
        }
        if (n == 0) break;  // the file shrank under us: libzip sees a short archive
        done += static_cast<size_t>(n);
      }
      source->offset += done;
      return static_cast<zip_int64_t>(done);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      zip_stat_t* st = static_cast<zip_stat_t*>(data);
      if (length < sizeof(zip_stat_t)) {
        zip_error_set(&source->error, ZIP_ER_INVAL, 0);
        return -1;
      }
      zip_stat_init(st);
      st->size = source->size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&source->error);
      delete source;
      return 0;
    case ZIP_SOURCE_SEEK: {
      zip_int64_t offset = zip_source_seek_compute_offset(source->offset, source->size, data, length, &source->error);
      if (offset < 0) return -1;
      source->offset = static_cast<zip_uint64_t>(offset);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(source->offset);
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                            ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

ZipArchive OpenArchive(const ArchiveFile& file, int flags) {
  PreadSource* state = new (std::nothrow) PreadSource{&file, file.Size(), 0, {}};
  if (!state) return nullptr;
  zip_error_init(&state->error);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(PreadCallback, state, &error);
  if (!source) {
    zip_error_fini(&state->error);
    delete state;
    zip_error_fini(&error);
    return nullptr;
  }
  zip_t* archive = zip_open_from_source(source, flags, &error);
  zip_error_fini(&error);
  if (!archive) {
    zip_source_free(source);  // still ours when the open fails; frees the state
    return nullptr;
  }
  return ZipArchive(archive);
}

// ---- raw names of the central directory ----
// libzip turns a zero byte inside a stored name into a space, so a name holding one can
// only be seen in the archive's own bytes.

bool ReadAt(const ArchiveFile& file, std::string& out, zip_uint64_t offset, zip_uint64_t length) {
  out.assign(static_cast<size_t>(length), '\0');
  size_t done = 0;
  while (done < out.size()) {
    int systemError = 0;
    long long n = file.ReadAt(&out[done], out.size() - done, offset + done, systemError);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

zip_uint64_t Little(const std::string& bytes, size_t at, int width) {
  zip_uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
  return value;
}

// True when every name in the central directory is free of zero bytes; false also when the
// directory cannot be found where the end record says.
bool CentralNamesAreClean(const ArchiveFile& file) {
  const zip_uint64_t size = file.Size();
  const zip_uint64_t tailLength = std::min<zip_uint64_t>(size, 22 + 65535);
  std::string tail;
  if (tailLength < 22 || !ReadAt(file, tail, size - tailLength, tailLength)) return false;
  size_t end = tail.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos || end + 22 > tail.size()) return false;
  zip_uint64_t directorySize = Little(tail, end + 12, 4);
  zip_uint64_t directoryOffset = Little(tail, end + 16, 4);
  if (directorySize == 0xFFFFFFFFu || directoryOffset == 0xFFFFFFFFu || Little(tail, end + 10, 2) == 0xFFFFu) {
    // ZIP64: the locator just before the end record gives the ZIP64 end record.
    if (end < 20 || tail.compare(end - 20, 4, std::string("PK\x06\x07", 4)) != 0) return false;
    std::string record;
    if (!ReadAt(file, record, Little(tail, end - 20 + 8, 8), 56) ||
        record.compare(0, 4, std::string("PK\x06\x06", 4)) != 0)
      return false;
    directorySize = Little(record, 40, 8);
    directoryOffset = Little(record, 48, 8);
  }
  if (directoryOffset > size || directorySize > size - directoryOffset) return false;
  std::string directory;
  if (!ReadAt(file, directory, directoryOffset, directorySize)) return false;
  for (size_t at = 0; at + 46 <= directory.size();) {
    if (directory.compare(at, 4, std::string("PK\x01\x02", 4)) != 0) return false;
    size_t nameLength = static_cast<size_t>(Little(directory, at + 28, 2));
    size_t extraLength = static_cast<size_t>(Little(directory, at + 30, 2));
    size_t commentLength = static_cast<size_t>(Little(directory, at + 32, 2));
    if (at + 46 + nameLength > directory.size()) return false;
    if (std::memchr(directory.data() + at + 46, '\0', nameLength)) return false;
    at += 46 + nameLength + extraLength + commentLength;
  }
  return true;
}

// ---- entry names ----

// Splits an entry's name into the components of its path below the extraction directory.
// False for every name that must be refused: empty, absolute, a drive, any "..".
bool SplitEntryName(const char* name, std::vector<std::string>& parts, bool& namesDirectory) {
  parts.clear();
  namesDirectory = false;
  if (!name || !*name) return false;
  if (name[0] == '/' || name[0] == '\\') return false;
  if (((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z') && name[1] == ':') return false;
  const char* start = name;
  for (const char* p = name;; ++p) {
    if (*p == '/' || *p == '\\' || *p == '\0') {
      const size_t length = static_cast<size_t>(p - start);
      if (length == 2 && start[0] == '.' && start[1] == '.') return false;
      if (length > 0 && !(length == 1 && start[0] == '.')) parts.emplace_back(start, length);
      if (*p == '\0') break;
      start = p + 1;
    }
  }
  size_t length = std::strlen(name);
  namesDirectory = name[length - 1] == '/' || name[length - 1] == '\\';
  return !parts.empty();
}

// The joined path must stay under the extraction directory: with no ".." left and every
// component a plain name, the depth below the root never drops under one.
bool StaysUnderRoot(const std::vector<std::string>& parts) {
  for (const std::string& part : parts)
    if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos) return false;
  return !parts.empty();
}

// True when the cleaned name fits: at most `limits` components and bytes, each component within the
// platform's name limit, and the whole path below the extraction directory within its path limit.
bool NameFits(const std::vector<std::string>& parts, const NameLimits& limits, size_t rootLength) {
  if (parts.size() > limits.maxDepth) return false;
  size_t bytes = parts.size() - 1;  // the separators
  for (const std::string& part : parts) {
    if (part.size() > standalone_host::zip_files::ComponentLimit()) return false;
    bytes += part.size();
  }
  return bytes <= limits.maxNameBytes && rootLength + 1 + bytes < standalone_host::zip_files::PathLimit();
}

// The directories of an extraction as a tree: each directory is one node, named by its last
// component, so that planning and making them cost no more than the names themselves.
struct DirectoryNode {
  std::string name;
  size_t parent;
  std::map<std::string, size_t> children;  // ordered: the same archive always makes the same tree
};

struct PlannedFile {
  zip_uint64_t index;
  zip_uint64_t size;
  size_t parent;  // node of the directory that holds it; 0 is the extraction directory
  std::string leaf;
};

struct Plan {
  std::vector<DirectoryNode> directories{DirectoryNode{std::string(), 0, {}}};
  std::vector<PlannedFile> files;
  unsigned long long totalBytes = 0;

  // The node of the first `count` components of `parts`, made when new.
  size_t Directory(const std::vector<std::string>& parts, size_t count) {
    size_t node = 0;
    for (size_t k = 0; k < count; ++k) {
      auto found = directories[node].children.find(parts[k]);
      if (found != directories[node].children.end()) {
        node = found->second;
        continue;
      }
      const size_t child = directories.size();
      directories.push_back(DirectoryNode{parts[k], node, {}});
      directories[node].children.emplace(parts[k], child);
      node = child;
    }
    return node;
  }
};

// Whether the platform holds every name of the plan beside the others of its directory.
bool NamesHoldSideBySide(const Plan& plan) {
  std::vector<standalone_host::zip_files::SiblingName> names;
  names.reserve(plan.directories.size() + plan.files.size());
  for (size_t node = 1; node < plan.directories.size(); ++node)
    names.push_back({plan.directories[node].parent, &plan.directories[node].name});
  for (const PlannedFile& file : plan.files) names.push_back({file.parent, &file.leaf});
  return standalone_host::zip_files::HoldsSideBySide(names);
}

// The file types of a Unix mode in an entry's external attributes (the archive format's values).
constexpr zip_uint32_t kUnixTypeMask = 0170000;
constexpr zip_uint32_t kUnixLink = 0120000;
constexpr zip_uint32_t kUnixDirectory = 0040000;

// Reads every entry of the archive and checks it before anything is written: false for an
// archive that must be refused as a whole.
bool PlanExtraction(zip_t* zip, const ArchiveFile& file, size_t rootLength, Plan& plan) {
  const Limits limits = CurrentLimits();
  const NameLimits nameLimits = CurrentNameLimits();
  zip_int64_t entries = zip_get_num_entries(zip, 0);
  if (entries < 0 || static_cast<unsigned long long>(entries) > limits.maxEntries) return false;
  if (!CentralNamesAreClean(file)) return false;
  std::vector<std::string> parts;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(entries); ++i) {
    zip_stat_t st;
    if (zip_stat_index(zip, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE)) return false;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip, i, 0, &system, &attributes) != 0) return false;
    const zip_uint32_t mode = attributes >> 16;
    if ((mode & kUnixTypeMask) == kUnixLink) return false;
    bool namesDirectory = false;
    if (!SplitEntryName(st.name, parts, namesDirectory) || !StaysUnderRoot(parts)) return false;
    if (!NameFits(parts, nameLimits, rootLength)) return false;
    if (!std::all_of(parts.begin(), parts.end(), standalone_host::zip_files::HoldsName)) return false;
    if (system == ZIP_OPSYS_UNIX && (mode & kUnixTypeMask) == kUnixDirectory) namesDirectory = true;
    if (namesDirectory) {
      plan.Directory(parts, parts.size());
      continue;
    }
    if (plan.totalBytes + st.size < plan.totalBytes || plan.totalBytes + st.size > limits.maxBytes) return false;
    plan.totalBytes += st.size;
    plan.files.push_back({i, st.size, plan.Directory(parts, parts.size() - 1), parts.back()});
  }
  return NamesHoldSideBySide(plan);
}

// ---- directories ----

// Makes every planned directory once, each from its parent, depth first.
bool MakeDirectories(const RootDirectory& root, const Plan& plan) {
  struct Level {
    size_t node;
    std::map<std::string, size_t>::const_iterator next;
  };
  DirectoryWalk walk(root);
  if (!walk.Reset()) return false;
  std::vector<Level> path{{0, plan.directories[0].children.begin()}};
  while (!path.empty()) {
    Level& level = path.back();
    if (level.next == plan.directories[level.node].children.end()) {
      path.pop_back();
      if (path.empty()) break;
      if (!walk.Leave()) return false;
      continue;
    }
    const std::string& name = level.next->first;
    const size_t child = level.next->second;
    ++level.next;
    if (!walk.Make(name)) return false;
    if (plan.directories[child].children.empty()) continue;  // nothing to make inside
    if (!walk.Enter(name)) return false;
    path.push_back({child, plan.directories[child].children.begin()});
  }
  return true;
}

// Takes `walk` to the planned directory `node`, one component at a time from the root.
bool WalkToPlannedDirectory(DirectoryWalk& walk, const Plan& plan, size_t node) {
  std::vector<size_t> chain;
  for (size_t n = node; n != 0; n = plan.directories[n].parent) chain.push_back(n);
  if (!walk.Reset()) return false;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    if (!walk.Enter(plan.directories[*it].name)) return false;
  return true;
}

// ---- files ----

constexpr size_t kBufferSize = 1 << 20;

// One thread's share of an extraction: its own archive handle, buffer and last directory.
class Writer {
 public:
  Writer(zip_t* archive, const RootDirectory& root, const Plan& plan) : _archive(archive), _walk(root), _plan(plan) {}
  bool Ready() {
    _buffer.reset(new (std::nothrow) char[kBufferSize]);
    return _buffer != nullptr;
  }

  bool Write(const PlannedFile& file) {
    if (!GoTo(file.parent)) return false;
    zip_file_t* entry = zip_fopen_index(_archive, file.index, 0);
    if (!entry) return false;
    OutputFile out;
    if (!_walk.Create(file.leaf, out)) {
      zip_fclose(entry);
      return false;
    }
    bool ok = true;
    zip_uint64_t total = 0;
    for (;;) {
      // One byte more than the header announces shows a lying header without reading on.
      zip_uint64_t want = std::min<zip_uint64_t>(kBufferSize, file.size - total + 1);
      zip_int64_t n = zip_fread(entry, _buffer.get(), want);
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) break;
      total += static_cast<zip_uint64_t>(n);
      if (total > file.size || !out.Write(_buffer.get(), static_cast<size_t>(n))) {
        ok = false;
        break;
      }
    }
    if (zip_fclose(entry) != 0) ok = false;
    if (total != file.size) ok = false;
    return out.Close(ok);  // nothing of a refused entry stays
  }

 private:
  // The walk stays in the last directory written to: files of one directory follow each other.
  bool GoTo(size_t node) {
    if (_placed && node == _node) return true;
    _node = node;
    _placed = WalkToPlannedDirectory(_walk, _plan, node);
    return _placed;
  }

  zip_t* _archive;
  DirectoryWalk _walk;
  const Plan& _plan;
  std::unique_ptr<char[]> _buffer;
  size_t _node = 0;
  bool _placed = false;
};

// How many threads write the files: many files are shared out, each thread with its own handle.
int WriterThreads(const Plan& plan) {
  int threads = ThreadSetting();
  if (threads <= 0) {
    unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    threads = (plan.files.size() < 32 || plan.totalBytes < (8u << 20))
                  ? 1
                  : static_cast<int>(std::min<size_t>({hardware, 8, plan.files.size() / 16}));
  }
  return std::max(1, std::min<int>(threads, static_cast<int>(std::max<size_t>(plan.files.size(), 1))));
}

// Writes every planned file; the number written goes to `written`. False when any file failed.
bool WriteFiles(zip_t* zip, const ArchiveFile& file, int archiveFlags, const RootDirectory& root, const Plan& plan,
                int& written) {
  const int threads = WriterThreads(plan);
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::atomic<int> count{0};
  auto work = [&](zip_t* handle) noexcept {
    try {
      Writer writer(handle, root, plan);
      if (!writer.Ready()) {
        failed = true;
        return;
      }
      while (!failed) {
        size_t k = next++;
        if (k >= plan.files.size()) break;
        if (!writer.Write(plan.files[k])) {
          failed = true;
          break;
        }
        ++count;
      }
    } catch (...) {
      failed = true;
    }
  };

  if (threads == 1) {
    work(zip);
  } else {
    std::vector<ZipArchive> handles;
    for (int t = 1; t < threads; ++t) {
      ZipArchive handle = OpenArchive(file, archiveFlags);
      if (!handle) break;  // fewer helpers, same result
      handles.push_back(std::move(handle));
    }
    std::vector<std::thread> helpers;
    for (ZipArchive& handle : handles) {
      try {
        helpers.emplace_back(work, handle.get());
      } catch (...) {
        break;  // no thread to spare: the others share its part
      }
    }
    work(zip);
    for (std::thread& helper : helpers) helper.join();
  }
  written = count.load();
  return !failed;
}

}  // namespace

struct VOKSysZipFile::Archive {
  ArchiveFile file;
  int flags = 0;
  ZipArchive zip;
};

VOKSysZipFile::VOKSysZipFile(int options) : _options(options), _archive(nullptr) { standalone_host::ObjectCreated(); }

VOKSysZipFile::~VOKSysZipFile() {
  Close();
  standalone_host::ObjectDestroyed();
}

HRESULT VOKSysZipFile::Close() {
  delete _archive;
  _archive = nullptr;
  return S_OK;
}

HRESULT VOKSysZipFile::OpenZip(const VOKUnicodeString& path, VOKSysZipOpenMode mode, int checkConsistency) {
  Close();
  if (mode != VOKSysZipOpenRead) return E_NOTIMPL;
  if (path.IsEmpty()) return E_FAIL;
  std::unique_ptr<Archive> archive(new (std::nothrow) Archive);
  if (!archive) return E_OUTOFMEMORY;
  if (!archive->file.Open(path.ConvertToChar())) return E_FAIL;
  // Smaller than an end record: libzip would take it for a new, empty archive.
  if (archive->file.Size() < 22) return E_FAIL;
  archive->flags = ZIP_RDONLY | (checkConsistency ? ZIP_CHECKCONS : 0);
  archive->zip = OpenArchive(archive->file, archive->flags);
  if (!archive->zip) return E_FAIL;
  _archive = archive.release();
  return S_OK;
}

HRESULT VOKSysZipFile::ExtractAll(const VOKUnicodeString& directory, int makeDirectory, int* count) {
  if (count) *count = 0;
  if (!_archive || directory.IsEmpty()) return E_FAIL;
  try {
    const char* target = directory.ConvertToChar();
    // Every entry is checked before anything is written.
    Plan plan;
    if (!PlanExtraction(_archive->zip.get(), _archive->file, std::strlen(target), plan)) return E_FAIL;

    if (makeDirectory && !standalone_host::MakePrivateDirectories(target)) return E_FAIL;
    RootDirectory root;
    if (!root.Open(target)) return E_FAIL;
    if (!MakeDirectories(root, plan)) return E_FAIL;

    int written = 0;
    const bool ok = WriteFiles(_archive->zip.get(), _archive->file, _archive->flags, root, plan, written);
    if (count) *count = written;
    return ok ? S_OK : E_FAIL;
  } catch (...) {
    return E_FAIL;
  }
}

namespace VOKStandalone {

void SetZipExtractionLimits(unsigned long long maxBytes, unsigned long long maxEntries) {
  Settings& s = TheSettings();
  std::lock_guard<std::mutex> guard(s.lock);
  s.overridden = true;
  s.limits = {maxBytes, maxEntries};
}

void ResetZipExtractionLimits() {
  Settings& s = TheSettings();
  std::lock_guard<std::mutex> guard(s.lock);
  s.overridden = false;
  s.namesOverridden = false;
}

void SetZipNameLimits(unsigned long long maxDepth, unsigned long long maxNameBytes) {
  Settings& s = TheSettings();
  std::lock_guard<std::mutex> guard(s.lock);
  s.namesOverridden = true;
  s.nameLimits = {maxDepth, maxNameBytes};
}

unsigned long long ZipMaxDepth() { return CurrentNameLimits().maxDepth; }
unsigned long long ZipMaxNameBytes() { return CurrentNameLimits().maxNameBytes; }

unsigned long long ZipMaxBytes() { return CurrentLimits().maxBytes; }
unsigned long long ZipMaxEntries() { return CurrentLimits().maxEntries; }

void SetZipExtractionThreads(int threads) {
  Settings& s = TheSettings();
  std::lock_guard<std::mutex> guard(s.lock);
  s.threads = threads;
}

}  // namespace VOKStandalone
