// Notifications and callbacks of the object modeler: a subscriber asks to be
// called back when a publisher dispatches a notification of a given class.
#ifndef VOKEventSubscriber_h
#define VOKEventSubscriber_h

#include "VOKBaseUnknown.h"

class VOKNotification;
class VOKEventSubscriber;

/** Base of notifications. */
class HB_API VOKNotification : public VOKBaseUnknown {
  VOK_DECLARE_META(VOKNotification)
 public:
  VOKNotification();
  ~VOKNotification() override;
};

/** A subscriber's method called as (notification class name, publisher, notification, client data, callback id). */
typedef void (VOKEventSubscriber::*VOKSubscriberMethod)(const char* name, void* publisher,
                                                        VOKNotification* notification, void* clientData,
                                                        int callbackId);
#define VOK_SUBSCRIBER_METHOD(method) static_cast<VOKSubscriberMethod>(method)

class VOKCallbackManager;
typedef int VOKCallback;

class HB_API VOKEventSubscriber : public VOKBaseUnknown {
  VOK_DECLARE_META(VOKEventSubscriber)
 public:
  VOKEventSubscriber();
  VOKEventSubscriber(const VOKEventSubscriber& other);
  VOKEventSubscriber& operator=(const VOKEventSubscriber& other);
  ~VOKEventSubscriber() override;

  // The virtual operations, in slot order after those of VOKBaseUnknown.
  /** Subscribes this object on `publisher`; gives the callback id. */
  virtual VOKCallback AddCallback(VOKEventSubscriber* publisher, const char* notificationClass,
                                  VOKSubscriberMethod method, void* clientData);
  virtual void RemoveCallback(VOKEventSubscriber* publisher, VOKCallback callback);
  virtual void RemoveCallbacksOn(VOKEventSubscriber* publisher, const char* notificationClass);
  virtual void RemoveSubscriberCallbacks(VOKEventSubscriber* publisher);
  virtual VOKCallbackManager* GetCallbackManager();
  virtual HRESULT AddSubscription(const IID& interfaceId, VOKEventSubscriber* subscriber);
  virtual HRESULT AddSubscription(const char* interfaceName, VOKEventSubscriber* subscriber);
  virtual HRESULT RemoveSubscriptionsOn(const IID& interfaceId, VOKEventSubscriber* subscriber);
  virtual HRESULT RemoveSubscriptionsOn(const char* interfaceName, VOKEventSubscriber* subscriber);
  virtual HRESULT RemoveInterfaceSubscriptions(const IID& interfaceId);
  virtual HRESULT RemoveInterfaceSubscriptions(const char* interfaceName);
};

/** `subscriber` is called through `method` each time `publisher` dispatches a notification of `notificationClass`. */
HB_API VOKCallback AddCallback(VOKEventSubscriber* subscriber, VOKEventSubscriber* publisher,
                               const char* notificationClass, VOKSubscriberMethod method, void* clientData);
/** Removes every subscription of `subscriber` on `publisher`. */
HB_API void RemoveSubscriberCallbacks(VOKEventSubscriber* subscriber, VOKEventSubscriber* publisher);
/** Delivers `notification` to the subscribers of `publisher` for the notification's class. */
HB_API void DispatchCallbacks(VOKEventSubscriber* publisher, VOKNotification* notification);

#endif
