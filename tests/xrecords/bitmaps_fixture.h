// A fixture for the tests of the rendered records that hold bitmaps (layers, representations): it
// starts the table up to the buttons, makes the unit's records (Create) and the pictures and masks
// a test hands them, and destroys them all (Destroy for the records) at tear-down.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bmp/bmp.h"
#include "support/units_fixture.h"

template <uint32_t (*Create)(), int32_t (*Destroy)(uint32_t)>
class RecordsWithBitmaps : public UnitsUpTo<unit_index_xbutton> {
 protected:
  void TearDown() override {
    for (uint32_t h : objects_) Destroy(h);
    for (bmp_handle b : pictures_) bmp_rgba_object_destroy(b);
    for (bmp_handle b : masks_) bmp_m_object_destroy(b);
    UnitsUpTo<unit_index_xbutton>::TearDown();
  }
  uint32_t make() {
    const uint32_t h = Create();
    EXPECT_NE(h, 0u);
    objects_.push_back(h);
    return h;
  }
  // A w x h picture of one colour and alpha.
  bmp_handle filled_picture(int32_t w, int32_t h, const bmp_color& color, int32_t alpha) {
    const bmp_handle b = bmp_rgba_object_create();
    const bmp_size size{w, h};
    EXPECT_EQ(bmp_rgba_init(b, &size, 1, &color, alpha), 1);
    pictures_.push_back(b);
    return b;
  }
  // A w x h mask with every bit set.
  bmp_handle mask(int32_t w, int32_t h) {
    const bmp_handle b = bmp_m_object_create();
    const bmp_size size{w, h};
    EXPECT_EQ(bmp_m_init(b, &size, 1, 1), 1);
    masks_.push_back(b);
    return b;
  }
  // The records made, in order; a test that destroys one itself takes it out.
  std::vector<uint32_t> objects_;

 private:
  std::vector<bmp_handle> pictures_;
  std::vector<bmp_handle> masks_;
};
