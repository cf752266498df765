// The JPEG decoder over the libjpg binding: a data source over the whole file, the choice of output
// colour space, a scan limit, and the conversion of scanlines into planes.
#include "decjpg/decjpg.h"

#include "base/unit-flag.h"
#include "callmem/callmem.h"
#include "libjpg/libjpg.h"

namespace {

int32_t unit_up = 0;

// What the source hands libjpeg once the file's bytes are used up.
constexpr JOCTET end_of_image[2] = {0xFF, JPEG_EOI};

void decjpg_init_source(j_decompress_ptr) {}
void decjpg_term_source(j_decompress_ptr) {}

boolean decjpg_fill_input_buffer(j_decompress_ptr info) {
  info->src->next_input_byte = end_of_image;
  info->src->bytes_in_buffer = 2;
  return TRUE;
}

void decjpg_skip_input_data(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* source = info->src;
  const size_t step =
      static_cast<unsigned long>(count) < source->bytes_in_buffer ? static_cast<size_t>(count)
                                                                   : source->bytes_in_buffer;
  source->next_input_byte += step;
  source->bytes_in_buffer -= step;
}

// Called by libjpeg while it reads the file: beyond the scan limit it raises the error exit.
void decjpg_progress_monitor(j_common_ptr info) {
  if (info->is_decompressor &&
      reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > decjpg_max_scans) {
    info->err->error_exit(info);
  }
}

int32_t check_arguments(bmp_handle bitmap, mstream_handle stream, const bmp_size* maximum) {
  return bitmap != 0 && bmp_rgba_object_is(bitmap) != 0 && stream != 0 &&
                 mstream_get_size(stream) > 0 && maximum != nullptr && maximum->width >= 1 &&
                 maximum->width <= bmp_max_side && maximum->height >= 1 &&
                 maximum->height <= bmp_max_side
             ? 1
             : 0;
}

// Puts the whole stream into the decompressor's pool behind a source record.
int32_t install_source(j_decompress_ptr info, mstream_handle stream) {
  const int32_t size = mstream_get_size(stream);
  if (size <= 0) return decjpg_status_internal;
  auto* source = static_cast<jpeg_source_mgr*>(libjpg_allocate_memory(info, sizeof(jpeg_source_mgr)));
  auto* bytes = static_cast<JOCTET*>(libjpg_allocate_memory(info, static_cast<uint64_t>(size)));
  if (source == nullptr || bytes == nullptr) return decjpg_status_out_of_memory;
  if (mstream_set_position(stream, 0) == 0) return decjpg_status_rewind;
  const buffer_record buffer{static_cast<uint32_t>(size), bytes};
  uint32_t count = 0;
  if (mstream_read_to_buffer(stream, &buffer, &count) == 0 || count != static_cast<uint32_t>(size)) {
    return decjpg_status_internal;
  }
  source->next_input_byte = bytes;
  source->bytes_in_buffer = count;
  source->init_source = decjpg_init_source;
  source->fill_input_buffer = decjpg_fill_input_buffer;
  source->skip_input_data = decjpg_skip_input_data;
  source->resync_to_restart = libjpg_jpeg_resync_to_restart;
  source->term_source = decjpg_term_source;
  info->src = source;
  return 0;
}

void convert_row(const uint8_t* __restrict row, int components, uint32_t width,
                 uint8_t* __restrict r, uint8_t* __restrict g, uint8_t* __restrict b, uint8_t* a) {
  if (components == 3) {
    // Four pixels at a time: three 32-bit words of R G B R | G B R G | B R G B (little-endian)
    // become one word per plane.
    uint32_t x = 0;
    for (; x + 4 <= width; x += 4) {
      uint32_t w0, w1, w2;
      __builtin_memcpy(&w0, row + 3 * x, 4);
      __builtin_memcpy(&w1, row + 3 * x + 4, 4);
      __builtin_memcpy(&w2, row + 3 * x + 8, 4);
      const uint32_t w[3] = {w0, w1, w2};
      const uint32_t rs = (w[0] & 0xFF) | ((w[0] >> 24) << 8) | (((w[1] >> 16) & 0xFF) << 16) |
                          (((w[2] >> 8) & 0xFF) << 24);
      const uint32_t gs = ((w[0] >> 8) & 0xFF) | ((w[1] & 0xFF) << 8) | ((w[1] >> 24) << 16) |
                          (((w[2] >> 16) & 0xFF) << 24);
      const uint32_t bs = ((w[0] >> 16) & 0xFF) | (((w[1] >> 8) & 0xFF) << 8) |
                          ((w[2] & 0xFF) << 16) | ((w[2] >> 24) << 24);
      __builtin_memcpy(r + x, &rs, 4);
      __builtin_memcpy(g + x, &gs, 4);
      __builtin_memcpy(b + x, &bs, 4);
    }
    for (; x < width; ++x) {
      r[x] = row[3 * x];
      g[x] = row[3 * x + 1];
      b[x] = row[3 * x + 2];
    }
  } else if (components == 1) {
    for (uint32_t x = 0; x < width; ++x) r[x] = g[x] = b[x] = row[x];
  } else {
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t k = row[4 * x + 3];
      r[x] = static_cast<uint8_t>(row[4 * x] * k / 255);
      g[x] = static_cast<uint8_t>(row[4 * x + 1] * k / 255);
      b[x] = static_cast<uint8_t>(row[4 * x + 2] * k / 255);
    }
  }
  callmem_set(a, 255, width);
}

// From the header on; the caller releases what the decompressor holds.
int32_t decode(j_decompress_ptr info, libjpg_error_manager* manager, bmp_handle bitmap,
               mstream_handle stream, const bmp_size& maximum, uint8_t** row_buffer) {
  const int32_t installed = install_source(info, stream);
  if (installed != 0) return installed;
  libjpg_jpeg_read_header(info, TRUE);
  if (libjpg_error_manager_is_raised(manager) != 0) return decjpg_status_bad_header;

  if (info->image_width == 0 || info->image_height == 0) return decjpg_status_empty_image;
  const bool wide = info->image_width > static_cast<JDIMENSION>(maximum.width);
  const bool high = info->image_height > static_cast<JDIMENSION>(maximum.height);
  if (wide && high) return decjpg_status_too_large;
  if (wide) return decjpg_status_too_wide;
  if (high) return decjpg_status_too_high;

  const bmp_size size{static_cast<int32_t>(info->image_width),
                      static_cast<int32_t>(info->image_height)};
  uint8_t* planes[4] = {};
  if (bmp_rgba_init(bitmap, &size, 0, nullptr, 0) == 0 ||
      bmp_rgba_get_data(bitmap, nullptr, nullptr, &planes[0], &planes[1], &planes[2],
                        &planes[3]) == 0) {
    return decjpg_status_bitmap;
  }

  info->scale_num = 1;
  info->scale_denom = 1;
  info->do_block_smoothing = TRUE;
  info->buffered_image = FALSE;
  info->quantize_colors = FALSE;
  switch (info->jpeg_color_space) {
    case JCS_GRAYSCALE:
      info->out_color_space = JCS_GRAYSCALE;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      info->out_color_space = JCS_CMYK;
      break;
    default:
      info->out_color_space = JCS_RGB;
      break;
  }

  libjpg_jpeg_start_decompress(info);
  if (libjpg_error_manager_is_raised(manager) != 0) return decjpg_status_internal;
  const int components = info->output_components;
  if (!((info->out_color_space == JCS_GRAYSCALE && components == 1) ||
        (info->out_color_space == JCS_RGB && components == 3) ||
        (info->out_color_space == JCS_CMYK && components == 4)) ||
      info->output_width != info->image_width || info->output_height != info->image_height) {
    return decjpg_status_bad_colour_space;
  }

  const uint32_t width = info->output_width;
  *row_buffer = static_cast<uint8_t*>(
      callmem_allocate_func(width, static_cast<uint32_t>(components), "UNKNOWN", 0));
  if (*row_buffer == nullptr) return decjpg_status_out_of_memory;
  JSAMPROW rows[1] = {*row_buffer};
  while (info->output_scanline < info->output_height) {
    const uint32_t y = info->output_scanline;
    const JDIMENSION read = libjpg_jpeg_read_scanlines(info, rows, 1);
    if (libjpg_error_manager_is_raised(manager) != 0 || read != 1) return decjpg_status_bad_data;
    const uint64_t at = static_cast<uint64_t>(y) * width;
    convert_row(*row_buffer, components, width, planes[0] + at, planes[1] + at, planes[2] + at,
                planes[3] + at);
  }
  libjpg_jpeg_finish_decompress(info);
  if (libjpg_error_manager_is_raised(manager) != 0) return decjpg_status_bad_data;
  return decjpg_status_decoded;
}

}  // namespace

int32_t decjpg_unit_takeoff() { return unit_flag_takeoff(&unit_up); }
int32_t decjpg_unit_landing() { return unit_flag_landing(&unit_up); }
int32_t decjpg_unit_is_cruising() { return unit_up; }

int32_t decjpg_to_rgba(bmp_handle bitmap, mstream_handle stream, const bmp_size* maximum,
                       int32_t* status) {
  if (status == nullptr) return 0;
  if (check_arguments(bitmap, stream, maximum) == 0) {
    *status = decjpg_status_bad_arguments;
    return 0;
  }
  *status = decjpg_status_internal;
  libjpg_error_manager* manager = libjpg_error_manager_acquire();
  if (manager == nullptr) {
    *status = decjpg_status_out_of_memory;
    return 0;
  }
  jpeg_decompress_struct info;
  callmem_set(&info, 0, sizeof(info));
  info.err = &manager->base;
  libjpg_jpeg_CreateDecompress(&info, JPEG_LIB_VERSION, sizeof(info));
  if (libjpg_error_manager_is_raised(manager) != 0) {
    libjpg_error_manager_release(manager);
    *status = decjpg_status_create;
    return 0;
  }
  jpeg_progress_mgr progress{};
  progress.progress_monitor = decjpg_progress_monitor;
  info.progress = &progress;

  int32_t result = decjpg_status_rewind;
  uint8_t* row_buffer = nullptr;
  if (mstream_set_position(stream, 0) != 0) {
    result = decode(&info, manager, bitmap, stream, *maximum, &row_buffer);
  }
  callmem_deallocate_func(row_buffer, "UNKNOWN", nullptr);
  libjpg_jpeg_destroy_decompress(&info);
  libjpg_error_manager_release(manager);
  *status = result;
  return result == decjpg_status_decoded ? 1 : 0;
}
