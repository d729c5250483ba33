// The catalogue download component: its meta data, its wait for the awaited
// kinds through real notifications on a real command, the archives it writes
// into "DataRepository", and the unpacking of real archives.
#include "VOKPLMMerkatDownloadServices.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "PLMBasicFileUtilities.h"
#include "Privileges.h"
#include "StandaloneHost.h"
#include "TestSupport.h"
#include "VOKBaseUnknown_var.h"
#include "ZipFixtures.h"

using luutest::HexOf;
using luutest::ListTree;
using luutest::MakeZip;
using luutest::ReadFile;
using luutest::StdoutCapture;
using luutest::WriteFile;
using Kind = VOKPLMMerkatExtension;

namespace {

// Expected paths are joined by hand with it because the tests compare whole path texts, those in
// printed messages included.
const std::string kSep = VOK_PATH_SEPARATOR;
const char kNoReparsePoints[] = "wine's symbolic links are links of the host system, not reparse points";
const char kNoAccessLists[] = "wine does not keep or enforce access lists";

// A symbolic link at `link` to `target` (a directory when `directory`), which need not exist.
bool Link(const std::string& target, const std::string& link, bool directory = false) {
  // With an error code a failure gives false instead of an exception, so callers wrap the call in
  // ASSERT_TRUE. The two kinds of link are kept apart because Windows distinguishes links to
  // directories from links to files.
  std::error_code error;
  if (directory)
    std::filesystem::create_directory_symlink(luutest::FsPath(target), luutest::FsPath(link), error);
  else
    std::filesystem::create_symlink(luutest::FsPath(target), luutest::FsPath(link), error);
  return !error;
}

// Gives true only when something was there and has been removed, so ASSERT_TRUE(Remove(path)) also
// checks that the file existed. A link is removed itself and its target stays.
bool Remove(const std::string& path) {
  std::error_code error;
  return std::filesystem::remove(luutest::FsPath(path), error);
}

// The returned reference owns the one count the new object starts with, so References() reads 1
// for as long as nobody else holds the notification. The text passes through c_str() and would end
// at an embedded zero character.
VOKOwnedRef<VOKPLMMerkatImportNotif> Notif(const char* id, const std::string& hex, Kind::Enum kind) {
  return VOKOwnedRef<VOKPLMMerkatImportNotif>(new VOKPLMMerkatImportNotif(id, hex.c_str(), kind));
}

// Reads the count without changing it: Release() returns what is left after the extra AddRef() is
// given back. In these tests 1 means the test's own reference alone, and 2 means the component
// holds the notification as well.
ULONG References(VOKBaseUnknown* object) {
  object->AddRef();
  return object->Release();
}

// A party that learns of the completion: subscribes to the component itself.
class CompletionWatcher : public VOKEventSubscriber {
 public:
  // The subscription is made on construction, so a watcher has to exist before the notification
  // that completes the wait. The tests declare it after the component, so it is destroyed first.
  explicit CompletionWatcher(VOKEventSubscriber* component) {
    ::AddCallback(this, component, "VOKPLMMerkatImportNotif", VOK_SUBSCRIBER_METHOD(&CompletionWatcher::OnDone),
                  nullptr);
  }
  int calls = 0;
  // Borrowed, without AddRef(), so that watching does not disturb the counts read through
  // References(). The tests compare the pointer and do not use the object behind it.
  VOKNotification* last = nullptr;

 private:
  void OnDone(const char*, void*, VOKNotification* notification, void*, int) {
    ++calls;
    last = notification;
  }
};

// Paths are derived from _temp on each call, so they describe the default area "area"; a test that
// moves the temporary area has to build its own paths. The command is a member and therefore
// outlives the components that the tests create as local variables.
class DownloadTest : public luutest::HostTest {
 protected:
  std::string Area() const { return _temp / "area"; }
  std::string Repository() const { return Area() + kSep + "DataRepository"; }
  std::string ArchivePath(const char* name) const { return Repository() + kSep + name; }
  // Looks at the entry itself without following links, so a dangling link counts as existing. A
  // status that cannot be read is not "not_found" either and gives true, so an expected absence
  // cannot pass just because the look failed.
  bool Exists(const std::string& path) const {
    std::error_code error;
    return std::filesystem::symlink_status(luutest::FsPath(path), error).type() !=
           std::filesystem::file_type::not_found;
  }
  // The extraction directory that UnzipAndReturnFile uses for an archive path.
  std::string ExtractionDirectory(const std::string& archive) const {
    // The digest is taken from the text of the path, not from the archive's content. Two different
    // archives written to the same path therefore share one extraction directory.
    VOKUnicodeString digest;
    PLMBasicFileUtilities::computeMD5FromString(archive.c_str(), digest);
    return Area() + kSep + digest.ConvertToChar();
  }
  VOKStateCommand _command{"MerkatSearchCmd"};
};

// ---- meta data ----

TEST_F(DownloadTest, MetaDataDescribesTheComponent) {
  VOKMetaClass* meta = VOKPLMMerkatDownloadServices::MetaObject();
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(VOKPLMMerkatDownloadServices::meta_object, meta);
  EXPECT_STREQ(meta->GetClassName(), "VOKPLMMerkatDownloadServices");
  EXPECT_EQ(meta->GetTypeOfClass(), 1);
  EXPECT_EQ(meta->GetBaseMeta(), VOKEventSubscriber::MetaObject());
  EXPECT_STREQ(meta->GetLateType(), "VOKNull");
  EXPECT_STREQ(meta->GetFWname(), "LumenSearch");
  // The size comes from sizeof, so a new field in the component needs no change here, but the meta
  // data has to follow it.
  EXPECT_EQ(meta->GetInstanceSize(), sizeof(VOKPLMMerkatDownloadServices));
  EXPECT_TRUE(VOKPLMMerkatDownloadServices::ClassId() == meta->GetClassId());
  EXPECT_STREQ(VOKPLMMerkatDownloadServices::ClassName(), "VOKPLMMerkatDownloadServices");
  // The class cannot be instantiated through its meta data; instances come from the constructor,
  // which takes the command.
  EXPECT_EQ(VOKPLMMerkatDownloadServices::CreateItself(), nullptr);

  VOKPLMMerkatDownloadServices services(&_command);
  // Asking through a reference to the root class shows that the answers depend on the object's
  // real class and not on the type of the expression.
  VOKBaseUnknown& base = services;
  EXPECT_EQ(base.GetMetaObject(), meta);
  EXPECT_STREQ(base.IsA(), "VOKPLMMerkatDownloadServices");
  EXPECT_TRUE(base.IsAKindOf("VOKPLMMerkatDownloadServices"));
  EXPECT_TRUE(base.IsAKindOf("VOKEventSubscriber"));
  EXPECT_TRUE(base.IsAKindOf("VOKBaseUnknown"));
  EXPECT_FALSE(base.IsAKindOf("VOKPLMMerkatImportNotif"));
}

// ---- Download(merkatID, kind) ----

TEST_F(DownloadTest, RefusedRequestsAwaitNothingAndSubscribeNothing) {
  VOKPLMMerkatDownloadServices services(&_command);
  EXPECT_EQ(services.Download("", Kind::NativePart), E_FAIL);
  EXPECT_EQ(services.Download("P1", Kind::None), E_FAIL);
  EXPECT_EQ(services.Download("P1", static_cast<Kind::Enum>(7)), E_FAIL);
  // Id and kind match the first refused request exactly, so a request recorded by mistake would
  // accept this notification. The component holds even what it refuses, so a count of 1 proves
  // that nothing was delivered to it at all.
  auto notif = Notif("", "504B", Kind::NativePart);
  _command.Publish(notif.Get());
  EXPECT_EQ(References(notif.Get()), 1u) << "the component received a notification";
  EXPECT_FALSE(Exists(ArchivePath("VOKPart.zip")));
}

TEST_F(DownloadTest, SameKindTwiceIsAwaitedOnceAndSubscribedTwice) {
  // The odd text fails without ending the wait, so both subscriptions are still in place for the
  // second notification. Its first delivery uses up the single awaited kind, and a second
  // completion would show as calls == 2.
  VOKPLMMerkatDownloadServices services(&_command);
  CompletionWatcher watcher(&services);
  ASSERT_EQ(services.Download("P1", Kind::NativePart), S_OK);
  ASSERT_EQ(services.Download("P1", Kind::NativePart), S_OK);
  {
    // Each subscription hands the notification over once: two decoder messages.
    auto odd = Notif("P1", "504", Kind::NativePart);
    StdoutCapture out;
    _command.Publish(odd.Get());
    EXPECT_EQ(out.Take(), "Error: number of char should be even!\nError: number of char should be even!\n");
  }
  // The pairs 50 4B 03 04 become the four bytes 'P', 'K', 3 and 4.
  auto good = Notif("P1", "504B0304", Kind::NativePart);
  _command.Publish(good.Get());
  EXPECT_EQ(ReadFile(ArchivePath("VOKPart.zip")), "PK\x03\x04");
  EXPECT_EQ(watcher.calls, 1) << "one awaited kind, one completion";
}

TEST_F(DownloadTest, CompletesWhenTheLastAwaitedKindArrives) {
  VOKPLMMerkatDownloadServices services(&_command);
  CompletionWatcher watcher(&services);
  ASSERT_EQ(services.Download("P1", Kind::NativePart), S_OK);
  ASSERT_EQ(services.Download("P1", Kind::STEP), S_OK);

  auto native = Notif("P1", HexOf("native archive"), Kind::NativePart);
  _command.Publish(native.Get());
  EXPECT_EQ(ReadFile(ArchivePath("VOKPart.zip")), "native archive");
  // STEP is still awaited at this point, so writing the first archive must not yet tell the
  // watcher.
  EXPECT_EQ(watcher.calls, 0);
  EXPECT_FALSE(Exists(ArchivePath("STEP.zip")));

  auto step = Notif("P1", HexOf("step archive"), Kind::STEP);
  _command.Publish(step.Get());
  EXPECT_EQ(ReadFile(ArchivePath("STEP.zip")), "step archive");
  EXPECT_EQ(watcher.calls, 1);
  EXPECT_EQ(watcher.last, step.Get());
  // One count is the test's and one the component's. The component keeps a single notification, so
  // taking this one released the native one, whose count falls back to 1.
  EXPECT_EQ(References(step.Get()), 2u) << "the component holds the last notification";
  EXPECT_EQ(References(native.Get()), 1u);

  // Unsubscribed from the command: a later import reaches nobody.
  auto later = Notif("P1", HexOf("later"), Kind::STEP);
  // Id and kind would both fit the finished request. A count of 1 afterwards shows that the
  // notification was not delivered, since a delivered one is held even when nothing is awaited.
  _command.Publish(later.Get());
  EXPECT_EQ(ReadFile(ArchivePath("STEP.zip")), "step archive");
  EXPECT_EQ(References(later.Get()), 1u);
  EXPECT_EQ(watcher.calls, 1);

  // Idle again: a new request starts a new wait.
  ASSERT_EQ(services.Download("P2", Kind::STEP), S_OK);
  auto next = Notif("P2", HexOf("next part"), Kind::STEP);
  _command.Publish(next.Get());
  EXPECT_EQ(ReadFile(ArchivePath("STEP.zip")), "next part");
  EXPECT_EQ(watcher.calls, 2);
}

TEST_F(DownloadTest, WithoutACommandNothingIsSubscribedButDirectCallsWork) {
  // A null command is allowed: the request is recorded without a subscription. The direct call
  // below then does the work that a published notification would trigger.
  VOKPLMMerkatDownloadServices services(nullptr);
  CompletionWatcher watcher(&services);
  ASSERT_EQ(services.Download("P1", Kind::OtherCAD), S_OK);
  // The pairs 41 and 42 are the bytes 'A' and 'B'.
  auto notif = Notif("P1", "4142", Kind::OtherCAD);
  EXPECT_EQ(services.Download(notif.Get()), S_OK);
  EXPECT_EQ(ReadFile(ArchivePath("KRBPrt.zip")), "AB");
  EXPECT_EQ(watcher.calls, 1);
}

// ---- Download(notification): what changes nothing but the held notification ----

TEST_F(DownloadTest, WrongIdWritesNothingAndKeepsTheKindAwaited) {
  VOKPLMMerkatDownloadServices services(&_command);
  CompletionWatcher watcher(&services);
  ASSERT_EQ(services.Download("P1", Kind::NativePart), S_OK);
  // The kind is awaited and the text is valid, so the id is the one reason left for refusing.
  auto other = Notif("P2", "504B", Kind::NativePart);
  EXPECT_EQ(services.Download(other.Get()), E_FAIL);
  EXPECT_FALSE(Exists(ArchivePath("VOKPart.zip")));
  EXPECT_EQ(References(other.Get()), 2u) << "held even though refused";
  auto right = Notif("P1", "504B", Kind::NativePart);
  EXPECT_EQ(services.Download(right.Get()), S_OK);
  // Holding the new notification gives up the old one, so at most one stays alive through the
  // component.
  EXPECT_EQ(References(other.Get()), 1u) << "the previous one was released";
  EXPECT_EQ(watcher.calls, 1);
}

TEST_F(DownloadTest, FailingAccessorGivesFailureAndKeepsTheKindAwaited) {
  for (auto accessor : {VOKPLMMerkatImportNotif::Accessor::MerkatID, VOKPLMMerkatImportNotif::Accessor::URL,
                        VOKPLMMerkatImportNotif::Accessor::FileExtension}) {
    SCOPED_TRACE(static_cast<int>(accessor));
    VOKPLMMerkatDownloadServices services(&_command);
    CompletionWatcher watcher(&services);
    ASSERT_EQ(services.Download("P1", Kind::STEP), S_OK);
    // Correct in id, text and kind, so the failing accessor is the only possible cause of the
    // failure.
    auto broken = Notif("P1", "504B", Kind::STEP);
    broken->SetFailingAccessor(accessor);
    EXPECT_EQ(services.Download(broken.Get()), E_FAIL);
    // The notification is held although its content could not be read, so holding it does not
    // depend on the outcome.
    EXPECT_EQ(References(broken.Get()), 2u);
    EXPECT_FALSE(Exists(ArchivePath("STEP.zip")));
    auto good = Notif("P1", "504B", Kind::STEP);
    // Publishing, rather than calling directly, shows that the failure left the subscription in
    // place as well as the awaited kind.
    _command.Publish(good.Get());
    EXPECT_EQ(watcher.calls, 1);
    // The next turn expects no archive after its own failure, so the one written here has to go
    // first.
    ASSERT_TRUE(Remove(ArchivePath("STEP.zip")));
  }
}

TEST_F(DownloadTest, KindNotAwaitedSucceedsAndWritesNothing) {
  VOKPLMMerkatDownloadServices services(&_command);
  CompletionWatcher watcher(&services);
  ASSERT_EQ(services.Download("P1", Kind::NativePart), S_OK);
  // The id is right and only the kind is not awaited, which counts as success and not as a
  // failure. The empty area below shows that not even the working directory was made.
  auto step = Notif("P1", "504B", Kind::STEP);
  EXPECT_EQ(services.Download(step.Get()), S_OK);
  EXPECT_EQ(ListTree(Area()), std::vector<std::string>{});
  EXPECT_EQ(References(step.Get()), 2u);
  EXPECT_EQ(watcher.calls, 0);
}

TEST_F(DownloadTest, NullOrForeignNotificationIsRefused) {
  VOKPLMMerkatDownloadServices services(&_command);
  ASSERT_EQ(services.Download("P1", Kind::NativePart), S_OK);
  EXPECT_EQ(services.Download(nullptr), E_FAIL);
  // An object of the plain notification class lacks the id, text and kind of an import. It is
  // refused for its type but still held, hence the count of 2.
  VOKOwnedRef<VOKNotification> foreign(new VOKNotification);
  EXPECT_EQ(services.Download(foreign.Get()), E_FAIL);
  EXPECT_EQ(References(foreign.Get()), 2u);
  EXPECT_EQ(ListTree(Area()), std::vector<std::string>{});
}

TEST_F(DownloadTest, OddOrEmptyTextWritesNothingAndKeepsTheKindAwaited) {
  // An odd length is reported on standard output. The empty text has the even length 0 and fails
  // silently, so a caller learns of it from the result alone.
  struct Case {
    const char* hex;
    const char* printed;
  } cases[] = {{"504", "Error: number of char should be even!\n"}, {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    VOKPLMMerkatDownloadServices services(&_command);
    CompletionWatcher watcher(&services);
    ASSERT_EQ(services.Download("P1", Kind::NativePart), S_OK);
    auto bad = Notif("P1", c.hex, Kind::NativePart);
    StdoutCapture out;
    EXPECT_EQ(services.Download(bad.Get()), E_FAIL);
    EXPECT_EQ(out.Take(), c.printed);
    EXPECT_FALSE(Exists(ArchivePath("VOKPart.zip")));
    // One pair is the shortest valid text and gives a single zero byte. It completes the wait, so
    // the component does not ask whether the bytes form a real archive.
    auto good = Notif("P1", "00", Kind::NativePart);
    EXPECT_EQ(services.Download(good.Get()), S_OK);
    EXPECT_EQ(watcher.calls, 1);
    ASSERT_TRUE(Remove(ArchivePath("VOKPart.zip")));
  }
}

// ---- Download(notification): the archive written ----

TEST_F(DownloadTest, HexadecimalTextIsWrittenAsItsBytesOwnerOnly) {
  // Both letter cases must give the same bytes. The second turn finds the archive of the first
  // still in place and so goes through the replacement too.
  for (const char* hex : {"504B", "504b"}) {
    VOKPLMMerkatDownloadServices services(&_command);
    ASSERT_EQ(services.Download("P1", Kind::STEP), S_OK);
    auto notif = Notif("P1", hex, Kind::STEP);
    EXPECT_EQ(services.Download(notif.Get()), S_OK);
    EXPECT_EQ(ReadFile(ArchivePath("STEP.zip")), std::string("\x50\x4B", 2)) << hex;
#ifndef _WIN32
    struct stat info;
    ASSERT_EQ(stat(ArchivePath("STEP.zip").c_str(), &info), 0);
    // Masking with 0777 leaves the permission bits: read and write for the owner, nothing for
    // group and others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif
  }
#ifdef _WIN32
  // Placed after the loop so that the content is checked under wine too and only the check of the
  // access list is left out.
  LUU_SKIP_UNDER_WINE(kNoAccessLists);
  EXPECT_TRUE(luutest::IsOwnerOnly(ArchivePath("STEP.zip")));
#endif
}

// ---- Download(notification): long texts, decoded and written piece by piece ----

// The decoding rule, one character at a time: either letter case, any other character 0.
std::string ReferenceDecode(const std::string& text) {
  // Written apart from the component so that the two can be compared. "4g" gives 16 * 4 + 0 = 64,
  // and "G5" gives 16 * 0 + 5 = 5: a character that is no digit counts as 0 and does not stop the
  // decoding.
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
  };
  std::string bytes(text.size() / 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(16 * value(text[2 * i]) + value(text[2 * i + 1]));
  return bytes;
}

// `pairs` digit pairs of both letter cases; around every MiB of bytes (wherever pieces of whole
// MiB would end), and through the rest now and then, characters that are no digits.
std::string LongHexText(size_t pairs, unsigned seed) {
  const char digits[] = "0123456789abcdefABCDEF";
  // None of these is the zero character, which would cut the text short when Notif passes it on
  // through c_str(). The bytes C3 and A9 are negative where char is signed, which a decoder
  // indexing a table by character has to allow for.
  const char others[] = "Gg z-\xC3\xA9\x7F";
  // The generator's sequence is fixed by the standard, and the results are reduced with % instead
  // of a library distribution, so a given seed gives the same text everywhere and a failure can be
  // repeated.
  std::mt19937 random(seed);
  std::string text(2 * pairs, '0');
  // Subtracting 1 from sizeof leaves out the terminating zero, so one of the 22 digits is drawn.
  // The letters appear in both cases.
  for (char& c : text) c = digits[random() % (sizeof digits - 1)];
  // The first character is replaced in each text, then one after every 1 to 200000 characters.
  for (size_t i = 0; i < text.size(); i += 1 + random() % 200000) text[i] = others[random() % (sizeof others - 1)];
  // Two characters make a byte, so 1 << 21 characters are one MiB of bytes. Six characters around
  // each boundary are rewritten, those divisible by 3 as non-digits. At the first boundary,
  // 2097152, these are 2097150, the high digit of the last byte before it, and 2097153, the low
  // digit of the first byte after it.
  for (size_t boundary = size_t(1) << 21; boundary < text.size(); boundary += size_t(1) << 21)
    for (size_t at = boundary - 3; at <= boundary + 2 && at < text.size(); ++at)
      text[at] = (at % 3 == 0) ? others[random() % (sizeof others - 1)] : digits[random() % (sizeof digits - 1)];
  return text;
}

TEST_F(DownloadTest, LongTextsAreWrittenWholeWhereverThePiecesEnd) {
  constexpr size_t kMiB = size_t(1) << 20;
  // Short ones, one byte around a whole number of MiB, and a long one whose last piece is short.
  for (size_t pairs : {size_t(1), size_t(31), size_t(33), 4 * kMiB - 1, 4 * kMiB, 4 * kMiB + 1, 12 * kMiB + 3}) {
    SCOPED_TRACE(pairs);
    // The size is also the seed, so each length has its own text and repeats it on every run.
    const std::string text = LongHexText(pairs, static_cast<unsigned>(pairs));
    VOKPLMMerkatDownloadServices services(&_command);
    CompletionWatcher watcher(&services);
    ASSERT_EQ(services.Download("P1", Kind::STEP), S_OK);
    auto notif = Notif("P1", text, Kind::STEP);
    StdoutCapture out;
    EXPECT_EQ(services.Download(notif.Get()), S_OK);
    // The characters that are no digits are decoded as 0 without a message; only an odd length is
    // reported.
    EXPECT_EQ(out.Take(), "");
    const std::string written = ReadFile(ArchivePath("STEP.zip"));
    // The size is asserted first, and the contents are compared inside EXPECT_TRUE, so that a
    // difference does not print megabytes of text.
    ASSERT_EQ(written.size(), pairs);
    EXPECT_TRUE(written == ReferenceDecode(text)) << "the archive differs from the text's bytes";
    EXPECT_EQ(watcher.calls, 1);
  }
}

TEST_F(DownloadTest, LongTextOfOddLengthWritesNothing) {
  // 9 MiB of complete pairs come before the single last character. The whole text has to be
  // refused even though many pieces of it could be decoded, and no partial archive may stay
  // behind.
  const std::string text = LongHexText(size_t(9) << 20, 9) + "A";
  VOKPLMMerkatDownloadServices services(&_command);
  CompletionWatcher watcher(&services);
  ASSERT_EQ(services.Download("P1", Kind::NativePart), S_OK);
  auto odd = Notif("P1", text, Kind::NativePart);
  StdoutCapture out;
  EXPECT_EQ(services.Download(odd.Get()), E_FAIL);
  EXPECT_EQ(out.Take(), "Error: number of char should be even!\n");
  EXPECT_FALSE(Exists(ArchivePath("VOKPart.zip")));
  EXPECT_EQ(watcher.calls, 0);
}

TEST_F(DownloadTest, OlderArchiveIsReplaced) {
  std::string directory;
  {
    VOKUnicodeString d;
    // The directory is asked from the host's utility so that the older archive lies where the
    // component will write.
    ASSERT_EQ(PLMBasicFileUtilities::getTemporaryDirectory("DataRepository", d), S_OK);
    directory = d.ConvertToChar();
  }
  // Longer than the new content, so writing over it without cutting it off would leave a visible
  // tail after "new".
  WriteFile(directory + kSep + "KRBPrt.zip", "an older and much longer archive");
  VOKPLMMerkatDownloadServices services(&_command);
  ASSERT_EQ(services.Download("P1", Kind::OtherCAD), S_OK);
  auto notif = Notif("P1", HexOf("new"), Kind::OtherCAD);
  EXPECT_EQ(services.Download(notif.Get()), S_OK);
  EXPECT_EQ(ReadFile(ArchivePath("KRBPrt.zip")), "new");
}

TEST_F(DownloadTest, AnAreaNamedOutsideAsciiHoldsTheArchive) {
  // UTF-8 on every system, whatever code page the process has.
  const std::string area = _temp / "zone-\xC3\xA9t\xC3\xA9";
  // Area() and ArchivePath() still name the default area after this call, so the expected path
  // below is built from the new one.
  VOKStandalone::SetTemporaryArea(area);
  VOKPLMMerkatDownloadServices services(&_command);
  CompletionWatcher watcher(&services);
  ASSERT_EQ(services.Download("P1", Kind::STEP), S_OK);
  auto notif = Notif("P1", "504B", Kind::STEP);
  EXPECT_EQ(services.Download(notif.Get()), S_OK);
  EXPECT_EQ(ReadFile(area + kSep + "DataRepository" + kSep + "STEP.zip"), "PK");
  EXPECT_EQ(watcher.calls, 1);
}

TEST_F(DownloadTest, ArchiveThatCannotBeOpenedIsNamedAndStillCompletes) {
  // A directory bearing the archive's name cannot be opened as a file for writing.
  ASSERT_TRUE(std::filesystem::create_directories(Repository() + kSep + "VOKPart.zip"));
  VOKPLMMerkatDownloadServices services(&_command);
  CompletionWatcher watcher(&services);
  ASSERT_EQ(services.Download("P1", Kind::NativePart), S_OK);
  auto notif = Notif("P1", "504B", Kind::NativePart);
  StdoutCapture out;
  _command.Publish(notif.Get());
  EXPECT_EQ(out.Take(), "Impossible to open file: " + ArchivePath("VOKPart.zip") + "\n");
  // Completion is announced although no archive was written, so a listener cannot take it as proof
  // that the file exists. It differs from a write that breaks off or an older archive that stays
  // in place, which fail and keep the kind awaited.
  EXPECT_EQ(watcher.calls, 1);
}

TEST_F(DownloadTest, LinkPlantedAtTheArchivePathIsNeverWrittenThrough) {
  LUU_SKIP_UNDER_WINE(kNoReparsePoints);
  ASSERT_TRUE(std::filesystem::create_directories(luutest::FsPath(Repository())));
  // One target exists and one does not, because the two links take different paths through the
  // component: the first is replaced, the second makes the opening fail.
  std::string existing = _temp / "existing", dangling = _temp / "dangling";
  WriteFile(existing, "keep");
  ASSERT_TRUE(Link(existing, ArchivePath("VOKPart.zip")));
  ASSERT_TRUE(Link(dangling, ArchivePath("STEP.zip")));
  VOKPLMMerkatDownloadServices services(&_command);
  CompletionWatcher watcher(&services);
  ASSERT_EQ(services.Download("P1", Kind::NativePart), S_OK);
  ASSERT_EQ(services.Download("P1", Kind::STEP), S_OK);

  // A link to an existing file counts as an existing archive: the link goes, a file takes its place.
  auto native = Notif("P1", "504B", Kind::NativePart);
  EXPECT_EQ(services.Download(native.Get()), S_OK);
  EXPECT_EQ(ReadFile(existing), "keep");
  // The status is taken without following links; otherwise a remaining link to a regular file
  // would pass as well.
  EXPECT_TRUE(
      std::filesystem::is_regular_file(std::filesystem::symlink_status(luutest::FsPath(ArchivePath("VOKPart.zip")))));
  EXPECT_EQ(ReadFile(ArchivePath("VOKPart.zip")), "PK");

  // A dangling link is no existing file: the opening refuses to follow it.
  auto step = Notif("P1", "504B", Kind::STEP);
  StdoutCapture out;
  EXPECT_EQ(services.Download(step.Get()), S_OK);
  EXPECT_EQ(out.Take(), "Impossible to open file: " + ArchivePath("STEP.zip") + "\n");
  // Opening through the link would have created its target, so the missing target shows that the
  // link was not followed.
  EXPECT_FALSE(Exists(dangling));
  // The archive that could not be opened counts as arrived, so the second notification ends the
  // wait for both kinds.
  EXPECT_EQ(watcher.calls, 1);
}

TEST_F(DownloadTest, ArchiveThatCannotBeWrittenWhollyIsRemovedAndStaysAwaited) {
  LUU_SKIP_ON_WINDOWS("no limit of a process's file size there makes a write fail part way");
#ifndef _WIN32
  VOKPLMMerkatDownloadServices services(&_command);
  CompletionWatcher watcher(&services);
  ASSERT_EQ(services.Download("P1", Kind::NativePart), S_OK);
  // A file size limit makes the write fail part way, as a full disk would: in the first piece,
  // and after whole pieces were written.
  struct Case {
    // 64 KiB against a limit of 4096 bytes fails near the start; 9 MiB against 5 MiB fails after
    // several MiB are already on disk. In both cases the partial file has to be removed.
    size_t bytes, limit;
  } cases[] = {{64 << 10, 4096}, {size_t(9) << 20, size_t(5) << 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    auto big = Notif("P1", HexOf(std::string(c.bytes, 'z')), Kind::NativePart);
    {
      struct rlimit old;
      ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
      struct rlimit small = old;
      // Only the soft limit is lowered. The hard limit stays, so an unprivileged process may raise
      // the soft one again afterwards.
      small.rlim_cur = c.limit;
      // Going over the limit raises SIGXFSZ, which ends the process by default. When it is
      // ignored, the write reports an error that the component can handle.
      signal(SIGXFSZ, SIG_IGN);
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
      HRESULT hr = services.Download(big.Get());
      // The limit holds for the whole process, so it is put back before the result is checked and
      // before anything else writes a file.
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
      EXPECT_EQ(hr, E_FAIL);
    }
    EXPECT_FALSE(Exists(ArchivePath("VOKPart.zip")));
    EXPECT_EQ(watcher.calls, 0);
  }
  // The same size as the first failing case, now without a limit: the request has survived both
  // failures and needs no new Download(id, kind).
  auto big = Notif("P1", HexOf(std::string(64 << 10, 'z')), Kind::NativePart);
  EXPECT_EQ(services.Download(big.Get()), S_OK);
  EXPECT_EQ(ReadFile(ArchivePath("VOKPart.zip")).size(), 64u << 10);
  EXPECT_EQ(watcher.calls, 1);
#endif
}

TEST_F(DownloadTest, PipePlantedAtTheArchivePathIsNeitherWrittenNorWaitedFor) {
  LUU_SKIP_ON_WINDOWS("pipes have names of their own there, outside any directory");
#ifndef _WIN32
  ASSERT_TRUE(std::filesystem::create_directories(Repository()));
  const std::string path = ArchivePath("STEP.zip");
  // The pipe takes the place of the archive before the request, as a file left there by someone
  // else would.
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  VOKPLMMerkatDownloadServices services(&_command);
  CompletionWatcher watcher(&services);
  auto notif = Notif("P1", "504B", Kind::STEP);
  {
    // With a reader at the other end the pipe would take the archive: it is no archive file.
    int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    // O_NONBLOCK lets the reading end open although nobody has the pipe open for writing.
    ASSERT_GE(reader, 0);
    ASSERT_EQ(services.Download("P1", Kind::STEP), S_OK);
    StdoutCapture out;
    HRESULT hr = services.Download(notif.Get());
    // The output is taken and the reader closed before the first ASSERT, because a failing ASSERT
    // leaves the test at once.
    std::string printed = out.Take();
    char byte;
    ssize_t taken = read(reader, &byte, 1);
    close(reader);
    ASSERT_EQ(printed, "Impossible to open file: " + path + "\n");
    // read() gives 0 when no writer is left and -1 when a writer exists but has sent nothing.
    // Either way no byte of the archive arrived.
    ASSERT_LE(taken, 0) << "the archive went into the pipe";
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(watcher.calls, 1);
  }
  // Without a reader, the call does not wait for one.
  ASSERT_EQ(services.Download("P1", Kind::STEP), S_OK);
  StdoutCapture out;
  // An ordinary opening of a pipe for writing blocks until a reader appears, so the return of this
  // call is itself part of the check.
  EXPECT_EQ(services.Download(notif.Get()), S_OK);
  EXPECT_EQ(out.Take(), "Impossible to open file: " + path + "\n");
  EXPECT_EQ(watcher.calls, 2);
  struct stat info;
  // The pipe must still be there: it was neither deleted nor replaced by a file.
  ASSERT_EQ(lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
#endif
}

TEST_F(DownloadTest, AWorkingDirectoryThatCannotBeUsedIsNamedWholeAndNothingIsWritten) {
  const std::string elsewhere = _temp / "elsewhere";
  struct Case {
    const char* label;
    // Gives false when the preparation fails. create_directories() gives true only when it makes
    // something, so each case needs the area, and where it is used "elsewhere", to be absent
    // beforehand.
    std::function<bool()> plant;
  } cases[] = {
      {"a plain file",
       [&] { return std::filesystem::create_directories(Area()) && (WriteFile(Repository(), "x"), true); }},
      {"a link to a directory",
       [&] {
         return std::filesystem::create_directories(Area()) && std::filesystem::create_directories(elsewhere) &&
                Link(elsewhere, Repository(), true);
       }},
      {"a dangling link",
       [&] { return std::filesystem::create_directories(Area()) && Link(elsewhere, Repository(), true); }},
  };
  // Under wine only the first case means anything: its links are not reparse points.
  const size_t meaningful = luutest::UnderWine() ? 1 : std::size(cases);
  for (size_t i = 0; i < meaningful; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.label);
    std::error_code ignored;
    std::filesystem::remove_all(Area(), ignored);
    // Removing the area takes a link inside it but not the directory the link leads to, so that
    // directory is cleared separately.
    std::filesystem::remove_all(elsewhere, ignored);
    ASSERT_TRUE(c.plant());
    VOKPLMMerkatDownloadServices services(&_command);
    CompletionWatcher watcher(&services);
    ASSERT_EQ(services.Download("P1", Kind::NativePart), S_OK);
    auto notif = Notif("P1", "504B", Kind::NativePart);
    StdoutCapture out;
    EXPECT_EQ(services.Download(notif.Get()), S_OK);
    EXPECT_EQ(out.Take(), "Impossible to open file: " + ArchivePath("VOKPart.zip") + "\n");
    EXPECT_EQ(watcher.calls, 1);
    // Nothing may arrive through the link to a directory, and the target of the dangling link may
    // not be filled.
    EXPECT_EQ(ListTree(elsewhere), std::vector<std::string>{});
  }
  // The skip comes after the loop, so the case of the plain file has been checked before the test
  // is reported as skipped under wine.
  LUU_SKIP_UNDER_WINE(std::string("the cases of links: ") + kNoReparsePoints);
}

TEST_F(DownloadTest, AWorkingDirectoryOfAnotherUserIsNeverWrittenInto) {
  if (!luutest::CanActAsAnotherUser()) GTEST_SKIP() << "needs root to make a directory of another user";
  ASSERT_TRUE(std::filesystem::create_directories(Repository()));
  // Root is not stopped by the permissions of someone else's directory, so the refusal has to come
  // from a look at its owner.
  ASSERT_TRUE(luutest::GiveToAnotherUser(Repository()));
  VOKPLMMerkatDownloadServices services(&_command);
  ASSERT_EQ(services.Download("P1", Kind::STEP), S_OK);
  auto notif = Notif("P1", "504B", Kind::STEP);
  StdoutCapture out;
  EXPECT_EQ(services.Download(notif.Get()), S_OK);
  EXPECT_EQ(out.Take(), "Impossible to open file: " + ArchivePath("STEP.zip") + "\n");
  EXPECT_EQ(ListTree(Repository()), std::vector<std::string>{});
}

TEST_F(DownloadTest, AnOlderArchiveThatCannotBeReplacedIsNeverHandedOnAsTheNewOne) {
  ASSERT_TRUE(std::filesystem::create_directories(Repository()));
  const std::string path = ArchivePath("STEP.zip");
  WriteFile(path, "older part");
  // Root passes over permission bits, so the read-only setting below has an effect only when the
  // process is made to obey them.
  ASSERT_TRUE(luutest::ObeyFilePermissions());
#ifdef _WIN32
  LUU_SKIP_UNDER_WINE(kNoAccessLists);
  // Neither deleted nor opened for writing: a read-only file.
  const std::wstring widePath = luutest::FsPath(path).wstring();
  ASSERT_TRUE(::SetFileAttributesW(widePath.c_str(), FILE_ATTRIBUTE_READONLY));
#else
  // Neither deleted nor opened for writing: a read-only file in a read-only directory.
  ASSERT_EQ(chmod(path.c_str(), 0400), 0);
  // On POSIX systems deleting a file needs write permission on its directory, not on the file, so
  // the directory has to be read-only too.
  ASSERT_EQ(chmod(Repository().c_str(), 0500), 0);
#endif
  VOKPLMMerkatDownloadServices services(&_command);
  CompletionWatcher watcher(&services);
  ASSERT_EQ(services.Download("P1", Kind::STEP), S_OK);
  auto notif = Notif("P1", "504B", Kind::STEP);
  {
    StdoutCapture out;
    // Unlike a directory or a pipe at this path, the older file could be read as an archive.
    // Announcing completion would pass it on as the new part, so this failure to open gives
    // E_FAIL.
    EXPECT_EQ(services.Download(notif.Get()), E_FAIL);
    EXPECT_EQ(out.Take(), "Impossible to open file: " + path + "\n");
  }
  EXPECT_EQ(watcher.calls, 0) << "completed with the older archive in place";
  EXPECT_EQ(ReadFile(path), "older part");
  // The kind is still awaited: once the directory can be written, the same notification completes.
#ifdef _WIN32
  ASSERT_TRUE(::SetFileAttributesW(widePath.c_str(), FILE_ATTRIBUTE_NORMAL));
#else
  // Only the directory becomes writable again while the file keeps mode 0400, so the archive is
  // replaced by deleting the old file and making a new one.
  ASSERT_EQ(chmod(Repository().c_str(), 0700), 0);
#endif
  EXPECT_EQ(services.Download(notif.Get()), S_OK);
  EXPECT_EQ(ReadFile(path), "PK");
  EXPECT_EQ(watcher.calls, 1);
}

TEST_F(DownloadTest, TheNamesOfArchivesAndModelFilesComeFromOnePlace) {
  // The value 7 lies outside the listed kinds: it has no archive name, yet its extension is "stp",
  // so only the archive name tells it from a real kind. For OtherCAD archive and extension differ
  // in letter case, which matters because the search for model files is case-sensitive.
  struct Case {
    Kind::Enum kind;
    const char* archive;
    const char* extension;
  } cases[] = {{Kind::NativePart, "VOKPart.zip", "VOKPart"},
               {Kind::OtherCAD, "KRBPrt.zip", "KRBPRT"},
               {Kind::STEP, "STEP.zip", "stp"},
               {Kind::None, nullptr, nullptr},
               {static_cast<Kind::Enum>(7), nullptr, "stp"}};
  for (const Case& c : cases) {
    const char* archive = VOKPLMMerkatDownloadServices::ArchiveName(c.kind);
    const char* extension = VOKPLMMerkatDownloadServices::ModelExtension(c.kind);
    EXPECT_EQ(archive ? std::string(archive) : "<none>", c.archive ? c.archive : "<none>") << c.kind;
    EXPECT_EQ(extension ? std::string(extension) : "<none>", c.extension ? c.extension : "<none>") << c.kind;
  }
  EXPECT_STREQ(VOKPLMMerkatDownloadServices::WorkingDirectoryName(), "DataRepository");
}

// ---- copies ----

TEST_F(DownloadTest, CopiesTakeTheirOwnReferenceAndAssignmentReleasesTheOldOne) {
  auto first = Notif("P1", "504B", Kind::STEP);
  auto second = Notif("P9", "504B", Kind::STEP);
  {
    VOKPLMMerkatDownloadServices a(&_command);
    // The object awaits NativePart while the first notification is a STEP one, so it is held
    // without ending the wait.
    ASSERT_EQ(a.Download("P1", Kind::NativePart), S_OK);
    ASSERT_EQ(a.Download(first.Get()), S_OK);  // not awaited: only held
    EXPECT_EQ(References(first.Get()), 2u);
    VOKPLMMerkatDownloadServices b(a);
    EXPECT_EQ(References(first.Get()), 3u);
    VOKPLMMerkatDownloadServices c(nullptr);
    ASSERT_EQ(c.Download(second.Get()), E_FAIL);  // held, though for no part
    EXPECT_EQ(References(second.Get()), 2u);
    c = a;
    EXPECT_EQ(References(second.Get()), 1u);
    // The four counts belong to the test, a, b and c. The assignment also gave up c's hold on the
    // second notification, which is back to 1.
    EXPECT_EQ(References(first.Get()), 4u);
    VOKPLMMerkatDownloadServices& self = c;
    // Self-assignment must neither lose nor add a reference, so the count stays at 4.
    c = self;
    EXPECT_EQ(References(first.Get()), 4u);

    // The copy awaits what the original awaits, for the same part.
    CompletionWatcher watcher(&b);
    auto native = Notif("P1", "4142", Kind::NativePart);
    EXPECT_EQ(b.Download(native.Get()), S_OK);
    EXPECT_EQ(ReadFile(ArchivePath("VOKPart.zip")), "AB");
    EXPECT_EQ(watcher.calls, 1);
    // Taking the native notification made b give up the first one; the test, a and c still hold
    // it.
    EXPECT_EQ(References(first.Get()), 3u);
  }
  // The component's destructor gives back what it holds, so only the test's own references remain
  // after the block.
  EXPECT_EQ(References(first.Get()), 1u);
  EXPECT_EQ(References(second.Get()), 1u);
}

// ---- UnzipAndReturnFile ----

class UnzipTest : public DownloadTest {
 protected:
  std::string MakeArchive(const std::vector<luutest::ZipEntry>& entries, const char* name = "part.zip") {
    std::string path = _temp / name;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(MakeZip(path, entries));
    return path;
  }
  HRESULT Unzip(const std::string& archive, Kind::Enum kind, VOKFilePath& model) {
    // A new component for each call: unpacking needs no earlier request and no held notification.
    VOKPLMMerkatDownloadServices services(&_command);
    return services.UnzipAndReturnFile(VOKFilePath(archive.c_str()), kind, model);
  }
};

TEST_F(UnzipTest, EmptyPathOrKindNoneTouchesNothing) {
  std::string archive = MakeArchive({{"a.stp", "solid"}});
  // The text marks the output parameter, so a failure that still writes to it becomes visible.
  VOKFilePath model("unchanged");
  EXPECT_EQ(Unzip(archive, Kind::None, model), E_FAIL);
  EXPECT_EQ(Unzip("", Kind::STEP, model), E_FAIL);
  EXPECT_EQ(std::string(model.ConvertToChar()), "unchanged");
  // The temporary area is made on demand, so its absence shows that the refusal came before any
  // work on disk.
  EXPECT_FALSE(Exists(Area()));
}

TEST_F(UnzipTest, GivesTheOneModelFileOfTheKind) {
  // Each archive also has files that must not be taken: a model of another kind, an extension in
  // another letter case, or the extension followed by a further one.
  struct Case {
    Kind::Enum kind;
    std::vector<luutest::ZipEntry> entries;
    std::string model;
  } cases[] = {
      {Kind::NativePart, {{"readme.txt", "r"}, {"m.VOKPart", "native"}, {"m.stp", "step"}}, "m.VOKPart"},
      {Kind::OtherCAD,
       {{"docs/", "", false, true}, {"sub/p.KRBPRT", "other"}, {"p.KRBPrt", "case differs"}},
       "sub" + kSep + "p.KRBPRT"},
      {Kind::STEP, {{"a.stp", "step"}, {"a.STP.txt", "no"}}, "a.stp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    // Every turn writes to the same path and so unpacks into the same directory. If that were not
    // emptied, m.stp of the first case would be a second .stp file in the last one.
    std::string archive = MakeArchive(c.entries);
    VOKFilePath model;
    ASSERT_EQ(Unzip(archive, c.kind, model), S_OK);
    std::string expected = ExtractionDirectory(archive) + kSep + c.model;
    EXPECT_EQ(std::string(model.ConvertToChar()), expected);
    EXPECT_FALSE(ReadFile(expected).empty());
  }
}

TEST_F(UnzipTest, TwoModelFilesAreUnexpectedAndNoneIsAFailure) {
  std::string two = MakeArchive({{"a.stp", "1"}, {"b/c.stp", "2"}}, "two.zip");
  VOKFilePath model("unchanged");
  // The search covers subdirectories, so a.stp and b/c.stp are two candidates. Neither is chosen,
  // the output stays as it was, and the unpacked files remain on disk.
  EXPECT_EQ(Unzip(two, Kind::STEP, model), E_UNEXPECTED);
  EXPECT_EQ(std::string(model.ConvertToChar()), "unchanged");
  EXPECT_EQ(ListTree(ExtractionDirectory(two)), (std::vector<std::string>{"a.stp", "b", "b/c.stp"}));

  // The extension is compared with its letter case: "STP" is not "stp", so this archive unpacks
  // without yielding a model.
  std::string none = MakeArchive({{"a.STP", "other case"}, {"notes.txt", "n"}}, "none.zip");
  EXPECT_EQ(Unzip(none, Kind::STEP, model), E_FAIL);
  EXPECT_EQ(ListTree(ExtractionDirectory(none)), (std::vector<std::string>{"a.STP", "notes.txt"}));

  std::string empty = MakeArchive({}, "empty.zip");
  EXPECT_EQ(Unzip(empty, Kind::STEP, model), E_FAIL);
  EXPECT_EQ(std::string(model.ConvertToChar()), "unchanged");
}

TEST_F(UnzipTest, SameArchivePathTwiceReusesTheDirectoryEmptiedFirst) {
  std::string archive = MakeArchive({{"a.stp", "first"}});
  VOKFilePath model;
  ASSERT_EQ(Unzip(archive, Kind::STEP, model), S_OK);
  std::string directory = ExtractionDirectory(archive);
  // If it were left, there would be two .stp files, and the second call would give E_UNEXPECTED
  // instead of the model.
  WriteFile(directory + kSep + "stray.stp", "left from before");
  ASSERT_TRUE(std::filesystem::create_directories(directory + kSep + "old" + kSep + "tree"));
  // The default name is the path used before, so the archive is overwritten and its extraction
  // directory stays the same.
  MakeArchive({{"a.stp", "second"}});
  VOKFilePath again;
  ASSERT_EQ(Unzip(archive, Kind::STEP, again), S_OK);
  EXPECT_TRUE(again == model);
  EXPECT_EQ(ReadFile(again.ConvertToChar()), "second");
  EXPECT_EQ(ListTree(directory), std::vector<std::string>{"a.stp"});
}

struct HostileCase {
  const char* label;
  // Made when the case runs, so that a large archive costs nothing to the program's other tests.
  std::vector<luutest::ZipEntry> (*entries)();
};

// GoogleTest finds this function by the type of its argument and prints the label in place of the
// raw bytes of the structure.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.label; }

class HostileUnzipTest : public UnzipTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileUnzipTest, FailsAndWritesNothingOutsideTheExtractionDirectory) {
  // The first limit, 32 << 20, is half of the 64 << 20 bytes in the "bomb" case and far above the
  // sizes in the other cases, so those have to fail for reasons of their own. The setting belongs
  // to the host and not to the test, hence the reset after the call.
  VOKStandalone::SetZipExtractionLimits(32u << 20, 1000);
  std::string archive = MakeArchive(GetParam().entries());
  if (std::string(GetParam().label) == "lyingHeader") {
    // The header now declares 100 bytes while the entry unpacks to 1 << 20, so the declared size
    // cannot be relied on for the limit.
    ASSERT_TRUE(luutest::SetDeclaredSize(archive, "liar.stp", 100));
  }
  VOKFilePath model("unchanged");
  EXPECT_EQ(Unzip(archive, Kind::STEP, model), E_FAIL);
  VOKStandalone::ResetZipExtractionLimits();
  EXPECT_EQ(std::string(model.ConvertToChar()), "unchanged");
  // Cuts off the area and one separator, which leaves the bare directory name.
  std::string digest = ExtractionDirectory(archive).substr(Area().size() + 1);
  // The extraction directory itself has been made and remains, but a failed extraction leaves
  // nothing in it.
  EXPECT_EQ(ListTree(Area()), std::vector<std::string>{digest});
  // The listing starts above the area, so "../x.stp" unpacked from the extraction directory would
  // show up as "area/x.stp".
  EXPECT_EQ(ListTree(_temp.path()), (std::vector<std::string>{"area", "area/" + digest, "part.zip"}));
}

// The label becomes part of the test's name, so labels have to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Archives, HostileUnzipTest,
    ::testing::Values(HostileCase{"parent",
                                  [] {
                                    return std::vector<luutest::ZipEntry>{{"../x.stp", "x"}};
                                  }},
                      HostileCase{"absolute",
                                  [] {
                                    return std::vector<luutest::ZipEntry>{{"/tmp/luutest-unzip-absolute.stp", "x"}};
                                  }},
                      HostileCase{"backslashParent",
                                  [] {
                                    return std::vector<luutest::ZipEntry>{{"\\..\\x.stp", "x"}};
                                  }},
                      HostileCase{"symlink",
                                  [] {
                                    // The link bears the expected extension, so once unpacked it
                                    // could be taken for the one model file while leading to a
                                    // file elsewhere.
                                    return std::vector<luutest::ZipEntry>{{"m.stp", "/etc/passwd", false, false, true}};
                                  }},
                      HostileCase{"bomb",
                                  [] {
                                    return std::vector<luutest::ZipEntry>{{"bomb.stp", std::string(64u << 20, '\0')}};
                                  }},
                      HostileCase{"lyingHeader",
                                  [] {
                                    return std::vector<luutest::ZipEntry>{{"liar.stp", std::string(1u << 20, 'L')}};
                                  }}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.label); });

TEST_F(UnzipTest, AnExtractionDirectoryThatIsALinkOrAnotherUsersIsNeitherEmptiedNorFilled) {
  LUU_SKIP_UNDER_WINE(kNoReparsePoints);
  std::string archive = MakeArchive({{"a.stp", "solid"}});
  // The name follows from the archive's path, so it is known, and can be occupied, before anything
  // is unpacked.
  const std::string directory = ExtractionDirectory(archive);
  const std::string elsewhere = _temp / "elsewhere";
  ASSERT_TRUE(std::filesystem::create_directories(elsewhere));
  WriteFile(elsewhere + kSep + "keep.txt", "keep");
  ASSERT_TRUE(std::filesystem::create_directories(Area()));
  ASSERT_TRUE(Link(elsewhere, directory, true));
  VOKFilePath model("unchanged");
  // An extraction directory is emptied before use. Done through the link, that would delete
  // keep.txt in a directory that does not belong to the component.
  EXPECT_EQ(Unzip(archive, Kind::STEP, model), E_FAIL);
  EXPECT_EQ(std::string(model.ConvertToChar()), "unchanged");
  EXPECT_EQ(ListTree(elsewhere), std::vector<std::string>{"keep.txt"});

  // A plain return and not a skip, because the case of the link has been checked by now.
  if (!luutest::CanActAsAnotherUser()) return;
  // Takes away the link and leaves "elsewhere" alone, so that a real directory can be made under
  // the same name.
  ASSERT_TRUE(Remove(directory));
  ASSERT_TRUE(std::filesystem::create_directories(directory));
  WriteFile(directory + kSep + "theirs.txt", "theirs");
  ASSERT_TRUE(luutest::GiveToAnotherUser(directory));
  EXPECT_EQ(Unzip(archive, Kind::STEP, model), E_FAIL);
  EXPECT_EQ(ListTree(directory), std::vector<std::string>{"theirs.txt"});
}

TEST_F(UnzipTest, TruncatedArchiveOrNonArchiveFailsBeforeAnyDirectoryIsMade) {
  std::string archive = MakeArchive({{"a.stp", std::string(20000, 's'), false}});
  std::string whole = ReadFile(archive);
  VOKFilePath model("unchanged");
  // A ZIP file ends with a record of at least 22 bytes that leads to its table of contents.
  // Cutting off 30 bytes destroys that record, although the data of the entry at the front is
  // still there.
  for (const std::string& content : {whole.substr(0, whole.size() - 30), std::string("plain text, no archive")}) {
    WriteFile(archive, content);
    EXPECT_EQ(Unzip(archive, Kind::STEP, model), E_FAIL);
  }
  EXPECT_EQ(std::string(model.ConvertToChar()), "unchanged");
  // The archive is examined before any directory is made, unlike the archives that open but hold a
  // forbidden entry, which leave an empty extraction directory.
  EXPECT_FALSE(Exists(Area()));
}

// ---- the whole import, as the catalogue uses it ----

class Unpacker : public VOKEventSubscriber {
 public:
  explicit Unpacker(VOKPLMMerkatDownloadServices* services) : _services(services) {
    ::AddCallback(this, services, "VOKPLMMerkatImportNotif", VOK_SUBSCRIBER_METHOD(&Unpacker::OnDone), nullptr);
  }
  // A value other than S_OK and the failure codes, so the test can tell a handler that was not
  // called from one that failed.
  HRESULT result = E_PENDING_FOR_TEST;
  VOKFilePath model;
  static constexpr HRESULT E_PENDING_FOR_TEST = 12345;

 private:
  // Unpacks while the completion is still being announced, so the archive has to be completely
  // written before the component notifies its subscribers.
  void OnDone(const char*, void*, VOKNotification*, void*, int) {
    VOKUnicodeString directory;
    PLMBasicFileUtilities::getTemporaryDirectory("DataRepository", directory);
    VOKFilePath archive(directory);
    // Appending to a file path has to supply the separator: the final check compares with a digest
    // of the path from ArchivePath(), and a path spelled differently would have another digest.
    archive += "STEP.zip";
    result = _services->UnzipAndReturnFile(archive, VOKPLMMerkatExtension::STEP, model);
  }
  VOKPLMMerkatDownloadServices* _services;
};

TEST_F(UnzipTest, ImportFromTheCommandToTheModelFile) {
  std::string archive = MakeArchive({{"part/model.stp", "ISO-10303-21;"}, {"part/thumb.png", "png"}});
  VOKOwnedRef<VOKStateCommand> command(new VOKStateCommand("MerkatSearchCmd"));
  // Local variables are destroyed in reverse order, so the unpacker goes before the component it
  // listens to, and the component before the command.
  VOKOwnedRef<VOKPLMMerkatDownloadServices> services(new VOKPLMMerkatDownloadServices(command.Get()));
  Unpacker unpacker(services.Get());
  ASSERT_EQ(services->Download("CAT-42", Kind::STEP), S_OK);
  // The bytes of a real archive travel as hexadecimal text, so the model can be read at the end
  // only if they were decoded and written without loss.
  auto notif = Notif("CAT-42", HexOf(ReadFile(archive)), Kind::STEP);
  command->Publish(notif.Get());
  ASSERT_EQ(unpacker.result, S_OK);
  EXPECT_EQ(ReadFile(unpacker.model.ConvertToChar()), "ISO-10303-21;");
  // The directory derives from the path of the archive in the working directory, not from the path
  // of part.zip, and the folder "part" inside the archive is kept.
  EXPECT_EQ(std::string(unpacker.model.ConvertToChar()),
            ExtractionDirectory(ArchivePath("STEP.zip")) + kSep + "part" + kSep + "model.stp");
}

}  // namespace
