// The child process on Windows: CreateProcessW with a command line quoted as
// the C runtime reads it back (no shell), its standard handles the only ones it
// inherits (PROC_THREAD_ATTRIBUTE_HANDLE_LIST), and with ownGroup a job object of
// its own that holds its limits, keeps every process it starts, and ends them
// all with the job: when the child is killed, once it has ended, and when the
// parent ends (the job's last handle closes).
#include "process/ChildProcess.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>

#include "common/windows/StandaloneWindows.h"

namespace standalone_host {

namespace {

// How long the job's last messages may take to arrive once the child ended.
const DWORD kJobMessagesMs = 200;
// How long one look at the output waits for the child before it looks again.
const DWORD kSliceMs = 5;

// NTSTATUS values of severity "error" (0xC0000000 and up) are the exit codes of a process ended by
// an exception it did not handle (0xC0000005 an access violation, 0xC00000FD a stack overflow,
// 0xC0000409 a fast fail) or by the loader before its first instruction.
const DWORD kExceptionCodes = 0xC0000000u;

// Why the loader could not start a program, by the status it ends the process with.
const char* LoaderFailure(DWORD code) {
  switch (code) {
    case 0xC0000135u:  // STATUS_DLL_NOT_FOUND
      return "a DLL it needs is missing";
    case 0xC0000139u:  // STATUS_ENTRYPOINT_NOT_FOUND
      return "a DLL it needs lacks a function it uses";
    case 0xC000007Bu:  // STATUS_INVALID_IMAGE_FORMAT
      return "a DLL it needs is not a program of this system";
    case 0xC0000142u:  // STATUS_DLL_INIT_FAILED
      return "a DLL it needs failed to start";
    default:
      return nullptr;
  }
}

DWORD MillisecondsUntil(ChildProcess::Clock::time_point deadline) {
  const auto now = ChildProcess::Clock::now();
  if (now >= deadline) return 0;
  const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
  return static_cast<DWORD>(std::min<long long>(left, 0x7ffffffe));
}

// `argument` as the C runtime's parser of a command line (and CommandLineToArgvW) reads it back:
// as it is when it holds no blank or quote, else in quotes with each quote escaped and the
// backslashes before a quote (or before the closing one) doubled.
std::wstring QuoteArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  quoted += L'"';
  return quoted;
}

// An inheritable handle on the file of a kFile stream ("/dev/null" is NUL), opened as the POSIX
// flags say; a file it makes takes its directory's access list.
UniqueHandle OpenStreamFile(const std::string& path, int flags) {
  const int access = flags & (_O_RDONLY | _O_WRONLY | _O_RDWR);
  DWORD rights = 0;
  if (access == _O_RDONLY || access == _O_RDWR) rights |= GENERIC_READ;
  if (access == _O_WRONLY || access == _O_RDWR) rights |= (flags & _O_APPEND) ? FILE_APPEND_DATA : GENERIC_WRITE;
  DWORD disposition = OPEN_EXISTING;
  if ((flags & _O_CREAT) && (flags & _O_EXCL))
    disposition = CREATE_NEW;
  else if ((flags & _O_CREAT) && (flags & _O_TRUNC))
    disposition = CREATE_ALWAYS;
  else if (flags & _O_CREAT)
    disposition = OPEN_ALWAYS;
  else if (flags & _O_TRUNC)
    disposition = TRUNCATE_EXISTING;
  std::wstring wide = L"NUL";
  if (path != "/dev/null" && !ToLongPath(path, wide)) return UniqueHandle();
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  return UniqueHandle(::CreateFileW(wide.c_str(), rights | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable, disposition,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
}

// An inheritable copy of one of the parent's standard handles; none when it has no such stream.
UniqueHandle InheritableCopy(DWORD which) {
  const HANDLE handle = ::GetStdHandle(which);
  HANDLE copy = nullptr;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      !::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
    return UniqueHandle();
  return UniqueHandle(copy);
}

struct AttributeList {
  ~AttributeList() {
    if (list) ::DeleteProcThreadAttributeList(list);
  }
  std::vector<unsigned char> bytes;
  LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
};

}  // namespace

struct ChildProcess::State {
  UniqueHandle process;
  UniqueHandle job;
  UniqueHandle port;  // the job's messages
  DWORD id = 0;
  bool started = false;
  bool ownGroup = false;
  Limits limits;
  UniqueHandle output;
  UniqueHandle input;
  bool ended = false;
  Ending ending;

  // The job's limits on the child, from its messages (until it has no process left, or a short
  // while) and its accounting.
  void ReadJobMessages(bool answered) {
    const auto until = Clock::now() + std::chrono::milliseconds(kJobMessagesMs);
    for (;;) {
      DWORD message = 0;
      ULONG_PTR key = 0;
      LPOVERLAPPED overlapped = nullptr;
      if (!::GetQueuedCompletionStatus(port.get(), &message, &key, &overlapped, MillisecondsUntil(until))) break;
      if (key != reinterpret_cast<ULONG_PTR>(job.get())) continue;
      if (message == JOB_OBJECT_MSG_END_OF_PROCESS_TIME) ending.cpuLimit = true;
      if (message == JOB_OBJECT_MSG_PROCESS_MEMORY_LIMIT) ending.memoryLimit = true;
      if (message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) break;
    }
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting = {};
    if (::QueryInformationJobObject(job.get(), JobObjectBasicAccountingInformation, &accounting, sizeof accounting,
                                    nullptr))
      ending.cpuSeconds = static_cast<double>(accounting.TotalUserTime.QuadPart) / 1e7;
    if (!ending.cpuLimit && !answered && limits.cpuSeconds > 0 &&
        ending.cpuSeconds >= static_cast<double>(limits.cpuSeconds))
      ending.cpuLimit = true;
  }

  void Conclude() {
    ended = true;
    ending = Ending();
    DWORD code = 0;
    const bool known = ::GetExitCodeProcess(process.get(), &code) != 0;
    if (known) ending.exitStatus = static_cast<long long>(code);
    if (known && code >= kExceptionCodes) {
      if (const char* loader = LoaderFailure(code)) {
        char text[24];
        std::snprintf(text, sizeof text, ": 0x%08lX", static_cast<unsigned long>(code));
        ending.notStarted = std::string(loader) + text;
      } else {
        char text[40];
        std::snprintf(text, sizeof text, "exception 0x%08lX", static_cast<unsigned long>(code));
        ending.crash = text;
      }
    } else if (known) {
      ending.exited = true;
    }
    if (ownGroup) {
      // Whatever it started ends with it.
      ::TerminateJobObject(job.get(), 1);
      ReadJobMessages(ending.exited && ending.exitStatus == 0);
      if (ending.cpuLimit) {
        ending.crash.clear();
        ending.exited = false;
      }
    }
  }
};

ChildProcess::ChildProcess() : _state(new State) {}

ChildProcess::~ChildProcess() {
  if (_state && _state->started && !_state->ended) {
    Ending ignored;
    KillAndWait(kKilledGrace, ignored);
  }
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : _state(std::move(other._state)) {
  other._state.reset(new State);
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    ChildProcess gone(std::move(*this));
    _state = std::move(other._state);
    other._state.reset(new State);
  }
  return *this;
}

bool ChildProcess::Start(const Options& options, std::string& reason) {
  if (_state->started) return reason = "already started", false;
  if (options.streams.size() > 3) return reason = "only the three standard streams reach a child here", false;
  std::vector<Stream> streams = options.streams;
  streams.resize(3);

  std::wstring program;
  if (!ToWide(options.program, program)) return reason = "its path is not valid UTF-8", false;
  std::wstring line = QuoteArgument(program);
  for (const std::string& argument : options.arguments) {
    std::wstring wide;
    if (!ToWide(argument, wide)) return reason = "an argument is not valid UTF-8", false;
    line += L' ';
    line += QuoteArgument(wide);
  }
  std::wstring block;
  if (!options.inheritEnvironment) {
    for (const std::string& entry : options.environment) {
      std::wstring wide;
      if (!ToWide(entry, wide) || wide.empty()) return reason = "an environment entry is not valid UTF-8", false;
      block += wide;
      block += L'\0';
    }
    if (options.environment.empty()) block += L'\0';
    block += L'\0';
  }

  // The child's ends: inheritable, and listed, so that it inherits them and nothing else. The
  // parent's ends of the pipes are never inheritable.
  UniqueHandle childEnds[3];
  UniqueHandle output, input;
  for (int fd = 0; fd < 3; ++fd) {
    const Stream& stream = streams[fd];
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    switch (stream.kind) {
      case Stream::Kind::kNull:
        childEnds[fd] = OpenStreamFile("/dev/null", fd == 0 ? _O_RDONLY : _O_WRONLY);
        break;
      case Stream::Kind::kInherit:
        childEnds[fd] = InheritableCopy(fd == 0 ? STD_INPUT_HANDLE : fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
        continue;  // none is no error: the child has no such stream either
      case Stream::Kind::kFile:
        childEnds[fd] = OpenStreamFile(stream.path, stream.flags);
        break;
      case Stream::Kind::kToParent:
        if (output) return reason = "more than one output", false;
        if (!::CreatePipe(&readEnd, &writeEnd, nullptr, 0)) return reason = ErrorText(::GetLastError()), false;
        output.reset(readEnd);
        childEnds[fd].reset(writeEnd);
        break;
      case Stream::Kind::kFromParent:
        if (input) return reason = "more than one input", false;
        if (!::CreatePipe(&readEnd, &writeEnd, nullptr, 0)) return reason = ErrorText(::GetLastError()), false;
        input.reset(writeEnd);
        childEnds[fd].reset(readEnd);
        break;
    }
    if (!childEnds[fd]) return reason = ErrorText(::GetLastError()), false;
  }
  bool console = false;  // a child with a stream of the parent's shares its console
  for (const Stream& stream : streams)
    if (stream.kind == Stream::Kind::kInherit) console = true;
  std::vector<HANDLE> inherited;
  for (UniqueHandle& end : childEnds) {
    if (!end) continue;
    if (!::SetHandleInformation(end.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
      return reason = ErrorText(::GetLastError()), false;
    inherited.push_back(end.get());
  }

  UniqueHandle job, port;
  if (options.ownGroup) {
    job.reset(::CreateJobObjectW(nullptr, nullptr));
    port.reset(::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
    if (!job || !port) return reason = "no job: " + ErrorText(::GetLastError()), false;
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT association = {};
    association.CompletionKey = job.get();
    association.CompletionPort = port.get();
    // The memory limit bounds the memory the child commits, the CPU-time limit its user-mode time,
    // all its threads together (100-nanosecond units); one active process is the child alone.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION extended = {};
    DWORD flags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (options.limits.cpuSeconds > 0) {
      flags |= JOB_OBJECT_LIMIT_PROCESS_TIME;
      extended.BasicLimitInformation.PerProcessUserTimeLimit.QuadPart =
          static_cast<LONGLONG>(options.limits.cpuSeconds) * 10000000;
    }
    if (options.limits.memoryBytes > 0) {
      flags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
      extended.ProcessMemoryLimit = static_cast<SIZE_T>(options.limits.memoryBytes);
    }
    if (options.limits.noProcesses) {
      flags |= JOB_OBJECT_LIMIT_ACTIVE_PROCESS;
      extended.BasicLimitInformation.ActiveProcessLimit = 1;
    }
    extended.BasicLimitInformation.LimitFlags = flags;
    if (!::SetInformationJobObject(job.get(), JobObjectAssociateCompletionPortInformation, &association,
                                   sizeof association) ||
        !::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &extended, sizeof extended))
      return reason = "no job: " + ErrorText(::GetLastError()), false;
  }

  AttributeList attributes;
  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof startup;
  if (!inherited.empty()) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attributes.bytes.resize(size);
    LPPROC_THREAD_ATTRIBUTE_LIST list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.bytes.data());
    if (size == 0 || !::InitializeProcThreadAttributeList(list, 1, 0, &size))
      return reason = ErrorText(::GetLastError()), false;
    attributes.list = list;
    if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                     inherited.size() * sizeof(HANDLE), nullptr, nullptr))
      return reason = ErrorText(::GetLastError()), false;
    startup.lpAttributeList = list;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = childEnds[0] ? childEnds[0].get() : nullptr;
    startup.StartupInfo.hStdOutput = childEnds[1] ? childEnds[1].get() : nullptr;
    startup.StartupInfo.hStdError = childEnds[2] ? childEnds[2].get() : nullptr;
  }
  DWORD creation = EXTENDED_STARTUPINFO_PRESENT;
  if (!options.inheritEnvironment) creation |= CREATE_UNICODE_ENVIRONMENT;
  // In its job before its first instruction, so that it runs under the limits from the start.
  if (options.ownGroup) creation |= CREATE_SUSPENDED;
  // A child whose streams are all its own needs no console window.
  if (!console) creation |= CREATE_NO_WINDOW;
  PROCESS_INFORMATION started = {};
  const BOOL created =
      ::CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, inherited.empty() ? FALSE : TRUE, creation,
                       options.inheritEnvironment ? nullptr : &block[0], nullptr, &startup.StartupInfo, &started);
  const DWORD createError = ::GetLastError();
  for (UniqueHandle& end : childEnds) end.reset();
  if (!created) return reason = ErrorText(createError), false;
  UniqueHandle process(started.hProcess), thread(started.hThread);
  if (options.ownGroup) {
    if (!::AssignProcessToJobObject(job.get(), process.get())) {
      reason = "no job: " + ErrorText(::GetLastError());
      ::TerminateProcess(process.get(), 1);
      ::WaitForSingleObject(process.get(), 5000);
      return false;
    }
    if (::ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
      reason = ErrorText(::GetLastError());
      ::TerminateJobObject(job.get(), 1);
      ::WaitForSingleObject(process.get(), 5000);
      return false;
    }
  }
  _state->process = std::move(process);
  _state->job = std::move(job);
  _state->port = std::move(port);
  _state->id = started.dwProcessId;
  _state->started = true;
  _state->ownGroup = options.ownGroup;
  _state->limits = options.limits;
  _state->output = std::move(output);
  _state->input = std::move(input);
  return true;
}

long long ChildProcess::Id() const { return _state->started ? static_cast<long long>(_state->id) : -1; }

long long ChildProcess::SelfId() { return static_cast<long long>(::GetCurrentProcessId()); }

long long ChildProcess::Read(char* buffer, size_t size, Clock::time_point deadline) {
  if (!_state->output) return 0;
  const HANDLE pipe = _state->output.get();
  // An anonymous pipe has no waiting read with a timeout: what it holds is looked at, and between
  // looks the wait is on the child.
  for (;;) {
    DWORD available = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return 0;  // no writer left
    if (available > 0) {
      DWORD got = 0;
      const DWORD want = static_cast<DWORD>(std::min<size_t>(std::min<size_t>(size, available), 1u << 30));
      if (!::ReadFile(pipe, buffer, want, &got, nullptr)) return 0;
      return static_cast<long long>(got);
    }
    // Once the child has ended, what the pipe holds is all there is: a copy of its write end in
    // another process must not keep the output open.
    if (!_state->process || ::WaitForSingleObject(_state->process.get(), 0) == WAIT_OBJECT_0) {
      if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0) return 0;
      continue;
    }
    const DWORD left = MillisecondsUntil(deadline);
    if (left == 0) return -1;
    ::WaitForSingleObject(_state->process.get(), std::min(left, kSliceMs));
  }
}

bool ChildProcess::Write(const char* data, size_t size) {
  if (!_state->input) return false;
  size_t done = 0;
  while (done < size) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(_state->input.get(), data + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return true;
}

void ChildProcess::CloseInput() { _state->input.reset(); }

bool ChildProcess::Wait(Clock::time_point deadline, Ending& ending) {
  if (!_state->started || !_state->process) return false;
  if (!_state->ended) {
    if (::WaitForSingleObject(_state->process.get(), MillisecondsUntil(deadline)) != WAIT_OBJECT_0) return false;
    _state->Conclude();
  }
  ending = _state->ending;
  return true;
}

void ChildProcess::Kill() {
  if (!_state->started || _state->ended || !_state->process) return;
  if (_state->ownGroup)
    ::TerminateJobObject(_state->job.get(), 1);
  else
    ::TerminateProcess(_state->process.get(), 1);
}

bool ChildProcess::KillAndWait(std::chrono::milliseconds grace, Ending& ending) {
  Kill();
  if (Wait(Clock::now() + grace, ending)) return true;
  Detach();
  return false;
}

void ChildProcess::Detach() {
  // The job, once closed, still ends what it holds.
  _state->process.reset();
  _state->job.reset();
  _state->port.reset();
  _state->output.reset();
  _state->input.reset();
  _state->started = false;
}

}  // namespace standalone_host
