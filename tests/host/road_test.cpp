// The controller's own events on the loaded library, along the road fixture: the run's first
// cycle, opening addresses, the GUI information changing, going into the background and quitting.
#include "road_fixture.h"

namespace {

using kprt_host::Road;

TEST_F(Road, TheFixtureWritesBothSitesAndTheRunSucceeds) {
  EXPECT_FALSE(read("configuration-for-testing.xml").empty());
  EXPECT_FALSE(read("local/home.ksdl").empty());
  EXPECT_FALSE(read("other/home.ksdl").empty());
  const kprt_controller_handle handle = start_road();
  EXPECT_NE(handle, 0u);
  EXPECT_FALSE(shutdown_);
}

}  // namespace
