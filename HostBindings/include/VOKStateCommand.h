// A command of the application: a publisher of the notifications its
// dialogs and panels send while it runs (the web viewer's import notification).
#ifndef VOKStateCommand_h
#define VOKStateCommand_h

#include "VOKEventSubscriber.h"
#include "VOKString.h"

class HB_API VOKStateCommand : public VOKEventSubscriber {
  VOK_DECLARE_META(VOKStateCommand)
 public:
  explicit VOKStateCommand(const VOKString& name = VOKString());
  ~VOKStateCommand() override;

  const VOKString& GetName() const;
  /** Hands `notification` to this command's subscribers (DispatchCallbacks with this command as publisher). */
  void Publish(VOKNotification* notification);

 private:
  VOKString _name;
};

#endif
