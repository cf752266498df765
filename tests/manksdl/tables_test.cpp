// The tables a parse files, the use counts and the image-file contents.
#include "entry/entry.h"
#include "manksdl_fixture.h"
#include "setdata/setdata.h"

namespace {

TEST_F(Manager, TablesOfTheOrderForm) {
  ASSERT_EQ(parse(sample("order-form.ksdl")), 0);
  const manksdl_record* r = record();
  const manksdl_tables* t = tables();
  EXPECT_EQ(r->slide_kind, manksdl_slide_ordinary);
  EXPECT_EQ(t->data_set_count, 2);
  // Slot 0 is a default data set that belongs to no element and is not initialized. It is the set
  // a file gets when it names none, so the document's own sets start at index 1.
  EXPECT_EQ(t->data_sets[0].element, 0u);
  EXPECT_EQ(setdata_is_initialized(t->data_sets[0].set), 0);
  EXPECT_EQ(setdata_get_count(t->data_sets[1].set), 3);
  EXPECT_EQ(t->entry_count, 3);
  // Entries keep slot 0 free in the same way, so an entry count of 3 means two declared entries,
  // at indexes 1 and 2.
  EXPECT_EQ(entry_is_initialized(t->entries[0].entry), 0);
  EXPECT_EQ(t->file_count, 3);
  EXPECT_EQ(t->files[0].set, t->data_sets[0].set);  // no dataref
  EXPECT_EQ(t->files[1].set, t->data_sets[1].set);  // dataref="shop"
  EXPECT_EQ(t->resource_count, 2);
  EXPECT_EQ(t->resources[1].kind, manksdl_resource_merge);
  // The image's file is static: one entry to fetch, used once (the resource's first reference).
  ASSERT_EQ(t->image_file_count, 1);
  EXPECT_EQ(t->image_files[0].content_held, 0);
  EXPECT_EQ(t->image_files[0].uses, 1);
  EXPECT_EQ(resource_uses("front"), 6);
  EXPECT_EQ(resource_uses("framed"), 1);
  EXPECT_EQ(t->set_count[manksdl_set_filter], 1);
  EXPECT_EQ(t->sets[manksdl_set_filter][0].uses, 2);
  EXPECT_EQ(t->sets[manksdl_set_relief][0].uses, 2);
  EXPECT_EQ(t->sets[manksdl_set_shadow][0].uses, 1);
  EXPECT_EQ(t->layer_count, 6);
  // The lead and vignette counts add up to 7 against 6 layers in the table, so they overlap: a
  // layer shown on both pictures is stored once and counted for each.
  EXPECT_EQ(r->lead_layer_count, 5);
  EXPECT_EQ(r->vignette_layer_count, 2);
  ASSERT_EQ(t->button_count, 3);
  EXPECT_EQ(t->buttons[0].layer_count, 2);
  // Targets are stored as element handles and set or entry handles, not as indexes into the
  // tables.
  EXPECT_EQ(t->buttons[0].target_file, t->files[1].element);
  EXPECT_EQ(t->buttons[0].target_set, t->data_sets[1].set);
  EXPECT_EQ(t->buttons[0].entry, t->entries[1].entry);
  // This button has no target file, which is recorded as element 0.
  EXPECT_EQ(t->buttons[1].target_file, 0u);
  EXPECT_EQ(t->layers[3].in_button, 1);
  EXPECT_EQ(t->layers[3].button_index, 0);
  // Both indexes are zero-based: layer 3 is the second and last of the two layers of button 0, and
  // layer 4 already belongs to button 1.
  EXPECT_EQ(t->layers[3].index_in_button, 1);
  EXPECT_EQ(t->layers[4].button_index, 1);
  EXPECT_EQ(r->next.present, 1);
  EXPECT_EQ(r->next.target_file, t->files[2].element);
  EXPECT_EQ(r->session.present, 1);
  EXPECT_EQ(r->session.set, t->data_sets[1].set);
  EXPECT_EQ(r->memory_rules.verdict, 400u);
  EXPECT_EQ(r->memory_rules.respected, 1u);
}

TEST_F(Manager, ImageFilesEmbeddedAndShared) {
  ASSERT_EQ(
      parse(document(
          "<file fileid=\"pic\" nature=\"static\" name=\"/a.png\"/>\n"
          "<file fileid=\"inline\" nature=\"embedded\">iVBORw0KGgo=</file>\n"
          "<resimage resid=\"a\" size=\"10,10\" fileref=\"pic\"/>\n"
          "<resimage resid=\"b\" size=\"10,10\" fileref=\"pic\"/>\n"
          "<resimage resid=\"c\" size=\"10,10\" fileref=\"inline\"/>\n"
          "<layer layerid=\"la\" leapout=\"all\" resref=\"a\" pos=\"0,0\" combine=\"add\"/>\n"
          "<layer layerid=\"lb\" leapout=\"all\" resref=\"b\" pos=\"0,0\" combine=\"add\"/>\n"
          "<layer layerid=\"lc\" leapout=\"all\" resref=\"c\" pos=\"0,0\" combine=\"add\"/>\n")),
      0);
  const manksdl_tables* t = tables();
  // The table has one row for each file, not for each image: resources a and b share the row of
  // "pic", which is why its use count is 2.
  ASSERT_EQ(t->image_file_count, 2);
  EXPECT_EQ(t->image_files[0].uses, 2);
  EXPECT_EQ(t->image_files[0].content_held, 0);
  // Embedded content is held as soon as the parse ends, while a static file still has to be
  // fetched.
  EXPECT_EQ(t->image_files[1].content_held, 1);
  // The 12 base64 characters, one of them padding, stand for 12 / 4 * 3 - 1 = 8 bytes, so the
  // stream holds the decoded content and not the text.
  EXPECT_EQ(mstream_get_size(t->image_files[1].stream), 8);
}

TEST_F(Manager, RedirectionSlide) {
  ASSERT_EQ(parse(document("<file fileid=\"f\" nature=\"static\" name=\"/b.ksdl\"/>\n"
                           "<redirect fileref=\"f\"/>\n")),
            0);
  EXPECT_EQ(record()->slide_kind, manksdl_slide_redirection);
  EXPECT_EQ(record()->redirect.target_file, tables()->files[0].element);
  int32_t code = 0;
  // The file is declared, yet a redirection slide refuses content for it; the code differs from
  // those for an unparsed document or an unknown identifier.
  EXPECT_EQ(manksdl_hold_auxiliary_file_content(manager_, text("f"), stream("x"), &code), 0);
  EXPECT_EQ(code, 102004);
}

TEST_F(Manager, HoldingContent) {
  int32_t code = 0;
  // Content can be held only after a successful parse, so the same identifier is refused here and
  // accepted further down.
  EXPECT_EQ(manksdl_hold_auxiliary_file_content(manager_, text("photo"), stream("x"), &code), 0);
  EXPECT_EQ(code, 102002);
  ASSERT_EQ(parse(sample("order-form.ksdl")), 0);
  // From here on the document is parsed, and each call spoils one argument: an empty stream, an
  // identifier of no file, and a zero string handle. Each has its own code.
  EXPECT_EQ(manksdl_hold_auxiliary_file_content(manager_, text("photo"), stream(""), &code), 0);
  EXPECT_EQ(code, 102005);
  EXPECT_EQ(manksdl_hold_auxiliary_file_content(manager_, text("nothing"), stream("x"), &code), 0);
  EXPECT_EQ(code, 102006);
  EXPECT_EQ(manksdl_hold_auxiliary_file_content(manager_, 0, stream("x"), &code), 0);
  EXPECT_EQ(code, 102001);
  // The reference is taken after the parse has filled the table and is read again after the calls
  // below, so it shows what they change in the row.
  const manksdl_image_file_entry& photo = tables()->image_files[0];
  ASSERT_EQ(manksdl_hold_auxiliary_file_content(manager_, text("photo"), stream("first"), &code),
            1);
  ASSERT_EQ(manksdl_hold_auxiliary_file_content(manager_, text("photo"), stream("jpeg!!"), &code),
            1);
  // The second content replaces the first: 6 bytes are held, not 5 + 6 = 11.
  EXPECT_EQ(mstream_get_size(photo.stream), 6);
  EXPECT_EQ(photo.content_held, 0);  // still counted as a file to fetch
  // A file that no image uses: success, nothing stored.
  EXPECT_EQ(manksdl_hold_auxiliary_file_content(manager_, text("thanks"), stream("x"), &code), 1);
  EXPECT_EQ(tables()->image_file_count, 1);
}

TEST_F(Manager, EntriesWithAndWithoutPreset) {
  ASSERT_EQ(parse(document("<entry entryid=\"a\" key=\"first\" input=\"text\" max=\"10\"/>\n"
                           "<entry entryid=\"b\" key=\"second\" input=\"text\" max=\"10\" "
                           "preset=\"hello\"/>\n"
                           "<entry entryid=\"c\" key=\"third\" input=\"concealed-text\" "
                           "max=\"4\"/>\n")),
            0);
  ASSERT_EQ(tables()->entry_count, 4);
  // Three declared entries make a count of 4 because slot 0 is reserved, so the loop starts at 1.
  for (int32_t i = 1; i < 4; ++i) EXPECT_EQ(entry_is_initialized(tables()->entries[i].entry), 1);
  // Without a preset the entry still has a preset string, of length 0, and is initialized like the
  // others.
  EXPECT_EQ(ustring_length(entry_get_text_data_preset_ref(tables()->entries[1].entry)), 0);
  EXPECT_EQ(ustring_length(entry_get_text_data_preset_ref(tables()->entries[2].entry)), 5);
}

// Identifiers that differ only in case are different resources.
TEST_F(Manager, UsesResolveIdentifiersExactly) {
  ASSERT_EQ(
      parse(document(
          "<resdraw resid=\"Logo\" size=\"10,10\" figure=\"rect\" stroke=\"off\"/>\n"
          "<resdraw resid=\"logo\" size=\"10,10\" figure=\"rect\" stroke=\"off\"/>\n"
          "<layer layerid=\"l\" leapout=\"all\" resref=\"logo\" pos=\"0,0\" combine=\"add\"/>\n")),
      0);
  // The layer names "logo", declared second. A search that ignored case could stop at "Logo" and
  // give the use to the wrong resource.
  EXPECT_EQ(resource_uses("Logo"), 0);
  EXPECT_EQ(resource_uses("logo"), 1);
}

// A chain of merges of 16 parts each: every resource's parts are counted once, so the document
// parses at once and the base resource is used by the 16 parts of the first merge only.
TEST_F(Manager, NestedMergesCountTheirPartsOnce) {
  std::string children = "<resdraw resid=\"m0\" size=\"2,2\" figure=\"rect\" stroke=\"off\"/>\n";
  for (int level = 1; level <= 40; ++level) {
    children += "<resmerge resid=\"m" + std::to_string(level) + "\" size=\"2,2\">";
    // All 16 parts refer to the level just below. Following every reference anew would multiply
    // the work by 16 at each level, up to 16 to the power 40 visits.
    for (int k = 0; k < 16; ++k) {
      children +=
          "<merge resref=\"m" + std::to_string(level - 1) + "\" pos=\"0,0\" combine=\"add\"/>";
    }
    children += "</resmerge>\n";
  }
  children += "<layer layerid=\"l\" leapout=\"all\" resref=\"m40\" pos=\"0,0\" combine=\"add\"/>\n";
  // The second layer reaches m40 again. It adds a use to m40 itself but must not count the parts
  // below a second time, which would give 32 instead of 16.
  children += "<layer layerid=\"k\" leapout=\"all\" resref=\"m40\" pos=\"0,0\" combine=\"add\"/>\n";
  ASSERT_EQ(parse(document(children)), 0);
  EXPECT_EQ(resource_uses("m0"), 16);
  // A resource in the middle of the chain has the 16 parts of m21 as its only users, however often
  // m21 is used itself.
  EXPECT_EQ(resource_uses("m20"), 16);
  EXPECT_EQ(resource_uses("m40"), 2);
}

}  // namespace
