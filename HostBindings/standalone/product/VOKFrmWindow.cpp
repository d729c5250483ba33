#include "VOKFrmWindow.h"

VOK_DEFINE_CLASS_META(VOKFrmWindow, VOKBaseUnknown, VOKTypeComponent, "VOKNull", "VisualFrame")

VOKFrmWindow::VOKFrmWindow() = default;
VOKFrmWindow::~VOKFrmWindow() = default;
