// Carbon events: typed parameters, handler stacks per target with call-next, and dispatch.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "carbon/Carbon.h"
#include "carbon/CarbonInternal.h"

using carbon::CarbonControl;
using carbon::CarbonWindow;
using namespace carbon::detail;

// The state of one event's walk along its handlers. SendEventToEventTarget keeps it on its stack,
// so a call ref is valid only until the handler that got it returns.
struct OpaqueEventHandlerCallRef {
  struct Entry {
    std::shared_ptr<OpaqueEventHandlerRef> handler;  // null: the target's standard handler
    OpaqueEventTargetRef* target;
  };
  std::vector<Entry> chain;
  // Index of the entry to run next, shared by the send and all nested CallNextEventHandler calls,
  // so no entry runs twice.
  size_t next = 0;
};

namespace {

OpaqueEventTargetRef g_application;
int g_dispatchDepth = 0;
// Windows whose deletion waits until no event is being sent, because running chains hold plain
// pointers to their targets.
std::vector<CarbonWindow*> g_pendingDeletes;

// Swaps the list out first: a send that ends while a window is being deleted comes back here and
// must not meet the same windows again.
void finishPendingDeletes() {
  if (g_dispatchDepth > 0) return;
  std::vector<CarbonWindow*> doomed;
  doomed.swap(g_pendingDeletes);
  for (CarbonWindow* w : doomed) delete w;
}

// Fixes the order before any handler runs. With A then B installed on a control that has a
// standard handler S, and W on its parent window, the chain is B, A, S, W. Handlers installed
// during the send miss this event.
void appendChain(OpaqueEventHandlerCallRef& call, OpaqueEventTargetRef* t, UInt32 cls, UInt32 kind) {
  for (; t; t = t->parent ? t->parent() : nullptr) {
    for (auto it = t->handlers.rbegin(); it != t->handlers.rend(); ++it)
      if ((*it)->wants(cls, kind)) call.chain.push_back({*it, t});
    if (t->standard) call.chain.push_back({nullptr, t});
  }
}

OSStatus runFrom(OpaqueEventHandlerCallRef* call, EventRef e) {
  while (call->next < call->chain.size()) {
    OpaqueEventHandlerCallRef::Entry entry = call->chain[call->next++];
    size_t mark = call->next;
    OSStatus r;
    if (entry.handler) {
      // The chain's shared pointer keeps a removed handler's record alive, so this flag can still
      // be read.
      if (entry.handler->removed) continue;
      r = entry.handler->proc(call, e, entry.handler->user);
    } else {
      if (entry.target->dead) continue;
      r = entry.target->standard(e);
    }
    // A handler that called on has moved next past mark, and its answer stands even if it is
    // eventNotHandledErr: the rest has already run. Otherwise that status moves on to the next
    // entry.
    if (r != eventNotHandledErr || call->next != mark) return r;
  }
  return eventNotHandledErr;
}

}  // namespace

namespace carbon::detail {

// Handlers answer by setting parameters on the event, so read runs after the send but before the
// release.
OSStatus sendSimple(UInt32 cls, UInt32 kind, EventTargetRef target, const std::function<void(EventRef)>& fill,
                    const std::function<void(EventRef)>& read) {
  EventRef e = nullptr;
  CreateEvent(nullptr, cls, kind, 0, 0, &e);
  if (fill) fill(e);
  OSStatus r = SendEventToEventTarget(e, target);
  if (read) read(e);
  ReleaseEvent(e);
  return r;
}

void deleteAfterDispatch(CarbonWindow* w) {
  if (g_dispatchDepth > 0)
    g_pendingDeletes.push_back(w);
  else
    delete w;
}

}  // namespace carbon::detail

EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr proc) { return proc; }

// The event starts with one reference, which the caller gives up with ReleaseEvent.
OSStatus CreateEvent(void*, UInt32 cls, UInt32 kind, EventTime, UInt32, EventRef* out) {
  if (!out) return paramErr;
  *out = new OpaqueEventRef{cls, kind, {}, 1};
  return noErr;
}

EventRef RetainEvent(EventRef e) {
  if (e) ++e->refs;
  return e;
}

void ReleaseEvent(EventRef e) {
  if (e && --e->refs == 0) delete e;
}

UInt32 GetEventClass(EventRef e) { return e ? e->cls : 0; }
UInt32 GetEventKind(EventRef e) { return e ? e->kind : 0; }

OSStatus SetEventParameter(EventRef e, EventParamName name, EventParamType type, UInt32 size,
                           const void* data) {
  if (!e || (size && !data)) return paramErr;
  const auto* bytes = static_cast<const unsigned char*>(data);
  // The bytes are copied, and an earlier value of this name is replaced along with its type.
  e->params[name] = {type, std::vector<unsigned char>(bytes, bytes + size)};
  return noErr;
}

OSStatus GetEventParameter(EventRef e, EventParamName name, EventParamType desired,
                           EventParamType* actualType, UInt32 bufferSize, UInt32* actualSize, void* data) {
  if (!e) return paramErr;
  auto it = e->params.find(name);
  if (it == e->params.end()) return eventParameterNotFoundErr;
  if (it->second.first != desired) return errAECoercionFail;
  const auto& bytes = it->second.second;
  if (actualType) *actualType = it->second.first;
  // Set before the buffer check, so a caller learns the full size with null data or from a failed
  // call.
  if (actualSize) *actualSize = static_cast<UInt32>(bytes.size());
  if (data) {
    // Only UTF-8 text may be cut short: 12 bytes into a buffer of 8 copy 8 and succeed.
    if (bufferSize < bytes.size() && desired != typeUTF8Text) return paramErr;
    std::memcpy(data, bytes.data(), std::min<size_t>(bufferSize, bytes.size()));
  }
  return noErr;
}

EventTargetRef GetApplicationEventTarget() { return &g_application; }
EventTargetRef GetWindowEventTarget(WindowRef w) { return w ? &w->target : nullptr; }
EventTargetRef GetControlEventTarget(ControlRef c) { return c ? &c->target : nullptr; }

OSStatus InstallEventHandler(EventTargetRef target, EventHandlerUPP proc, UInt32 count,
                             const EventTypeSpec* types, void* userData, EventHandlerRef* out) {
  if (!target || !proc || (count && !types) || target->dead) return paramErr;
  auto h = std::make_shared<OpaqueEventHandlerRef>();
  h->proc = proc;
  h->user = userData;
  h->types.assign(types, types + count);
  h->target = target;
  target->handlers.push_back(h);
  if (out) *out = h.get();
  return noErr;
}

OSStatus RemoveEventHandler(EventHandlerRef h) {
  if (!h || h->removed) return paramErr;
  // Must precede the erase, which may free h, and tells chains already built to skip it.
  h->removed = true;
  auto& list = h->target->handlers;
  list.erase(std::remove_if(list.begin(), list.end(), [h](const auto& p) { return p.get() == h; }),
             list.end());
  return noErr;
}

OSStatus AddEventTypesToHandler(EventHandlerRef h, UInt32 count, const EventTypeSpec* types) {
  if (!h || h->removed || (count && !types)) return paramErr;
  h->types.insert(h->types.end(), types, types + count);
  return noErr;
}

std::vector<EventTypeSpec> GetEventHandlerTypes(EventHandlerRef h) {
  return h ? h->types : std::vector<EventTypeSpec>{};
}
std::size_t CountEventHandlers(EventTargetRef target) { return target ? target->handlers.size() : 0; }

OSStatus CallNextEventHandler(EventHandlerCallRef call, EventRef e) {
  if (!call || !e) return paramErr;
  return runFrom(call, e);
}

OSStatus SendEventToEventTarget(EventRef e, EventTargetRef target) {
  if (!e || !target) return paramErr;
  if (target->dead) return eventNotHandledErr;
  OpaqueEventHandlerCallRef call;
  appendChain(call, target, e->cls, e->kind);
  // Keeps the event alive if a handler releases it.
  RetainEvent(e);
  ++g_dispatchDepth;
  OSStatus r = runFrom(&call, e);
  --g_dispatchDepth;
  ReleaseEvent(e);
  // Runs after the count drops, since it does nothing while a send is still under way.
  finishPendingDeletes();
  return r;
}
