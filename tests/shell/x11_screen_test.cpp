// The player on the second screen of a server with two, run with DISPLAY naming that screen: the
// root it watches and the window manager it sees are that screen's, not the first one's.
#include <gtest/gtest.h>

#include <QTest>
#include <cstdlib>

#include <xcb/xcb.h>

#include "plat/plat-stack.h"
#include "plat/plat-wm.h"
#include "plat/plat-x11.h"

namespace {

// Waits until the server has handled every request sent before.
void Sync(xcb_connection_t* connection) {
  free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

int g_stackings = 0;

TEST(SecondScreen, TheRootAndTheWindowManagerAreThoseOfThePlayersScreen) {
  xcb_connection_t* connection = plat::x11::Connection();
  ASSERT_NE(connection, nullptr);
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  ASSERT_EQ(screens.rem, 2);
  xcb_screen_next(&screens);
  const xcb_window_t root = screens.data->root;
  EXPECT_EQ(plat::x11::RootOf(connection), root);

  // The stack watch sees the restacks of that root's children.
  xcb_connection_t* client = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(client), 0);
  xcb_window_t windows[2];
  for (xcb_window_t& window : windows) {
    window = xcb_generate_id(client);
    xcb_create_window(client, XCB_COPY_FROM_PARENT, window, root, -20, -20, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
  }
  Sync(client);
  ASSERT_TRUE(plat::WatchStacking([] {
    ++g_stackings;
    return false;
  }));
  const uint32_t above[] = {windows[1], XCB_STACK_MODE_ABOVE};
  xcb_configure_window(client, windows[0], XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, above);
  xcb_flush(client);
  EXPECT_TRUE(QTest::qWaitFor([] { return g_stackings > 0; }, 5000));
  plat::WatchStacking([] { return false; });

  // A window manager that owns the screen's selection, WM_S1, and names no check window.
  const xcb_atom_t selection = plat::x11::Atom(connection, "WM_S1");
  xcb_set_selection_owner(client, windows[0], selection, XCB_CURRENT_TIME);
  Sync(client);
  EXPECT_FALSE(plat::BareServer());
  xcb_set_selection_owner(client, XCB_NONE, selection, XCB_CURRENT_TIME);

  // One that names itself on a check window, which that root names.
  const xcb_atom_t check = plat::x11::Atom(connection, "_NET_SUPPORTING_WM_CHECK");
  const char name[] = "Second";
  xcb_change_property(client, XCB_PROP_MODE_REPLACE, windows[1], plat::x11::Atom(connection, "_NET_WM_NAME"),
                      plat::x11::Atom(connection, "UTF8_STRING"), 8, sizeof name - 1, name);
  for (const xcb_window_t window : {windows[1], root}) {
    xcb_change_property(client, XCB_PROP_MODE_REPLACE, window, check, XCB_ATOM_WINDOW, 32, 1, &windows[1]);
  }
  xcb_flush(client);
  EXPECT_TRUE(QTest::qWaitFor([&] { return plat::WindowManagerFacts().name == name; }, 5000));
  EXPECT_FALSE(plat::BareServer());
  xcb_delete_property(client, root, check);
  xcb_disconnect(client);
}

}  // namespace
