// The object modeler: reference counts, interface queries by identifier and by
// name, typed handles, extensions made on demand, components made by name, and
// publish/subscribe callbacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StandaloneHost.h"
#include "TestSupport.h"
#include "VOKBaseUnknown.h"
#include "VOKBaseUnknown_var.h"
#include "VOKDictionary.h"
#include "VOKEventSubscriber.h"
#include "VOKFrmWindow.h"

// The test classes live in a named namespace: the meta macros define statics that an
// anonymous namespace would flag as unused.
namespace modeler_test {

// ---- a component offering one interface ----

const IID IID_ITestGreeter = {0x1b2c3d4e, 0x0001, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};

// The root interface the tests ask for. Its one method is pure virtual, so an object reached
// through it must be an instance of an implementing class, here TestGreeter.
class ITestGreeter : public VOKBaseUnknown {
  VOK_DECLARE_META(ITestGreeter)
 public:
  virtual int Greet() = 0;
};
// Ties the class to its base and its identifier: ClassId() must compare equal to the identifier
// given here, and ClassName() to the class's own name.
VOK_DEFINE_INTERFACE_META(ITestGreeter, VOKBaseUnknown, IID_ITestGreeter)
typedef VOKTypedVar<ITestGreeter> ITestGreeter_var;

// Implements the interface by inheritance, so the object itself answers the query and no extension
// is needed. The tests look for the fixed 42 to see that a pointer recovered from a query or a
// handle really reaches this override.
class TestGreeter : public ITestGreeter {
  VOK_DECLARE_META(TestGreeter)
 public:
  int Greet() override { return 42; }
};
// The fourth argument is what GetLateType() returns. A component passes "VOKNull" there, while the
// extension further down passes the name of the class it extends.
VOK_DEFINE_CLASS_META(TestGreeter, ITestGreeter, VOKTypeComponent, "VOKNull", "Tests")

VOKBaseUnknown* MakeTestGreeter() { return new TestGreeter; }

// ---- an extension added to TestHost objects ----

const IID IID_ITestCounter = {0x1b2c3d4e, 0x0002, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}};

class ITestCounter : public VOKBaseUnknown {
  VOK_DECLARE_META(ITestCounter)
 public:
  virtual int Next() = 0;
};
VOK_DEFINE_INTERFACE_META(ITestCounter, VOKBaseUnknown, IID_ITestCounter)
typedef VOKTypedVar<ITestCounter> ITestCounter_var;

// Does not implement ITestCounter itself; a counter can only come from the extension registered
// for this class by name.
class TestHost : public VOKBaseUnknown {
  VOK_DECLARE_META(TestHost)
};
VOK_DEFINE_CLASS_META(TestHost, VOKBaseUnknown, VOKTypeComponent, "VOKNull", "Tests")

// A class derived from TestHost offers the extension too: the late type is matched by kind.
class TestDerivedHost : public TestHost {
  VOK_DECLARE_META(TestDerivedHost)
};
VOK_DEFINE_CLASS_META(TestDerivedHost, TestHost, VOKTypeComponent, "VOKNull", "Tests")

int g_countersMade = 0;

// Keeps its own count, so the numbers show which instance answered: a continuing sequence means
// the same extension, a restart at 0 means a new one.
class TestCounterExtension : public ITestCounter {
  VOK_DECLARE_META(TestCounterExtension)
 public:
  int Next() override { return _next++; }

 private:
  // The next number to give; Next() returns it and then adds one, so a new extension gives 0, 1,
  // 2.
  int _next = 0;
};
// The late type "TestHost" is matched by class name, so renaming TestHost without changing this
// string would leave its objects without a counter.
VOK_DEFINE_CLASS_META(TestCounterExtension, ITestCounter, VOKTypeExtension, "TestHost", "Tests")

VOKBaseUnknown* MakeCounter() {
  // Counts the runs of the factory, which lets a test tell a newly made extension from one that
  // was found again.
  ++g_countersMade;
  return new TestCounterExtension;
}
VOKBaseUnknown* CreateCounter(VOKBaseUnknown* implementation, VOKBaseUnknown* outer) {
  // MakeCounter is passed as a function, not called here. The sharing test expects a second
  // request for the same object to leave g_countersMade unchanged.
  return ToCreateBOA(implementation, outer, TestCounterExtension::MetaObject(), IID_ITestCounter, &MakeCounter);
}

// These namespace-scope objects register through their constructors, which run during static
// initialization, so the entries are in place before a test runs. This one ties the extension and
// the interface it offers to the function that creates it.
VOKFillDictionary s_counterExtension(TestCounterExtension::MetaObject(), ITestCounter::MetaObject(), &CreateCounter,
                                     nullptr, 1);
// Under CLSID_VOKMetaClass an interface identifier leads to its meta object. The lookups by
// identifier and by name in the tests expect exactly these meta objects.
VOKFillDictionary s_greeterInterface(IID_ITestGreeter, CLSID_VOKMetaClass, ITestGreeter::MetaObject());
VOKFillDictionary s_counterInterface(IID_ITestCounter, CLSID_VOKMetaClass, ITestCounter::MetaObject());

class ObjectModelerTest : public luutest::HostTest {};

TEST_F(ObjectModelerTest, ANewObjectCarriesOneReferenceAndIsCounted) {
  // Live objects are compared with a starting count, not with zero, so objects that were already
  // alive do not disturb the result.
  long before = VOKStandalone::LiveObjectCount();
  VOKBaseUnknown* greeter = new TestGreeter;
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), before + 1);
  // AddRef and Release return the new count: the object starts at 1, AddRef makes it 2, the first
  // Release gives 1 and the last gives 0 and ends the object.
  EXPECT_EQ(greeter->AddRef(), 2u);
  EXPECT_EQ(greeter->Release(), 1u);
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), before + 1);
  EXPECT_EQ(greeter->Release(), 0u);
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), before);
}

TEST_F(ObjectModelerTest, QueryInterfaceByIdentifierAddsAReference) {
  TestGreeter* greeter = new TestGreeter;
  void* found = nullptr;
  ASSERT_EQ(greeter->QueryInterface(IID_ITestGreeter, &found), S_OK);
  ASSERT_EQ(found, static_cast<VOKBaseUnknown*>(greeter));
  // The query hands out a VOKBaseUnknown address in a void pointer. It has to be cast back to that
  // type first and only then down to the interface; a direct cast from void would skip any pointer
  // adjustment between the two.
  EXPECT_EQ(static_cast<ITestGreeter*>(static_cast<VOKBaseUnknown*>(found))->Greet(), 42);
  // The query's reference and the creator's: two releases end the object.
  EXPECT_EQ(greeter->Release(), 1u);
  // This ends the object, so neither pointer may be used from here on, even though both still hold
  // its address.
  EXPECT_EQ(static_cast<VOKBaseUnknown*>(found)->Release(), 0u);

  VOKBaseUnknown* other = new TestGreeter;
  // A value that is neither null nor a real object, so the check below proves that a refused query
  // clears the pointer.
  found = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(other->QueryInterface(IID_ITestCounter, &found), E_NOINTERFACE);
  EXPECT_EQ(found, nullptr);
  // With nowhere to put the result the query reports a bad argument, which is distinct from an
  // interface that is not offered.
  EXPECT_EQ(other->QueryInterface(IID_ITestGreeter, nullptr), E_INVALIDARG);
  ASSERT_EQ(other->QueryInterface(IID_VOKBaseUnknown, &found), S_OK);  // every object is a VOKBaseUnknown
  static_cast<VOKBaseUnknown*>(found)->Release();
  other->Release();
}

TEST_F(ObjectModelerTest, QueryInterfaceByName) {
  VOKBaseUnknown* greeter = new TestGreeter;
  void* found = nullptr;
  ASSERT_EQ(greeter->QueryInterface("ITestGreeter", &found), S_OK);
  EXPECT_EQ(found, greeter);
  static_cast<VOKBaseUnknown*>(found)->Release();
  EXPECT_EQ(greeter->QueryInterface("ITestCounter", &found), E_NOINTERFACE);  // known, not offered
  EXPECT_EQ(found, nullptr);
  // A name that belongs to no interface gets the same answer as a known interface that the object
  // lacks.
  EXPECT_EQ(greeter->QueryInterface("NoSuchInterface", &found), E_NOINTERFACE);
  // The cast makes the null argument a name, so the overload that takes a string is the one
  // called.
  EXPECT_EQ(greeter->QueryInterface(static_cast<const char*>(nullptr), &found), E_NOINTERFACE);
  // Reaching 0 with the creator's release shows that none of the refused queries left a reference
  // behind.
  EXPECT_EQ(greeter->Release(), 0u);
}

TEST_F(ObjectModelerTest, MetaClassesAnswerKindTestsThroughTheBaseChain) {
  TestGreeter greeterOnStack;  // value objects are counted too, and end with their scope
  EXPECT_STREQ(greeterOnStack.IsA(), "TestGreeter");
  EXPECT_EQ(greeterOnStack.IsAKindOf("TestGreeter"), 1);
  EXPECT_EQ(greeterOnStack.IsAKindOf("ITestGreeter"), 1);
  EXPECT_EQ(greeterOnStack.IsAKindOf("VOKBaseUnknown"), 1);
  // ITestCounter has the same root class but is not among the bases of TestGreeter, so a common
  // ancestor is not enough.
  EXPECT_EQ(greeterOnStack.IsAKindOf("ITestCounter"), 0);
  EXPECT_EQ(greeterOnStack.IsAKindOf(nullptr), 0);
  // Each class has a single meta object, so meta objects can be compared by address, as the two
  // lookups at the end of this test do.
  EXPECT_EQ(TestGreeter::MetaObject(), TestGreeter::MetaObject());
  EXPECT_EQ(ITestGreeter::ClassId(), IID_ITestGreeter);
  EXPECT_STREQ(ITestGreeter::ClassName(), "ITestGreeter");
  EXPECT_STREQ(TestCounterExtension::MetaObject()->GetLateType(), "TestHost");
  EXPECT_STREQ(TestCounterExtension::MetaObject()->GetFWname(), "Tests");
  EXPECT_EQ(TestCounterExtension::MetaObject()->GetTypeOfClass(), VOKTypeExtension);
  EXPECT_EQ(VOKFindMetaById(IID_ITestGreeter), ITestGreeter::MetaObject());
  EXPECT_EQ(VOKFindMetaByName("ITestCounter"), ITestCounter::MetaObject());
}

TEST_F(ObjectModelerTest, TypedHandlesHoldOneReferenceAndAreNullWhenNotOffered) {
  long before = VOKStandalone::LiveObjectCount();
  VOKBaseUnknown* greeter = new TestGreeter;
  {
    // The handle takes a reference of its own, next to the creator's, and gives it up when it goes
    // out of scope.
    ITestGreeter_var handle(greeter);
    ASSERT_FALSE(!handle);
    EXPECT_EQ(handle->Greet(), 42);
    greeter->Release();  // the handle keeps the object alive
    EXPECT_EQ(VOKStandalone::LiveObjectCount(), before + 1);

    // A handle built from a handle of another type asks the object for the new interface. A
    // refusal is not an error here, it leaves the handle null, so it has to be tested before use.
    ITestCounter_var notOffered(handle);
    EXPECT_TRUE(!notOffered);
    EXPECT_EQ(notOffered.Get(), nullptr);

    VOKBaseUnknown_var plain(handle);
    // Going through the plain base handle and back must arrive at the same object, which the
    // comparison confirms.
    ITestGreeter_var again(plain);
    EXPECT_TRUE(again == handle);
    ITestGreeter_var assigned;
    EXPECT_TRUE(!assigned);
    assigned = handle;
    EXPECT_EQ(assigned->Greet(), 42);
    // Assigning null empties the handle and drops its reference; one kept by mistake would show in
    // the live count after the block.
    assigned = static_cast<VOKBaseUnknown*>(nullptr);
    EXPECT_TRUE(!assigned);
  }
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), before);
  ITestGreeter_var fromNull(static_cast<VOKBaseUnknown*>(nullptr));
  EXPECT_TRUE(!fromNull);
}

TEST_F(ObjectModelerTest, CallingThroughANullHandleStopsWithAReport) {
  ITestGreeter_var null;
  // The statement runs in a child process that is expected to die, and the text must match what it
  // writes to standard error. The report names the interface of the handle.
  EXPECT_DEATH(null->Greet(), "null ITestGreeter handle");
}

TEST_F(ObjectModelerTest, AnExtensionIsMadeOnDemandAndSharedPerObject) {
  long before = VOKStandalone::LiveObjectCount();
  // The counter is global and other tests may have raised it in the same process, so it is reset
  // before absolute values are compared.
  g_countersMade = 0;
  VOKBaseUnknown* host = new TestHost;
  VOKBaseUnknown* second = new TestDerivedHost;
  EXPECT_EQ(g_countersMade, 0);  // nothing made before it is asked for
  {
    ITestCounter_var counter(host);
    ASSERT_FALSE(!counter);
    EXPECT_EQ(g_countersMade, 1);
    EXPECT_EQ(counter->Next(), 0);
    EXPECT_EQ(counter->Next(), 1);

    // A second handle on the same object finds the extension already made: the factory count stays
    // at 1, and the sequence goes on with 2 after 0 and 1.
    ITestCounter_var sameObject(host);
    EXPECT_EQ(g_countersMade, 1);
    EXPECT_TRUE(sameObject == counter);
    EXPECT_EQ(sameObject->Next(), 2);  // the same extension, with its state

    // The extension belongs to one object, not to the class, so the second host gets its own,
    // starting again at 0.
    ITestCounter_var other(second);
    EXPECT_EQ(g_countersMade, 2);
    EXPECT_EQ(other->Next(), 0);

    // The extension answers for its object: asking it for the object's interfaces gives the object.
    void* found = nullptr;
    // The reference gained here is on the host and not on the extension, and it is released right
    // after the comparison.
    ASSERT_EQ(counter->QueryInterface(IID_VOKBaseUnknown, &found), S_OK);
    EXPECT_EQ(found, host);
    static_cast<VOKBaseUnknown*>(found)->Release();
    // The extension and its host lie at different addresses but count as one object, so identity
    // is tested with IsEqual and not by comparing pointers.
    EXPECT_EQ(counter->IsEqual(host), 1);

    // A handle on the extension keeps its object alive.
    host->Release();
    // Both creators' references are now gone, and only the handles keep the hosts alive until the
    // block ends.
    second->Release();
    EXPECT_GT(VOKStandalone::LiveObjectCount(), before);
  }
  // The extensions went with their objects.
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), before);

  VOKBaseUnknown* greeter = new TestGreeter;  // not of the late type: no extension
  ITestCounter_var none(greeter);
  EXPECT_TRUE(!none);
  // Still 2: the refusal came without running the factory.
  EXPECT_EQ(g_countersMade, 2);
  greeter->Release();
}

TEST_F(ObjectModelerTest, ComponentsAreMadeByName) {
  long before = VOKStandalone::LiveObjectCount();
  VOKRegisterComponent("TestGreeterComponent", &MakeTestGreeter);
  void* out = nullptr;
  ASSERT_EQ(VOKInstantiateComponent("TestGreeterComponent", IID_ITestGreeter, &out), S_OK);
  ASSERT_NE(out, nullptr);
  ITestGreeter* greeter = static_cast<ITestGreeter*>(static_cast<VOKBaseUnknown*>(out));
  EXPECT_EQ(greeter->Greet(), 42);
  EXPECT_EQ(greeter->Release(), 0u);  // the caller holds the only reference
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), before);

  // Set to a value other than null again, to show that a failed instantiation clears the pointer.
  out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(VOKInstantiateComponent("TestGreeterComponent", IID_ITestCounter, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), before);  // the refused component is gone
  EXPECT_TRUE(FAILED(VOKInstantiateComponent("NoSuchComponent", IID_ITestGreeter, &out)));
  EXPECT_EQ(out, nullptr);
  // Also clears the name for the next test, which expects its first registration to replace
  // nothing.
  VOKUnregisterComponent("TestGreeterComponent");
  EXPECT_TRUE(FAILED(VOKInstantiateComponent("TestGreeterComponent", IID_ITestGreeter, &out)));
}

// A registration gives the factory it replaces, so that a stand-in can put the one before it back.
TEST_F(ObjectModelerTest, ARegistrationGivesTheFactoryItReplaces) {
  EXPECT_EQ(VOKRegisterComponent("TestGreeterComponent", &MakeTestGreeter), nullptr);
  EXPECT_EQ(VOKRegisterComponent("TestGreeterComponent", &MakeTestGreeter), &MakeTestGreeter);
  // Registering a null factory removes the entry, yet still returns the one that was there.
  EXPECT_EQ(VOKRegisterComponent("TestGreeterComponent", nullptr), &MakeTestGreeter);  // none now
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_TRUE(FAILED(VOKInstantiateComponent("TestGreeterComponent", IID_ITestGreeter, &out)));
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(VOKRegisterComponent("TestGreeterComponent", nullptr), nullptr);
  // A null name is refused and returns null, as there is no earlier factory to give back.
  EXPECT_EQ(VOKRegisterComponent(nullptr, &MakeTestGreeter), nullptr);
}

// ---- callbacks ----

class TestNotification : public VOKNotification {
  VOK_DECLARE_META(TestNotification)
};
VOK_DEFINE_CLASS_META(TestNotification, VOKNotification, VOKTypeComponent, "VOKNull", "Tests")

class OtherNotification : public VOKNotification {
  VOK_DECLARE_META(OtherNotification)
};
VOK_DEFINE_CLASS_META(OtherNotification, VOKNotification, VOKTypeComponent, "VOKNull", "Tests")

struct Delivery {
  // The name is copied into a string, so the record does not depend on how long the dispatcher
  // keeps its text. The pointers are kept for comparison only and hold no references.
  std::string name;
  void* publisher;
  VOKNotification* notification;
  void* clientData;
  int callbackId;
};

// Plays both roles in these tests, publisher and subscriber, and records each call it receives.
class Listener : public VOKEventSubscriber {
 public:
  void OnNotification(const char* name, void* publisher, VOKNotification* notification, void* clientData,
                      int callbackId) {
    // Recorded before the removal below, so the delivery that triggers the removal is still
    // counted.
    deliveries.push_back({name, publisher, notification, clientData, callbackId});
    // Removes the listener's subscriptions to this publisher while the dispatch that called it is
    // still running.
    if (removeOnFirst) RemoveSubscriberCallbacks(static_cast<VOKEventSubscriber*>(publisher));
  }
  std::vector<Delivery> deliveries;
  bool removeOnFirst = false;
};

class CallbackTest : public luutest::HostTest {};

TEST_F(CallbackTest, DispatchDeliversToTheSubscribersOfThePublisherForTheClass) {
  Listener* publisher = new Listener;
  Listener* otherPublisher = new Listener;
  Listener* listener = new Listener;
  int clientData = 7;
  VOKCallback id = AddCallback(listener, publisher, "TestNotification",
                               VOK_SUBSCRIBER_METHOD(&Listener::OnNotification), &clientData);
  EXPECT_NE(id, 0);

  TestNotification* notification = new TestNotification;
  // The call is delivered before DispatchCallbacks returns, so the record can be checked at once.
  DispatchCallbacks(publisher, notification);
  ASSERT_EQ(listener->deliveries.size(), 1u);
  const Delivery& d = listener->deliveries[0];
  EXPECT_EQ(d.name, "TestNotification");
  EXPECT_EQ(d.publisher, publisher);
  EXPECT_EQ(d.notification, notification);
  EXPECT_EQ(d.clientData, &clientData);
  EXPECT_EQ(d.callbackId, id);

  OtherNotification* other = new OtherNotification;
  DispatchCallbacks(publisher, other);              // another class
  DispatchCallbacks(otherPublisher, notification);  // another publisher
  EXPECT_EQ(listener->deliveries.size(), 1u);

  RemoveSubscriberCallbacks(listener, publisher);
  DispatchCallbacks(publisher, notification);
  EXPECT_EQ(listener->deliveries.size(), 1u);

  // Dispatching does not use up the caller's reference: the notification was sent three times and
  // is released here by its creator.
  notification->Release();
  other->Release();
  listener->Release();
  otherPublisher->Release();
  publisher->Release();
}

TEST_F(CallbackTest, ASubscriptionToABaseClassReceivesDerivedNotifications) {
  Listener* publisher = new Listener;
  Listener* listener = new Listener;
  // Subscribing under the base class name matches by kind, so both derived classes arrive through
  // this one subscription.
  AddCallback(listener, publisher, "VOKNotification", VOK_SUBSCRIBER_METHOD(&Listener::OnNotification), nullptr);
  TestNotification* notification = new TestNotification;
  OtherNotification* other = new OtherNotification;
  DispatchCallbacks(publisher, notification);
  DispatchCallbacks(publisher, other);
  ASSERT_EQ(listener->deliveries.size(), 2u);
  EXPECT_EQ(listener->deliveries[1].notification, other);
  notification->Release();
  other->Release();
  listener->Release();
  publisher->Release();
}

TEST_F(CallbackTest, SubscribersThatEndOrUnsubscribeDuringADispatchAreSafe) {
  Listener* publisher = new Listener;
  Listener* first = new Listener;
  Listener* second = new Listener;
  first->removeOnFirst = true;
  AddCallback(first, publisher, "TestNotification", VOK_SUBSCRIBER_METHOD(&Listener::OnNotification), nullptr);
  // The same subscription a second time: without the removal one dispatch would call this listener
  // twice.
  AddCallback(first, publisher, "TestNotification", VOK_SUBSCRIBER_METHOD(&Listener::OnNotification), nullptr);
  AddCallback(second, publisher, "TestNotification", VOK_SUBSCRIBER_METHOD(&Listener::OnNotification), nullptr);
  TestNotification* notification = new TestNotification;
  DispatchCallbacks(publisher, notification);
  EXPECT_EQ(first->deliveries.size(), 1u);  // its second subscription was removed by the first call
  EXPECT_EQ(second->deliveries.size(), 1u);

  // Released without unsubscribing first, so the dispatch below meets a subscription whose
  // subscriber is gone. The pointer is dead from here on, which is why only the first listener is
  // checked afterwards.
  second->Release();  // an ended subscriber is no longer called
  DispatchCallbacks(publisher, notification);
  EXPECT_EQ(first->deliveries.size(), 1u);
  notification->Release();
  first->Release();
  publisher->Release();
}

}  // namespace modeler_test
