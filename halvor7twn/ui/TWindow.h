// The data source's window framework: one Carbon event handler per object, windows with overridable hooks.
#pragma once

#include "carbon/Carbon.h"

namespace twainui {

// A wrapper of one Carbon event, retained for the wrapper's life, with typed parameter access.
class TCarbonEvent {
 public:
  explicit TCarbonEvent(EventRef event);
  virtual ~TCarbonEvent();
  TCarbonEvent(const TCarbonEvent&) = delete;
  TCarbonEvent& operator=(const TCarbonEvent&) = delete;

  EventRef GetEventRef() const { return m_event; }
  UInt32 GetClass() const { return GetEventClass(m_event); }
  UInt32 GetKind() const { return GetEventKind(m_event); }
  // A parameter of the given type and size.
  OSStatus GetParameter(EventParamName name, EventParamType type, UInt32 size, void* out) const;
  OSStatus GetParameter(EventParamName name, UInt32* out) const;
  OSStatus GetParameter(EventParamName name, HICommandExtended* out) const;
  OSStatus SetParameter(EventParamName name, Point value);

 private:
  EventRef m_event;
};

// An object that owns one Carbon event handler on its event target.
class TEventHandler {
 public:
  TEventHandler() = default;
  virtual ~TEventHandler();
  TEventHandler(const TEventHandler&) = delete;
  TEventHandler& operator=(const TEventHandler&) = delete;

  virtual OSStatus HandleEvent(EventHandlerCallRef call, TCarbonEvent& event) = 0;
  virtual EventTargetRef GetEventTarget() = 0;

  // The installed handler, installed on the event target with no event types when there is none yet.
  EventHandlerRef GetEventHandler();
  // Adds event types to the one handler.
  OSStatus RegisterForEvents(UInt32 count, const EventTypeSpec* types);

  // The procedure every handler shares; the object comes as user data.
  static OSStatus EventHandler(EventHandlerCallRef call, EventRef event, void* user);

 private:
  EventHandlerRef m_handler = nullptr;
};

// One window of the data source: its window, command and mouse events become calls of the hooks.
class TWindow : public TEventHandler {
 public:
  TWindow() = default;
  ~TWindow() override;

  OSStatus HandleEvent(EventHandlerCallRef call, TCarbonEvent& event) override;
  EventTargetRef GetEventTarget() override;
  virtual void Show();
  virtual void Hide();
  // Hides the window and deletes the object; owned subclasses override it.
  virtual void Close();
  virtual void Draw() {}
  virtual void Activated() {}
  virtual void Deactivated() {}
  virtual void Moved() {}
  virtual void Resized() {}
  virtual Point GetIdealSize() { return {}; }
  virtual Point GetMinimumSize() { return {}; }
  virtual Point GetMaximumSize() { return {}; }
  virtual bool UpdateCommandStatus(const HICommandExtended& command);
  virtual bool HandleCommand(const HICommandExtended& command);

  // Attaches the window and registers the framework's event kinds; paramErr for no window.
  OSStatus Init(WindowRef window);
  WindowRef GetWindowRef() const { return m_window; }
  void Activate() const;
  void Deactivate() const;
  void BringToFront() const;

  // The event kinds Init registers, in order.
  static const EventTypeSpec kEvents[12];

 private:
  OSStatus SizeEvent(TCarbonEvent& event, Point size);
  WindowRef m_window = nullptr;
};

}  // namespace twainui
