/*
 * Holds the embedded flag given at construction and counts the panel as a live host object.
 */
#include "WebLogonPanel.h"

#include "objects/HostObjectCount.h"

WebLogonPanel::WebLogonPanel(bool embedded) : _embedded(embedded) { standalone_host::ObjectCreated(); }
WebLogonPanel::~WebLogonPanel() { standalone_host::ObjectDestroyed(); }
bool WebLogonPanel::IsEmbedded() const { return _embedded; }
