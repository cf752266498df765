// What the tests of the list units share: the units they stand on, the heap figure that shows a
// list's capacity, and a thread with a 2 MiB stack, the size of a worker's.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>

#include "blist/blist.h"
#include "callmem/callmem.h"
#include "libmm/libmm.h"
#include "list/list.h"
#include "nlist/nlist.h"
#include "rootclass/rootclass.h"

class ListUnits : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(libmm_unit_takeoff(), 1);
    ASSERT_EQ(callmem_unit_takeoff(), 1);
    ASSERT_EQ(rootclass_unit_takeoff(), 1);
    ASSERT_EQ(list_unit_takeoff(), 1);
    ASSERT_EQ(blist_unit_takeoff(), 1);
    ASSERT_EQ(nlist_unit_takeoff(), 1);
  }
  void TearDown() override {
    nlist_unit_landing();
    blist_unit_landing();
    list_unit_landing();
    rootclass_unit_landing();
    callmem_unit_landing();
    libmm_unit_landing();
  }

  // Bytes the heap hands out now: a list's array adds its capacity times the item size.
  static uint64_t heap_bytes() {
    callmem_usage usage{};
    EXPECT_EQ(callmem_get_usage(&usage), 1);
    return usage.bytes_in_use;
  }

  // Runs work on a thread with a 2 MiB stack and waits for it.
  static void run_on_small_stack(const std::function<void()>& work) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 2 * 1024 * 1024), 0);
    pthread_t thread;
    auto body = [](void* argument) -> void* {
      (*static_cast<const std::function<void()>*>(argument))();
      return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, body, const_cast<std::function<void()>*>(&work)),
              0);
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
  }
};
