// The window name interface: an extension made on demand for frame windows,
// generated names Window_0, Window_1, ... and names set by the caller.
#include <gtest/gtest.h>

#include <string>

#include "StandaloneHost.h"
#include "TestSupport.h"
#include "VOKDictionary.h"
#include "VOKEventSubscriber.h"
#include "VOKFrmWindow.h"
#include "VOKIMerkatWindowName.h"

namespace {

std::string Name(VOKIMerkatWindowName_var& handle) {
  VOKUnicodeString name("previous");
  EXPECT_EQ(handle->GetWindowName(name), S_OK);
  return name.ConvertToChar();
}

class WindowNameTest : public luutest::HostTest {};

TEST_F(WindowNameTest, AskingAWindowForTheInterfaceMakesTheExtension) {
  long base = VOKStandalone::LiveObjectCount();
  VOKFrmWindow* window = new VOKFrmWindow;
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), base + 1);
  {
    VOKIMerkatWindowName_var handle(window);
    ASSERT_FALSE(!handle);
    EXPECT_EQ(VOKStandalone::LiveObjectCount(), base + 2);  // the extension
    EXPECT_STREQ(handle->IsA(), "VOKEMerkatWindowName");
    EXPECT_EQ(handle->IsAKindOf("VOKIMerkatWindowName"), 1);
    EXPECT_EQ(handle->IsEqual(window), 1);  // it answers for its window
    VOKMetaClass* meta = handle->GetMetaObject();
    EXPECT_EQ(meta->GetTypeOfClass(), 2);
    EXPECT_STREQ(meta->GetLateType(), "VOKFrmWindow");
    EXPECT_STREQ(meta->GetFWname(), "LumenSearch");
    EXPECT_EQ(meta->GetBaseMeta(), VOKIMerkatWindowName::MetaObject());
    EXPECT_GT(meta->GetInstanceSize(), sizeof(VOKBaseUnknown));
    VOKIMerkatWindowName_var again(window);
    EXPECT_TRUE(again == handle);  // one extension per window
    EXPECT_EQ(VOKStandalone::LiveObjectCount(), base + 2);
  }
  // The extension lives as long as its window, and goes with it.
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), base + 2);
  window->Release();
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), base);
}

TEST_F(WindowNameTest, TheInterfaceIsFoundByIdentifierAndByName) {
  EXPECT_EQ(VOKIMerkatWindowName::ClassId(), IID_VOKIMerkatWindowName);
  const IID expected = {0x995CCC8E, 0x9EEA, 0x41DC, {0x9C, 0x49, 0x17, 0x14, 0x1E, 0x00, 0x9C, 0xF0}};
  EXPECT_EQ(IID_VOKIMerkatWindowName, expected);
  EXPECT_STREQ(VOKIMerkatWindowName::ClassName(), "VOKIMerkatWindowName");
  VOKMetaClass* meta = VOKIMerkatWindowName::MetaObject();
  EXPECT_EQ(VOKFindMetaById(IID_VOKIMerkatWindowName), meta);
  EXPECT_EQ(VOKFindMetaByName("VOKIMerkatWindowName"), meta);
  EXPECT_STREQ(meta->GetFWname(), "LumenSearch");
  EXPECT_EQ(meta->GetTypeOfClass(), 8);
  EXPECT_EQ(meta->GetBaseMeta(), VOKBaseUnknown::MetaObject());

  VOKFrmWindow* window = new VOKFrmWindow;
  void* found = nullptr;
  ASSERT_EQ(window->QueryInterface("VOKIMerkatWindowName", &found), S_OK);
  ASSERT_NE(found, nullptr);
  VOKBaseUnknown* extension = static_cast<VOKBaseUnknown*>(found);
  EXPECT_EQ(extension->IsAKindOf("VOKIMerkatWindowName"), 1);
  extension->Release();
  window->Release();
}

TEST_F(WindowNameTest, NamesAreGeneratedOnceAndNumberedAcrossWindows) {
  VOKFrmWindow* first = new VOKFrmWindow;
  VOKFrmWindow* second = new VOKFrmWindow;
  VOKFrmWindow* third = new VOKFrmWindow;
  {
    VOKIMerkatWindowName_var a(first), b(second), c(third);
    EXPECT_EQ(Name(a), "Window_0");  // the first name after load
    EXPECT_EQ(Name(a), "Window_0");  // the same window keeps it
    EXPECT_EQ(Name(b), "Window_1");
    // A name set by the caller is kept and takes no number.
    EXPECT_EQ(c->SetWindowName("Catalogue"), S_OK);
    EXPECT_EQ(Name(c), "Catalogue");
    EXPECT_EQ(Name(b), "Window_1");
    // The empty name makes the next question generate a fresh one.
    EXPECT_EQ(a->SetWindowName(""), S_OK);
    EXPECT_EQ(Name(a), "Window_2");
    EXPECT_EQ(c->SetWindowName(""), S_OK);
    EXPECT_EQ(Name(c), "Window_3");
    // Any text is a name.
    EXPECT_EQ(b->SetWindowName("Fen\xC3\xAAtre 1"), S_OK);
    EXPECT_EQ(Name(b), "Fen\xC3\xAAtre 1");
  }
  first->Release();
  second->Release();
  third->Release();

  // A window made later gets the next number: numbers never come back.
  VOKFrmWindow* later = new VOKFrmWindow;
  VOKIMerkatWindowName_var d(later);
  later->Release();
  EXPECT_EQ(Name(d), "Window_4");
}

TEST_F(WindowNameTest, AnObjectThatIsNoWindowGivesANullHandle) {
  long base = VOKStandalone::LiveObjectCount();
  VOKNotification* notWindow = new VOKNotification;
  VOKIMerkatWindowName_var handle(notWindow);
  EXPECT_TRUE(!handle);
  EXPECT_EQ(VOKIMerkatWindowName_var::__CastTo(notWindow), nullptr);
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), base + 1);  // no extension was made
  notWindow->Release();
  VOKIMerkatWindowName_var fromNull(static_cast<VOKBaseUnknown*>(nullptr));
  EXPECT_TRUE(!fromNull);
}

TEST_F(WindowNameTest, HandlesConvertThroughTheIdentifier) {
  VOKFrmWindow* window = new VOKFrmWindow;
  VOKBaseUnknown_var plain(window);
  window->Release();
  VOKIMerkatWindowName_var fromPlain(plain);
  ASSERT_FALSE(!fromPlain);
  VOKIMerkatWindowName_var assigned;
  assigned = plain.GetPointer();
  EXPECT_TRUE(assigned == fromPlain);
  VOKIMerkatWindowName_var copy(assigned);
  EXPECT_EQ(Name(copy), "Window_0");
  VOKIMerkatWindowName* direct = VOKIMerkatWindowName_var::__CastTo(window);
  ASSERT_NE(direct, nullptr);
  VOKUnicodeString name;
  direct->GetWindowName(name);
  EXPECT_STREQ(name.ConvertToChar(), "Window_0");
  direct->Release();
}

}  // namespace
