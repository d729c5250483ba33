// The web viewer's import notification and the command that publishes it.
#include "VOKPLMMerkatImportNotif.h"

#include <string>

#include "TestSupport.h"
#include "VOKStateCommand.h"

namespace {

class ImportNotifTest : public luutest::HostTest {};

// Counts the deliveries for one notification class and remembers the latest. It registers its own
// address with the publisher, so each listener below is a named local that outlives the
// publishing.
class Listener : public VOKEventSubscriber {
 public:
  Listener(VOKEventSubscriber* publisher, const char* notificationClass) {
    ::AddCallback(this, publisher, notificationClass, VOK_SUBSCRIBER_METHOD(&Listener::On), nullptr);
  }
  int calls = 0;
  // Borrowed: On takes no reference, so this pointer may be used only while the notification is
  // still held elsewhere.
  VOKNotification* last = nullptr;

 private:
  void On(const char*, void*, VOKNotification* notification, void*, int) {
    ++calls;
    last = notification;
  }
};

TEST_F(ImportNotifTest, AccessorsGiveWhatItWasMadeWith) {
  auto* notif = new VOKPLMMerkatImportNotif("CAT-7", "504B0304", VOKPLMMerkatExtension::OtherCAD);
  EXPECT_STREQ(notif->IsA(), "VOKPLMMerkatImportNotif");
  EXPECT_STREQ(VOKPLMMerkatImportNotif::ClassName(), "VOKPLMMerkatImportNotif");
  EXPECT_TRUE(notif->IsAKindOf("VOKNotification"));
  VOKUnicodeString id, hex;
  // Starts at a value other than the expected one, so a getter that reports success without
  // writing is noticed.
  VOKPLMMerkatExtension::Enum kind = VOKPLMMerkatExtension::None;
  EXPECT_EQ(notif->GetMerkatID(id), S_OK);
  EXPECT_EQ(notif->GetURL(hex), S_OK);
  EXPECT_EQ(notif->GetFileExtension(kind), S_OK);
  EXPECT_TRUE(id == "CAT-7");
  EXPECT_TRUE(hex == "504B0304");
  EXPECT_EQ(kind, VOKPLMMerkatExtension::OtherCAD);
  // These numbers are fixed. None is 3 and not 0, so a zeroed value reads as NativePart.
  EXPECT_EQ(static_cast<int>(VOKPLMMerkatExtension::NativePart), 0);
  EXPECT_EQ(static_cast<int>(VOKPLMMerkatExtension::STEP), 2);
  EXPECT_EQ(static_cast<int>(VOKPLMMerkatExtension::None), 3);
  notif->Release();
}

TEST_F(ImportNotifTest, StagedFailureAffectsOnlyTheChosenAccessor) {
  auto* notif = new VOKPLMMerkatImportNotif("CAT-7", "00", VOKPLMMerkatExtension::STEP);
  VOKUnicodeString id("kept"), hex("kept");
  VOKPLMMerkatExtension::Enum kind = VOKPLMMerkatExtension::None;
  // One accessor fails at a time, and choosing another replaces the earlier choice: GetURL works
  // again once MerkatID is chosen. A failing accessor must leave its target as it was.
  notif->SetFailingAccessor(VOKPLMMerkatImportNotif::Accessor::URL);
  EXPECT_EQ(notif->GetURL(hex), E_FAIL);
  EXPECT_TRUE(hex == "kept");
  EXPECT_EQ(notif->GetMerkatID(id), S_OK);
  notif->SetFailingAccessor(VOKPLMMerkatImportNotif::Accessor::MerkatID);
  EXPECT_EQ(notif->GetMerkatID(id), E_FAIL);
  EXPECT_EQ(notif->GetURL(hex), S_OK);
  notif->SetFailingAccessor(VOKPLMMerkatImportNotif::Accessor::FileExtension);
  EXPECT_EQ(notif->GetFileExtension(kind), E_FAIL);
  EXPECT_EQ(kind, VOKPLMMerkatExtension::None);
  notif->SetFailingAccessor(VOKPLMMerkatImportNotif::Accessor::None);
  EXPECT_EQ(notif->GetFileExtension(kind), S_OK);
  notif->Release();
}

// A text of archive size takes the large-page path: the copy must still be exact,
// whatever the target held before.
TEST_F(ImportNotifTest, LargeTextIsCopiedExactly) {
  // 40 MiB, that is 41,943,040 digits.
  std::string text(40u << 20, '0');
  // Takes bits 28 to 31 of the product as a hex digit. The text begins 0, 9, 3, with no short
  // repeating pattern, so a block copied to the wrong place shows up in the comparison.
  for (size_t i = 0; i < text.size(); ++i) text[i] = "0123456789ABCDEF"[((i * 2654435761u) >> 28) & 15];
  VOKUnicodeString source;
  source.BuildFromUTF8(text.data(), text.size());
  // The source is moved from here, so the checks below compare with the separate std::string.
  auto* notif = new VOKPLMMerkatImportNotif("CAT-7", std::move(source), VOKPLMMerkatExtension::STEP);
  // An empty target and a filled one: the text must replace the old content, not follow it.
  for (const char* before : {"", "some earlier content"}) {
    VOKUnicodeString copy(before);
    ASSERT_EQ(notif->GetURL(copy), S_OK);
    ASSERT_EQ(copy.GetLengthInByte(), text.size());
    EXPECT_EQ(copy.GetLengthInChar(), static_cast<int>(text.size()));
    // EXPECT_TRUE rather than EXPECT_EQ, so that a mismatch does not print two texts of 40 MiB.
    EXPECT_TRUE(std::string(copy.ConvertToChar(), copy.GetLengthInByte()) == text);
  }
  notif->Release();
}

TEST_F(ImportNotifTest, CommandPublishesToSubscribersOfTheClassOnly) {
  auto* command = new VOKStateCommand("MerkatSearchCmd");
  EXPECT_STREQ(command->GetName().ConvertToChar(), "MerkatSearchCmd");
  EXPECT_TRUE(command->IsAKindOf("VOKEventSubscriber"));
  Listener imports(command, "VOKPLMMerkatImportNotif");
  Listener others(command, "SomeOtherNotification");
  // Subscribes to the base class and so also receives the derived import notification.
  Listener any(command, "VOKNotification");
  auto* notif = new VOKPLMMerkatImportNotif("CAT-7", "00", VOKPLMMerkatExtension::STEP);
  command->Publish(notif);
  // A second delivery of the same notification, by the dispatch call instead of Publish; hence the
  // counts of 2.
  DispatchCallbacks(command, notif);
  EXPECT_EQ(imports.calls, 2);
  EXPECT_EQ(imports.last, notif);
  EXPECT_EQ(others.calls, 0);
  EXPECT_EQ(any.calls, 2);
  // Matching goes from derived to base only: a plain notification brings the base class listener
  // to 3 and leaves the import listener at 2.
  auto* plain = new VOKNotification;
  command->Publish(plain);
  EXPECT_EQ(imports.calls, 2);
  EXPECT_EQ(any.calls, 3);
  plain->Release();
  notif->Release();
  command->Release();
}

}  // namespace
