#include "WebLogonPanel.h"

#include "objects/HostObjectCount.h"

WebLogonPanel::WebLogonPanel(bool embedded) : _embedded(embedded) { vok_standalone::ObjectCreated(); }
WebLogonPanel::~WebLogonPanel() { vok_standalone::ObjectDestroyed(); }
bool WebLogonPanel::IsEmbedded() const { return _embedded; }
