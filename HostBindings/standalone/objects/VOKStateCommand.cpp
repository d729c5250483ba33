/*
 * Holds a name given at construction and publishes a notification by handing it, together with the
 * object itself, to DispatchCallbacks.
 */
#include "VOKStateCommand.h"

VOK_DEFINE_CLASS_META(VOKStateCommand, VOKEventSubscriber, VOKTypeComponent, "VOKNull", "System")

VOKStateCommand::VOKStateCommand(const VOKString& name) : _name(name) {}
VOKStateCommand::~VOKStateCommand() = default;

const VOKString& VOKStateCommand::GetName() const { return _name; }

void VOKStateCommand::Publish(VOKNotification* notification) { DispatchCallbacks(this, notification); }
