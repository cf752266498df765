/*
 * Draws the picture of a network address in four steps that share the task record. The first finds
 * the network name the normalised address starts with and sets colours and font for its script;
 * the second builds a text string from the task's preferred form; the third lays it out on a
 * scratch bitmap and cuts off the empty border; the last places the cut text on a coloured
 * background. Each step reads what the one before left in the task, so the order is fixed. A
 * failing step records a technical code and leads to state 9.
 */
#include "blist/blist.h"
#include "bmp/bmp.h"
#include "genknsl/genknsl-task.h"
#include "manikap/manikap.h"
#include "nlist/nlist.h"

namespace {

// The script number is the key into the font table below, so a name in a new script needs a font
// row as well, or the font step ends with 10002.
struct network_row {
  const char* name;  // UTF-8, without the "*"
  int32_t script;
};

// The product's network name in each script the pictures are drawn for; each is a compliant
// network name already in normalised form.
constexpr network_row network_rows[genknsl_network_row_count] = {
    {"test", 1},
    {"kestrin", 1},
    {"\xE5\x87\xAF\xE6\x96\xAF\xE7\x89\xB9\xE6\x9E\x97", 2},              // 凯斯特林
    {"\xE3\x82\xB1\xE3\x82\xB9\xE3\x83\x88\xE3\x83\xAA\xE3\x83\xB3", 3},  // ケストリン
    {"\xEC\xBC\x80\xEC\x8A\xA4\xED\x8A\xB8\xEB\xA6\xB0", 4},              // 케스트린
    {"\xD9\x83\xD8\xB3\xD8\xAA\xD8\xB1\xD9\x8A\xD9\x86", 5},              // كسترين
    {"\xD0\xBA\xD0\xB5\xD1\x81\xD1\x82\xD1\x80\xD0\xB8\xD0\xBD", 6},      // кестрин
    {"\xD7\xA7\xD7\xA1\xD7\x98\xD7\xA8\xD7\x99\xD7\x9F", 7},              // קסטרין
    {"\xE0\xA4\x95\xE0\xA5\x87\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\x9F\xE0\xA5\x8D\xE0\xA4\xB0\xE0\xA4"
     "\xBF\xE0\xA4\xA8",
     8},  // केस्ट्रिन
    {"\xE0\xB9\x80\xE0\xB8\x84\xE0\xB8\xAA\xE0\xB8\x95\xE0\xB8\xA3\xE0\xB8\xB4\xE0\xB8\x99", 9},  // เคสตริน
    {"\xCE\xBA\xCE\xB5\xCF\x83\xCF\x84\xCF\x81\xCE\xB9\xCE\xBD", 10},  // κεστριν
};

struct font_row {
  int32_t script;
  libicuext_script_code script_code;
  libicuext_physical_font_id physical_font;
  float size;
};

constexpr font_row font_rows[] = {
    {1, 200, 1110001, 9.5f},   {2, 3601, 1220009, 9.5f},  {3, 3603, 1220006, 9.5f},
    {4, 3604, 1220007, 9.5f},  {5, 700, 1020004, 12.0f},  {6, 400, 1110001, 10.0f},
    {7, 600, 1060001, 11.5f},  {8, 1000, 1040002, 13.0f}, {9, 2000, 1060001, 11.5f},
    {10, 300, 1060001, 12.5f},
};

// The resolution and scale factor of a zoom; any other zoom counts as 1000.
void zoom_resolution(uint32_t zoom, int32_t* dpi, float* scale) {
  // The rows keep dpi = zoom * 192 / 1000 and scale = dpi / 72: zoom 1250 gives 240 and 240 / 72 =
  // 10/3. The zooms listed here must match those in genknsl_picture_sizes_of, or text and picture
  // would be scaled differently.
  switch (zoom) {
    case 500: *dpi = 96; *scale = 4.0f / 3.0f; return;
    case 625: *dpi = 120; *scale = 5.0f / 3.0f; return;
    case 750: *dpi = 144; *scale = 2.0f; return;
    case 1250: *dpi = 240; *scale = 10.0f / 3.0f; return;
    case 1500: *dpi = 288; *scale = 4.0f; return;
    case 2000: *dpi = 384; *scale = 16.0f / 3.0f; return;
    default: *dpi = 192; *scale = 8.0f / 3.0f; return;
  }
}

// Decodes the next code point of well-formed UTF-8.
uint32_t next_code_point(const char*& p) {
  const auto b = static_cast<unsigned char>(*p++);
  if (b < 0x80) return b;
  // The lead byte tells how many continuation bytes follow, each adding six bits. E5 87 AF: two
  // follow, the lead leaves 5, then 5 << 6 | 7 = 0x147, then 0x147 << 6 | 0x2F = 0x51EF.
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
  uint32_t c = b & (b >= 0xF0 ? 0x07 : b >= 0xE0 ? 0x0F : 0x1F);
  while (extra-- > 0) c = (c << 6) | (static_cast<unsigned char>(*p++) & 0x3F);
  return c;
}

// 1 when the address list begins with the row's name followed by "*".
bool row_matches(uint32_t list, int32_t count, const char* name) {
  // Counts code points in the address while p moves through the bytes of the name, since one list
  // item stands for up to four bytes.
  int32_t i = 0;
  const char* p = name;
  while (*p != 0) {
    const uint32_t expected = next_code_point(p);
    int32_t c = 0;
    if (i >= count || nlist_int32_get_item(list, static_cast<uint32_t>(i), &c) != 1 ||
        static_cast<uint32_t>(c) != expected)
      return false;
    ++i;
  }
  // Requiring the star right after the name keeps a longer name from matching its own beginning:
  // "test" matches "test*" but not "tests*".
  int32_t star = 0;
  return i < count && nlist_int32_get_item(list, static_cast<uint32_t>(i), &star) == 1 &&
         star == '*';
}

// The outcome of a step that went well; failed and next_state stay 0, so only the step number
// moves the task on.
genknsl_step_outcome next(uint32_t step, uint32_t sub_progress) {
  genknsl_step_outcome out{};
  out.next_step = step;
  out.sub_progress = sub_progress;
  return out;
}

genknsl_step_outcome technical(genknsl_task* task, int32_t code, uint32_t sub_progress) {
  genknsl_step_outcome out{};
  out.sub_progress = sub_progress;
  out.failed = 1;
  out.technical_code = code;
  out.next_state = 9;
  // The step has failed either way; the flag tells the caller that the code could not be stored in
  // the task.
  if (genknsl_record_technical(task, code) != 1) out.unrecordable = 1;
  return out;
}

}  // namespace

// Pixel sizes for a zoom, rounded down. Multiplying before dividing matters, as 5120 / 64000 alone
// would be 0. Zoom 1000 gives 1254, 80, 660, 56, 10 and 20 in field order; the cap on the first
// takes effect only at zoom 2000, where 2508 becomes 2048.
genknsl_picture_sizes genknsl_picture_sizes_of(uint32_t zoom) {
  const uint32_t z = zoom == 500 || zoom == 625 || zoom == 750 || zoom == 1250 || zoom == 1500 ||
                             zoom == 2000
                         ? zoom
                         : 1000u;
  const uint32_t text_width = z * 80256u / 64000u;
  return {text_width < 2048u ? text_width : 2048u,
          z * 5120u / 64000u,
          z * 42240u / 64000u,
          z * 3584u / 64000u,
          z * 640u / 64000u,
          z * 1280u / 64000u};
}

const char* genknsl_network_row_name(uint32_t row) {
  return row < genknsl_network_row_count ? network_rows[row].name : nullptr;
}

// 0 marks a row out of range, as no row of the table has script 0.
int32_t genknsl_network_row_script(uint32_t row) {
  return row < genknsl_network_row_count ? network_rows[row].script : 0;
}

genknsl_step_outcome genknsl_picture_font(genknsl_task* task) {
  int32_t dpi = 0;
  float scale = 0.0f;
  zoom_resolution(task->zoom, &dpi, &scale);
  // Cleared first so that a task whose network is not recognised does not keep colours from
  // earlier.
  for (uint32_t i = 0; i < 3; ++i) task->text_colour[i] = task->background_colour[i] = 0;
  const uint32_t list = nlist_int32_object_create();
  manikap_kestrin_address_data data{};
  data.normalized_address = list;
  int32_t error = 0;
  int32_t script = 0;
  if (list != 0 && manikap_kestrin_address_get_data(task->address, &data, &error) == 1) {
    const int32_t count = nlist_int32_get_count(list);
    // The first matching row ends the search, because script then is no longer 0.
    for (uint32_t row = 0; row < genknsl_network_row_count && script == 0; ++row)
      if (row_matches(list, count, network_rows[row].name)) script = network_rows[row].script;
  }
  nlist_int32_object_destroy(list);
  // One code covers three cases: no list could be created, the address could not be read, or no
  // name matched.
  if (script == 0) return technical(task, 10001, 25);
  task->background_colour[0] = 0;
  task->background_colour[1] = 70;
  task->background_colour[2] = 153;
  task->text_colour[0] = task->text_colour[1] = task->text_colour[2] = 255;
  const font_row* font = nullptr;
  for (const font_row& row : font_rows)
    if (font == nullptr && row.script == script) font = &row;
  if (font == nullptr) return technical(task, 10002, 25);
  task->network_script = script;
  task->font_script = font->script_code;
  task->font_physical = font->physical_font;
  libicuext_font_properties& p = task->font_properties;
  p = libicuext_font_properties{};
  p.size = font->size;
  p.scale_x = p.scale_y = scale;
  p.dpi = dpi;
  p.opacity = 100;
  p.red = task->text_colour[0];
  p.green = task->text_colour[1];
  p.blue = task->text_colour[2];
  return next(602, 25);
}

genknsl_step_outcome genknsl_picture_text(genknsl_task* task) {
  // Each object is created only if the one before exists, so a handle of 0 runs down the chain and
  // the tests below report the first thing that failed.
  const uint32_t fonts = blist_object_create();
  const uint32_t font = fonts == 0 ? 0 : libicuext_logicalfont_object_create();
  const uint32_t text = font == 0 ? 0 : libicuext_string_object_create();
  int32_t code = 0;
  if (fonts == 0) code = 10004;
  else if (font == 0) code = 10005;
  else if (text == 0) code = 10006;
  else if (libicuext_logicalfont_init(font, task->font_script, task->font_physical,
                                      &task->font_properties) != 1)
    code = 10007;
  else if (blist_add(fonts, font) < 0) code = 10008;
  else if (libicuext_string_init(text, task->preferred_form, fonts, 1, 1, 0, 1) != 1) code = 10009;
  else if (blist_add(task->text_strings, text) < 0) code = 10010;
  // The text string holds its own copies of the fonts.
  if (font != 0) libicuext_logicalfont_object_destroy(font);
  if (fonts != 0) blist_object_destroy(fonts);
  if (code != 0) {
    // On success the handle now stands in the task's list, where the crop step uses it, so it is
    // destroyed here only when the step failed.
    if (text != 0) libicuext_string_object_destroy(text);
    return technical(task, code, 50);
  }
  return next(603, 50);
}

genknsl_step_outcome genknsl_picture_crop(genknsl_task* task) {
  const genknsl_picture_sizes sizes = genknsl_picture_sizes_of(task->zoom);
  const bmp_size size{static_cast<int32_t>(sizes.text_width),
                      static_cast<int32_t>(sizes.text_height)};
  // A scratch bitmap of the largest text size for this zoom; it lives only within this step and is
  // destroyed below on success and failure alike.
  const bmp_handle bitmap = bmp_rgba_object_create();
  int32_t code = 0;
  bmp_size drawn{0, 0};
  uint32_t pixels = 0;
  uint8_t *r = nullptr, *g = nullptr, *b = nullptr, *a = nullptr;
  if (bitmap == 0) code = 10012;
  else if (bmp_rgba_init(bitmap, &size, 0, nullptr, 0) != 1) code = 10013;
  else if (libicuext_block_layout_rgba(bitmap, task->text_strings, 1) != 1) code = 10014;
  else if (bmp_rgba_get_data(bitmap, &drawn, &pixels, &r, &g, &b, &a) != 1 || a == nullptr)
    code = 10015;
  if (code == 0) {
    // The smallest rectangle that holds every pixel with some alpha; (0, 0, 0, 0) when none.
    bmp_rectangle ink{drawn.width, drawn.height, -1, -1};
    // The rectangle starts inside out, so the first inked pixel sets all four edges. Only alpha
    // counts, so the colour of the text does not matter.
    for (int32_t y = 0; y < drawn.height; ++y) {
      // Rows lie one after another without padding, so row y starts at y * width; size_t keeps the
      // product from overflowing an int.
      const uint8_t* row = a + static_cast<size_t>(y) * static_cast<size_t>(drawn.width);
      for (int32_t x = 0; x < drawn.width; ++x) {
        if (row[x] == 0) continue;
        if (x < ink.left) ink.left = x;
        if (y < ink.top) ink.top = y;
        if (x > ink.right) ink.right = x;
        if (y > ink.bottom) ink.bottom = y;
      }
    }
    // A right edge still at -1 means no ink was found. Otherwise right and bottom move one past
    // the last inked pixel: ink in columns 3 to 10 gives left 3, right 11 and a width of 8.
    if (ink.right < 0) ink = bmp_rectangle{0, 0, 0, 0};
    else ++ink.right, ++ink.bottom;
    if (bmp_rgba_area_copy(task->cropped_text, bitmap, &ink) != 1) code = 10016;
  }
  if (bitmap != 0) bmp_rgba_object_destroy(bitmap);
  if (code != 0) return technical(task, code, 75);
  return next(604, 75);
}

genknsl_step_outcome genknsl_picture_compose(genknsl_task* task) {
  const genknsl_picture_sizes sizes = genknsl_picture_sizes_of(task->zoom);
  bmp_size text{0, 0};
  uint32_t pixels = 0;
  uint8_t *r = nullptr, *g = nullptr, *b = nullptr, *a = nullptr;
  if (bmp_rgba_get_data(task->cropped_text, &text, &pixels, &r, &g, &b, &a) != 1)
    return technical(task, 10018, 100);
  const uint32_t w = static_cast<uint32_t>(text.width);
  const uint32_t h = static_cast<uint32_t>(text.height);
  // In mode 102 the picture grows with the cropped text; any other mode gives the fixed width,
  // whatever the text's length.
  const uint32_t width = task->width_mode == 102 ? w + sizes.extra_width : sizes.fixed_width;
  const uint32_t height = sizes.height;
  const bmp_size size{static_cast<int32_t>(width), static_cast<int32_t>(height)};
  const bmp_color background{task->background_colour[0], task->background_colour[1],
                             task->background_colour[2]};
  // The background fills the whole picture at full opacity before the text goes on top; the other
  // way round it would cover the text.
  if (bmp_rgba_init(task->address_picture, &size, 1, &background, 255) != 1)
    return technical(task, 10019, 100);
  // A text taller than the band (which the fonts in use never give) is centred the same way, in
  // signed arithmetic.
  const int32_t y = h <= height ? static_cast<int32_t>((height - h) / 2u + 1u)
                                : (static_cast<int32_t>(height) - static_cast<int32_t>(h)) / 2 + 1;
  const bmp_position at{static_cast<int32_t>(sizes.margin_x), y};
  if (bmp_rgba_insert_rgba(task->address_picture, task->cropped_text, &at, bmp_anchor_left_top, 0) !=
      1)
    return technical(task, 10020, 100);
  // Background goes to entries 0 to 2 and text colour to 3 to 5; both are set only once the
  // picture is complete.
  for (uint32_t i = 0; i < 3; ++i) {
    task->result_colours[i] = task->background_colour[i];
    task->result_colours[3 + i] = task->text_colour[i];
  }
  genknsl_step_outcome out{};
  // The last step names a state instead of a next step, which ends the picture's chain of steps.
  out.next_state = 7;
  out.sub_progress = 100;
  return out;
}
