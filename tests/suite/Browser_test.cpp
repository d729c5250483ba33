// The browser of the page tests: a page of the test's own, served on 127.0.0.1, driven in
// headless chromium through chromedriver (clicks, keys, scripts, a canvas seen in screenshots,
// the console, a file upload, cookies), failures that are one line and never a hang, and no
// browser process left behind, however the test process ends.
#include "Browser.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Environment.h"
#include "LocalServers.h"
#include "TestSupport.h"

namespace {

using luutest::Browser;
using luutest::ConsoleEntry;
using luutest::Element;
using nlohmann::json;
using namespace std::chrono_literals;

// The tests below assert this page's ids, canvas sizes, colours, texts and its three buttons, so a
// change here needs the same change there. The empty data URL as icon keeps the browser from
// asking the server for a favicon, whose 404 would count as a console error.
const char kPage[] = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Browser check</title><link rel="icon" href="data:,">
<style>body { font: 16px sans-serif; margin: 24px; background: #fff; } canvas { display: block; margin: 12px 0; }</style>
</head><body>
<h1>Browser check</h1>
<p><button id="go">Change</button> <span id="text">before</span></p>
<p><input id="name" placeholder="name"></p>
<canvas id="canvas" width="200" height="100"></canvas>
<canvas id="webgl" width="100" height="50"></canvas>
<p><button id="fail">Log an error</button></p>
<p><input type="file" id="file"> <span id="chosen">none</span> <button id="upload">Upload</button> <span id="status"></span></p>
<script>
const $ = id => document.getElementById(id);
$('go').addEventListener('click', () => { $('text').textContent = 'after'; });
const g = $('canvas').getContext('2d');
g.fillStyle = '#ff0000'; g.fillRect(0, 0, 100, 100);
g.fillStyle = '#0000ff'; g.fillRect(100, 0, 100, 100);
// WebGL (SwiftShader, without a GPU): green, its right half yellow.
const gl = $('webgl').getContext('webgl');
if (gl) {
  gl.clearColor(0, 0.5, 0, 1); gl.clear(gl.COLOR_BUFFER_BIT);
  gl.enable(gl.SCISSOR_TEST); gl.scissor(50, 0, 50, 50);
  gl.clearColor(1, 1, 0, 1); gl.clear(gl.COLOR_BUFFER_BIT);
}
document.body.dataset.drawn = gl ? 'yes' : 'without WebGL';
$('fail').addEventListener('click', () => console.error('requested error'));
$('file').addEventListener('change', () => {
  const f = $('file').files[0];
  $('chosen').textContent = f ? f.name + ' (' + f.size + ' bytes)' : 'none';
});
$('upload').addEventListener('click', async () => {
  const form = new FormData();
  form.append('part', $('file').files[0]);
  const answer = await fetch('/upload', { method: 'POST', body: form });
  $('status').textContent = answer.ok ? await answer.text() : 'failed ' + answer.status;
});
</script>
</body></html>
)";

// The page, its upload and the cookies each request carried.
class BrowserMachinery : public luutest::BrowserTest {
 protected:
  // The routes are registered before the server starts, and the base SetUp runs last, when the
  // page can already be served.
  void SetUp() override {
    httplib::Server& server = _server.server();
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
      // Each load of the page sets this cookie again, so the cookie test must not reload the page
      // after deleting cookies.
      response.set_header("Set-Cookie", "session=page-cookie; Path=/; HttpOnly; SameSite=Strict");
      response.set_content(kPage, "text/html; charset=utf-8");
    });
    server.Get("/cookies", [](const httplib::Request& request, httplib::Response& response) {
      // Echoes the Cookie header back, so a script can see even an HttpOnly cookie; without
      // cookies the answer is an empty body.
      response.set_content(request.get_header_value("Cookie"), "text/plain");
    });
    server.Post("/upload", [this](const httplib::Request& request, httplib::Response& response) {
      // Without a "part" field the page gets status 400 and shows "failed 400", and nothing is
      // recorded.
      if (!request.has_file("part")) {
        response.status = 400;
        return;
      }
      const httplib::MultipartFormData part = request.get_file_value("part");
      // Handlers run on the server's threads while the test reads the list on its own, so both
      // sides take this lock.
      std::lock_guard<std::mutex> guard(_lock);
      _uploads.push_back({part.filename, part.content});
      response.set_content("uploaded", "text/plain");
    });
    _server.Start();
    luutest::BrowserTest::SetUp();
  }

  std::string Page() const { return _server.base() + "/"; }

  // Every console entry as lines, for a failure's message.
  static std::string Lines(const std::vector<ConsoleEntry>& entries) {
    std::string lines;
    for (const ConsoleEntry& e : entries) lines += e.level + " " + e.source + " " + e.message + "\n";
    return lines;
  }

  // Searches the whole log for a part of the message, because chromium puts the script's address
  // and position before the logged text.
  bool Logged(const std::string& text) {
    for (const ConsoleEntry& e : browser().ConsoleLog())
      if (e.message.find(text) != std::string::npos) return true;
    return false;
  }

  // Returns a copy made under the lock, so the caller can look through it while the server goes on
  // handling requests.
  std::vector<std::pair<std::string, std::string>> Uploads() {
    std::lock_guard<std::mutex> guard(_lock);
    return _uploads;
  }

  luutest::LocalHttpServer _server;
  std::mutex _lock;
  std::vector<std::pair<std::string, std::string>> _uploads;  // file name, content
};

TEST_F(BrowserMachinery, AClickChangesTheTextAndKeysReachTheInput) {
  ASSERT_TRUE(browser().Navigate(Page()));
  EXPECT_EQ(browser().CurrentUrl(), Page());
  EXPECT_EQ(browser().Title(), "Browser check");
  const Element text = browser().Find("#text");
  ASSERT_TRUE(text);
  EXPECT_EQ(browser().Text(text), "before");
  ASSERT_TRUE(browser().Click(browser().Find("#go")));
  EXPECT_TRUE(browser().WaitUntil("the text to change", [&] { return browser().Text(text) == "after"; }));
  // The buttons are "go", "fail" and "upload"; the file input is an input element and is not
  // counted.
  EXPECT_EQ(browser().FindAll("button").size(), 3u);
  // No match is an ordinary empty result for FindAll, whereas Find counts it as a failure of the
  // test.
  EXPECT_TRUE(browser().FindAll(".nothing-has-this-class").empty());

  const Element name = browser().Find("#name");
  ASSERT_TRUE(browser().SendKeys(name, "part 42"));
  // Typing changes the live property and leaves the HTML attribute alone, so the typed text has to
  // be read as a property.
  EXPECT_EQ(browser().Property(name, "value"), "part 42");
  EXPECT_EQ(browser().Attribute(name, "placeholder"), "name");
  // A missing attribute comes back as JSON null, which keeps it distinct from one that is present
  // but empty.
  EXPECT_TRUE(browser().Attribute(name, "data-missing").is_null());
}

// The colour at (x, y), as "r,g,b", within a few steps of each channel of `r,g,b`.
::testing::AssertionResult Near(const luutest::Image& image, int x, int y, int r, int g, int b) {
  // A pixel is four bytes: red, green, blue and alpha. The colours may differ by up to 8 to allow
  // for rounding, but alpha must be exactly 255.
  const unsigned char* p = image.at(x, y);
  if (std::abs(p[0] - r) <= 8 && std::abs(p[1] - g) <= 8 && std::abs(p[2] - b) <= 8 && p[3] == 255)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << int(p[0]) << "," << int(p[1]) << ","
                                       << int(p[2]) << "," << int(p[3]) << ", not " << r << "," << g << "," << b;
}

TEST_F(BrowserMachinery, TheCanvasDrawingShowsInScreenshots) {
  ASSERT_TRUE(browser().Navigate(Page()));
  // The page sets this mark after both canvases are drawn, with or without WebGL. Waiting for
  // either value lets the next check report missing WebGL at once instead of after a timeout.
  ASSERT_TRUE(browser().WaitForScript("document.body.dataset.drawn !== undefined"));
  ASSERT_EQ(browser().Execute("return document.body.dataset.drawn;"), "yes");
  // With a ratio of 1, one CSS pixel is one image pixel; the sizes and coordinates checked below
  // depend on it.
  ASSERT_EQ(browser().Execute("return window.devicePixelRatio;"), 1);

  // The canvas alone: its left half red, its right half blue, every pixel drawn.
  const Element canvas = browser().Find("#canvas");
  luutest::Image image;
  std::string error;
  ASSERT_TRUE(luutest::DecodePng(browser().ElementScreenshot(canvas), image, error)) << error;
  ASSERT_EQ(image.width, 200);
  ASSERT_EQ(image.height, 100);
  // Counts near-white pixels, where all three channels are above 240. Pure red and pure blue each
  // have two channels at 0, so a count above zero means page background or an undrawn area got
  // into the shot.
  int blank = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (image.at(x, y)[0] > 240 && image.at(x, y)[1] > 240 && image.at(x, y)[2] > 240) ++blank;
  EXPECT_EQ(blank, 0);
  EXPECT_TRUE(Near(image, 50, 50, 255, 0, 0));
  EXPECT_TRUE(Near(image, 150, 50, 0, 0, 255));

  // The WebGL canvas, as the previews of parts draw theirs.
  ASSERT_TRUE(luutest::DecodePng(browser().ElementScreenshot(browser().Find("#webgl")), image, error)) << error;
  ASSERT_EQ(image.width, 100);
  ASSERT_EQ(image.height, 50);
  // The page clears with green at 0.5, which is 127.5 of 255 and may round either way; the
  // tolerance of Near covers both. The scissor box starts at x = 50, so x = 75 lies in the yellow
  // half.
  EXPECT_TRUE(Near(image, 25, 25, 0, 128, 0));
  EXPECT_TRUE(Near(image, 75, 25, 255, 255, 0));

  // The whole page, saved in the test's output folder: the viewport's size, the white page
  // around the canvas and the canvas where the page lays it out.
  const std::string path = luutest::TestOutputDirectory() + "/page.png";
  ASSERT_TRUE(browser().SaveScreenshot(path));
  ASSERT_TRUE(luutest::DecodePng(luutest::ReadFile(path), image, error)) << error;
  // The saved picture must cover just the viewport, not the full height of the document or a
  // window frame.
  const json viewport = browser().Execute("return [window.innerWidth, window.innerHeight];");
  EXPECT_EQ(json::array({image.width, image.height}), viewport);
  // Layout positions can be fractions, so they are rounded to whole pixels before they serve as
  // image coordinates.
  const json box = browser().Execute(
      "const r = arguments[0].getBoundingClientRect(); return [Math.round(r.left), Math.round(r.top)];",
      {Browser::Arg(canvas)});
  ASSERT_TRUE(box.is_array() && box.size() == 2) << box;
  const int left = box[0].get<int>(), top = box[1].get<int>();
  // Keeps the pixel reads below inside the image: they go one pixel left of and above the canvas,
  // and up to 150 pixels into it. With the body's margin of 24, left is 24, and the samples lie at
  // x = 74, 174 and 23.
  ASSERT_TRUE(left >= 1 && top >= 1 && left + 200 < image.width && top + 100 < image.height) << box;
  EXPECT_TRUE(Near(image, left + 50, top + 50, 255, 0, 0));
  EXPECT_TRUE(Near(image, left + 150, top + 50, 0, 0, 255));
  EXPECT_TRUE(Near(image, left - 1, top - 1, 255, 255, 255));
  EXPECT_TRUE(Near(image, image.width - 1, image.height - 1, 255, 255, 255));
}

// A checkpoint logged after the steps, once seen, shows that the console was read to the end.
TEST_F(BrowserMachinery, TheConsoleShowsErrorsOnlyWhenSomeWereMade) {
  ASSERT_TRUE(browser().Navigate(Page()));
  ASSERT_TRUE(browser().Click(browser().Find("#go")));
  // An info message, so it shows up in ConsoleLog but must not show up in ConsoleErrors. It is
  // logged after the click, so an error made by the click would already be in the log once this is
  // seen.
  browser().Execute("console.log('checkpoint one');");
  ASSERT_TRUE(browser().WaitUntil("the first checkpoint in the console", [&] { return Logged("checkpoint one"); }));
  EXPECT_TRUE(browser().ConsoleErrors().empty()) << Lines(browser().ConsoleErrors());

  ASSERT_TRUE(browser().Click(browser().Find("#fail")));
  // The timer throws after the script has returned, so the error is an uncaught one of the page.
  // Thrown directly, it would fail the Execute command instead.
  browser().Execute("setTimeout(() => { throw new Error('thrown on purpose'); }, 0);");
  // Waits for at least two errors, and the exact count is checked afterwards, so an unexpected
  // third one fails the test instead of the wait.
  ASSERT_TRUE(browser().WaitUntil("both errors in the console", [&] { return browser().ConsoleErrors().size() >= 2; }))
      << Lines(browser().ConsoleLog());
  const std::vector<ConsoleEntry> errors = browser().ConsoleErrors();
  ASSERT_EQ(errors.size(), 2u) << Lines(errors);
  // The source tells the two ways apart: "console-api" for a call of console.error, "javascript"
  // for an uncaught exception. They come in the order in which they were made.
  EXPECT_EQ(errors[0].source, "console-api");
  EXPECT_NE(errors[0].message.find("requested error"), std::string::npos) << errors[0].message;
  EXPECT_EQ(errors[1].source, "javascript");
  EXPECT_NE(errors[1].message.find("thrown on purpose"), std::string::npos) << errors[1].message;
  // The log keeps what it gave: read again, it holds the same entries.
  EXPECT_EQ(Lines(browser().ConsoleErrors()), Lines(errors));
}

TEST_F(BrowserMachinery, AFileChosenInTheInputIsUploaded) {
  // The length is passed because the zero byte would otherwise end the string after 11 bytes. The
  // same 30 appears in the text that the page shows for the chosen file. The bytes 0 and 0xff
  // would expose a transfer that treats the file as text.
  const std::string content = std::string("solid part\n\0\xff\x01 bytes of every kind\n", 30);
  const std::string path = _temp / "part.stl";
  luutest::WriteFile(path, content);
  ASSERT_TRUE(browser().Navigate(Page()));
  ASSERT_TRUE(browser().SetFile(browser().Find("#file"), path));
  const Element chosen = browser().Find("#chosen");
  // The page fills this text in its change handler, so seeing it proves that the input received
  // the file and its size and that the event fired.
  EXPECT_TRUE(browser().WaitUntil("the chosen file's name", [&] {
    return browser().Text(chosen) == "part.stl (30 bytes)";
  })) << browser().Text(chosen);
  ASSERT_TRUE(browser().Click(browser().Find("#upload")));
  const Element status = browser().Find("#status");
  // The status stays empty until the server has answered. Waiting for any text, not for
  // "uploaded", makes a refused upload fail quickly with the page's own "failed" message.
  EXPECT_TRUE(browser().WaitUntil("the upload's answer", [&] { return !browser().Text(status).empty(); }));
  EXPECT_EQ(browser().Text(status), "uploaded");
  EXPECT_TRUE(browser().SaveScreenshot(luutest::TestOutputDirectory() + "/uploaded.png"));
  const auto uploads = Uploads();
  // Exactly one entry: a form sent twice would show here.
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].first, "part.stl");
  EXPECT_EQ(uploads[0].second, content);
}

TEST_F(BrowserMachinery, CookiesAreReadAddedSentAndDeleted) {
  ASSERT_TRUE(browser().Navigate(Page()));
  std::vector<luutest::Cookie> cookies = browser().Cookies();
  // Only the cookie set by the page is there, so the browser starts without cookies left over from
  // another test.
  ASSERT_EQ(cookies.size(), 1u);
  EXPECT_EQ(cookies[0].name, "session");
  EXPECT_EQ(cookies[0].value, "page-cookie");
  EXPECT_EQ(cookies[0].path, "/");
  EXPECT_TRUE(cookies[0].httpOnly);
  EXPECT_EQ(cookies[0].sameSite, "Strict");

  luutest::Cookie extra;
  extra.name = "extra";
  extra.value = "42";
  ASSERT_TRUE(browser().AddCookie(extra));
  // WebDriver appends the callback after the script's own arguments, so it is the last one. Both
  // outcomes of the fetch call it, so a failed request gives a readable text at once rather than a
  // script timeout.
  const std::string fetchCookies =
      "const done = arguments[arguments.length - 1];"
      "fetch('/cookies').then(r => r.text()).then(done, e => done('failed: ' + e));";
  // The request is made by the page to its own origin, so the SameSite=Strict cookie is sent with
  // it.
  const json sent = browser().ExecuteAsync(fetchCookies);
  ASSERT_TRUE(sent.is_string()) << sent;
  EXPECT_NE(sent.get<std::string>().find("session=page-cookie"), std::string::npos) << sent;
  EXPECT_NE(sent.get<std::string>().find("extra=42"), std::string::npos) << sent;

  ASSERT_TRUE(browser().DeleteCookies());
  EXPECT_TRUE(browser().Cookies().empty());
  // The empty answer comes from the server, which shows that the cookies are no longer sent, not
  // merely no longer listed. This route sets no cookie itself.
  EXPECT_EQ(browser().ExecuteAsync(fetchCookies), "");
}

TEST_F(BrowserMachinery, ScriptsTakeArgumentsAndGiveResultsAndTheWindowTakesASize) {
  ASSERT_TRUE(browser().Navigate(Page()));
  EXPECT_EQ(browser().Execute("return arguments[0] + arguments[1];", {2, 3}), 5);
  // Browser::Arg passes the element in the form that the driver turns back into the DOM node, so
  // the script can read its id.
  EXPECT_EQ(browser().Execute("return arguments[0].id;", {Browser::Arg(browser().Find("#go"))}), "go");
  EXPECT_EQ(browser().Execute("return {a: [1, 'two', null]};"), json::parse(R"({"a": [1, "two", null]})"));
  // No arguments are passed here, so the callback is the first one.
  EXPECT_EQ(browser().ExecuteAsync("const done = arguments[0]; setTimeout(() => done('later'), 50);"), "later");
  ASSERT_TRUE(browser().SetWindowSize(900, 700));
  EXPECT_EQ(browser().Execute("return [window.outerWidth, window.outerHeight];"), json::array({900, 700}));
}

// The caller's environment does not reach the browser: one language and time zone for pages
// everywhere (a German caller in New Zealand here).
class BrowserMachineryElsewhere : public BrowserMachinery {
 protected:
  // A process gets its environment when it starts, so the variables have to be set before the base
  // SetUp and any use of the browser.
  void SetUp() override {
    luutest::SetEnv("TZ", "Pacific/Auckland");
    luutest::SetEnv("LANG", "de_DE.UTF-8");
    luutest::SetEnv("LANGUAGE", "de");
    BrowserMachinery::SetUp();
  }
};

TEST_F(BrowserMachineryElsewhere, PagesSeeOneLanguageAndTimeZoneWhateverTheCallers) {
  ASSERT_TRUE(browser().Navigate(Page()));
  // The number tells the locales apart: German formatting would give "1.234,5". The time zone
  // would be Pacific/Auckland if TZ had got through.
  EXPECT_EQ(browser().Execute("return [navigator.language, Intl.DateTimeFormat().resolvedOptions().timeZone,"
                              " (1234.5).toLocaleString()];"),
            json::array({"en-US", "UTC", "1,234.5"}));
}

// Each failure below is exactly one failure of the test, and names the command and the cause.
TEST_F(BrowserMachinery, AFailedCommandIsOneLineNamingTheCommandAndItsCause) {
  ASSERT_TRUE(browser().Navigate(Page()));
  // EXPECT_NONFATAL_FAILURE demands that the statement make exactly one non-fatal failure whose
  // message contains the text. A command that succeeds, or that reports twice, fails here.
  EXPECT_NONFATAL_FAILURE(
      browser().Find("#missing"),
      "WebDriver find element \"#missing\" (POST /session/{id}/element): HTTP 404, no such element: ");
  EXPECT_EQ(browser().lastError().find('\n'), std::string::npos) << browser().lastError();
  EXPECT_NONFATAL_FAILURE(browser().Execute("throw new Error('broken script');"),
                          "WebDriver execute script (POST /session/{id}/execute/sync): HTTP 500, javascript error: ");
  // The script's own message must survive in the error too, not only the kind of error that
  // WebDriver names.
  EXPECT_NE(browser().lastError().find("broken script"), std::string::npos) << browser().lastError();
  EXPECT_NONFATAL_FAILURE(
      browser().Click(Element{"no-such-reference"}),
      "WebDriver click (POST /session/{id}/element/no-such-reference/click): HTTP 404, no such element");

  // An empty Element stands for a find that failed. Its path has nothing between the two slashes,
  // and the cause carries no HTTP status.
  EXPECT_NONFATAL_FAILURE(browser().Text(Element{}),
                          "WebDriver element text (GET /session/{id}/element//text): no element (its find failed)");

  // Nothing waits without end: an asynchronous script that never calls back, a condition that
  // never holds.
  ASSERT_TRUE(browser().SetScriptTimeout(500ms));
  // The script holds only a comment, so nothing calls the callback and the 500 ms set above end
  // it.
  EXPECT_NONFATAL_FAILURE(browser().ExecuteAsync("/* never calls back */"), "HTTP 500, script timeout");
  EXPECT_NONFATAL_FAILURE(browser().WaitUntil(
                              "the impossible", [] { return false; }, 200ms),
                          "waited 0.2 s for the impossible in vain");
  // The session goes on.
  EXPECT_EQ(browser().Text(browser().Find("#text")), "before");
}

// A chromedriver that stops answering (stopped by a signal) costs one command's deadline; the
// commands after it fail at once, and closing still ends every process of the browser.
TEST_F(BrowserMachinery, ADriverThatStopsAnsweringCostsOneDeadlineAndIsStillEnded) {
  ASSERT_TRUE(browser().Navigate(Page()));
  // Set before the freeze, so that the one command that has to run into its deadline takes 2
  // seconds, the figure expected in its message.
  browser().SetCommandTimeout(2s);
  ASSERT_TRUE(browser().process().Freeze());
  EXPECT_NONFATAL_FAILURE(browser().Title(), "WebDriver title (GET /session/{id}/title): no answer within 2 s");
  // The second command has a different cause: it is not sent at all, so a frozen driver costs the
  // deadline once and not again for each command.
  EXPECT_NONFATAL_FAILURE(browser().Title(),
                          "WebDriver title (GET /session/{id}/title): not sent, chromedriver stopped answering");
  // The limit of 600 seconds is far beyond what the test should take: the wait must notice the
  // stopped driver and give up early, although its condition never asks the browser anything.
  EXPECT_NONFATAL_FAILURE(browser().WaitUntil(
                              "anything", [] { return false; }, 600s),
                          "gave up waiting for anything: chromedriver stopped answering");
  // The driver is still frozen here, so closing cannot depend on its answer.
  browser().Close();
  EXPECT_TRUE(browser().process().GroupGone());
}

TEST_F(BrowserMachinery, ClosingEndsChromedriverAndChromium) {
  ASSERT_TRUE(browser().Navigate(Page()));
  EXPECT_GT(browser().driverProcessId(), 0);
  EXPECT_GT(browser().browserProcessId(), 0);
  // Checked before closing as well; otherwise a GroupGone that is true from the start would pass
  // the check after it.
  EXPECT_FALSE(browser().process().GroupGone());
  browser().Close();
  EXPECT_TRUE(browser().process().GroupGone());
  // A closed browser says so.
  EXPECT_NONFATAL_FAILURE(browser().Title(), "WebDriver title (GET /title): the browser is closed");
}

// A test process that dies without a word (a crash, a kill at the test's timeout) takes its
// browser with it: the guard kills the group, and this process, which adopts the orphans, reaps
// every one of them.
TEST(BrowserProcesses, ATestProcessThatDiesLeavesNoBrowserBehind) {
  const std::string reason = luutest::BrowserSkipReason();
  if (!reason.empty()) GTEST_SKIP() << reason;
  // Must come before the probe runs: an orphan gets its new parent at the moment its own parent
  // dies, so adopting later would miss the browser's processes.
  luutest::AdoptOrphans();
  luutest::TempDir directory;
  const luutest::ProgramResult run = luutest::RunProgram(luutest::Probe("Browser_probe"), {directory.path()});
  // Status 3 is the probe's deliberate end. It returns 1 when the browser did not start and 2 when
  // it was called wrongly, so neither can pass for the death tested here.
  ASSERT_EQ(run.exitStatus, 3) << run.err;
  std::istringstream said(run.out);
  std::string group, driver, browser;
  // Output that cannot be read leaves an id at -1 or sets it to 0, and the check for values above
  // zero refuses both.
  int groupId = -1, driverId = -1, browserId = -1;
  said >> group >> groupId >> driver >> driverId >> browser >> browserId;
  ASSERT_TRUE(group == "group" && groupId > 0 && driverId > 0 && browserId > 0) << run.out;
  // The result is taken before the kill below, which only clears up after a failure and so cannot
  // make the check pass.
  const bool gone = luutest::ReapProcessGroup(groupId, 30s);
  luutest::KillProcessGroup(groupId);
  EXPECT_TRUE(gone) << "processes of the browser's group " << groupId << " outlived the test process";
}

TEST(BrowserStart, AMissingBrowserFailsSayingWhatToDo) {
  std::string error;
  luutest::TempDir directory;
  // An empty path stands for a program that was not found at configuration time; the message then
  // tells how to install or skip. The second call gives paths where no file exists, and chromium
  // is the first one named.
  EXPECT_FALSE(Browser::Start(directory.path(), error, {"", "/usr/bin/chromedriver"}));
  EXPECT_EQ(error,
            "chromium was not found when the build was configured: install it with scripts/setup and configure the "
            "build again, or configure with -DLUU_BROWSER_REQUIRED=OFF to skip the browser tests");
  EXPECT_FALSE(Browser::Start(directory.path(), error, {directory / "no-chromium", directory / "no-chromedriver"}));
  // rfind with position 0 matches only at the very start, so this tests that the message begins
  // with the text.
  EXPECT_EQ(error.rfind("no program at \"" + directory / "no-chromium" + "\": install it with scripts/setup", 0), 0u)
      << error;
}

// A browser that does not start (here a program that exits at once) is one line saying what
// chromedriver said, and leaves no process behind.
TEST(BrowserStart, ABrowserThatDoesNotStartIsNamedByTheDriversAnswer) {
  const std::string reason = luutest::BrowserSkipReason();
  if (!reason.empty()) GTEST_SKIP() << reason;
  luutest::TempDir directory;
  const std::string notABrowser = directory / "not-a-browser";
  luutest::WriteFile(notABrowser, "#!/bin/sh\nexit 0\n");
  // The script needs its execute permission. Without it the start would fail because the file
  // cannot be run, not because the program exits at once.
  std::filesystem::permissions(notABrowser, std::filesystem::perms::owner_all);
  std::string error;
  EXPECT_FALSE(
      Browser::Start(directory.path(), error, {notABrowser, luutest::BrowserPrograms::Configured().chromedriver}));
  // Only the beginning is compared, since the rest of the message is chromedriver's own wording.
  EXPECT_EQ(error.rfind("WebDriver new session (POST /session): HTTP 500, session not created: ", 0), 0u) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

// PNG files made here, one chunk at a time.
std::string Chunk(const std::string& type, const std::string& data) {
  // A chunk is the length of the data, the type, the data and a CRC, with both numbers in four
  // bytes, highest first. The length covers the data alone, the CRC covers type and data. For the
  // 13 bytes of a header the length is 00 00 00 0d; an empty IEND takes 12 bytes in all.
  std::string chunk;
  for (int shift = 24; shift >= 0; shift -= 8) chunk += static_cast<char>((data.size() >> shift) & 0xff);
  chunk += type + data;
  const std::string covered = type + data;
  const uLong crc =
      crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(covered.data()), static_cast<uInt>(covered.size()));
  for (int shift = 24; shift >= 0; shift -= 8) chunk += static_cast<char>((crc >> shift) & 0xff);
  return chunk;
}

std::string Header(int width, int height, int colour, int interlace = 0) {
  std::string data;
  for (int value : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) data += static_cast<char>((value >> shift) & 0xff);
  // The braces build the string from five single bytes: 8 bits per channel, the colour type,
  // compression 0, filter method 0 and the interlace flag. With width and height that makes 13
  // bytes.
  data += std::string{8, static_cast<char>(colour), 0, 0, static_cast<char>(interlace)};
  return Chunk("IHDR", data);
}

std::string Deflate(const std::string& raw) {
  // The size goes in as the room available, which compressBound makes large enough for any input
  // of this length, and comes back as the bytes written; the string is then cut to that.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  out.resize(size);
  return out;
}

const std::string kSignature("\x89PNG\r\n\x1a\n", 8);

// A 3 by 2 RGB image: the first row filtered with Sub, the second with Paeth (the predictors
// taken from the pixels themselves), so decoding must undo both.
TEST(Png, RowsAreUnfilteredIntoPixels) {
  const unsigned char pixels[2][9] = {{10, 20, 30, 200, 100, 50, 5, 250, 128}, {11, 19, 33, 0, 255, 7, 90, 90, 90}};
  std::string raw;
  // Each row starts with a byte naming its filter: 1 is Sub, 4 is Paeth.
  raw += '\1';
  // Sub stores the difference from the same channel of the pixel to the left, three bytes back,
  // modulo 256. The third pixel's red is 5 - 200 = -195, stored as 61; the first pixel has no left
  // neighbour and is stored as it is.
  for (int x = 0; x < 9; ++x) raw += static_cast<char>(pixels[0][x] - (x >= 3 ? pixels[0][x - 3] : 0));
  raw += '\4';
  for (int x = 0; x < 9; ++x) {
    // For Paeth, a is the byte to the left, b the one above and c the one above left; outside the
    // image they count as 0.
    const int a = x >= 3 ? pixels[1][x - 3] : 0, b = pixels[0][x], c = x >= 3 ? pixels[0][x - 3] : 0;
    // The neighbour closest to a + b - c is the prediction, and ties go to a, then b, then c. For
    // x = 3, a = 11, b = 200 and c = 10 give p = 201 with distances 190, 1 and 191, so b is chosen
    // and 0 - 200 is stored as 56.
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    raw += static_cast<char>(pixels[1][x] - (pa <= pb && pa <= pc ? a : pb <= pc ? b : c));
  }
  const std::string png = kSignature + Header(3, 2, 2) + Chunk("IDAT", Deflate(raw)) + Chunk("IEND", "");
  luutest::Image image;
  std::string error;
  ASSERT_TRUE(luutest::DecodePng(png, image, error)) << error;
  ASSERT_EQ(image.width, 3);
  ASSERT_EQ(image.height, 2);
  // The file holds three channels, but a decoded pixel has four: the decoder adds an alpha of 255.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(std::vector<int>(image.at(x, y), image.at(x, y) + 4),
                (std::vector<int>{pixels[y][x * 3], pixels[y][x * 3 + 1], pixels[y][x * 3 + 2], 255}))
          << x << "," << y;
}

// The label also becomes the test's name, so it must be unique and consist of letters, digits and
// underscores.
struct BadPng {
  const char* what;
  std::string bytes;
  const char* error;
};

// GoogleTest finds this by its name and argument type and prints the label, not the raw bytes of
// the file, when a case fails.
void PrintTo(const BadPng& c, std::ostream* os) { *os << c.what; }

class BadPngs : public ::testing::TestWithParam<BadPng> {};

TEST_P(BadPngs, AreRefusedWithTheirReason) {
  luutest::Image image;
  std::string error;
  EXPECT_FALSE(luutest::DecodePng(GetParam().bytes, image, error));
  EXPECT_EQ(error, GetParam().error);
  // A refused file must leave the image empty, so a caller cannot take a half-decoded one for a
  // result.
  EXPECT_EQ(image.width, 0);
}

// The leading zero byte means no filter, so the row takes 1 + 2 * 3 = 7 bytes.
const std::string kRow = std::string(1, '\0') + "abcdef";  // one row of 2 RGB pixels
// A complete valid file, from which the cut and CRC cases are made. These constants are
// initialised in the order they are written, so kSignature and kRow have to stay above it.
const std::string kGood = kSignature + Header(2, 1, 2) + Chunk("IDAT", Deflate(kRow)) + Chunk("IEND", "");

// Flips the lowest bit of one byte of its own copy; the position must lie inside the string.
std::string Flipped(std::string bytes, size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 1);
  return bytes;
}

// Each case has one fault. "crc" flips byte 18: 8 of signature, 8 of length and type, then the
// third byte of the width, which no longer fits its CRC. "short" announces 3 pixels, so 10 bytes,
// and holds 7; "long" holds 14 where 7 are due. In "filter" the literal is split because the "a"
// would otherwise be read as part of the hex escape. In "critical" the capital first letter marks
// a chunk that a decoder may not skip.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadPngs,
    ::testing::Values(
        BadPng{"empty", "", "not a PNG file"}, BadPng{"text", "solid part\n", "not a PNG file"},
        BadPng{"cut", kGood.substr(0, kGood.size() - 5), "the file ends inside a chunk"},
        BadPng{"crc", Flipped(kGood, 8 + 8 + 2), "the CRC of a IHDR chunk is wrong"},
        BadPng{"noheader", kSignature + Chunk("IEND", ""), "no header chunk"},
        BadPng{"palette", kSignature + Header(2, 1, 3) + Chunk("IEND", ""),
               "unsupported PNG form (8-bit grey, grey and alpha, RGB or RGBA, not interlaced)"},
        BadPng{"interlaced", kSignature + Header(2, 1, 2, 1) + Chunk("IEND", ""),
               "unsupported PNG form (8-bit grey, grey and alpha, RGB or RGBA, not interlaced)"},
        BadPng{"huge", kSignature + Header(100000, 1, 2) + Chunk("IEND", ""), "unsupported size 100000x1"},
        BadPng{"short", kSignature + Header(3, 1, 2) + Chunk("IDAT", Deflate(kRow)) + Chunk("IEND", ""),
               "the image data does not hold exactly the image"},
        BadPng{"long", kSignature + Header(2, 1, 2) + Chunk("IDAT", Deflate(kRow + kRow)) + Chunk("IEND", ""),
               "the image data does not hold exactly the image"},
        BadPng{"filter",
               kSignature + Header(2, 1, 2) +
                   Chunk("IDAT", Deflate("\x07"
                                         "abcdef")) +
                   Chunk("IEND", ""),
               "unknown row filter 7"},
        BadPng{"critical", kSignature + Header(2, 1, 2) + Chunk("ABCD", "") + Chunk("IEND", ""),
               "unknown critical chunk ABCD"}),
    [](const ::testing::TestParamInfo<BadPng>& info) { return std::string(info.param.what); });

}  // namespace
