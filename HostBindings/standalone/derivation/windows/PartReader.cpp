// The part reader on Windows: luu-part-reader.exe beside the host's DLL, started
// in a job object of its own that holds it to the memory and CPU-time limits,
// lets it start no process, and ends it with the job; its standard output is the
// answer's pipe, its standard input and error are NUL.
#include "derivation/PartReader.h"

#include <string>
#include <vector>

#include "common/windows/StandaloneWindows.h"
#include "derivation/PartReaderRun.h"

namespace standalone_host {

namespace {

#ifndef LUU_PART_READER_FROM_LIBDIR
#define LUU_PART_READER_FROM_LIBDIR "../libexec/luutilities/luu-part-reader.exe"
#endif

bool IsProgram(const std::wstring& path) {
  UniqueHandle file(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return false;
  BY_HANDLE_FILE_INFORMATION info;
  return ::GetFileType(file.get()) == FILE_TYPE_DISK && ::GetFileInformationByHandle(file.get(), &info) &&
         !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The file of the module holding this code (the host's DLL), or empty.
std::wstring LibraryFile() {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&PartReaderProgram)), &module))
    return L"";
  std::wstring file(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(module, &file[0], static_cast<DWORD>(file.size()));
    if (length == 0) return L"";
    if (length < file.size()) {
      file.resize(length);
      return file;
    }
    if (file.size() >= 32768) return L"";
    file.resize(file.size() * 2);
  }
}

}  // namespace

std::string PartReaderProgram() {
  const std::wstring library = LibraryFile();
  if (library.empty()) return "";
  const size_t separator = library.find_last_of(L"\\/");
  const std::wstring directory = separator == std::wstring::npos ? L"." : library.substr(0, separator);
  std::wstring reader, installed;
  if (!ToWide(std::string(part_reader::kReaderName) + ".exe", reader) ||
      !ToWide(LUU_PART_READER_FROM_LIBDIR, installed))
    return "";
  for (const std::wstring& candidate : {directory + L"\\" + reader, directory + L"\\" + installed}) {
    std::string text;
    if (IsProgram(candidate) && ToUtf8(candidate, text)) return text;
  }
  return "";
}

namespace part_reader {

ChildProcess::Options ReaderStart(const PartReaderLimits& limits, const std::string& program,
                                  const std::vector<std::string>& arguments) {
  ChildProcess::Options options;
  options.program = program;
  options.arguments = arguments;
  options.streams = {ChildProcess::Stream::Null(), ChildProcess::Stream::ToParent(), ChildProcess::Stream::Null()};
  options.ownGroup = true;
  options.limits.cpuSeconds = limits.cpuSeconds;
  options.limits.memoryBytes = static_cast<unsigned long long>(limits.memoryMb) << 20;
  options.limits.noProcesses = true;
  return options;
}

bool FileIdentity(const std::string& path, std::string& identity) {
  std::wstring wide;
  if (!ToLongPath(path, wide)) return false;
  // Only its attributes are read: any sharing, and a directory too.
  UniqueHandle file(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION information;
  FILE_BASIC_INFO basic;
  if (!file || !::GetFileInformationByHandle(file.get(), &information) ||
      !::GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof basic))
    return false;
  const auto join = [](DWORD high, DWORD low) {
    return std::to_string((static_cast<unsigned long long>(high) << 32) | low);
  };
  identity = std::to_string(information.dwVolumeSerialNumber) + ":" +
             join(information.nFileIndexHigh, information.nFileIndexLow) + ":" +
             join(information.nFileSizeHigh, information.nFileSizeLow) + ":" +
             std::to_string(basic.LastWriteTime.QuadPart) + ":" + std::to_string(basic.ChangeTime.QuadPart);
  return true;
}

}  // namespace part_reader
}  // namespace standalone_host
