// Carbon events: classes, kinds and parameters, handler stacks with call-next, event-loop timers.
#pragma once

#include <vector>

#include "carbon/CarbonTypes.h"

// Event classes, kinds, parameters and types.
constexpr UInt32 kEventClassMouse = FOUR("mous"), kEventClassKeyboard = FOUR("keyb"),
                 kEventClassWindow = FOUR("wind"), kEventClassControl = FOUR("cntl"),
                 kEventClassCommand = FOUR("cmds");
constexpr UInt32 kEventClassHIComboBox = FOUR("hicb");
constexpr UInt32 kEventMouseDown = 1, kEventMouseUp = 2, kEventMouseMoved = 5, kEventMouseDragged = 6;
// A list item chosen; the editable text changed by the person (typing, pasting).
constexpr UInt32 kEventComboBoxListItemSelected = 1, kEventComboBoxTextChanged = 2;
constexpr UInt32 kEventRawKeyDown = 1, kEventRawKeyRepeat = 2, kEventRawKeyUp = 3;
constexpr UInt32 kEventWindowDrawContent = 2, kEventWindowActivated = 5, kEventWindowDeactivated = 6,
                 kEventWindowGetClickActivation = 7, kEventWindowBoundsChanged = 27, kEventWindowClose = 72,
                 kEventWindowGetIdealSize = 80, kEventWindowGetMinimumSize = 81,
                 kEventWindowGetMaximumSize = 82, kEventWindowDispose = 1005;
constexpr UInt32 kEventControlHit = 1;
constexpr UInt32 kEventCommandProcess = 1, kEventCommandUpdateStatus = 2;

constexpr EventParamName kEventParamDirectObject = FOUR("----"), kEventParamAttributes = FOUR("attr"),
                         kEventParamDimensions = FOUR("dims"), kEventParamControlPart = FOUR("cprt"),
                         kEventParamWindowMouseLocation = FOUR("wmou"),
                         kEventParamMouseLocation = FOUR("mloc"), kEventParamClickCount = FOUR("ccnt"),
                         kEventParamKeyModifiers = FOUR("kmod"), kEventParamKeyMacCharCodes = FOUR("kchr"),
                         kEventParamKeyCode = FOUR("kcod"), kEventParamKeyUnicodes = FOUR("kuni"),
                         kEventParamClickActivation = FOUR("clac");
constexpr EventParamType typeUInt32 = FOUR("magn"), typeChar = FOUR("TEXT"), typeUTF8Text = FOUR("utf8"),
                         typeHICommand = FOUR("hcmd"), typeQDPoint = FOUR("QDpt"), typeHIPoint = FOUR("hipt"),
                         typeWindowRef = FOUR("wind"), typeControlRef = FOUR("ctrl"),
                         typeControlPartCode = FOUR("cprt"), typeClickActivationResult = FOUR("clac");

constexpr UInt32 kWindowBoundsChangeSizeChanged = 1u << 2, kWindowBoundsChangeOriginChanged = 1u << 3;
constexpr EventModifiers cmdKey = 1 << 8, shiftKey = 1 << 9, optionKey = 1 << 11, controlKey = 1 << 12;
constexpr ClickActivationResult kDoNotActivateAndIgnoreClick = 0, kDoNotActivateAndHandleClick = 1,
                                kActivateAndIgnoreClick = 2, kActivateAndHandleClick = 3;

struct EventTypeSpec {
  UInt32 eventClass;
  UInt32 eventKind;
};

// A command as controls and menus send it.
struct HICommandExtended {
  UInt32 attributes = 0;
  UInt32 commandID = 0;
  union {
    ControlRef control;
    WindowRef window;
    struct {
      MenuRef menuRef;
      UInt16 menuItemIndex;
    } menu;
  } source{};
};
constexpr UInt32 kHICommandFromMenu = 1, kHICommandFromControl = 2;
constexpr UInt32 kHICommandOK = FOUR("ok  "), kHICommandCancel = FOUR("not!"), kHICommandClose = FOUR("clos");

using EventHandlerProcPtr = OSStatus (*)(EventHandlerCallRef, EventRef, void*);
using EventHandlerUPP = EventHandlerProcPtr;
EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr proc);

// Events: a class and kind, counted references, typed parameters.
OSStatus CreateEvent(void* allocator, UInt32 eventClass, UInt32 kind, EventTime when, UInt32 flags,
                     EventRef* out);
EventRef RetainEvent(EventRef e);
void ReleaseEvent(EventRef e);
UInt32 GetEventClass(EventRef e);
UInt32 GetEventKind(EventRef e);
OSStatus SetEventParameter(EventRef e, EventParamName name, EventParamType type, UInt32 size,
                           const void* data);
// Missing: eventParameterNotFoundErr; another type: errAECoercionFail; a buffer too small: paramErr.
OSStatus GetEventParameter(EventRef e, EventParamName name, EventParamType desired,
                           EventParamType* actualType, UInt32 bufferSize, UInt32* actualSize, void* data);

// Handler stacks per target: newest handler first, then the target's standard handler, then the
// parent target's chain (control -> window -> application).
EventTargetRef GetApplicationEventTarget();
EventTargetRef GetWindowEventTarget(WindowRef w);
EventTargetRef GetControlEventTarget(ControlRef c);
OSStatus InstallEventHandler(EventTargetRef target, EventHandlerUPP proc, UInt32 count,
                             const EventTypeSpec* types, void* userData, EventHandlerRef* out);
OSStatus RemoveEventHandler(EventHandlerRef h);
OSStatus AddEventTypesToHandler(EventHandlerRef h, UInt32 count, const EventTypeSpec* types);
// Passes the event to the rest of the chain after the calling handler.
OSStatus CallNextEventHandler(EventHandlerCallRef call, EventRef e);
OSStatus SendEventToEventTarget(EventRef e, EventTargetRef target);
// The types a handler is registered for, in registration order.
std::vector<EventTypeSpec> GetEventHandlerTypes(EventHandlerRef h);
std::size_t CountEventHandlers(EventTargetRef target);

// Event-loop timers on the core run loop's clock: the first fire comes in a later pass, never inside
// the install call; interval 0 fires once.
using EventLoopTimerProcPtr = void (*)(EventLoopTimerRef, void*);
using EventLoopTimerUPP = EventLoopTimerProcPtr;
EventLoopTimerUPP NewEventLoopTimerUPP(EventLoopTimerProcPtr proc);
EventLoopRef GetMainEventLoop();
OSStatus InstallEventLoopTimer(EventLoopRef loop, EventTimerInterval delay, EventTimerInterval interval,
                               EventLoopTimerUPP proc, void* userData, EventLoopTimerRef* out);
OSStatus RemoveEventLoopTimer(EventLoopTimerRef t);
// Takes the work waiting now (due timers, queued calls, redraws) without waiting for more, in a bounded
// number of passes.
void DrainEventQueue();
using EventTimeout = double;
constexpr EventTimeout kEventDurationNoWait = 0;
// Runs the event loop for the time given (on the clock): timers, queued calls and the user's
// pending input (the robot's next steps, up to an answer meant for an alert still to come).
OSStatus RunCurrentEventLoop(EventTimeout timeout);
