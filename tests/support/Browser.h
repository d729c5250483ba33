// A real browser for the tests of pages: Debian's chromium, headless, driven over the W3C
// WebDriver protocol through chromedriver, which the test starts as its child on 127.0.0.1.
//
// Every command is an HTTP request with a deadline. A command that fails adds one non-fatal
// failure line to the test (the command, the HTTP status, WebDriver's error and message) and
// returns false, an empty value or null; its text stays in lastError(). After a command that got
// no answer in time, every later one fails at once: a driver that stopped answering costs one
// deadline, not one per command.
#ifndef LUU_TEST_BROWSER_H
#define LUU_TEST_BROWSER_H

#include <httplib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "BrowserProcess.h"
#include "Png.h"
#include "TestSupport.h"

namespace luutest {

/** An element of the current page, by WebDriver's reference ("" for none). */
struct Element {
  std::string id;
  explicit operator bool() const { return !id.empty(); }
};

/** One entry of the browser's console log. */
struct ConsoleEntry {
  std::string level;    // "SEVERE" (console.error, an uncaught exception, a failed load), "WARNING", "INFO", ...
  std::string source;   // "console-api", "javascript", "network", ...
  std::string message;  // as chromium gives it: where, then the logged values
};

/** A cookie as WebDriver gives it. */
struct Cookie {
  std::string name, value, path = "/", domain, sameSite;
  bool httpOnly = false, secure = false;
};

/** The programs a browser test starts: chromium's own binary and chromedriver. */
struct BrowserPrograms {
  std::string chromium, chromedriver;
  /** The ones the build found (LUU_CHROMIUM, LUU_CHROMEDRIVER: "" when not found). */
  static BrowserPrograms Configured();
};

/** Why a browser test cannot run here, or "" when it can: under wine or on Windows no browser
 * runs; in the Linux build the browser is required (a missing one fails the test), unless the
 * build was configured with LUU_BROWSER_REQUIRED=OFF and chromium or chromedriver is missing. */
std::string BrowserSkipReason();

class Browser {
 public:
  using Clock = std::chrono::steady_clock;
  /** Long enough for a page's work on a loaded two-core machine, short of the test's timeout. */
  static constexpr std::chrono::milliseconds kWait{30000};

  /** Starts chromedriver and a headless chromium whose profile and home are fresh directories
   * under `directory` (which must exist); null, with `error` saying why, when either cannot. */
  static std::unique_ptr<Browser> Start(const std::string& directory, std::string& error,
                                        const BrowserPrograms& programs = BrowserPrograms::Configured());
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  /** Ends the session, then chromedriver and every process it started, each reaped: the end
   * of every browser, also of one that no longer answers. Called by the destructor. */
  void Close();

  // Pages and elements.
  bool Navigate(const std::string& url);
  std::string CurrentUrl();
  std::string Title();
  /** The first element matching the CSS selector; a failure when there is none. */
  Element Find(const std::string& css);
  /** Every element matching the CSS selector (none is no failure). */
  std::vector<Element> FindAll(const std::string& css);
  bool Click(const Element& element);
  /** Types `text` into the element, as the keyboard would. */
  bool SendKeys(const Element& element, const std::string& text);
  /** Chooses the local file `path` (absolute) in a file input, as a person would in the dialog. */
  bool SetFile(const Element& input, const std::string& path);
  std::string Text(const Element& element);
  /** The attribute's value (null when the element has none). */
  nlohmann::json Attribute(const Element& element, const std::string& name);
  /** The DOM property's value (null when undefined). */
  nlohmann::json Property(const Element& element, const std::string& name);

  /** Runs `script` as a function body with `arguments` (elements as Arg(element)) and gives what
   * it returns (null on failure). */
  nlohmann::json Execute(const std::string& script, const std::vector<nlohmann::json>& arguments = {});
  /** The same, waiting until the script calls its last argument, the callback, with the result
   * (within the session's script timeout). */
  nlohmann::json ExecuteAsync(const std::string& script, const std::vector<nlohmann::json>& arguments = {});
  /** An element as a script's argument. */
  static nlohmann::json Arg(const Element& element);

  /** Polls `condition` until it holds (true) or `deadline` has passed (a failure naming `what`). */
  bool WaitUntil(const std::string& what, const std::function<bool()>& condition,
                 std::chrono::milliseconds deadline = kWait);
  /** Waits until the script expression `expression` is truthy in the page. */
  bool WaitForScript(const std::string& expression, std::chrono::milliseconds deadline = kWait);

  // Cookies of the current page's site.
  std::vector<Cookie> Cookies();
  bool AddCookie(const Cookie& cookie);
  bool DeleteCookies();

  /** The outer size of the window, in CSS pixels. */
  bool SetWindowSize(int width, int height);
  /** What the page shows, as PNG file bytes ("" on failure). */
  std::string Screenshot();
  /** What `element` shows, as PNG file bytes ("" on failure). */
  std::string ElementScreenshot(const Element& element);
  /** Screenshot() into the file `path`. */
  bool SaveScreenshot(const std::string& path);

  /** Everything the console logged since the browser started, in order. */
  const std::vector<ConsoleEntry>& ConsoleLog();
  /** The SEVERE entries of ConsoleLog(). */
  std::vector<ConsoleEntry> ConsoleErrors();

  /** The session's deadline for an asynchronous script (30 s at the start). */
  bool SetScriptTimeout(std::chrono::milliseconds timeout);
  /** How long a command may wait for chromedriver's answer (60 s at the start). */
  void SetCommandTimeout(std::chrono::milliseconds timeout);

  /** The last failure's line ("" when none yet). */
  const std::string& lastError() const { return _lastError; }
  /** The process ids of chromedriver and of chromium's browser process. */
  int driverProcessId() const { return _process.pid(); }
  int browserProcessId() const { return _browserPid; }
  /** The driver's processes, for the tests of this machinery. */
  DriverProcess& process() { return _process; }

 private:
  Browser() = default;
  // One command: `what` names it in a failure; the answer's "value" lands in `value`.
  bool Command(const std::string& what, const std::string& method, const std::string& path, const nlohmann::json& body,
               nlohmann::json& value);
  bool Fail(const std::string& line);
  std::string ElementPath(const Element& element) const;
  std::string Screenshot(const std::string& what, const std::string& path);

  friend class BrowserTest;
  DriverProcess _process;
  std::unique_ptr<httplib::Client> _client;
  // Whether a failure is the test's: not while starting (Start gives the error), nor for what
  // is done after the test (its end, the screenshot of a failed test).
  bool _reporting = false;
  std::string _session;
  int _browserPid = -1;
  bool _unanswered = false;
  std::chrono::milliseconds _commandTimeout{60000};
  std::string _lastError;
  std::vector<ConsoleEntry> _console;
};

/** A test with a browser: a HostTest that starts one in SetUp (or skips with the reason why
 * none can run here) and closes it in TearDown, after saving a screenshot of a failed test's
 * page ("at-failure.png" in TestOutputDirectory()). */
class BrowserTest : public HostTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  Browser& browser() { return *_browser; }
  std::unique_ptr<Browser> _browser;
};

}  // namespace luutest

#endif
