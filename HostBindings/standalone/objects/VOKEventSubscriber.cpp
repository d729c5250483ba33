/*
 * Delivers notifications from publishers to the methods that subscribers registered for them.
 * AddCallback enters a record in one process-wide registry and returns its number.
 * DispatchCallbacks copies the records that match the publisher and the notification's class, then
 * calls them in order of registration outside the lock, checking before each call that the record
 * is still registered. The destructor removes the records in which the object is on either side,
 * because the registry holds bare pointers.
 */
#include "VOKEventSubscriber.h"

#include <mutex>
#include <string>
#include <vector>

VOK_DEFINE_CLASS_META(VOKNotification, VOKBaseUnknown, VOKTypeComponent, "VOKNull", "System")
VOK_DEFINE_CLASS_META(VOKEventSubscriber, VOKBaseUnknown, VOKTypeComponent, "VOKNull", "System")

namespace {

struct Subscription {
  VOKCallback id;
  VOKEventSubscriber* subscriber;
  VOKEventSubscriber* publisher;
  std::string notificationClass;
  VOKSubscriberMethod method;
  void* clientData;
};

// Subscriptions hold no references: subscribers and publishers remove theirs when they end.
struct Registry {
  std::recursive_mutex lock;
  // Numbers start at 1 because AddCallback returns 0 when it registers nothing.
  VOKCallback nextId = 1;
  std::vector<Subscription> subscriptions;
};

Registry& TheRegistry() {
  // Never deleted, so subscribers destroyed during static destruction can still remove their
  // records.
  static Registry* registry = new Registry;
  return *registry;
}

template <class Predicate>
void RemoveWhere(Predicate predicate) {
  Registry& r = TheRegistry();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  for (auto it = r.subscriptions.begin(); it != r.subscriptions.end();)
    it = predicate(*it) ? r.subscriptions.erase(it) : it + 1;
}

}  // namespace

VOKNotification::VOKNotification() = default;
VOKNotification::~VOKNotification() = default;

VOKEventSubscriber::VOKEventSubscriber() = default;
// Subscriptions are not copied: they are tied to the address of the source, and the copy starts
// with none.
VOKEventSubscriber::VOKEventSubscriber(const VOKEventSubscriber& other) : VOKBaseUnknown(other) {}
VOKEventSubscriber& VOKEventSubscriber::operator=(const VOKEventSubscriber& other) {
  VOKBaseUnknown::operator=(other);
  return *this;
}
VOKEventSubscriber::~VOKEventSubscriber() {
  RemoveWhere([this](const Subscription& s) { return s.subscriber == this || s.publisher == this; });
}

VOKCallback VOKEventSubscriber::AddCallback(VOKEventSubscriber* publisher, const char* notificationClass,
                                            VOKSubscriberMethod method, void* clientData) {
  if (!publisher || !method) return 0;
  Registry& r = TheRegistry();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  VOKCallback id = r.nextId++;
  // Duplicates are not looked for: the same call made twice gives two records with separate
  // numbers, and the method then runs twice per notification.
  r.subscriptions.push_back({id, this, publisher, notificationClass ? notificationClass : "", method, clientData});
  return id;
}

void VOKEventSubscriber::RemoveCallback(VOKEventSubscriber* publisher, VOKCallback callback) {
  // All three must match, so a number that belongs to another subscriber or publisher removes
  // nothing.
  RemoveWhere(
      [&](const Subscription& s) { return s.subscriber == this && s.publisher == publisher && s.id == callback; });
}

void VOKEventSubscriber::RemoveCallbacksOn(VOKEventSubscriber* publisher, const char* notificationClass) {
  std::string name = notificationClass ? notificationClass : "";
  RemoveWhere([&](const Subscription& s) {
    // The name is compared exactly, unlike in DispatchCallbacks: removing by a base class name
    // leaves subscriptions to derived classes in place.
    return s.subscriber == this && s.publisher == publisher && s.notificationClass == name;
  });
}

void VOKEventSubscriber::RemoveSubscriberCallbacks(VOKEventSubscriber* publisher) {
  RemoveWhere([&](const Subscription& s) { return s.subscriber == this && s.publisher == publisher; });
}

VOKCallbackManager* VOKEventSubscriber::GetCallbackManager() { return nullptr; }
// Subscriptions by interface are turned down here and below; only AddCallback fills the registry.
HRESULT VOKEventSubscriber::AddSubscription(const IID&, VOKEventSubscriber*) { return E_NOTIMPL; }
HRESULT VOKEventSubscriber::AddSubscription(const char*, VOKEventSubscriber*) { return E_NOTIMPL; }
HRESULT VOKEventSubscriber::RemoveSubscriptionsOn(const IID&, VOKEventSubscriber*) { return E_NOTIMPL; }
HRESULT VOKEventSubscriber::RemoveSubscriptionsOn(const char*, VOKEventSubscriber*) { return E_NOTIMPL; }
HRESULT VOKEventSubscriber::RemoveInterfaceSubscriptions(const IID&) { return E_NOTIMPL; }
HRESULT VOKEventSubscriber::RemoveInterfaceSubscriptions(const char*) { return E_NOTIMPL; }

VOKCallback AddCallback(VOKEventSubscriber* subscriber, VOKEventSubscriber* publisher, const char* notificationClass,
                        VOKSubscriberMethod method, void* clientData) {
  if (!subscriber) return 0;
  return subscriber->AddCallback(publisher, notificationClass, method, clientData);
}

void RemoveSubscriberCallbacks(VOKEventSubscriber* subscriber, VOKEventSubscriber* publisher) {
  if (subscriber) subscriber->RemoveSubscriberCallbacks(publisher);
}

void DispatchCallbacks(VOKEventSubscriber* publisher, VOKNotification* notification) {
  if (!publisher || !notification) return;
  Registry& r = TheRegistry();
  // A copy is walked because callbacks may add or remove subscriptions, which would invalidate
  // iterators into the live list. Records added during the dispatch are not called for this
  // notification.
  std::vector<Subscription> matching;
  {
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    // Matching follows the parents of the notification's class, so a subscription to a base class
    // also receives derived notifications.
    for (const Subscription& s : r.subscriptions)
      if (s.publisher == publisher && notification->IsAKindOf(s.notificationClass.c_str())) matching.push_back(s);
  }
  notification->AddRef();  // a callback may drop the last other reference
  for (const Subscription& s : matching) {
    // An earlier callback may have ended this subscription. With records 1 and 2 copied, if
    // callback 1 deletes the subscriber of 2, number 2 is no longer in the registry and its call
    // is skipped, so the dangling pointer is not used.
    bool stillSubscribed = false;
    {
      std::lock_guard<std::recursive_mutex> guard(r.lock);
      for (const Subscription& live : r.subscriptions)
        if (live.id == s.id) stillSubscribed = true;
    }
    if (stillSubscribed)
      (s.subscriber->*s.method)(s.notificationClass.c_str(), publisher, notification, s.clientData, s.id);
  }
  notification->Release();
}
