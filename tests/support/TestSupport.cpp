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
  // The part reader's limits are the defaults unless the test sets its own (read at the first
  // derivation of the process).
  for (const char* name :
       {"LUU_PART_READER_CPU_SECONDS", "LUU_PART_READER_MEMORY_MB", "LUU_PART_READER_TIMEOUT_SECONDS"})
    unsetenv(name);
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

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& set, const std::vector<std::string>& unset,
                         const std::string& input) {
  std::map<std::string, std::string> environment;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    size_t equal = entry.find('=');
    if (equal != std::string::npos) environment[entry.substr(0, equal)] = entry.substr(equal + 1);
  }
  for (const std::string& name : unset) environment.erase(name);
  // The part reader's limits are never the caller's: only those the test sets.
  for (const char* name :
       {"LUU_PART_READER_CPU_SECONDS", "LUU_PART_READER_MEMORY_MB", "LUU_PART_READER_TIMEOUT_SECONDS"})
    environment.erase(name);
  for (const auto& entry : set) environment[entry.first] = entry.second;
  std::vector<std::string> envStrings;
  for (const auto& entry : environment) envStrings.push_back(entry.first + "=" + entry.second);
  std::vector<char*> envp;
  for (std::string& s : envStrings) envp.push_back(&s[0]);
  envp.push_back(nullptr);
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& s : argStrings) argv.push_back(&s[0]);
  argv.push_back(nullptr);

  // Output goes to files, so that a large output cannot block the child.
  TempDir io;
  std::string inPath = io / "in", outPath = io / "out", errPath = io / "err";
  WriteFile(inPath, input);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid;
  ProgramResult result;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    result.err = "cannot start " + program;
    return result;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  return result;
}

const std::vector<std::string>& SystemVariables() {
  static const std::vector<std::string> variables = {"LU_Verbose",
                                                     "LU_FakeServer",
                                                     "KG_HyperSelectionServer",
                                                     "BKX_RVT_IN",
                                                     "RVT_Download_Only",
                                                     "LU_LumenServer",
                                                     "LU_MerkatServer",
                                                     "LU_PlaygroundServer",
                                                     "LU_OfficialMerkatServer",
                                                     "QX_ONLINE_INSTANCE",
                                                     "MyAppsURL",
                                                     "LU_EmulateQuarryServices",
                                                     "LU_LumenServerExtension",
                                                     "LU_DebugJS",
                                                     "LU_DebugDataflow",
                                                     "LUU_HTTP_TIMEOUT",
                                                     "LUU_HTTP_CONNECT_TIMEOUT",
                                                     "LUU_PART_READER_CPU_SECONDS",
                                                     "LUU_PART_READER_MEMORY_MB",
                                                     "LUU_PART_READER_TIMEOUT_SECONDS",
                                                     "http_proxy",
                                                     "https_proxy",
                                                     "HTTP_PROXY",
                                                     "HTTPS_PROXY",
                                                     "ALL_PROXY",
                                                     "all_proxy"};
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
