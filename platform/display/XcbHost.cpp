// The plain X11 host: one xcb window per engine window, painted by the renderer through cairo's xcb
// surface, X input turned into the engine's input events, and a waiter that polls the connection.
#include "display/XcbHost.h"

#include <cairo-xcb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "core/runloop.h"
#include "display/Host.h"
#include "render/Render.h"
#include "ui/Engine.h"

namespace display {

namespace {

// X keysyms the engine has keys for.
ui::Key keyOf(uint32_t sym, bool shift) {
  // Keysyms not listed give None, and handleEvents then tries them as text.
  switch (sym) {
    case 0xff0d:
      return ui::Key::Return;
    case 0xff8d:
      return ui::Key::Enter;
    case 0xff1b:
      return ui::Key::Escape;
    // The plain Tab keysym needs the Shift state to tell the direction; the keysym below means a
    // back tab by itself.
    case 0xff09:
      return shift ? ui::Key::BackTab : ui::Key::Tab;
    case 0xfe20:
      return ui::Key::BackTab;
    case 0xff52:
      return ui::Key::Up;
    case 0xff54:
      return ui::Key::Down;
    case 0xff51:
      return ui::Key::Left;
    case 0xff53:
      return ui::Key::Right;
    case 0xff50:
      return ui::Key::Home;
    case 0xff57:
      return ui::Key::End;
    case 0xff08:
      return ui::Key::Delete;
    case 0xffff:
      return ui::Key::ForwardDelete;
    default:
      return ui::Key::None;
  }
}

// The text of a Latin-1 or Unicode keysym, else empty.
std::string textOf(uint32_t sym) {
  // Stays 0 for keysyms that stand for no character, which gives an empty string. Control codes in
  // the Latin-1 range are left out the same way.
  uint32_t c = 0;
  if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff))
    c = sym;
  else if ((sym & 0xff000000) == 0x01000000)
    c = sym & 0x00ffffff;
  if (!c) return {};
  std::string s;
  // Encodes as UTF-8, the length chosen by the size of the code point. 0xe9 becomes the two bytes
  // c3 a9, and 0x20ac the three bytes e2 82 ac. Values from 0x110000 up are outside Unicode and
  // add nothing.
  if (c < 0x80) {
    s += char(c);
  } else if (c < 0x800) {
    s += char(0xc0 | (c >> 6));
    s += char(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    s += char(0xe0 | (c >> 12));
    s += char(0x80 | ((c >> 6) & 0x3f));
    s += char(0x80 | (c & 0x3f));
  } else if (c < 0x110000) {
    s += char(0xf0 | (c >> 18));
    s += char(0x80 | ((c >> 12) & 0x3f));
    s += char(0x80 | ((c >> 6) & 0x3f));
    s += char(0x80 | (c & 0x3f));
  }
  return s;
}

// The same mapping as the GTK host's, so shortcuts behave alike under both: Control gives
// kCommand. Mod1 and Mod4 are where Alt and Super usually sit.
unsigned modifiersOf(uint16_t state) {
  unsigned m = 0;
  if (state & XCB_MOD_MASK_SHIFT) m |= ui::kShift;
  if (state & XCB_MOD_MASK_CONTROL) m |= ui::kCommand;
  if (state & XCB_MOD_MASK_1) m |= ui::kOption;
  if (state & XCB_MOD_MASK_4) m |= ui::kControl;
  return m;
}

// The window and the connection refer to each other, so the window's methods are defined after
// both classes.
class XcbConnection;

// One engine window as an X window.
class XcbNativeWindow : public NativeWindow {
 public:
  XcbNativeWindow(XcbConnection& c, ui::Window& w);
  ~XcbNativeWindow() override;
  void show(NativeWindow* parent) override;
  void hide() override;
  void setTitle(const std::string& title) override;
  void setSize(double width, double height) override;
  // Only sets a flag. The painting happens in flushPaint, so many requests between two flushes
  // cost one paint.
  void invalidate() override { m_dirty = true; }
  void raise() override;
  void setModal(NativeWindow* parent, bool modal) override;

  void paint();
  xcb_window_t id() const { return m_id; }
  ui::Window* engineWindow() const { return m_engineWindow; }
  bool dirty() const { return m_dirty; }
  bool mapped() const { return m_mapped; }

  // Click state, public because handleEvents keeps it from the X events: whether a button is down,
  // the server time of the last press in milliseconds, and the running click count.
  bool m_down = false;
  uint32_t m_lastPress = 0;
  int m_count = 0;

 private:
  // A reference, so the connection must outlive every window made on it; stopXcbHost keeps that
  // order.
  XcbConnection& m_c;
  ui::Window* m_engineWindow;
  xcb_window_t m_id;
  int m_width = 1, m_height = 1;
  // Starts dirty so that the first flush after mapping paints the window.
  bool m_dirty = true, m_mapped = false;
};

// The connection, the key map, and the engine's waiter on the connection's descriptor.
class XcbConnection : public core::Waiter {
 public:
  // The eventfd is non-blocking, so reading it with no wake pending returns at once, and it is
  // closed in child programs on exec. The connection is owned from here on.
  explicit XcbConnection(xcb_connection_t* c) : m_c(c), m_wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
    // The root visual's type, which cairo's xcb surfaces need.
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(m_screen); d.rem && !m_visual;
         xcb_depth_next(&d))
      for (xcb_visualtype_iterator_t vi = xcb_depth_visuals_iterator(d.data); vi.rem && !m_visual;
           xcb_visualtype_next(&vi))
        if (vi.data->visual_id == m_screen->root_visual) m_visual = vi.data;
    // Each lookup waits for the server's answer, so the atoms are fetched once here and kept.
    m_wmProtocols = atom("WM_PROTOCOLS");
    m_wmDelete = atom("WM_DELETE_WINDOW");
    m_netWmName = atom("_NET_WM_NAME");
    m_utf8 = atom("UTF8_STRING");
    m_transientFor = XCB_ATOM_WM_TRANSIENT_FOR;
    loadKeymap();
  }
  ~XcbConnection() override {
    // The map does not own the windows. They must already be destroyed, since their destructors
    // use this connection.
    m_windows.clear();
    xcb_disconnect(m_c);
    if (m_wakeFd >= 0) close(m_wakeFd);
  }

  xcb_atom_t atom(const char* name) {
    // The 0 asks the server to create the atom if it does not exist yet. A failed request gives
    // XCB_ATOM_NONE, and free accepts the null reply.
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
  }

  void loadKeymap() {
    const xcb_setup_t* setup = xcb_get_setup(m_c);
    m_minKey = setup->min_keycode;
    // X keycodes run from 8 to 255 at most, so the count is at most 248 and fits in eight bits.
    uint8_t count = uint8_t(setup->max_keycode - setup->min_keycode + 1);
    xcb_get_keyboard_mapping_reply_t* r =
        xcb_get_keyboard_mapping_reply(m_c, xcb_get_keyboard_mapping(m_c, m_minKey, count), nullptr);
    // Without a reply the table stays empty, and keysym answers 0 for every key.
    if (!r) return;
    m_perKey = r->keysyms_per_keycode;
    xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
    m_keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(r));
    std::free(r);
  }

  uint32_t keysym(xcb_keycode_t code, bool shift) const {
    // The table is flat, with m_perKey entries for each keycode from m_minKey on. With a first
    // code of 8 and 7 entries per key, code 38 starts at 30 * 7 = 210: entry 210 is plain and 211
    // shifted.
    size_t at = size_t(code - m_minKey) * m_perKey;
    // A code below the first one makes the index wrap to a huge number, so it is refused here
    // before the table is read.
    if (code < m_minKey || at + 1 >= m_keysyms.size() || m_perKey == 0) return 0;
    uint32_t lower = m_keysyms[at], upper = m_perKey > 1 ? m_keysyms[at + 1] : 0;
    // A key with no shifted symbol gives its plain one with Shift as well.
    if (!upper) upper = lower;
    // Letters with a single keysym still take Shift as their capital.
    if (shift && upper == lower && lower >= 'a' && lower <= 'z') return lower - 'a' + 'A';
    return shift ? upper : lower;
  }

  // Waits for X events, a wake, or the time; handles the X events that came.
  void wait(double seconds) override {
    uint64_t n;
    // A wake that came before the wait ends it at once. One read clears the counter, so several
    // wakes count as one.
    if (read(m_wakeFd, &n, sizeof n) == sizeof n) return;
    pollfd fds[2] = {{xcb_get_file_descriptor(m_c), POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    // Pending paints and requests go out before sleeping; otherwise they would sit in the buffer
    // until something else happened.
    flushPaint();
    // xcb may have read events into its own queue already, and poll cannot see those. So the queue
    // is emptied first, and the thread sleeps only if it held nothing.
    if (!handleEvents()) poll(fds, 2, int(seconds * 1000));
    handleEvents();
    // Clears a wake that ended the poll, so the next wait does not return early because of it.
    [[maybe_unused]] ssize_t r = read(m_wakeFd, &n, sizeof n);
  }
  // Touches only the descriptor, so another thread may call it to end a poll that is under way.
  void wake() override {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t r = write(m_wakeFd, &one, sizeof one);
  }

  // Handles every queued X event; false when there was none.
  bool handleEvents();
  // Paints the windows marked for it.
  void flushPaint() {
    for (auto& [id, w] : m_windows)
      if (w->dirty() && w->mapped()) w->paint();
    // xcb buffers requests. This flush also sends those of setTitle, setSize and setModal, which
    // do not flush by themselves.
    xcb_flush(m_c);
  }

  xcb_connection_t* m_c;
  xcb_screen_t* m_screen = nullptr;
  xcb_visualtype_t* m_visual = nullptr;
  xcb_atom_t m_wmProtocols, m_wmDelete, m_netWmName, m_utf8, m_transientFor;
  // Filled by the window's constructor and emptied by its destructor, so an id found here belongs
  // to a live native window.
  std::map<xcb_window_t, XcbNativeWindow*> m_windows;
  std::vector<xcb_keysym_t> m_keysyms;
  xcb_keycode_t m_minKey = 8;
  uint8_t m_perKey = 0;
  int m_wakeFd;
};

XcbNativeWindow::XcbNativeWindow(XcbConnection& c, ui::Window& w)
    : m_c(c), m_engineWindow(&w), m_id(xcb_generate_id(c.m_c)) {
  // X refuses a window with a zero width or height, so both are held to at least 1; setSize does
  // the same.
  m_width = std::max(1, int(w.frame().width));
  m_height = std::max(1, int(w.frame().height));
  // The values must stand in the order of their mask bits, the background pixel before the event
  // mask.
  uint32_t values[] = {c.m_screen->white_pixel, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                                                    XCB_EVENT_MASK_BUTTON_RELEASE |
                                                    XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_KEY_PRESS |
                                                    XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  // The window is created unmapped and stays invisible until show. It uses the root visual, the
  // one m_visual describes to cairo when painting.
  xcb_create_window(c.m_c, XCB_COPY_FROM_PARENT, m_id, c.m_screen->root, int16_t(w.frame().x),
                    int16_t(w.frame().y), uint16_t(m_width), uint16_t(m_height), 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, c.m_screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  // Announces that the window understands the delete message. A window manager then sends that
  // message for its close button instead of cutting the connection.
  xcb_change_property(c.m_c, XCB_PROP_MODE_REPLACE, m_id, c.m_wmProtocols, XCB_ATOM_ATOM, 32, 1,
                      &c.m_wmDelete);
  c.m_windows[m_id] = this;
}

XcbNativeWindow::~XcbNativeWindow() {
  // Leaves the map first, so events still queued for this id find no window and are dropped.
  m_c.m_windows.erase(m_id);
  xcb_destroy_window(m_c.m_c, m_id);
  xcb_flush(m_c.m_c);
}

void XcbNativeWindow::setModal(NativeWindow* parent, bool modal) {
  auto* p = dynamic_cast<XcbNativeWindow*>(parent);
  // The parent link is only a hint to the window manager; what input a modal session keeps out is
  // decided by the engine. Without an X parent, or when the session ends, the hint is removed.
  if (modal && p) {
    xcb_window_t pid = p->id();
    xcb_change_property(m_c.m_c, XCB_PROP_MODE_REPLACE, m_id, m_c.m_transientFor, XCB_ATOM_WINDOW, 32, 1,
                        &pid);
  } else {
    xcb_delete_property(m_c.m_c, m_id, m_c.m_transientFor);
  }
}

void XcbNativeWindow::raise() {
  uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(m_c.m_c, m_id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  xcb_flush(m_c.m_c);
}

void XcbNativeWindow::show(NativeWindow* parent) {
  // Set before mapping, so a window manager sees the link when it first places the window.
  if (parent) setModal(parent, true);
  xcb_map_window(m_c.m_c, m_id);
  uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(m_c.m_c, m_id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  // No window manager gives focus under a bare X server: the source's window takes it itself.
  xcb_set_input_focus(m_c.m_c, XCB_INPUT_FOCUS_POINTER_ROOT, m_id, XCB_CURRENT_TIME);
  // Counts as mapped from the request on, without waiting for the server's notice, so the next
  // flush paints it.
  m_mapped = true;
  m_dirty = true;
  xcb_flush(m_c.m_c);
}

void XcbNativeWindow::hide() {
  xcb_unmap_window(m_c.m_c, m_id);
  m_mapped = false;
  xcb_flush(m_c.m_c);
}

void XcbNativeWindow::setTitle(const std::string& title) {
  xcb_change_property(m_c.m_c, XCB_PROP_MODE_REPLACE, m_id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      uint32_t(title.size()), title.data());
  // The UTF-8 form of the title, which window managers that know this property prefer to the older
  // WM_NAME.
  xcb_change_property(m_c.m_c, XCB_PROP_MODE_REPLACE, m_id, m_c.m_netWmName, m_c.m_utf8, 8,
                      uint32_t(title.size()), title.data());
}

void XcbNativeWindow::setSize(double width, double height) {
  m_width = std::max(1, int(width));
  m_height = std::max(1, int(height));
  // Width comes before height, following the order of the mask bits.
  uint32_t size[] = {uint32_t(m_width), uint32_t(m_height)};
  xcb_configure_window(m_c.m_c, m_id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
  m_dirty = true;
}

void XcbNativeWindow::paint() {
  // Cleared before rendering, so a repaint asked for while the renderer runs is kept for the next
  // flush. It also stays cleared when one of the early returns below is taken.
  m_dirty = false;
  ui::Window* w = WindowSync::alive(m_engineWindow);
  if (!w || !m_c.m_visual) return;
  render::Image image = render::renderWindow(*w, render::RenderOptions{1, false});
  if (!image.valid()) return;
  keepPicture(*w, image);
  cairo_surface_t* target = cairo_xcb_surface_create(m_c.m_c, m_id, m_c.m_visual, m_width, m_height);
  cairo_t* cr = cairo_create(target);
  cairo_set_source_surface(cr, image.surface(), 0, 0);
  // SOURCE replaces the window's pixels, transparent ones too, instead of blending the new picture
  // over the old.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  // Passes cairo's drawing to the connection before the surface goes away; flushPaint then sends
  // it to the server.
  cairo_surface_flush(target);
  cairo_surface_destroy(target);
}

bool XcbConnection::handleEvents() {
  bool any = false;
  // Takes events until none is ready, without blocking. Each event is allocated by xcb and freed
  // at the foot of the loop, so a case must leave with break, not return.
  while (xcb_generic_event_t* ev = xcb_poll_for_event(m_c)) {
    any = true;
    auto find = [&](xcb_window_t id) -> XcbNativeWindow* {
      auto it = m_windows.find(id);
      return it == m_windows.end() ? nullptr : it->second;
    };
    // The top bit marks events sent by another client, as a window manager's close message is. It
    // is masked off so those match too.
    switch (ev->response_type & 0x7f) {
      case XCB_EXPOSE:
        if (XcbNativeWindow* w = find(reinterpret_cast<xcb_expose_event_t*>(ev)->window)) w->invalidate();
        break;
      case XCB_BUTTON_PRESS:
      case XCB_BUTTON_RELEASE: {
        // Press and release events share one layout, so one pointer type reads both.
        auto* b = reinterpret_cast<xcb_button_press_event_t*>(ev);
        XcbNativeWindow* w = find(b->event);
        if (!w || b->detail > 3) break;  // wheel buttons are not clicks
        bool press = (ev->response_type & 0x7f) == XCB_BUTTON_PRESS;
        ui::InputEvent e;
        e.type = press ? ui::InputEvent::Type::PointerDown : ui::InputEvent::Type::PointerUp;
        e.window = w->engineWindow();
        e.x = b->event_x;
        e.y = b->event_y;
        // X numbers the right button 3, which is 1 for the engine; the left and middle buttons are
        // both 0.
        e.button = b->detail == 3 ? 1 : 0;
        e.modifiers = modifiersOf(b->state);
        if (press) {
          // Presses less than 400 ms apart build up the count. At times 5000, 5300 and 5800 the
          // counts are 1, 2 and 1 again, because the last gap is 500. The difference is unsigned,
          // so it stays right when the server's clock wraps.
          w->m_count = b->time - w->m_lastPress < 400 ? w->m_count + 1 : 1;
          w->m_lastPress = b->time;
          w->m_down = true;
        } else {
          w->m_down = false;
        }
        // A release repeats the count of the press before it.
        e.clickCount = w->m_count;
        post(e);
        break;
      }
      case XCB_MOTION_NOTIFY: {
        auto* m = reinterpret_cast<xcb_motion_notify_event_t*>(ev);
        XcbNativeWindow* w = find(m->event);
        if (!w) break;
        ui::InputEvent e;
        e.type = w->m_down ? ui::InputEvent::Type::PointerDragged : ui::InputEvent::Type::PointerMoved;
        e.window = w->engineWindow();
        e.x = m->event_x;
        e.y = m->event_y;
        e.modifiers = modifiersOf(m->state);
        post(e);
        break;
      }
      case XCB_KEY_PRESS: {
        auto* k = reinterpret_cast<xcb_key_press_event_t*>(ev);
        XcbNativeWindow* w = find(k->event);
        if (!w) break;
        bool shift = k->state & XCB_MOD_MASK_SHIFT;
        uint32_t sym = keysym(k->detail, shift);
        ui::InputEvent e;
        e.type = ui::InputEvent::Type::Key;
        e.window = w->engineWindow();
        e.modifiers = modifiersOf(k->state);
        e.key = keyOf(sym, shift);
        if (e.key == ui::Key::None) e.text = textOf(sym);
        // Keys with neither a meaning nor a character, such as Shift by itself, post nothing. A
        // shortcut arrives as its letter with the modifiers set.
        if (e.key != ui::Key::None || !e.text.empty()) post(e);
        break;
      }
      case XCB_CLIENT_MESSAGE: {
        auto* cm = reinterpret_cast<xcb_client_message_event_t*>(ev);
        // Other messages can share the WM_PROTOCOLS type, so the first data word must name the
        // delete request as well.
        if (cm->type == m_wmProtocols && cm->data.data32[0] == m_wmDelete)
          if (XcbNativeWindow* w = find(cm->window)) postClose(w->engineWindow());
        break;
      }
      default:
        break;
    }
    std::free(ev);
  }
  return any;
}

// Members are destroyed in reverse order, so the sync and its windows go before this struct's hold
// on the connection.
struct XcbHost {
  std::shared_ptr<XcbConnection> connection;
  std::unique_ptr<WindowSync> sync;
};

std::unique_ptr<XcbHost>& host() {
  static std::unique_ptr<XcbHost> h;
  return h;
}

}  // namespace

bool startXcbHost(std::string* error) {
  if (host()) return true;
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    if (error) *error = "DISPLAY is not set";
    return false;
  }
  xcb_connection_t* c = xcb_connect(name, nullptr);
  if (!c || xcb_connection_has_error(c)) {
    // xcb_connect returns an object even when it fails, and that must be released too.
    if (c) xcb_disconnect(c);
    if (error) *error = std::string("cannot connect to the X server ") + name;
    return false;
  }
  auto h = std::make_unique<XcbHost>();
  h->connection = std::make_shared<XcbConnection>(c);
  // The factory holds a plain pointer, which is enough because the connection outlives the sync.
  XcbConnection* conn = h->connection.get();
  h->sync = std::make_unique<WindowSync>([conn](ui::Window& w) -> std::unique_ptr<NativeWindow> {
    return std::make_unique<XcbNativeWindow>(*conn, w);
  });
  h->sync->attach();
  h->sync->useAsDisplay("x11");
  core::RunLoop::main().setWaiter(h->connection);
  host() = std::move(h);
  // Runs once the host is in place and shows the windows that were already visible.
  host()->sync->sync();
  return true;
}

void stopXcbHost() {
  if (!host()) return;
  // The order matters: the run loop lets go of the waiter, then the windows are destroyed while
  // the connection is still open, and the connection goes last.
  core::RunLoop::main().setWaiter(nullptr);
  host()->sync.reset();
  host().reset();
}

bool xcbHostRunning() { return host() != nullptr; }

// The -1 for a host that is not running tells the GLib source to add no poll for it.
int xcbHostDescriptor() { return host() ? xcb_get_file_descriptor(host()->connection->m_c) : -1; }

int xcbHostWakeDescriptor() { return host() ? host()->connection->m_wakeFd : -1; }

// Does the work of a wait without sleeping, for a program whose own loop does the waiting. Events
// come first, so the windows they expose are painted in the same call.
void serviceXcbHost() {
  if (!host()) return;
  host()->connection->handleEvents();
  host()->connection->flushPaint();
}

}  // namespace display
