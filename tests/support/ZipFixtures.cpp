#include "ZipFixtures.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "TestSupport.h"

namespace luutest {

bool MakeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) {
    std::cerr << "zip_open " << path << ": " << error << "\n";
    return false;
  }
  for (const ZipEntry& entry : entries) {
    zip_int64_t index;
    if (entry.directory) {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
      index = source ? zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
      if (index < 0 && source) zip_source_free(source);
      if (index >= 0)
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                 entry.compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, entry.compress ? 1 : 0);
    }
    if (index < 0) {
      std::cerr << "cannot add '" << entry.name << "': " << zip_strerror(archive) << "\n";
      zip_discard(archive);
      return false;
    }
    if (entry.symlink)
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
  }
  if (zip_close(archive) != 0) {
    std::cerr << "zip_close " << path << ": " << zip_strerror(archive) << "\n";
    zip_discard(archive);
    return false;
  }
  return true;
}

namespace {

uint16_t Read16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
uint32_t Read32(const std::string& b, size_t at) {
  return Read16(b, at) | static_cast<uint32_t>(Read16(b, at + 2)) << 16;
}
void Write32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Calls `edit(bytes, centralEntryOffset, localHeaderOffset)` for the entry named `name`.
template <class Edit>
bool EditEntry(const std::string& path, const std::string& name, Edit edit) {
  std::string bytes = ReadFile(path);
  const std::string central("PK\x01\x02", 4);
  bool found = false;
  for (size_t at = bytes.find(central); at != std::string::npos && at + 46 <= bytes.size();
       at = bytes.find(central, at + 4)) {
    uint16_t nameLength = Read16(bytes, at + 28);
    if (bytes.compare(at + 46, nameLength, name) != 0 || nameLength != name.size()) continue;
    edit(bytes, at, static_cast<size_t>(Read32(bytes, at + 42)));
    found = true;
  }
  if (found) WriteFile(path, bytes);
  return found;
}

}  // namespace

bool SetDeclaredSize(const std::string& path, const std::string& name, uint32_t size) {
  return EditEntry(path, name, [size](std::string& bytes, size_t central, size_t local) {
    Write32(bytes, central + 24, size);
    Write32(bytes, local + 22, size);
  });
}

bool RewriteEntryName(const std::string& path, const std::string& name, const std::string& replacement) {
  if (replacement.size() != name.size()) return false;
  return EditEntry(path, name, [&](std::string& bytes, size_t central, size_t local) {
    bytes.replace(central + 46, name.size(), replacement);
    bytes.replace(local + 30, name.size(), replacement);
  });
}

bool UseZip64EndRecord(const std::string& path) {
  std::string bytes = ReadFile(path);
  size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos || end + 22 > bytes.size()) return false;
  const uint64_t entries = Read16(bytes, end + 10);
  const uint64_t directorySize = Read32(bytes, end + 12);
  const uint64_t directoryOffset = Read32(bytes, end + 16);
  auto put = [](std::string& out, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  std::string tail("PK\x06\x06", 4);
  put(tail, 44, 8);
  put(tail, 45, 2);
  put(tail, 45, 2);
  put(tail, 0, 4);
  put(tail, 0, 4);
  put(tail, entries, 8);
  put(tail, entries, 8);
  put(tail, directorySize, 8);
  put(tail, directoryOffset, 8);
  tail += std::string("PK\x06\x07", 4);
  put(tail, 0, 4);
  put(tail, end, 8);  // the ZIP64 end record takes the old end record's place
  put(tail, 1, 4);
  tail += std::string("PK\x05\x06", 4);
  put(tail, 0, 2);
  put(tail, 0, 2);
  put(tail, 0xFFFF, 2);
  put(tail, 0xFFFF, 2);
  put(tail, 0xFFFFFFFF, 4);
  put(tail, 0xFFFFFFFF, 4);
  put(tail, 0, 2);
  WriteFile(path, bytes.substr(0, end) + tail);
  return true;
}

std::string HexOf(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text(bytes.size() * 2, '0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    text[2 * i] = kDigits[c >> 4];
    text[2 * i + 1] = kDigits[c & 0x0F];
  }
  return text;
}

std::vector<std::string> ListTree(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code error;
  namespace fs = std::filesystem;
  fs::recursive_directory_iterator it(directory, fs::directory_options::none, error), end;
  for (; !error && it != end; it.increment(error)) names.push_back(fs::relative(it->path(), directory, error).string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace luutest
