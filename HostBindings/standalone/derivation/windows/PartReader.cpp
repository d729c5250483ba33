// The contained derivation on Windows: the part reader (luu-part-reader.exe,
// beside the host's DLL) runs in a job object of its own that holds it to
// the memory and CPU-time limits and ends it with the job; its standard output
// is the answer's anonymous pipe, its standard input and error are NUL.
#include "derivation/PartReader.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/windows/StandaloneWindows.h"
#include "derivation/PartReaderRun.h"

namespace standalone_host {

namespace {

#ifndef LUU_PART_READER_FROM_LIBDIR
#define LUU_PART_READER_FROM_LIBDIR "../libexec/luutilities/luu-part-reader.exe"
#endif

using part_reader::kReaderName;
using part_reader::Refuse;

// NTSTATUS values of severity "error" (0xC0000000 and up) are the exit codes of a process ended
// by an exception it did not handle (0xC0000005 an access violation, 0xC00000FD a stack
// overflow, 0xC0000409 a fast fail): where a POSIX reader "crashed (signal 11)", this one
// "crashed (exception 0xC0000005)".
const DWORD kExceptionCodes = 0xC0000000u;

// How long the job's last messages may take to arrive once the reader ended.
const DWORD kJobMessagesMs = 200;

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
                            reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&PartReaderSettings)), &module))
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

// `argument` as the runtime's parser of a command line reads it back unchanged: in quotes, with
// each quote escaped and the backslashes before a quote (or the closing one) doubled.
void AppendQuoted(std::wstring& line, const std::wstring& argument) {
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

std::string SystemReason() { return ErrorText(::GetLastError()); }

// The job the reader runs in: its limits, ended with its last handle, and its messages on `port`.
bool MakeJob(const PartReaderLimits& limits, UniqueHandle& job, UniqueHandle& port, std::string& reason) {
  job.reset(::CreateJobObjectW(nullptr, nullptr));
  if (!job) return reason = SystemReason(), false;
  port.reset(::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
  if (!port) return reason = SystemReason(), false;
  JOBOBJECT_ASSOCIATE_COMPLETION_PORT association = {};
  association.CompletionKey = job.get();
  association.CompletionPort = port.get();
  if (!::SetInformationJobObject(job.get(), JobObjectAssociateCompletionPortInformation, &association,
                                 sizeof association))
    return reason = SystemReason(), false;
  // The memory limit bounds the memory the reader commits; the CPU-time limit its user-mode time,
  // all its threads together (100-nanosecond units).
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION extended = {};
  extended.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_PROCESS_TIME |
                                              JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE |
                                              JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
  extended.BasicLimitInformation.PerProcessUserTimeLimit.QuadPart = static_cast<LONGLONG>(limits.cpuSeconds) * 10000000;
  extended.ProcessMemoryLimit = static_cast<SIZE_T>(limits.memoryMb) << 20;
  if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &extended, sizeof extended))
    return reason = SystemReason(), false;
  return true;
}

// The limits the job reports it enforced on the reader, from its messages (until the job has no
// process left, or a short while) and its accounting.
void JobLimits(HANDLE job, HANDLE port, const PartReaderLimits& limits, part_reader::ReaderEnd& end) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kJobMessagesMs);
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    const DWORD wait =
        now >= until ? 0
                     : static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count());
    DWORD message = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED overlapped = nullptr;
    if (!::GetQueuedCompletionStatus(port, &message, &key, &overlapped, wait)) break;
    if (key != reinterpret_cast<ULONG_PTR>(job)) continue;
    if (message == JOB_OBJECT_MSG_END_OF_PROCESS_TIME) end.cpuLimit = true;
    if (message == JOB_OBJECT_MSG_PROCESS_MEMORY_LIMIT) end.memoryLimit = true;
    if (message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) break;
  }
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting = {};
  const bool answered = end.crash.empty() && !end.abnormal && end.exitStatus == 0;
  if (!end.cpuLimit && !answered &&
      ::QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof accounting, nullptr) &&
      accounting.TotalUserTime.QuadPart >= static_cast<LONGLONG>(limits.cpuSeconds) * 10000000)
    end.cpuLimit = true;
}

}  // namespace

std::string PartReaderProgram() {
  const std::wstring library = LibraryFile();
  if (library.empty()) return "";
  const size_t separator = library.find_last_of(L"\\/");
  const std::wstring directory = separator == std::wstring::npos ? L"." : library.substr(0, separator);
  std::wstring reader, installed;
  if (!ToWide(std::string(kReaderName) + ".exe", reader) || !ToWide(LUU_PART_READER_FROM_LIBDIR, installed)) return "";
  for (const std::wstring& candidate : {directory + L"\\" + reader, directory + L"\\" + installed}) {
    std::string text;
    if (IsProgram(candidate) && ToUtf8(candidate, text)) return text;
  }
  return "";
}

namespace part_reader {

bool FileIdentity(const std::string& path, std::string& identity) {
  std::wstring wide;
  if (!ToWide(path, wide)) return false;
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

int DeriveContained(const std::string& path, DerivedPart& part, const DeriveOptions& options,
                    const StopCheck& stopped) {
  PartReaderLimits limits;
  std::string program;
  if (!part_reader::Prepare(limits, program, part)) return kDeriveUnreadable;

  // The command line, quoted for the runtime's parser; no shell reads it. A path that is not
  // UTF-8 names no file here.
  std::wstring wideProgram, line, argument;
  if (!ToWide(program, wideProgram)) return Refuse(part, "the part reader could not be started (its path)");
  line = L"\"" + wideProgram + L"\"";
  for (const std::string& a : part_reader::ReaderArguments(limits, path, options)) {
    if (!ToWide(a, argument)) return Refuse(part, "the file cannot be found");
    line += L' ';
    AppendQuoted(line, argument);
  }

  UniqueHandle job, port;
  std::string reason;
  if (!MakeJob(limits, job, port, reason))
    return Refuse(part, "the part reader could not be started (no job: " + reason + ")");

  // The pipe's write end and NUL are the only handles the reader inherits (the handle list), and
  // they are inheritable only for its start.
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!::CreatePipe(&readEnd, &writeEnd, nullptr, 0))
    return Refuse(part, "the part reader could not be started (no pipe)");
  UniqueHandle answerPipe(readEnd), childEnd(writeEnd);
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  UniqueHandle nul(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                 OPEN_EXISTING, 0, nullptr));
  if (!nul || !::SetHandleInformation(childEnd.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
    return Refuse(part, "the part reader could not be started (no pipe)");

  SIZE_T listSize = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
  std::vector<unsigned char> listBytes(listSize);
  LPPROC_THREAD_ATTRIBUTE_LIST list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBytes.data());
  if (listSize == 0 || !::InitializeProcThreadAttributeList(list, 1, 0, &listSize))
    return Refuse(part, "the part reader could not be started (" + SystemReason() + ")");
  HANDLE inherited[2] = {nul.get(), childEnd.get()};
  if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited, nullptr,
                                   nullptr)) {
    const std::string why = SystemReason();
    ::DeleteProcThreadAttributeList(list);
    return Refuse(part, "the part reader could not be started (" + why + ")");
  }
  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nul.get();
  startup.StartupInfo.hStdOutput = childEnd.get();
  startup.StartupInfo.hStdError = nul.get();
  startup.lpAttributeList = list;
  PROCESS_INFORMATION started = {};
  // Suspended until it is in the job, so that it runs under the limits from its first instruction.
  const BOOL created = ::CreateProcessW(wideProgram.c_str(), &line[0], nullptr, nullptr, TRUE,
                                        CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                        nullptr, &startup.StartupInfo, &started);
  const DWORD createError = ::GetLastError();
  ::DeleteProcThreadAttributeList(list);
  childEnd.reset();
  nul.reset();
  if (!created) return Refuse(part, "the part reader could not be started (" + ErrorText(createError) + ")");
  UniqueHandle process(started.hProcess), thread(started.hThread);
  if (!::AssignProcessToJobObject(job.get(), process.get())) {
    const std::string why = SystemReason();
    ::TerminateProcess(process.get(), 1);
    ::WaitForSingleObject(process.get(), INFINITE);
    return Refuse(part, "the part reader could not be started (no job: " + why + ")");
  }
  if (::ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
    const std::string why = SystemReason();
    ::TerminateJobObject(job.get(), 1);
    ::WaitForSingleObject(process.get(), INFINITE);
    return Refuse(part, "the part reader could not be started (" + why + ")");
  }
  thread.reset();

  // An anonymous pipe has no waiting read with a timeout: what it holds is looked at, and between
  // looks the wait is on the reader's process. The pipe breaks once the reader's end is closed.
  const auto deadline = part_reader::Deadline(limits);
  std::string answer;
  part_reader::ReaderEnd end;
  const HANDLE pipe = answerPipe.get(), reader = process.get();
  end.answer = part_reader::ReadAnswer(
      [pipe, reader](char* buffer, size_t size, long long waitMs) -> long long {
        DWORD available = 0;
        if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return 0;
        if (available == 0) {
          const DWORD pause = static_cast<DWORD>(waitMs < 5 ? waitMs : 5);
          if (::WaitForSingleObject(reader, pause) == WAIT_OBJECT_0) ::Sleep(pause);
          return -1;
        }
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(size < available ? size : available);
        if (!::ReadFile(pipe, buffer, want, &got, nullptr)) return 0;
        return static_cast<long long>(got);
      },
      deadline, limits, answer, stopped);
  answerPipe.reset();
  if (end.answer == part_reader::AnswerEnd::kComplete) {
    const auto now = std::chrono::steady_clock::now();
    const long long left =
        now >= deadline ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    if (::WaitForSingleObject(reader, static_cast<DWORD>(left > 0x7fffffff ? 0x7fffffff : left)) != WAIT_OBJECT_0)
      end.timedOut = true;
  }
  bool ended = ::WaitForSingleObject(reader, 0) == WAIT_OBJECT_0;
  if (!ended) {
    ::TerminateJobObject(job.get(), 1);
    ended = ::WaitForSingleObject(reader, INFINITE) == WAIT_OBJECT_0;
  }

  DWORD exitCode = 0;
  if (!ended || !::GetExitCodeProcess(reader, &exitCode)) {
    end.abnormal = true;
  } else if (exitCode >= kExceptionCodes) {
    char text[40];
    std::snprintf(text, sizeof text, "exception 0x%08lX", static_cast<unsigned long>(exitCode));
    end.crash = text;
  } else {
    end.exitStatus = static_cast<long long>(exitCode);
  }
  JobLimits(job.get(), port.get(), limits, end);
  if (end.cpuLimit) end.crash.clear();
  return part_reader::Conclude(end, answer, limits, part);
}

}  // namespace standalone_host
