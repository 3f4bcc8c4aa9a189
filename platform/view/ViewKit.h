// The view kit: drawing, views, input, menus and text fields for the
// plug-in's editor, with a platform interface below: child windows of the
// host's window on X11 and Win32, and an offscreen platform for tests.
//
// Threads: the kit runs on the user-interface thread only (the thread of the
// host's editor calls). Views are created, changed, drawn and destroyed
// there; nothing in it is locked except the table of bitmap resources,
// which may be filled at load time from any thread.
//
// Ownership: views and bitmaps are reference counted. A new object holds one
// reference, owned by its creator. CViewContainer::addView takes over that
// reference; removeView (view, true) and removeAll (true) drop it (deleting
// the view unless someone else remembered it), removeView (view, false)
// hands it back to the caller, and a container's destruction drops the
// references of all its children. A view keeps its own reference to its
// background bitmap; an option menu to its submenus. Every dispatch (mouse,
// wheel, keys) holds the receiving view and its container for the duration
// of the handler, so a handler may remove or destroy them; handlers run one
// at a time and the dispatch ends when the handler returns.
//
// Coordinates: a view's rectangle is in its container's coordinates; right
// and bottom edges lie outside. Mouse buttons: 1 left, 2 middle, 4 right,
// 8 Shift, 16 Control, 32 Alt.
//
// Repaint: the frame repaints at idle exactly the damaged areas, drawing
// every view that meets them; a view's picture must be a function of its
// state, so the incremental repaint always equals a full render.
#pragma once

#include "platform/view/AEffGUIEditor.h"
#include "platform/view/CBitmap.h"
#include "platform/view/CControl.h"
#include "platform/view/CDrawContext.h"
#include "platform/view/CFrame.h"
#include "platform/view/COptionMenu.h"
#include "platform/view/CTextEdit.h"
#include "platform/view/CView.h"
#include "platform/view/OffscreenPlatform.h"
