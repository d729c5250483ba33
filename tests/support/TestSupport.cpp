#include "TestSupport.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "OpenCascadeLeakSuppressions.h"
#include "StandaloneHost.h"

extern char** environ;

namespace luutest {

TempDir::TempDir() {
  std::string base = std::filesystem::temp_directory_path().string() + "/luutest-XXXXXX";
  std::vector<char> buffer(base.begin(), base.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) std::abort();
  _path = buffer.data();
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(_path, ignored);
}

void HostTest::SetUp() {
  VOKStandalone::SetTemporaryArea(_temp / "area");
  VOKStandalone::ClearStartupArguments();
  _liveAtStart = VOKStandalone::LiveObjectCount();
}

void HostTest::TearDown() {
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), _liveAtStart) << "host objects left alive by the test";
}

StdoutCapture::StdoutCapture() : _active(true) {
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
}

StdoutCapture::~StdoutCapture() {
  if (_active) Take();
}

std::string StdoutCapture::Take() {
  if (!_active) return "";
  _active = false;
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& set,
                                          const std::vector<std::string>& unset) {
  std::map<std::string, std::string> environment;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    size_t equal = entry.find('=');
    if (equal != std::string::npos) environment[entry.substr(0, equal)] = entry.substr(equal + 1);
  }
  for (const std::string& name : unset) environment.erase(name);
  for (const auto& entry : set) environment[entry.first] = entry.second;
  std::vector<std::string> entries;
  for (const auto& entry : environment) entries.push_back(entry.first + "=" + entry.second);
  return entries;
}

int StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment, const ChildStream (&streams)[3], int closed) {
  std::vector<std::string> words{program}, entries = environment;
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv, envp;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  for (std::string& e : entries) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd < 3; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, streams[fd].path.c_str(), streams[fd].flags, 0600);
  if (closed >= 0) posix_spawn_file_actions_addclose(&actions, closed);
  pid_t pid;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int WaitForProgram(int pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& set, const std::vector<std::string>& unset,
                         const std::string& input) {
  // Output goes to files, so that a large output cannot block the child.
  TempDir io;
  std::string inPath = io / "in", outPath = io / "out", errPath = io / "err";
  WriteFile(inPath, input);
  const int written = O_WRONLY | O_CREAT | O_TRUNC;
  const int pid = StartProgram(program, arguments, ChildEnvironment(set, unset),
                               {{inPath, O_RDONLY}, {outPath, written}, {errPath, written}});
  ProgramResult result;
  if (pid < 0) {
    result.err = "cannot start " + program;
    return result;
  }
  result.exitStatus = WaitForProgram(pid);
  result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  return result;
}

const std::vector<std::string>& SystemVariables() {
  // The build's one list of them (tests/CMakeLists.txt), as words.
  static const std::vector<std::string> variables = [] {
    std::vector<std::string> names;
    std::istringstream words(LUU_SYSTEM_VARIABLES);
    for (std::string name; words >> name;) names.push_back(name);
    return names;
  }();
  return variables;
}

std::string DecodeBase64(const std::string& text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return "<invalid>";
  size_t padding = 0;
  for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) ++padding;
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

std::string Probe(const std::string& name) { return std::string(LUU_TEST_BIN) + "/" + name; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

}  // namespace luutest
