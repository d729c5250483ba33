/*
 * The constructor and destructor pair ObjectCreated with ObjectDestroyed, and IsEmbedded returns
 * the constructor's flag.
 */
#include "WebLogonPanel.h"

#include "HostObjectCount.h"

WebLogonPanel::WebLogonPanel(bool embedded) : _embedded(embedded) { vok_standalone::ObjectCreated(); }
WebLogonPanel::~WebLogonPanel() { vok_standalone::ObjectDestroyed(); }
bool WebLogonPanel::IsEmbedded() const { return _embedded; }
