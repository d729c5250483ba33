// Zip archives on libzip. libzip checks no entry names of its own, so the
// extraction refuses every name that could leave the extraction directory and
// walks that directory by file descriptor, never following a symbolic link.
#include "VOKSysZipFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "HostObjectCount.h"
#include "StandaloneHost.h"
#include "StandaloneInternal.h"

namespace {

// ---- settings ----

unsigned long long LimitFromEnvironment(const char* name, unsigned long long fallback) {
  const char* value = std::getenv(name);
  if (!value || !*value || *value == '-') return fallback;
  char* end = nullptr;
  errno = 0;
  unsigned long long number = std::strtoull(value, &end, 10);
  if (errno != 0 || *end != '\0') return fallback;
  return number;
}

struct Limits {
  unsigned long long maxBytes;
  unsigned long long maxEntries;
};

const Limits& DefaultLimits() {
  static const Limits limits{LimitFromEnvironment("LUU_ZIP_MAX_BYTES", 4ULL << 30),
                             LimitFromEnvironment("LUU_ZIP_MAX_ENTRIES", 100000)};
  return limits;
}

struct Settings {
  std::mutex lock;
  bool overridden = false;
  Limits limits{0, 0};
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

int ThreadSetting() {
  Settings& s = TheSettings();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.threads;
}

// ---- owners ----

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : _fd(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { Reset(); }
  int Get() const { return _fd; }
  void Reset(int fd = -1) {
    if (_fd >= 0) ::close(_fd);
    _fd = fd;
  }
  int Release() {
    int fd = _fd;
    _fd = -1;
    return fd;
  }

 private:
  int _fd;
};

struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipCloser>;

// ---- a libzip source reading the archive's descriptor with pread ----
// Each thread of an extraction opens the archive through its own source: pread keeps
// no shared offset, and every source reads the one file opened by OpenZip.

struct PreadSource {
  int fd;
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
        ssize_t n = ::pread(source->fd, static_cast<char*>(data) + done, want - done,
                            static_cast<off_t>(source->offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          zip_error_set(&source->error, ZIP_ER_READ, errno);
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

ZipArchive OpenOverDescriptor(int fd, zip_uint64_t size, int flags) {
  PreadSource* state = new (std::nothrow) PreadSource{fd, size, 0, {}};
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

bool ReadAt(int fd, std::string& out, zip_uint64_t offset, zip_uint64_t length) {
  out.assign(static_cast<size_t>(length), '\0');
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::pread(fd, &out[done], out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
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
bool CentralNamesAreClean(int fd, zip_uint64_t size) {
  const zip_uint64_t tailLength = std::min<zip_uint64_t>(size, 22 + 65535);
  std::string tail;
  if (tailLength < 22 || !ReadAt(fd, tail, size - tailLength, tailLength)) return false;
  size_t end = tail.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos || end + 22 > tail.size()) return false;
  zip_uint64_t directorySize = Little(tail, end + 12, 4);
  zip_uint64_t directoryOffset = Little(tail, end + 16, 4);
  if (directorySize == 0xFFFFFFFFu || directoryOffset == 0xFFFFFFFFu || Little(tail, end + 10, 2) == 0xFFFFu) {
    // ZIP64: the locator just before the end record gives the ZIP64 end record.
    if (end < 20 || tail.compare(end - 20, 4, std::string("PK\x06\x07", 4)) != 0) return false;
    std::string record;
    if (!ReadAt(fd, record, Little(tail, end - 20 + 8, 8), 56) ||
        record.compare(0, 4, std::string("PK\x06\x06", 4)) != 0)
      return false;
    directorySize = Little(record, 40, 8);
    directoryOffset = Little(record, 48, 8);
  }
  if (directoryOffset > size || directorySize > size - directoryOffset) return false;
  std::string directory;
  if (!ReadAt(fd, directory, directoryOffset, directorySize)) return false;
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
  std::string part;
  for (const char* p = name;; ++p) {
    if (*p == '/' || *p == '\\' || *p == '\0') {
      if (part == "..") return false;
      if (!part.empty() && part != ".") parts.push_back(part);
      part.clear();
      if (*p == '\0') break;
    } else {
      part.push_back(*p);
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

std::string Join(const std::vector<std::string>& parts, size_t count) {
  std::string path;
  for (size_t i = 0; i < count; ++i) {
    if (i) path += '/';
    path += parts[i];
  }
  return path;
}

struct PlannedFile {
  zip_uint64_t index;
  zip_uint64_t size;
  std::string parent;  // relative, "" for the extraction directory itself
  std::string leaf;
};

// Opens the directory `relative` below `root`, one component at a time, never following a link.
int OpenDirectoryBelow(int root, const std::string& relative) {
  int current = ::dup(root);
  if (current < 0) return -1;
  size_t start = 0;
  while (start < relative.size()) {
    size_t slash = relative.find('/', start);
    if (slash == std::string::npos) slash = relative.size();
    std::string part = relative.substr(start, slash - start);
    int next = ::openat(current, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(current);
    if (next < 0) return -1;
    current = next;
    start = slash + 1;
  }
  return current;
}

// Makes `leaf` in `parent` owner-only; an existing directory is fine, anything else is not.
bool MakeDirectoryAt(int parent, const std::string& leaf) {
  if (::mkdirat(parent, leaf.c_str(), 0700) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat info;
  return ::fstatat(parent, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

bool WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

constexpr size_t kBufferSize = 1 << 20;

// One thread's share of an extraction: its own archive handle, buffer and last directory.
class Writer {
 public:
  Writer(zip_t* archive, int root) : _archive(archive), _root(root) {}
  ~Writer() {
    if (_parentFd >= 0) ::close(_parentFd);
  }
  bool Ready() {
    _buffer.reset(new (std::nothrow) char[kBufferSize]);
    return _buffer != nullptr;
  }

  bool Write(const PlannedFile& file) {
    int parent = ParentDescriptor(file.parent);
    if (parent < 0) return false;
    zip_file_t* entry = zip_fopen_index(_archive, file.index, 0);
    if (!entry) return false;
    // Never replaces or follows what is there: O_EXCL also refuses an existing link.
    FileDescriptor out(::openat(parent, file.leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.Get() < 0) {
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
      if (total > file.size || !WriteAll(out.Get(), _buffer.get(), static_cast<size_t>(n))) {
        ok = false;
        break;
      }
    }
    if (zip_fclose(entry) != 0) ok = false;
    if (total != file.size) ok = false;
    if (::close(out.Release()) != 0) ok = false;
    if (!ok) ::unlinkat(parent, file.leaf.c_str(), 0);  // nothing of a refused entry stays
    return ok;
  }

 private:
  int ParentDescriptor(const std::string& relative) {
    if (relative.empty()) return _root;
    if (_parentFd >= 0 && relative == _parentPath) return _parentFd;
    if (_parentFd >= 0) ::close(_parentFd);
    _parentFd = OpenDirectoryBelow(_root, relative);
    _parentPath = relative;
    return _parentFd;
  }

  zip_t* _archive;
  int _root;
  std::unique_ptr<char[]> _buffer;
  std::string _parentPath;
  int _parentFd = -1;
};

}  // namespace

struct VOKSysZipFile::Archive {
  FileDescriptor fd;
  zip_uint64_t size = 0;
  int flags = 0;
  ZipArchive zip;
};

VOKSysZipFile::VOKSysZipFile(int options) : _options(options), _archive(nullptr) { vok_standalone::ObjectCreated(); }

VOKSysZipFile::~VOKSysZipFile() {
  Close();
  vok_standalone::ObjectDestroyed();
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
  archive->fd.Reset(::open(path.ConvertToChar(), O_RDONLY | O_CLOEXEC));
  if (archive->fd.Get() < 0) return E_FAIL;
  struct stat info;
  if (::fstat(archive->fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return E_FAIL;
  archive->size = static_cast<zip_uint64_t>(info.st_size);
  // Smaller than an end record: libzip would take it for a new, empty archive.
  if (archive->size < 22) return E_FAIL;
  archive->flags = ZIP_RDONLY | (checkConsistency ? ZIP_CHECKCONS : 0);
  archive->zip = OpenOverDescriptor(archive->fd.Get(), archive->size, archive->flags);
  if (!archive->zip) return E_FAIL;
  _archive = archive.release();
  return S_OK;
}

HRESULT VOKSysZipFile::ExtractAll(const VOKUnicodeString& directory, int makeDirectory, int* count) {
  if (count) *count = 0;
  if (!_archive || directory.IsEmpty()) return E_FAIL;
  try {
    zip_t* zip = _archive->zip.get();
    const Limits limits = CurrentLimits();
    zip_int64_t entries = zip_get_num_entries(zip, 0);
    if (entries < 0 || static_cast<unsigned long long>(entries) > limits.maxEntries) return E_FAIL;

    // Every entry is checked before anything is written.
    if (!CentralNamesAreClean(_archive->fd.Get(), _archive->size)) return E_FAIL;
    std::vector<PlannedFile> files;
    std::set<std::string> directories;  // ordered: a parent comes before its children
    unsigned long long totalBytes = 0;
    std::vector<std::string> parts;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(entries); ++i) {
      zip_stat_t st;
      if (zip_stat_index(zip, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE))
        return E_FAIL;
      zip_uint8_t system = 0;
      zip_uint32_t attributes = 0;
      if (zip_file_get_external_attributes(zip, i, 0, &system, &attributes) != 0) return E_FAIL;
      const zip_uint32_t mode = attributes >> 16;
      if ((mode & S_IFMT) == S_IFLNK) return E_FAIL;
      bool namesDirectory = false;
      if (!SplitEntryName(st.name, parts, namesDirectory) || !StaysUnderRoot(parts)) return E_FAIL;
      if (system == ZIP_OPSYS_UNIX && (mode & S_IFMT) == S_IFDIR) namesDirectory = true;
      if (namesDirectory) {
        for (size_t k = 1; k <= parts.size(); ++k) directories.insert(Join(parts, k));
        continue;
      }
      if (totalBytes + st.size < totalBytes || totalBytes + st.size > limits.maxBytes) return E_FAIL;
      totalBytes += st.size;
      for (size_t k = 1; k < parts.size(); ++k) directories.insert(Join(parts, k));
      files.push_back({i, st.size, Join(parts, parts.size() - 1), parts.back()});
    }

    if (makeDirectory && !vok_standalone::MakePrivateDirectories(directory.ConvertToChar())) return E_FAIL;
    FileDescriptor root(::open(directory.ConvertToChar(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (root.Get() < 0) return E_FAIL;

    for (const std::string& relative : directories) {
      size_t slash = relative.rfind('/');
      FileDescriptor parent(slash == std::string::npos ? ::dup(root.Get())
                                                       : OpenDirectoryBelow(root.Get(), relative.substr(0, slash)));
      if (parent.Get() < 0) return E_FAIL;
      if (!MakeDirectoryAt(parent.Get(), slash == std::string::npos ? relative : relative.substr(slash + 1)))
        return E_FAIL;
    }

    // Many files are written by several threads, each through its own archive handle.
    int threads = ThreadSetting();
    if (threads <= 0) {
      unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
      threads = (files.size() < 32 || totalBytes < (8u << 20))
                    ? 1
                    : static_cast<int>(std::min<size_t>({hardware, 8, files.size() / 16}));
    }
    threads = std::max(1, std::min<int>(threads, static_cast<int>(std::max<size_t>(files.size(), 1))));

    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::atomic<int> written{0};
    auto work = [&](zip_t* handle) noexcept {
      try {
        Writer writer(handle, root.Get());
        if (!writer.Ready()) {
          failed = true;
          return;
        }
        while (!failed) {
          size_t k = next++;
          if (k >= files.size()) break;
          if (!writer.Write(files[k])) {
            failed = true;
            break;
          }
          ++written;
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
        ZipArchive handle = OpenOverDescriptor(_archive->fd.Get(), _archive->size, _archive->flags);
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
    if (count) *count = written.load();
    return failed ? E_FAIL : S_OK;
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
}

unsigned long long ZipMaxBytes() { return CurrentLimits().maxBytes; }
unsigned long long ZipMaxEntries() { return CurrentLimits().maxEntries; }

void SetZipExtractionThreads(int threads) {
  Settings& s = TheSettings();
  std::lock_guard<std::mutex> guard(s.lock);
  s.threads = threads;
}

}  // namespace VOKStandalone
