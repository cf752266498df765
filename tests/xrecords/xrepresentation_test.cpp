// Rendered slides: rows and pieces within their extents, deep copies, and a picture handed back to
// the record that owns it.
#include "xrepresentation/xrepresentation.h"

#include <gtest/gtest.h>

#include "xrecords/bitmaps_fixture.h"

namespace {

// Exercises the record from building to hand-over: rows and pieces are added within reserved room,
// then whole records are copied, moved or given pictures to take. Handles and pixels are compared
// separately, because a copy must have equal pixels under a new handle while a move must keep the
// very handle. The fixture owns the input bitmaps and destroys them after the records.
class Representation
    : public RecordsWithBitmaps<xrepresentation_object_create, xrepresentation_object_destroy> {
 protected:
  // The red value tells pictures apart, so a content check also notices a mix-up between pictures
  // of the same size.
  bmp_handle picture(int32_t w, int32_t h, uint8_t red) {
    return filled_picture(w, h, {red, 2, 3}, 255);
  }
  // A representation with a picture and rows of the given piece counts (capacity count + 1).
  uint32_t filled(int32_t rows, int32_t pieces) {
    // The calls must come in this order: row extent, row data, that row's piece extent, then its
    // pieces. With 0 rows the loop is skipped and a record with only its raw data and picture
    // remains.
    const uint32_t h = make();
    const xrepresentation_raw_data raw{640, 480, picture(64, 48, 9), 1, 2, 60, 40, 31, 22};
    EXPECT_EQ(xrepresentation_set_raw_data(h, &raw), 1);
    EXPECT_EQ(xrepresentation_set_rollover_extent(h, rows), 1);
    for (int32_t i = 0; i < rows; ++i) {
      const xrepresentation_rollover_data row{i, i + 1, 10, 20};
      EXPECT_EQ(xrepresentation_set_rollover_data(h, &row), 1);
      EXPECT_EQ(xrepresentation_set_piece_extent(h, i, pieces + 1), 1);
      for (int32_t k = 0; k < pieces; ++k) {
        // Kinds cycle through 101, 102 and 103, so piece 3 is 101 again (101 + 3 % 3).
        const xrepresentation_piece_data piece{
            101 + k % 3, k, i, 8, 6, mask(8, 6), picture(8, 6, static_cast<uint8_t>(k))};
        EXPECT_EQ(xrepresentation_set_piece_data(h, i, &piece), 1);
      }
    }
    return h;
  }
};

TEST_F(Representation, ExtentsAndPieceKinds) {
  const uint32_t h = make();
  const xrepresentation_rollover_data row{1, 2, 3, 4};
  // Without buttons there are no rows; an extent of 0 changes nothing.
  EXPECT_EQ(xrepresentation_set_rollover_extent(h, 0), 1);
  EXPECT_EQ(xrepresentation_get_rollover_count(h), 0);
  EXPECT_EQ(xrepresentation_set_rollover_data(h, &row), 0);
  EXPECT_EQ(xrepresentation_set_rollover_extent(h, 129), 0);
  // The refused 129 reserved nothing, so the largest extent, 128, can still be set.
  EXPECT_EQ(xrepresentation_set_rollover_extent(h, 128), 1);
  EXPECT_EQ(xrepresentation_set_piece_extent(h, 0, 1), 0);  // no row yet
  EXPECT_EQ(xrepresentation_set_rollover_data(h, &row), 1);
  // A row takes at most 127 pieces, one less than the limit on rows.
  EXPECT_EQ(xrepresentation_set_piece_extent(h, 0, 128), 0);
  const xrepresentation_piece_data none{100, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(xrepresentation_set_piece_data(h, 0, &none), 0);  // no pieces allocated
  EXPECT_EQ(xrepresentation_set_piece_extent(h, 0, 127), 1);
  // Only the first piece of a row may have kind none.
  EXPECT_EQ(xrepresentation_set_piece_data(h, 0, &none), 1);
  EXPECT_EQ(xrepresentation_set_piece_data(h, 0, &none), 0);
  const xrepresentation_piece_data shown{103, 1, 2, 3, 4, 0, 0};
  EXPECT_EQ(xrepresentation_set_piece_data(h, 0, &shown), 1);
  EXPECT_EQ(xrepresentation_get_piece_count(h, 0), 2);
  // Row 1 lies within the extent of 128 but was never added, so it counts as missing and gives -1
  // rather than 0.
  EXPECT_EQ(xrepresentation_get_piece_count(h, 1), -1);
  xrepresentation_piece_data out{};
  ASSERT_EQ(xrepresentation_get_piece_data(h, 0, 1, &out), 1);
  EXPECT_EQ(out.kind, 103);
  EXPECT_EQ(out.height, 4);
  EXPECT_EQ(xrepresentation_get_piece_data(h, 0, 2, &out), 0);
  // A new piece extent empties the row, data included.
  EXPECT_EQ(xrepresentation_set_piece_extent(h, 0, 2), 1);
  EXPECT_EQ(xrepresentation_get_piece_count(h, 0), 0);
  xrepresentation_rollover_data data{};
  ASSERT_EQ(xrepresentation_get_rollover_data(h, 0, &data), 1);
  EXPECT_EQ(data.width, 0);
  EXPECT_EQ(xrepresentation_get_rollover_count(0), -1);
  EXPECT_EQ(xrepresentation_set_raw_data(h, nullptr), 0);
}

TEST_F(Representation, CopiesAreDeepAndSurviveTheSource) {
  const uint32_t source = filled(3, 4);
  const uint32_t target = make();
  ASSERT_EQ(xrepresentation_full_copy(target, source), 1);
  xrepresentation_raw_data a{};
  xrepresentation_raw_data b{};
  xrepresentation_get_raw_data(source, &a);
  xrepresentation_get_raw_data(target, &b);
  EXPECT_NE(a.picture, b.picture);
  EXPECT_EQ(bmp_rgba_same_content(a.picture, b.picture), 1);
  EXPECT_EQ(b.centre_y, 22);
  xrepresentation_piece_data p{};
  ASSERT_EQ(xrepresentation_get_piece_data(source, 2, 3, &p), 1);
  // The number is kept because the source can no longer be asked once it is destroyed.
  const bmp_handle source_piece = p.picture;
  ASSERT_EQ(xrepresentation_object_destroy(source), 1);
  // The source is the first record made; leaving its handle in the list would have tear-down
  // destroy it twice.
  objects_.erase(objects_.begin());
  EXPECT_EQ(xrepresentation_get_rollover_count(target), 3);
  ASSERT_EQ(xrepresentation_get_piece_data(target, 2, 3, &p), 1);
  EXPECT_NE(p.picture, source_piece);
  EXPECT_EQ(bmp_rgba_object_is(p.picture), 1);
  EXPECT_EQ(bmp_m_object_is(p.mask), 1);
  EXPECT_EQ(p.kind, 101);
  // Room is copied too: each row still takes one more piece.
  const xrepresentation_piece_data more{102, 0, 0, 1, 1, 0, 0};
  // Row 0 holds 4 pieces in room for 5, so a fifth fits and a sixth is refused. A copy that
  // reserved only what it needed would fail here.
  EXPECT_EQ(xrepresentation_set_piece_data(target, 0, &more), 1);
  EXPECT_EQ(xrepresentation_set_piece_data(target, 0, &more), 0);
}

TEST_F(Representation, CopyOntoItselfAndCopyWithoutRows) {
  const uint32_t h = filled(2, 2);
  // The rows must survive, so a self-copy cannot start by clearing the target.
  ASSERT_EQ(xrepresentation_full_copy(h, h), 1);
  EXPECT_EQ(xrepresentation_get_rollover_count(h), 2);
  EXPECT_EQ(xrepresentation_get_piece_count(h, 1), 2);
  // This record has no rows but does have a picture and a canvas size. Copying it over two filled
  // rows must remove them and still bring the raw data across.
  const uint32_t bare = filled(0, 0);
  ASSERT_EQ(xrepresentation_full_copy(h, bare), 1);
  EXPECT_EQ(xrepresentation_get_rollover_count(h), 0);
  xrepresentation_raw_data raw{};
  xrepresentation_get_raw_data(h, &raw);
  EXPECT_EQ(raw.canvas_width, 640);
  EXPECT_EQ(bmp_rgba_object_is(raw.picture), 1);
}

// A move hands over the very bitmaps and the rows' room, frees what the target held and leaves the
// source cleared but alive.
TEST_F(Representation, MoveHandsOverTheBitmapsAndClearsTheSource) {
  const uint32_t source = filled(3, 4);
  // The target begins with a picture and a piece of its own, so the move has something to replace.
  const uint32_t target = filled(1, 1);
  xrepresentation_raw_data given{};
  xrepresentation_get_raw_data(source, &given);
  xrepresentation_piece_data piece{};
  // Handles are read before the move, since the source has no pieces left to ask for afterwards.
  ASSERT_EQ(xrepresentation_get_piece_data(source, 2, 3, &piece), 1);
  ASSERT_EQ(xrepresentation_move(target, source), 1);
  xrepresentation_raw_data held{};
  xrepresentation_get_raw_data(target, &held);
  // The same handle, not just equal pixels, shows that the picture was moved and not copied.
  EXPECT_EQ(held.picture, given.picture);
  EXPECT_EQ(held.centre_y, 22);
  EXPECT_EQ(xrepresentation_get_rollover_count(target), 3);
  xrepresentation_piece_data moved{};
  ASSERT_EQ(xrepresentation_get_piece_data(target, 2, 3, &moved), 1);
  EXPECT_EQ(moved.picture, piece.picture);
  EXPECT_EQ(moved.mask, piece.mask);
  const xrepresentation_piece_data more{102, 0, 0, 1, 1, 0, 0};
  // Four of the five places reserved in the source are taken, so the target accepts one more piece
  // and then refuses.
  EXPECT_EQ(xrepresentation_set_piece_data(target, 0, &more), 1);
  EXPECT_EQ(xrepresentation_set_piece_data(target, 0, &more), 0);
  EXPECT_EQ(xrepresentation_object_is(source), 1);
  xrepresentation_get_raw_data(source, &given);
  EXPECT_EQ(given.picture, 0u);
  EXPECT_EQ(given.canvas_width, 0);
  EXPECT_EQ(xrepresentation_get_rollover_count(source), 0);
  // Moving a record onto itself succeeds and keeps the rows instead of clearing them as a source.
  EXPECT_EQ(xrepresentation_move(target, target), 1);
  EXPECT_EQ(xrepresentation_get_rollover_count(target), 3);
  // Handle 0 is refused on either side.
  EXPECT_EQ(xrepresentation_move(target, 0), 0);
  EXPECT_EQ(xrepresentation_move(0, target), 0);
}

// Handed its own picture, the record keeps a copy of it instead of ending with none.
TEST_F(Representation, OwnPictureHandedBackIsKept) {
  const uint32_t h = filled(0, 0);
  xrepresentation_raw_data raw{};
  xrepresentation_get_raw_data(h, &raw);
  // Drawn with the same size and colour as the picture in filled, because the record's old picture
  // no longer exists when the contents are compared.
  const bmp_handle reference = picture(64, 48, 9);
  raw.content_width = 7;
  // The record passes in the handle it already owns, so the copy has to be made before the old
  // picture is destroyed.
  ASSERT_EQ(xrepresentation_set_raw_data(h, &raw), 1);
  xrepresentation_raw_data now{};
  xrepresentation_get_raw_data(h, &now);
  ASSERT_EQ(bmp_rgba_object_is(now.picture), 1);
  EXPECT_EQ(bmp_rgba_same_content(now.picture, reference), 1);
  EXPECT_EQ(bmp_rgba_object_is(raw.picture), 0);  // the old one is gone
  EXPECT_EQ(now.content_width, 7);
  ASSERT_EQ(xrepresentation_clear(h), 1);
  xrepresentation_get_raw_data(h, &now);
  // A cleared representation has no picture object at all, whereas a cleared layer keeps its
  // bitmaps and only empties them.
  EXPECT_EQ(now.picture, 0u);
  EXPECT_EQ(now.canvas_width, 0);
}

// The taking setters keep the pixels of the given pictures, which are left empty; the record's own
// picture handed back while taking is kept too.
TEST_F(Representation, TakingSettersKeepThePixelsAndEmptyTheGivenPictures) {
  const uint32_t h = make();
  const bmp_handle slide = picture(64, 48, 9);
  const bmp_handle face = picture(8, 6, 4);
  // Both references are separate pictures with the same pixels, needed because the setters empty
  // the originals.
  const bmp_handle reference = picture(64, 48, 9);
  const bmp_handle face_reference = picture(8, 6, 4);
  const xrepresentation_raw_data raw{640, 480, slide, 1, 2, 60, 40, 31, 22};
  ASSERT_EQ(xrepresentation_set_raw_data_taking(h, &raw), 1);
  ASSERT_EQ(xrepresentation_set_rollover_extent(h, 1), 1);
  const xrepresentation_rollover_data row{0, 1, 10, 20};
  ASSERT_EQ(xrepresentation_set_rollover_data(h, &row), 1);
  ASSERT_EQ(xrepresentation_set_piece_extent(h, 0, 1), 1);
  const bmp_handle face_mask = mask(8, 6);
  const xrepresentation_piece_data piece{101, 3, 4, 8, 6, face_mask, face};
  ASSERT_EQ(xrepresentation_set_piece_data_taking(h, 0, &piece), 1);
  // The given picture objects still exist without their pixels, so the fixture can destroy them as
  // usual.
  EXPECT_EQ(bmp_rgba_is_initialized(slide), 0);
  EXPECT_EQ(bmp_rgba_is_initialized(face), 0);
  // Only pictures are taken. The mask is copied, so the given one keeps its bits and the piece
  // holds a different handle.
  EXPECT_EQ(bmp_m_is_initialized(face_mask), 1);
  xrepresentation_raw_data now{};
  ASSERT_EQ(xrepresentation_get_raw_data(h, &now), 1);
  EXPECT_NE(now.picture, slide);
  EXPECT_EQ(bmp_rgba_same_content(now.picture, reference), 1);
  EXPECT_EQ(now.centre_y, 22);
  xrepresentation_piece_data kept{};
  ASSERT_EQ(xrepresentation_get_piece_data(h, 0, 0, &kept), 1);
  EXPECT_EQ(bmp_rgba_same_content(kept.picture, face_reference), 1);
  EXPECT_NE(kept.mask, face_mask);
  // Here the giver and the taker are the same record; emptying its picture as a given one would
  // lose the only copy of the pixels.
  ASSERT_EQ(xrepresentation_set_raw_data_taking(h, &now), 1);
  xrepresentation_raw_data again{};
  ASSERT_EQ(xrepresentation_get_raw_data(h, &again), 1);
  EXPECT_EQ(bmp_rgba_same_content(again.picture, reference), 1);
}

}  // namespace
