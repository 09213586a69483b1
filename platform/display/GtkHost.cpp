// The GTK 4 host: one top-level window and drawing area per engine window, GTK's event controllers
// turned into the engine's input events, and the run loop waiting in GLib's main loop.
#include "display/GtkHost.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/runloop.h"
#include "display/GLibWaiter.h"
#include "display/GtkFileChooser.h"
#include "display/Host.h"
#include "render/Render.h"
#include "ui/Engine.h"

namespace display {

namespace {

// Shows each engine window as a GTK window and turns what GTK reports back into engine input.
// WindowSync makes a GtkNativeWindow when an engine window first shows and then drives it with
// title, size, show and repaint calls; the drawing area's draw callback renders the engine window
// into cairo. Signal handlers build input events and queue them with post, so the engine sees them
// later on the run loop rather than inside the GTK callback. startGtkHost must succeed before
// there are native windows, and stopGtkHost takes everything down in the reverse sense.
unsigned modifiersOf(GdkModifierType state) {
  unsigned m = 0;
  if (state & GDK_SHIFT_MASK) m |= ui::kShift;
  // Control is the shortcut key on a Linux desktop, as Command is where the façades come from.
  if (state & GDK_CONTROL_MASK) m |= ui::kCommand;
  if (state & GDK_ALT_MASK) m |= ui::kOption;
  if (state & GDK_SUPER_MASK) m |= ui::kControl;
  return m;
}

// Only keys with a meaning of their own are mapped here; None tells keyPressed to look for a
// shortcut character or leave the key to text input.
ui::Key keyOf(guint keyval, GdkModifierType state) {
  switch (keyval) {
    case GDK_KEY_Return:
      return ui::Key::Return;
    case GDK_KEY_KP_Enter:
      return ui::Key::Enter;
    case GDK_KEY_Escape:
      return ui::Key::Escape;
    case GDK_KEY_Tab:
      // Shift with Tab can arrive as plain Tab with the Shift bit or as ISO_Left_Tab, so both
      // forms must give BackTab.
      return (state & GDK_SHIFT_MASK) ? ui::Key::BackTab : ui::Key::Tab;
    case GDK_KEY_ISO_Left_Tab:
      return ui::Key::BackTab;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
      return ui::Key::Up;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
      return ui::Key::Down;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
      return ui::Key::Left;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
      return ui::Key::Right;
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home:
      return ui::Key::Home;
    case GDK_KEY_End:
    case GDK_KEY_KP_End:
      return ui::Key::End;
    case GDK_KEY_BackSpace:
      // The engine's Delete is the key that erases backwards; GTK's Delete key becomes
      // ForwardDelete.
      return ui::Key::Delete;
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete:
      return ui::Key::ForwardDelete;
    default:
      return ui::Key::None;
  }
}

// One engine window as a GTK top-level window holding a drawing area.
class GtkNativeWindow : public NativeWindow {
 public:
  // Signal handlers get this as a raw pointer, so the object must stay at one address while its
  // widgets live; WindowSync holds it by unique_ptr.
  explicit GtkNativeWindow(ui::Window& w) : m_engineWindow(&w) {
    m_window = GTK_WINDOW(gtk_window_new());
    // GTK keeps its own reference to a top-level window. This second one keeps m_window valid
    // until the destructor gives it back.
    g_object_ref_sink(m_window);
    m_area = gtk_drawing_area_new();
    // A drawing area takes no keyboard focus by default, and without focus the key controller
    // below would get nothing.
    gtk_widget_set_focusable(m_area, TRUE);
    gtk_window_set_child(m_window, m_area);
    const ui::WindowLook& look = w.windowLook();
    gtk_window_set_resizable(m_window, look.resizable);
    if (look.minWidth > 0 || look.minHeight > 0)
      gtk_widget_set_size_request(m_area, int(look.minWidth), int(look.minHeight));
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(m_area), &GtkNativeWindow::draw, this, nullptr);
    g_signal_connect(m_window, "close-request", G_CALLBACK(&GtkNativeWindow::closeRequest), this);
    g_signal_connect(m_area, "resize", G_CALLBACK(&GtkNativeWindow::resized), this);

    GtkGesture* click = gtk_gesture_click_new();
    // Button 0 means every button; the gesture would otherwise report the primary button only.
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
    g_signal_connect(click, "pressed", G_CALLBACK(&GtkNativeWindow::pressed), this);
    g_signal_connect(click, "released", G_CALLBACK(&GtkNativeWindow::released), this);
    // The widget takes ownership of each controller added to it, so none of them is released in
    // the destructor.
    gtk_widget_add_controller(m_area, GTK_EVENT_CONTROLLER(click));

    GtkEventController* motion = gtk_event_controller_motion_new();
    g_signal_connect(motion, "motion", G_CALLBACK(&GtkNativeWindow::motion), this);
    gtk_widget_add_controller(m_area, motion);

    GtkEventController* scroll = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
    g_signal_connect(scroll, "scroll", G_CALLBACK(&GtkNativeWindow::scrolled), this);
    gtk_widget_add_controller(m_area, scroll);

    // Keys go through the input method first: what it commits (composed or non-Latin text) arrives
    // as text; keys it does not take arrive as keys.
    m_im = gtk_im_multicontext_new();
    gtk_im_context_set_client_widget(m_im, m_area);
    g_signal_connect(m_im, "commit", G_CALLBACK(&GtkNativeWindow::commit), this);
    GtkEventController* key = gtk_event_controller_key_new();
    gtk_event_controller_key_set_im_context(GTK_EVENT_CONTROLLER_KEY(key), m_im);
    g_signal_connect(key, "key-pressed", G_CALLBACK(&GtkNativeWindow::keyPressed), this);
    gtk_widget_add_controller(m_area, key);
    GtkEventController* focus = gtk_event_controller_focus_new();
    // Swapped connection makes m_im the first argument, which lets GTK's own focus functions serve
    // as the handlers.
    g_signal_connect_swapped(focus, "enter", G_CALLBACK(gtk_im_context_focus_in), m_im);
    g_signal_connect_swapped(focus, "leave", G_CALLBACK(gtk_im_context_focus_out), m_im);
    gtk_widget_add_controller(m_area, focus);
  }

  ~GtkNativeWindow() override {
    // The input method lets go of the drawing area before the window and its child are destroyed.
    gtk_im_context_set_client_widget(m_im, nullptr);
    g_object_unref(m_im);
    // Destroying drops GTK's reference and the child widgets; the unref after it drops the one
    // taken in the constructor.
    gtk_window_destroy(m_window);
    g_object_unref(m_window);
  }

  void show(NativeWindow* parent) override {
    // The parent link is set before presenting, so the window manager already knows it when the
    // window appears. WindowSync passes a parent only for a window with a modality.
    if (parent) setModal(parent, true);
    gtk_window_present(m_window);
    gtk_widget_grab_focus(m_area);
  }
  void hide() override { gtk_widget_set_visible(GTK_WIDGET(m_window), FALSE); }
  void setTitle(const std::string& title) override { gtk_window_set_title(m_window, title.c_str()); }
  void setSize(double width, double height) override {
    // Fractions are cut off: a width of 480.5 asks GTK for 480. The comparison in resized cuts the
    // same way.
    gtk_window_set_default_size(m_window, int(width), int(height));
    gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(m_area), int(width));
    gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(m_area), int(height));
  }
  void invalidate() override { gtk_widget_queue_draw(m_area); }
  void raise() override { gtk_window_present(m_window); }
  GtkWindow* gtkWindow() const { return m_window; }
  void setModal(NativeWindow* parent, bool modal) override {
    auto* p = dynamic_cast<GtkNativeWindow*>(parent);
    // A null parent, or one that is not a GTK window, leaves the window modal without a parent;
    // ending the modal state clears the link too.
    gtk_window_set_transient_for(m_window, modal && p ? p->m_window : nullptr);
    gtk_window_set_modal(m_window, modal);
  }

 private:
  // The stored pointer may outlast the engine window, so code that is about to use the window
  // behind it asks here first.
  ui::Window* live() const { return WindowSync::alive(m_engineWindow); }

  static void draw(GtkDrawingArea* area, cairo_t* cr, int, int, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    ui::Window* w = self->live();
    // GTK can ask for a drawing after the engine window has gone but before the next sync removes
    // this object.
    if (!w) return;
    // The display's scale: a high-resolution screen gets the renderer's scale-2 pixels.
    double scale = gtk_widget_get_scale_factor(GTK_WIDGET(area));
    render::Image image = render::renderWindow(*w, render::RenderOptions{scale, false});
    if (!image.valid()) return;
    keepPicture(*w, image);
    cairo_save(cr);
    // The image is in device pixels while cairo draws in GTK's logical units. At scale 2 a 400 by
    // 300 window renders as 800 by 600 pixels, and the factor 0.5 brings it back to 400 by 300.
    cairo_scale(cr, 1 / scale, 1 / scale);
    cairo_set_source_surface(cr, image.surface(), 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
  }

  // A person resized the window: the engine window takes the new content size (as a main-thread
  // call, like input), and the renderer paints it at that size.
  static void resized(GtkDrawingArea*, int width, int height, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    ui::Window* w = self->m_engineWindow;
    // The call captures the engine window and not self, because this native window may be
    // destroyed before the call runs.
    core::RunLoop::main().performOnMainThread(
        [w, width, height] {
          if (!WindowSync::alive(w)) return;
          ui::Rect f = w->frame();
          // Stops the echo of our own setSize. A frame 480.5 wide was requested as 480, GTK
          // reports 480, and int(480.5) equals it, so the frame keeps its fraction and no new
          // resize starts.
          if (int(f.width) == width && int(f.height) == height) return;
          w->setFrame({f.x, f.y, double(width), double(height)});
          w->setViewsNeedDisplay();
        },
        false, true);
  }

  static gboolean closeRequest(GtkWindow*, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    // The window manager's close button is the window's own close command; the engine decides.
    postClose(self->m_engineWindow);
    // TRUE keeps GTK from destroying the window itself; it goes only when the engine hides or
    // drops its window.
    return TRUE;
  }

  // Fills what all pointer events share. The modifiers come from the event the controller is
  // handling now, so this must be called inside a signal handler.
  ui::InputEvent pointer(ui::InputEvent::Type type, double x, double y, GtkEventController* c) {
    ui::InputEvent e;
    e.type = type;
    e.window = m_engineWindow;
    e.x = x;
    e.y = y;
    e.modifiers = modifiersOf(gtk_event_controller_get_current_event_state(c));
    return e;
  }

  static void pressed(GtkGestureClick* g, int count, double x, double y, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    // A click brings keyboard focus back to the drawing area, so typing reaches this window's key
    // controller.
    gtk_widget_grab_focus(self->m_area);
    ui::InputEvent e = self->pointer(ui::InputEvent::Type::PointerDown, x, y, GTK_EVENT_CONTROLLER(g));
    guint button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(g));
    // The secondary button is 1; every other button, the middle one included, counts as 0.
    e.button = button == GDK_BUTTON_SECONDARY ? 1 : 0;
    e.clickCount = count;
    self->m_pointerX = x;
    self->m_pointerY = y;
    // The button, count and down state are kept because motion reports none of them; motion and
    // released read them back.
    self->m_down = true;
    self->m_button = e.button;
    self->m_count = count;
    post(e);
  }
  static void released(GtkGestureClick* g, int count, double x, double y, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    ui::InputEvent e = self->pointer(ui::InputEvent::Type::PointerUp, x, y, GTK_EVENT_CONTROLLER(g));
    // The release carries the button stored at its press, so the two always match for the engine.
    e.button = self->m_button;
    e.clickCount = count;
    self->m_down = false;
    post(e);
  }
  static void motion(GtkEventControllerMotion* c, double x, double y, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    self->m_pointerX = x;
    self->m_pointerY = y;
    // The same GTK signal serves both cases: m_down, set by pressed and cleared by released,
    // decides between a drag and a plain move.
    ui::InputEvent e = self->pointer(
        self->m_down ? ui::InputEvent::Type::PointerDragged : ui::InputEvent::Type::PointerMoved, x, y,
        GTK_EVENT_CONTROLLER(c));
    e.button = self->m_button;
    e.clickCount = self->m_count;
    post(e);
  }
  static gboolean scrolled(GtkEventControllerScroll* c, double dx, double dy, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    // A scroll event has no position of its own: it goes to the view under the pointer.
    ui::InputEvent e = self->pointer(ui::InputEvent::Type::Scroll, self->m_pointerX, self->m_pointerY,
                                     GTK_EVENT_CONTROLLER(c));
    e.scrollX = dx;
    e.scrollY = dy;
    post(e);
    return TRUE;
  }
  // Runs for keys the input method did not take. TRUE ends GTK's handling of the key, FALSE lets
  // it go on.
  static gboolean keyPressed(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                             gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    ui::InputEvent e;
    e.type = ui::InputEvent::Type::Key;
    e.window = self->m_engineWindow;
    e.modifiers = modifiersOf(state);
    e.key = keyOf(keyval, state);
    if (e.key == ui::Key::None) {
      // A shortcut (Control with a letter) arrives as its character with the modifiers.
      gunichar c = gdk_keyval_to_unicode(keyval);
      // Keys without a character, such as a lone Shift, and plain characters without a shortcut
      // modifier are left to GTK. Shift alone does not make a shortcut.
      if (!c || !(state & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK))) return FALSE;
      // g_unichar_to_utf8 writes at most six bytes and no terminator; the zero fill ends the
      // string.
      char utf8[8] = {};
      g_unichar_to_utf8(c, utf8);
      e.text = utf8;
    }
    post(e);
    return TRUE;
  }
  // One commit may hold several characters, as when a composed word is accepted. They travel as
  // one Key event with text and no modifiers set.
  static void commit(GtkIMContext*, const char* text, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    ui::InputEvent e;
    e.type = ui::InputEvent::Type::Key;
    e.window = self->m_engineWindow;
    e.text = text;
    post(e);
  }

  // Not owned. The engine may delete the window first, so the address is looked up in the engine's
  // list before it is dereferenced.
  ui::Window* m_engineWindow;
  GtkWindow* m_window = nullptr;
  GtkWidget* m_area = nullptr;
  GtkIMContext* m_im = nullptr;
  bool m_down = false;
  int m_button = 0, m_count = 1;
  double m_pointerX = 0, m_pointerY = 0;  // where the pointer last was over the drawing area
};

// The waiter is shared because the run loop is handed it as well; the sync and the native windows
// it holds belong to this struct alone.
struct GtkHost {
  WindowSync sync{
      [](ui::Window& w) -> std::unique_ptr<NativeWindow> { return std::make_unique<GtkNativeWindow>(w); }};
  std::shared_ptr<GLibWaiter> waiter = std::make_shared<GLibWaiter>(g_main_context_default());
};

// The pointer doubles as the running flag: null before a start and after a stop.
std::unique_ptr<GtkHost>& host() {
  static std::unique_ptr<GtkHost> h;
  return h;
}

}  // namespace

GtkWindow* gtkWindowOf(ui::Window* w) {
  // Gives null when the host is down, when w is null, or when the window has not been shown yet
  // and so has no native window.
  auto* n = host() && w ? dynamic_cast<GtkNativeWindow*>(host()->sync.native(w)) : nullptr;
  return n ? n->gtkWindow() : nullptr;
}

// A second call while running succeeds and changes nothing. On failure no host is left behind, and
// the reason is written only if error is not null.
bool startGtkHost(std::string* error) {
  if (host()) return true;
  // Only the presence of a display name matters here; GTK picks between Wayland and X11 itself.
  if (kindFromEnvironment() == Kind::None) {
    if (error) *error = "neither WAYLAND_DISPLAY nor DISPLAY is set";
    return false;
  }
  if (!gtk_init_check()) {
    if (error) *error = "GTK could not open the display";
    return false;
  }
  // Native windows create GTK widgets, so the host is built only after GTK has initialised.
  host() = std::make_unique<GtkHost>();
  host()->sync.attach();
  host()->sync.useAsDisplay("gtk4");
  core::RunLoop::main().setWaiter(host()->waiter);
  // Windows that were already visible before the start get their native windows now, without
  // waiting for the end of a pass.
  host()->sync.sync();
  ui::setFileChooserHost(&showGtkFileChooser);
  return true;
}

// The run loop and the file chooser let go of the host first, so neither can call into it while
// its windows are being destroyed.
void stopGtkHost() {
  if (!host()) return;
  ui::setFileChooserHost(nullptr);
  core::RunLoop::main().setWaiter(nullptr);
  host().reset();
  // Runs the GLib work still pending, without blocking, so that the closing of the windows is
  // carried through even if the main loop is not run again.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

bool gtkHostRunning() { return host() != nullptr; }

}  // namespace display
