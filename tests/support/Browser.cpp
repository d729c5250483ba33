/*
 * Drives a headless chromium through chromedriver, speaking WebDriver as JSON over HTTP on the
 * loopback address. Start launches chromedriver with a fresh profile, learns its port from its log
 * and opens a session; each later request goes through Command, which checks the answer and passes
 * failures to Fail. Fail records the last error and, while reporting is on, a test failure, so
 * callers can simply return empty values. Once a request goes unanswered, further commands are
 * refused without being sent. Close ends the session before the processes, and the BrowserTest
 * fixture ties all this to a test's set-up and tear-down.
 */
#include "Browser.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace luutest {

namespace {

using nlohmann::json;

// W3C WebDriver's key of an element reference.
const char kElementKey[] = "element-6066-11e4-a52e-4f735466cecf";

// chromium's answers of a new session on a loaded two-core machine take seconds; these bound
// the waits that no command timeout covers.
const std::chrono::seconds kDriverStart{20};
// Beyond chromedriver's own minute for chromium to start, so that its answer says what failed;
// both within the test's two minutes.
const std::chrono::seconds kSessionStart{75};
// Bounds the DELETE that Close sends; when it runs out, Close goes on to stop the processes all
// the same.
const std::chrono::seconds kSessionEnd{20};

// Dividing by 1000.0 keeps the fraction: 1500 ms gives "1.5 s", and 20000 ms gives "20 s".
std::string Seconds(std::chrono::milliseconds duration) {
  std::ostringstream text;
  text << duration.count() / 1000.0 << " s";
  return text.str();
}

// The first line of a text, without trailing blanks (WebDriver messages go on with the session's
// details and a stack).
std::string FirstLine(const std::string& text) {
  // Without a newline find gives npos, and substr then takes the whole text.
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

bool Executable(const std::string& path) {
#ifdef _WIN32
  return std::filesystem::is_regular_file(FsPath(path));
#else
  // Directories can pass X_OK too, so the test for a regular file is needed beside it.
  return std::filesystem::is_regular_file(path) && access(path.c_str(), X_OK) == 0;
#endif
}

// "... started successfully on port 12345." in chromedriver's output, once it listens.
int ListeningPort(const std::string& log) {
  const std::string said = "started successfully on port ";
  const size_t at = log.find(said);
  if (at == std::string::npos) return -1;
  size_t end = at + said.size();
  int port = 0;
  // The bound on port ends the loop before the int can overflow: the largest value a step can make
  // is 65535 * 10 + 9 = 655359, which the check below rejects.
  for (; end < log.size() && log[end] >= '0' && log[end] <= '9' && port < 65536; ++end)
    port = port * 10 + (log[end] - '0');
  // The full stop is required because the log is read while chromedriver writes it. A half-written
  // "port 123" gives -1, and the caller polls again instead of connecting to 123 when the port is
  // 12345.
  return end < log.size() && log[end] == '.' && port > 0 && port < 65536 ? port : -1;
}

// The last line of chromedriver's output that says something, for a failure to start.
std::string LastLogLine(const std::string& log) {
  std::istringstream lines(log);
  std::string last;
  for (std::string line; std::getline(lines, line);)
    if (line.find_first_not_of(" \t\r") != std::string::npos) last = FirstLine(line);
  return last.empty() ? "(no output)" : last;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

// The paths are macros fixed by the build; Start takes an empty one to mean that the program was
// not found at configuration.
BrowserPrograms BrowserPrograms::Configured() { return {LUU_CHROMIUM, LUU_CHROMEDRIVER}; }

// An empty reason means that the test runs. With LUU_BROWSER_REQUIRED on, a missing program gives
// no reason to skip, so that Start fails the test and says how to get the browser.
std::string BrowserSkipReason() {
  if (UnderWine()) return "skipped under wine: no browser runs under wine (the browser tests run in the Linux build)";
  if (OnWindows()) return "skipped on Windows: the browser tests drive chromium in the Linux build";
  const BrowserPrograms programs = BrowserPrograms::Configured();
  if (!LUU_BROWSER_REQUIRED && (!Executable(programs.chromium) || !Executable(programs.chromedriver)))
    return "skipped: no browser (chromium or chromedriver not found, and the build has LUU_BROWSER_REQUIRED=OFF)";
  return "";
}

// Returns null with the cause in `error` when a step fails. The steps depend on each other: the
// programs are checked first, the directories must exist before the process gets them as its home
// and log, the port comes from that log, and the session needs the port.
std::unique_ptr<Browser> Browser::Start(const std::string& directory, std::string& error,
                                        const BrowserPrograms& programs) {
  error.clear();
  const char* const howToGet =
      "install it with scripts/setup and configure the build again, or configure with "
      "-DLUU_BROWSER_REQUIRED=OFF to skip the browser tests";
  if (programs.chromium.empty() || programs.chromedriver.empty()) {
    error = std::string(programs.chromium.empty() ? "chromium" : "chromedriver") +
            " was not found when the build was configured: " + howToGet;
    return nullptr;
  }
  for (const std::string* program : {&programs.chromium, &programs.chromedriver})
    if (!Executable(*program)) {
      error = "no program at " + Quoted(*program) + ": " + howToGet;
      return nullptr;
    }

  // A fresh profile, and a home of its own, so that nothing of the user's or of another run
  // reaches the browser.
  const std::string root = directory + "/browser";
  const std::string profile = root + "/profile", home = root + "/home", log = root + "/chromedriver.log";
  std::error_code failed;
  std::filesystem::remove_all(FsPath(root), failed);
  // create_directories returns false both for a directory that exists already and for a failure,
  // so the error code decides.
  for (const std::string& made : {profile, home + "/.config", home + "/.cache"})
    if (!std::filesystem::create_directories(FsPath(made), failed) && failed) {
      error = "cannot make " + Quoted(made) + ": " + failed.message();
      return nullptr;
    }

  // From here on an early return destroys this object, and its destructor calls Close, which stops
  // a chromedriver already started.
  std::unique_ptr<Browser> browser(new Browser());
  // An environment of its own, whatever the caller's holds (a display, proxies, preloads, the
  // browser's own variables): the programs' search path, the fresh home, and one language and
  // time zone, so that pages format numbers and dates alike everywhere.
  const char* const path = std::getenv("PATH");
  // getenv gives null when PATH is unset, and a std::string must not be built from null.
  const std::vector<std::string> environment = {"PATH=" + std::string(path ? path : "/usr/bin:/bin"),
                                                "HOME=" + home,
                                                "XDG_CONFIG_HOME=" + home + "/.config",
                                                "XDG_CACHE_HOME=" + home + "/.cache",
                                                "LANG=C.UTF-8",
                                                "TZ=UTC"};
  // Port 0: the system picks a free port, which chromedriver then says.
  if (!browser->_process.Start(programs.chromedriver, {"--port=0"}, environment, log, error)) return nullptr;
  int port = -1;
  // Polls the log every 20 ms. The port is looked for before the process and the deadline are
  // checked, so the log is read at least once; the failure messages read it afresh to include what
  // was written since.
  for (const auto deadline = Clock::now() + kDriverStart; port < 0;) {
    port = ListeningPort(ReadFile(log));
    if (port > 0) break;
    std::string status;
    if (!browser->_process.Running(status)) {
      error = "chromedriver " + status + " before it listened: " + LastLogLine(ReadFile(log));
      return nullptr;
    }
    if (Clock::now() > deadline) {
      error = "chromedriver did not listen within " + Seconds(kDriverStart) + ": " + LastLogLine(ReadFile(log));
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  browser->_client = std::make_unique<httplib::Client>("127.0.0.1", port);
  browser->_client->set_connection_timeout(std::chrono::seconds(10));
  browser->_client->set_write_timeout(std::chrono::seconds(10));
  // One connection serves successive commands instead of a new one for each.
  browser->_client->set_keep_alive(true);

  // Headless, without a GPU (WebGL through SwiftShader), without any traffic of its own; as
  // root chromium runs only without its sandbox.
  json arguments = {"--headless", "--disable-gpu", "--enable-unsafe-swiftshader", "--disable-quic", "--no-first-run",
                    "--disable-background-networking", "--disable-component-update", "--disable-sync",
                    // chromium's own launcher adds this where /dev/shm is small; its binary is started directly.
                    "--disable-dev-shm-usage",
                    // Screenshots of one size whatever the defaults.
                    "--window-size=1280,800", "--user-data-dir=" + profile};
#ifndef _WIN32
  if (geteuid() == 0) arguments.push_back("--no-sandbox");
#endif
  // The implicit timeout of 0 makes a find answer at once, so waiting for a page to change is left
  // to WaitUntil. The logging preference is what lets ConsoleLog read entries of all levels. The
  // timeouts are in milliseconds.
  const json capabilities = {{"capabilities",
                              {{"alwaysMatch",
                                {{"browserName", "chrome"},
                                 {"goog:chromeOptions", {{"binary", programs.chromium}, {"args", arguments}}},
                                 {"goog:loggingPrefs", {{"browser", "ALL"}}},
                                 {"timeouts", {{"implicit", 0}, {"pageLoad", 30000}, {"script", 30000}}}}}}}};
  json value;
  browser->SetCommandTimeout(kSessionStart);
  // _session is still empty, so Command sends the path as it stands, without a session prefix.
  if (!browser->Command("new session", "POST", "/session", capabilities, value)) {
    std::string status;
    error =
        browser->_lastError +
        (browser->_process.Running(status) ? "" : " (chromedriver " + status + ": " + LastLogLine(ReadFile(log)) + ")");
    return nullptr;
  }
  // Longer than the 30 s limits for page loads and scripts above, so that chromedriver can answer
  // with its own timeout error first. Were this the shorter one, a slow page would count as a
  // driver that stopped answering, and the session would be of no more use.
  browser->SetCommandTimeout(std::chrono::seconds(60));
  if (!value.is_object() || !value.contains("sessionId") || !value["sessionId"].is_string()) {
    error = "new session: no session id in chromedriver's answer";
    return nullptr;
  }
  browser->_session = value["sessionId"].get<std::string>();
  // value() returns by value, and binding the result to a const reference keeps it alive to the
  // end of the function.
  const json& answered = value.value("capabilities", json::object());
  if (answered.contains("goog:processID") && answered["goog:processID"].is_number_integer())
    browser->_browserPid = answered["goog:processID"].get<int>();
  // From here on Fail also adds a test failure; a failed start is told to the caller through
  // `error`.
  browser->_reporting = true;
  return browser;
}

Browser::~Browser() { Close(); }

// Ends the session first, while chromedriver can still answer, then drops the client and stops the
// processes. A later call sends nothing, since the session is empty by then, and the destructor
// can therefore follow a Close by hand. After a command that went unanswered the DELETE is left
// out, as Command would refuse it.
void Browser::Close() {
  if (!_session.empty() && !_unanswered && _client) {
    // However the session ends, the processes end below: that is no failure of the test.
    _reporting = false;
    SetCommandTimeout(kSessionEnd);
    json ignored;
    Command("end the session", "DELETE", "", json(), ignored);
  }
  _session.clear();
  _client.reset();
  // Switched on before the check below, so that processes left over count as a test failure even
  // when the DELETE or TearDown had silenced reporting.
  _reporting = true;
  if (!_process.Stop()) Fail("processes of the browser (group " + std::to_string(_process.group()) + ") outlived it");
}

// Returns false so that a caller can record the failure and return in one statement. The line is
// kept even while reporting is off, which is how Start gets its message for a session that did not
// open.
bool Browser::Fail(const std::string& line) {
  _lastError = line;
  if (_reporting) ADD_FAILURE() << line;
  return false;
}

// Sends one WebDriver request and puts the "value" of the answer into `value`. `path` is relative
// to the session once there is one. On each failure `value` is null and the result false, so
// callers that pass `value` on, such as Execute, return null. `what` serves the messages alone.
bool Browser::Command(const std::string& what, const std::string& method, const std::string& path, const json& body,
                      json& value) {
  value = json();
  // The messages show {id} in place of the session's id, which differs from run to run: "POST
  // /session/{id}/element".
  const std::string shown = method + " " + (_session.empty() ? "" : "/session/{id}") + path;
  if (!_client) return Fail("WebDriver " + what + " (" + shown + "): the browser is closed");
  if (_unanswered)
    return Fail("WebDriver " + what + " (" + shown + "): not sent, chromedriver stopped answering (" + _lastError +
                ")");
  // An element whose find failed (an empty reference) is not asked about: its find said why.
  if (path.compare(0, 10, "/element//") == 0)
    return Fail("WebDriver " + what + " (" + shown + "): no element (its find failed)");
  const std::string target = (_session.empty() ? "" : "/session/" + _session) + path;
  // By default dump throws on text that is not valid UTF-8; the replace handler puts U+FFFD there
  // instead, so a test with odd bytes does not end in an exception. A null body becomes an empty
  // text.
  const std::string text = body.is_null() ? "" : body.dump(-1, ' ', false, json::error_handler_t::replace);
  httplib::Result result = method == "GET"      ? _client->Get(target.c_str())
                           : method == "DELETE" ? _client->Delete(target.c_str())
                                                : _client->Post(target.c_str(), text, "application/json");
  // No HTTP response came at all; an error status with a body is handled further down.
  if (!result) {
    std::string status;
    const std::string driver = _process.Running(status) ? "" : " (chromedriver " + status + ")";
    const httplib::Error cause = result.error();
    // Causes other than these three, such as a refused connection, leave _unanswered unset, so a
    // later command is still tried.
    if (cause != httplib::Error::Read && cause != httplib::Error::Write && cause != httplib::Error::ConnectionTimeout)
      return Fail("WebDriver " + what + " (" + shown + "): cannot reach chromedriver: " + httplib::to_string(cause) +
                  driver);
    // Nothing here clears this again: later commands fail at once instead of each waiting out its
    // timeout, WaitUntil gives up, and Close skips the DELETE.
    _unanswered = true;
    return Fail("WebDriver " + what + " (" + shown + "): no answer within " + Seconds(_commandTimeout) + " (" +
                httplib::to_string(cause) + ")" + driver);
  }
  // With exceptions turned off, parse marks a text that is not JSON as discarded, which the next
  // check turns into a failure that quotes the answer.
  const json answer = json::parse(result->body, nullptr, false);
  if (answer.is_discarded() || !answer.is_object() || !answer.contains("value"))
    return Fail("WebDriver " + what + " (" + shown + "): HTTP " + std::to_string(result->status) +
                ", not a WebDriver answer: " + FirstLine(result->body.substr(0, 200)));
  value = answer["value"];
  if (result->status == 200) return true;
  // WebDriver puts the error's details in "value" too. With the error "no such element" (15
  // characters) and the message "no such element: no match", the first 17 characters are cut and
  // "no match" remains, so the name is not said twice.
  std::string error = "unknown error", message;
  if (value.is_object()) {
    if (value.contains("error") && value["error"].is_string()) error = value["error"].get<std::string>();
    if (value.contains("message") && value["message"].is_string())
      message = FirstLine(value["message"].get<std::string>());
    // chromedriver's messages begin with the error's name again.
    if (message.compare(0, error.size() + 2, error + ": ") == 0) message.erase(0, error.size() + 2);
  }
  // Otherwise a caller that ignores the result would take the error object for what the page
  // returned.
  value = json();
  return Fail("WebDriver " + what + " (" + shown + "): HTTP " + std::to_string(result->status) + ", " + error +
              (message.empty() ? "" : ": " + message));
}

// Takes effect with the next command. The value is kept as well, because the message for an
// unanswered command names it. The 10 s limits for connecting and writing, set in Start, stay as
// they are.
void Browser::SetCommandTimeout(std::chrono::milliseconds timeout) {
  _commandTimeout = timeout;
  if (_client) _client->set_read_timeout(std::chrono::duration_cast<std::chrono::microseconds>(timeout));
}

// Sets chromedriver's limit for scripts, not the client's. A value above the command timeout needs
// SetCommandTimeout raised too, or the client gives up on the answer first.
bool Browser::SetScriptTimeout(std::chrono::milliseconds timeout) {
  json ignored;
  return Command("set the script timeout", "POST", "/timeouts", {{"script", timeout.count()}}, ignored);
}

// Command recognises a failed find by the double slash that an empty id leaves, as in
// "/element//click". Callers must therefore append a part that begins with a slash.
std::string Browser::ElementPath(const Element& element) const { return "/element/" + element.id; }

// The capabilities name no page load strategy, so WebDriver's default applies: the answer comes
// after the page's load event, or as an error after 30 s.
bool Browser::Navigate(const std::string& url) {
  json ignored;
  return Command("navigate to " + Quoted(url), "POST", "/url", {{"url", url}}, ignored);
}

// An empty text can mean a failed command, which Fail has then recorded already.
std::string Browser::CurrentUrl() {
  json value;
  return Command("current URL", "GET", "/url", json(), value) && value.is_string() ? value.get<std::string>() : "";
}

std::string Browser::Title() {
  json value;
  return Command("title", "GET", "/title", json(), value) && value.is_string() ? value.get<std::string>() : "";
}

// A missing element is a failure here, at once, as nothing waits for it. The empty reference
// returned makes later commands on it fail without being sent. To check that something is absent,
// or may be, use FindAll.
Element Browser::Find(const std::string& css) {
  json value;
  const std::string what = "find element " + Quoted(css);
  if (!Command(what, "POST", "/element", {{"using", "css selector"}, {"value", css}}, value)) return {};
  if (!value.is_object() || !value.contains(kElementKey) || !value[kElementKey].is_string()) {
    Fail("WebDriver " + what + ": no element reference in the answer");
    return {};
  }
  return {value[kElementKey].get<std::string>()};
}

// No match is an empty array in WebDriver, not an error, so an empty result alone records no
// failure.
std::vector<Element> Browser::FindAll(const std::string& css) {
  json value;
  std::vector<Element> elements;
  if (!Command("find elements " + Quoted(css), "POST", "/elements", {{"using", "css selector"}, {"value", css}},
               value) ||
      !value.is_array())
    return elements;
  for (const json& reference : value)
    if (reference.is_object() && reference.contains(kElementKey) && reference[kElementKey].is_string())
      elements.push_back({reference[kElementKey].get<std::string>()});
  return elements;
}

bool Browser::Click(const Element& element) {
  json ignored;
  // WebDriver wants a JSON object as the body of a POST even without parameters; a null json would
  // be sent as an empty text.
  return Command("click", "POST", ElementPath(element) + "/click", json::object(), ignored);
}

bool Browser::SendKeys(const Element& element, const std::string& text) {
  json ignored;
  return Command("send keys", "POST", ElementPath(element) + "/value", {{"text", text}}, ignored);
}

// A file input takes the path of the file sent as its keys (chromedriver then reads the file).
bool Browser::SetFile(const Element& input, const std::string& path) {
  json ignored;
  return Command("choose the file " + Quoted(path), "POST", ElementPath(input) + "/value", {{"text", path}}, ignored);
}

std::string Browser::Text(const Element& element) {
  json value;
  return Command("element text", "GET", ElementPath(element) + "/text", json(), value) && value.is_string()
             ? value.get<std::string>()
             : "";
}

// Null means that the element has no such attribute or that the command failed; the latter is
// recorded by Fail.
json Browser::Attribute(const Element& element, const std::string& name) {
  json value;
  Command("attribute " + Quoted(name), "GET", ElementPath(element) + "/attribute/" + name, json(), value);
  return value;
}

// Keeps the JSON type of the DOM property: for a ticked checkbox "checked" is the boolean true
// here, while Attribute gives the string "true".
json Browser::Property(const Element& element, const std::string& name) {
  json value;
  Command("property " + Quoted(name), "GET", ElementPath(element) + "/property/" + name, json(), value);
  return value;
}

// Wraps the reference so that a script receives the DOM element itself. The doubled braces make an
// object of one pair; single ones would make an array of two strings.
json Browser::Arg(const Element& element) { return {{kElementKey, element.id}}; }

// The script is the body of a function: it must say `return` to give a result, and finds its
// arguments as arguments[0] and on. Null stands for a script that returns nothing as well as for a
// failed one.
json Browser::Execute(const std::string& script, const std::vector<json>& arguments) {
  json value;
  Command("execute script", "POST", "/execute/sync", {{"script", script}, {"args", json(arguments)}}, value);
  return value;
}

// The script gives its result by calling the callback that WebDriver appends as the last argument:
// with two arguments passed it is arguments[2]. If it is not called, the command fails when the
// script timeout runs out.
json Browser::ExecuteAsync(const std::string& script, const std::vector<json>& arguments) {
  json value;
  Command("execute async script", "POST", "/execute/async", {{"script", script}, {"args", json(arguments)}}, value);
  return value;
}

// Tests the condition before looking at the clock, so it runs at least once even with a deadline
// of zero. The deadline does not interrupt a condition that is running, such as a slow command.
bool Browser::WaitUntil(const std::string& what, const std::function<bool()>& condition,
                        std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  for (;;) {
    if (condition()) return true;
    // A browser that stopped answering will not make the condition hold.
    if (_unanswered) return Fail("gave up waiting for " + what + ": chromedriver stopped answering");
    const auto now = Clock::now();
    if (now >= end) break;
    // The last pause is cut to the time left: with 10 ms to go it sleeps 10 ms, not 25, and the
    // condition gets one more try at the deadline.
    std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(25),
                                                          std::chrono::duration_cast<Clock::duration>(end - now)));
  }
  return Fail("waited " + Seconds(deadline) + " for " + what + " in vain");
}

// Takes an expression, not statements, and waits until its value is truthy. An expression that
// throws is a failed command and so fails the test on that try, even if it would hold later; guard
// names that may not exist yet, as in "window.app && app.ready".
bool Browser::WaitForScript(const std::string& expression, std::chrono::milliseconds deadline) {
  return WaitUntil(
      Quoted(expression), [&] { return Execute("return !!(" + expression + ");") == true; }, deadline);
}

std::vector<Cookie> Browser::Cookies() {
  json value;
  std::vector<Cookie> cookies;
  if (!Command("cookies", "GET", "/cookie", json(), value) || !value.is_array()) return cookies;
  // The defaults given to value() stand in for keys that the answer leaves out.
  for (const json& c : value) {
    if (!c.is_object()) continue;
    Cookie cookie;
    cookie.name = c.value("name", "");
    cookie.value = c.value("value", "");
    cookie.path = c.value("path", "");
    cookie.domain = c.value("domain", "");
    cookie.sameSite = c.value("sameSite", "");
    cookie.httpOnly = c.value("httpOnly", false);
    cookie.secure = c.value("secure", false);
    cookies.push_back(cookie);
  }
  return cookies;
}

bool Browser::AddCookie(const Cookie& cookie) {
  json c = {{"name", cookie.name},
            {"value", cookie.value},
            {"path", cookie.path},
            {"httpOnly", cookie.httpOnly},
            {"secure", cookie.secure}};
  // Left out when empty, so that WebDriver falls back on the host of the current page. A page of
  // the cookie's site must be open already, as WebDriver refuses a cookie for a foreign domain.
  if (!cookie.domain.empty()) c["domain"] = cookie.domain;
  if (!cookie.sameSite.empty()) c["sameSite"] = cookie.sameSite;
  json ignored;
  return Command("add the cookie " + Quoted(cookie.name), "POST", "/cookie", {{"cookie", c}}, ignored);
}

// WebDriver deletes the cookies that belong to the current page, so those of other sites stay.
bool Browser::DeleteCookies() {
  json ignored;
  return Command("delete the cookies", "DELETE", "/cookie", json(), ignored);
}

// The size is that of the outer window; the page's viewport can be smaller.
bool Browser::SetWindowSize(int width, int height) {
  json ignored;
  return Command("set the window size", "POST", "/window/rect", {{"width", width}, {"height", height}}, ignored);
}

std::string Browser::Screenshot(const std::string& what, const std::string& path) {
  json value;
  if (!Command(what, "GET", path, json(), value)) return "";
  // An answer that is not a string takes the same way out as text that does not decode. The marker
  // cannot be mistaken for an image, since a PNG begins with the byte 0x89.
  const std::string png = value.is_string() ? DecodeBase64(value.get<std::string>()) : "<invalid>";
  if (png == "<invalid>") {
    Fail("WebDriver " + what + ": the answer is no Base64 text");
    return "";
  }
  return png;
}

std::string Browser::Screenshot() { return Screenshot("screenshot", "/screenshot"); }

std::string Browser::ElementScreenshot(const Element& element) {
  return Screenshot("element screenshot", ElementPath(element) + "/screenshot");
}

// Success is judged by reading the file back and comparing it, which also catches a directory that
// could not be made.
bool Browser::SaveScreenshot(const std::string& path) {
  const std::string png = Screenshot();
  if (png.empty()) return false;
  std::error_code failed;
  std::filesystem::create_directories(FsPath(path).parent_path(), failed);
  WriteFile(path, png);
  if (ReadFile(path) != png) return Fail("cannot write the screenshot " + Quoted(path));
  return true;
}

// chromedriver hands each entry once: the entries are kept here, in order.
const std::vector<ConsoleEntry>& Browser::ConsoleLog() {
  json value;
  if (Command("read the console log", "POST", "/se/log", {{"type", "browser"}}, value) && value.is_array())
    for (const json& e : value)
      if (e.is_object()) _console.push_back({e.value("level", ""), e.value("source", ""), e.value("message", "")});
  // The reference is to the list that later calls extend, so copy it to compare the log before and
  // after a step. If reading failed, it holds the entries gathered so far.
  return _console;
}

// Looks through the entries since the browser started, not just the new ones, so an error once
// logged appears in each later call. SEVERE is the level of console.error and of uncaught
// exceptions.
std::vector<ConsoleEntry> Browser::ConsoleErrors() {
  std::vector<ConsoleEntry> errors;
  for (const ConsoleEntry& entry : ConsoleLog())
    if (entry.level == "SEVERE") errors.push_back(entry);
  return errors;
}

void BrowserTest::SetUp() {
  HostTest::SetUp();
  const std::string reason = BrowserSkipReason();
  // GTEST_SKIP returns from SetUp, but TearDown still runs, with _browser null.
  if (!reason.empty()) GTEST_SKIP() << reason;
  // Emptied of what an earlier run of the test left there.
  TestOutputDirectory();
  std::string error;
  _browser = Browser::Start(_temp.path(), error);
  ASSERT_TRUE(_browser) << "cannot start the browser: " << error;
}

// The picture is taken before the browser is reset, while the page still exists, and the browser
// ends before HostTest tears down, the reverse of the order in SetUp.
void BrowserTest::TearDown() {
  if (_browser && HasFailure()) {
    const std::string path = TestOutputDirectory() + "/at-failure.png";
    // A screenshot that fails here must not add a failure to the one being recorded; Close turns
    // reporting on again.
    _browser->_reporting = false;
    if (_browser->SaveScreenshot(path)) std::printf("the page at the failure: %s\n", path.c_str());
  }
  _browser.reset();
  HostTest::TearDown();
}

}  // namespace luutest
