// Started by TestSupport_test: prints, one per line, each argument as the
// platform parsed the command line, the variable named by the first argument
// (or "<unset>"), what came on standard input, and exits with 7. All text in
// UTF-8, lines ending in "\n" (the standard streams in binary mode).
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "common/windows/StandaloneWindows.h"

int main() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!arguments) return 1;
  std::string out;
  for (int i = 1; i < count; ++i) {
    std::string argument;
    standalone_host::ToUtf8(arguments[i], argument);
    out += "<" + argument + ">\n";
  }
  if (count > 1) {
    wchar_t value[4096];
    ::SetLastError(0);
    const DWORD length = ::GetEnvironmentVariableW(arguments[1], value, 4096);
    std::string text;
    if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
      text = "<unset>";
    } else {
      standalone_host::ToUtf8(std::wstring(value, length), text);
    }
    out += "env=" + text + "\n";
  }
  ::LocalFree(arguments);
  char buffer[4096];
  const size_t n = std::fread(buffer, 1, sizeof buffer, stdin);
  out += "in=" + std::string(buffer, n) + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fputs("err\n", stderr);
  return 7;
}
