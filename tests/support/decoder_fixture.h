// A fixture for the tests of an image decoder whose call is Decode(bitmap, stream, maximum,
// status): it starts the table up to Top and owns the bitmap and the stream that decode() uses.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "bmp/bmp.h"
#include "mstream/mstream.h"
#include "support/image_files.h"
#include "support/units_fixture.h"

template <unit_index Top,
          int32_t (*Decode)(bmp_handle, mstream_handle, const bmp_size*, int32_t*)>
class DecoderFixture : public UnitsUpTo<Top> {
 protected:
  void SetUp() override {
    UnitsUpTo<Top>::SetUp();
    bitmap_ = bmp_rgba_object_create();
    stream_ = mstream_object_create();
  }
  void TearDown() override {
    bmp_rgba_object_destroy(bitmap_);
    mstream_object_destroy(stream_);
    UnitsUpTo<Top>::TearDown();
  }
  // Decodes the bytes into bitmap_ within the maximum; the status, which must agree with the
  // result (1 exactly when the status is 0).
  int32_t decode(const std::string& bytes, bmp_size maximum = {2048, 2048}) {
    image_files::load(stream_, bytes);
    int32_t status = -1;
    const int32_t result = Decode(bitmap_, stream_, &maximum, &status);
    EXPECT_EQ(result, status == 0 ? 1 : 0);
    return status;
  }
  bmp_handle bitmap_ = 0;
  mstream_handle stream_ = 0;
};
