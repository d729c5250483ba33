// Stands in for the application a file type opens with: writes some noise to
// standard output, then its argument count and arguments, one "[argument]" a
// line, to the file named by RECORD (renamed into place when complete).
#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#endif

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

#ifdef _WIN32

// The arguments as the system split the command line, in UTF-8.
std::vector<std::string> Arguments() {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  for (int i = 1; words && i < count; ++i) {
    std::wstring word(words[i]);
    int length =
        ::WideCharToMultiByte(CP_UTF8, 0, word.c_str(), static_cast<int>(word.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
      ::WideCharToMultiByte(CP_UTF8, 0, word.c_str(), static_cast<int>(word.size()), text.data(), length, nullptr,
                            nullptr);
    arguments.push_back(text);
  }
  if (words) ::LocalFree(words);
  return arguments;
}

#endif

}  // namespace

int main(int argc, char** argv) {
  std::printf("noise from the opener\n");
  std::fflush(stdout);
#ifdef _WIN32
  (void)argc;
  (void)argv;
  const std::vector<std::string> arguments = Arguments();
#else
  const std::vector<std::string> arguments(argv + 1, argv + argc);
#endif
  const char* record = std::getenv("RECORD");
  if (!record) return 2;
  std::string text = std::to_string(arguments.size()) + "\n";
  for (const std::string& argument : arguments) text += "[" + argument + "]\n";
  luutest::WriteFile(std::string(record) + ".tmp", text);
  return std::rename((std::string(record) + ".tmp").c_str(), record) == 0 ? 0 : 3;
}
