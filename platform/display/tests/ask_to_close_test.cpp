// The display checks' close request (testsupport::askToClose) has reached the window's owner by the time
// it returns, however briefly its own connection to the X server lived.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include "testsupport/Xvfb.h"

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(r);
  return a;
}

TEST(AskToClose, EachRequestHasReachedTheOwnerWhenItReturns) {
  testsupport::Xvfb x;
  ASSERT_TRUE(x.running()) << x.error();
  setenv("DISPLAY", x.display().c_str(), 1);
  xcb_connection_t* owner = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(owner));
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(owner)).data;
  const xcb_window_t w = xcb_generate_id(owner);
  xcb_create_window(owner, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 40, 30, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  const xcb_atom_t protocols = atom(owner, "WM_PROTOCOLS"), del = atom(owner, "WM_DELETE_WINDOW");
  int arrived = 0;
  const int asked = 100;
  for (int i = 0; i < asked; ++i) {
    ASSERT_TRUE(testsupport::askToClose(w));
    // A round trip of the owner's own: whatever the server sent it before is read by its reply.
    std::free(xcb_get_input_focus_reply(owner, xcb_get_input_focus(owner), nullptr));
    while (xcb_generic_event_t* e = xcb_poll_for_event(owner)) {
      auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
      if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE && m->window == w && m->type == protocols &&
          m->data.data32[0] == del)
        ++arrived;
      std::free(e);
    }
    ASSERT_EQ(arrived, i + 1) << "request " << i << " had not arrived";
  }
  xcb_disconnect(owner);
  unsetenv("DISPLAY");
}

}  // namespace
