// The window framework: the shared event procedure, the handler's installation and the window dispatch.
#include "halvor7twn/ui/TWindow.h"

namespace twainui {

// Connects Carbon's C-style event handlers to C++ objects. One static procedure receives the
// events, takes the object from the user data and calls its HandleEvent with a wrapper that
// retains the event; TWindow's version sorts events by class and kind and calls hooks such as Draw
// or Resized. Init must come first, since the handler is installed on the window it stores.
// Closing a window deletes its object, so such objects must be made with new.
TCarbonEvent::TCarbonEvent(EventRef event) : m_event(RetainEvent(event)) {}

TCarbonEvent::~TCarbonEvent() { ReleaseEvent(m_event); }

OSStatus TCarbonEvent::GetParameter(EventParamName name, EventParamType type, UInt32 size, void* out) const {
  return GetEventParameter(m_event, name, type, nullptr, size, nullptr, out);
}

OSStatus TCarbonEvent::GetParameter(EventParamName name, UInt32* out) const {
  return GetParameter(name, typeUInt32, sizeof *out, out);
}

OSStatus TCarbonEvent::GetParameter(EventParamName name, HICommandExtended* out) const {
  return GetParameter(name, typeHICommand, sizeof *out, out);
}

OSStatus TCarbonEvent::SetParameter(EventParamName name, Point value) {
  return SetEventParameter(m_event, name, typeQDPoint, sizeof value, &value);
}

namespace {
// Made on first use and kept for the life of the loaded bundle.
EventHandlerUPP g_eventHandlerUPP = nullptr;
}  // namespace

TEventHandler::~TEventHandler() {
  if (m_handler) RemoveEventHandler(m_handler);
}

// Installed on first need rather than in a constructor, because the target comes from a virtual
// method and, for a window, from m_window. It starts with no event types; RegisterForEvents adds
// them. If installing fails, the field stays null and a later call tries again.
EventHandlerRef TEventHandler::GetEventHandler() {
  if (!m_handler) {
    if (!g_eventHandlerUPP) g_eventHandlerUPP = NewEventHandlerUPP(&TEventHandler::EventHandler);
    InstallEventHandler(GetEventTarget(), g_eventHandlerUPP, 0, nullptr, this, &m_handler);
  }
  return m_handler;
}

OSStatus TEventHandler::RegisterForEvents(UInt32 count, const EventTypeSpec* types) {
  EventHandlerRef handler = GetEventHandler();
  if (!handler) return paramErr;
  return AddEventTypesToHandler(handler, count, types);
}

OSStatus TEventHandler::EventHandler(EventHandlerCallRef call, EventRef event, void* user) {
  // The wrapper lives on the stack, not in the handler object, so it can still release the event
  // after a close has deleted that object.
  TCarbonEvent wrapper(event);
  return static_cast<TEventHandler*>(user)->HandleEvent(call, wrapper);
}

// The length is repeated as a literal in Init; the two must change together, and a kind missing
// here does not reach HandleEvent through Init's registration.
const EventTypeSpec TWindow::kEvents[12] = {
    {kEventClassWindow, kEventWindowClose},          {kEventClassWindow, kEventWindowActivated},
    {kEventClassWindow, kEventWindowDeactivated},    {kEventClassWindow, kEventWindowDispose},
    {kEventClassWindow, kEventWindowDrawContent},    {kEventClassWindow, kEventWindowBoundsChanged},
    {kEventClassWindow, kEventWindowGetIdealSize},   {kEventClassWindow, kEventWindowGetMinimumSize},
    {kEventClassWindow, kEventWindowGetMaximumSize}, {kEventClassCommand, kEventCommandProcess},
    {kEventClassCommand, kEventCommandUpdateStatus}, {kEventClassMouse, kEventMouseMoved},
};

// Runs before the base destructor removes the handler, so the dispose event sent from here still
// arrives. By then the derived part is gone and TWindow's own HandleEvent answers it.
TWindow::~TWindow() {
  // A window disposed earlier sent its dispose event, which cleared the field: nothing is disposed twice.
  if (m_window) DisposeWindow(m_window);
}

OSStatus TWindow::Init(WindowRef window) {
  if (!window) return paramErr;
  // Stored before registering, because installing the handler asks GetEventTarget for this
  // window's target.
  m_window = window;
  return RegisterForEvents(12, kEvents);
}

EventTargetRef TWindow::GetEventTarget() { return GetWindowEventTarget(m_window); }

void TWindow::Show() {
  ShowWindow(m_window);
  WindowActivationScope scope = kWindowActivationScopeNone;
  // Focus moves to a control only in an active, non-floating window whose activation scope is all.
  // The scope starts as none, and a failed query also leaves the focus alone.
  if (IsWindowActive(m_window) && GetWindowClass(m_window) != kFloatingWindowClass &&
      GetWindowActivationScope(m_window, &scope) == noErr && scope == kWindowActivationScopeAll)
    AdvanceKeyboardFocus(m_window);
}

void TWindow::Hide() { HideWindow(m_window); }

// The destructor disposes the window. Callers must not use the object after this returns.
void TWindow::Close() {
  Hide();
  delete this;
}

void TWindow::Activate() const { ActivateWindow(m_window, true); }
void TWindow::Deactivate() const { ActivateWindow(m_window, false); }
void TWindow::BringToFront() const { ::BringToFront(m_window); }

// Only the close command is enabled here; false for others becomes eventNotHandledErr, so they can
// be answered elsewhere.
bool TWindow::UpdateCommandStatus(const HICommandExtended& command) {
  if (command.commandID != kHICommandClose) return false;
  EnableMenuCommand(nullptr, kHICommandClose);
  return true;
}

bool TWindow::HandleCommand(const HICommandExtended&) { return false; }

OSStatus TWindow::SizeEvent(TCarbonEvent& event, Point size) {
  // A zero in either direction means there is no size to offer: 0 by 400 is left unanswered, and
  // the event keeps its dimensions.
  if (size.v == 0 || size.h == 0) return eventNotHandledErr;
  event.SetParameter(kEventParamDimensions, size);
  return noErr;
}

OSStatus TWindow::HandleEvent(EventHandlerCallRef call, TCarbonEvent& event) {
  EventRef e = event.GetEventRef();
  switch (event.GetClass()) {
    case kEventClassWindow:
      switch (event.GetKind()) {
        case kEventWindowClose:
          Close();  // may delete this object: nothing of it is touched afterwards
          return noErr;
        case kEventWindowActivated:
          // The remaining handlers run before the hook, so Activated sees their work done.
          // Deactivation and drawing keep the same order.
          CallNextEventHandler(call, e);
          Activated();
          return noErr;
        case kEventWindowDeactivated:
          CallNextEventHandler(call, e);
          Deactivated();
          return noErr;
        case kEventWindowDispose:
          CallNextEventHandler(call, e);
          // Cleared only after the other handlers have run; the destructor then finds no window to
          // dispose.
          m_window = nullptr;
          return noErr;
        case kEventWindowDrawContent:
          CallNextEventHandler(call, e);
          Draw();
          return noErr;
        case kEventWindowBoundsChanged: {
          UInt32 attributes = 0;
          if (event.GetParameter(kEventParamAttributes, &attributes) != noErr) return eventNotHandledErr;
          // Size is tested first, so a change that alters both, such as dragging the top left
          // corner, calls Resized but not Moved.
          if (attributes & kWindowBoundsChangeSizeChanged) {
            Resized();
            return noErr;
          }
          if (attributes & kWindowBoundsChangeOriginChanged) {
            Moved();
            return noErr;
          }
          return eventNotHandledErr;
        }
        case kEventWindowGetIdealSize:
          return SizeEvent(event, GetIdealSize());
        case kEventWindowGetMinimumSize:
          return SizeEvent(event, GetMinimumSize());
        case kEventWindowGetMaximumSize:
          return SizeEvent(event, GetMaximumSize());
        default:
          return eventNotHandledErr;
      }
    case kEventClassCommand: {
      if (event.GetKind() != kEventCommandProcess && event.GetKind() != kEventCommandUpdateStatus)
        return eventNotHandledErr;
      // The command record is passed on as read, as the hooks expect.
      HICommandExtended command;
      event.GetParameter(kEventParamDirectObject, &command);
      // The next handler's result is ignored; the hook's answer alone decides whether the command
      // counts as handled.
      CallNextEventHandler(call, e);
      bool handled =
          event.GetKind() == kEventCommandProcess ? HandleCommand(command) : UpdateCommandStatus(command);
      return handled ? noErr : eventNotHandledErr;
    }
    case kEventClassMouse:
      return event.GetKind() == kEventMouseMoved ? noErr : eventNotHandledErr;
    default:
      return eventNotHandledErr;
  }
}

}  // namespace twainui
