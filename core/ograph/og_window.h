// KWOgrWindow's steps, shared with the tool window (KWOitWindow) and the
// object-graphics draw widget.
#pragma once
#include <string>

#include "kwo.h"
#include "kwo/og_dest.h"

// INIT without the realisation: 1, or 0 after the error went out with the action.
int igWindowInitDevice(KWO_HEAPVAR *self, KWO_OG_CALL *call, int action, KWO_MSG_ERRSTATE *errstate);
// Creates the window: 1 or 0.
int igWindowRealize(KWO_HEAPVAR *self, int action, KWO_MSG_ERRSTATE *errstate);
int igWindowCreateDevice(KWO_HEAPVAR *self, int keep_device, int realize, int no_realize, int action,
                         KWO_MSG_ERRSTATE *errstate);
int igWindowDestroyDevice(KWO_HEAPVAR *self, int action);
// The window's keywords, then (outside INIT) the destination's; refusals
// collected and raised once with the action (not with MSG_SUPPRESS).
void igWindowSetProperty(KWO_HEAPVAR *self, KWO_OG_CALL *call, int init, int action);
// Applies the geometry of the change bits (0x300 size, 0xC00 location,
// 0xF000 the virtual canvas) to the device.
int igWindowApplyGeometry(KWO_HEAPVAR *self, int changes, int action, KWO_MSG_ERRSTATE *errstate);
void igWindowApplyZoom(KWO_HEAPVAR *self, int action);
// REGISTER_CURSOR's text picture of a cursor (16 lines of 16 characters).
std::string igCursorDescription(const uint16_t image[16], const uint16_t *mask, const int32_t hot[2]);
// GETPROPERTY and SETPROPERTY of KWOgrWindow, for subclasses that realise
// a restored object their own way first.
void igWindowGetPropertyMethod(int argc, KWO_VARIABLE *argv[], char *argk);
void igWindowSetPropertyMethod(int argc, KWO_VARIABLE *argv[], char *argk);
// ONRESIZE: the two values into DIMENSIONS as given, changes applied.
void igWindowOnResize(KWO_HEAPVAR *self, KWO_VARIABLE *width, KWO_VARIABLE *height);
// ZOOMIN (step 1) and ZOOMOUT (step -1).
void igWindowZoomStep(KWO_HEAPVAR *self, int step);
// SETCURRENTZOOM with the method's arguments and keywords.
void igWindowSetCurrentZoom(int argc, KWO_VARIABLE *argv[], char *argk);
// The window's property descriptors (REGISTER_PROPERTIES).
void igWindowRegisterProperties(KWO_HEAPVAR *self);

// The window object of an object-graphics draw widget.
struct igWindowWidgetParams {
  int renderer;     // 0 hardware, 1 software, below 0 the preference
  int retain;       // 0 or 2, below 0 the preference
  int color_model;  // 1 indexed
  int width, height;
};
// An object of the class (KWOgrWindow when null or empty) made without INIT
// and marked as a draw widget's; null after the message when the class is no
// window class.
KWO_HEAPVAR *igWindowNewObject(const char *class_name);
// INIT's steps for the widget, then its window: 1, or 0 after the error went
// out with the action (the device is gone then).
int igWindowInitWidget(KWO_HEAPVAR *self, const igWindowWidgetParams *params, int action,
                       KWO_MSG_ERRSTATE *errstate);
// The index the screen knows the window by, -1 without one.
int igWindowScreenIndex(KWO_HEAPVAR *self);
// A new size of the widget's window.
void igWindowWidgetResize(KWO_HEAPVAR *self, int width, int height);
