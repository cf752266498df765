// The JPEG decoder over the libjpg binding: a data source over the stream's bytes in place, the
// choice of output colour space, a scan limit, and the conversion of scanlines into planes, a
// block of rows at a time.
#include "decjpg/decjpg.h"

#include <algorithm>
#include <atomic>

#include "base/base-planes.h"
#include "base/unit-flag.h"
#include "callmem/callmem.h"
#include "libjpg/libjpg.h"

namespace {

int32_t unit_up = 0;
std::atomic<int32_t> extensions_allowed{decjpg_cpu_ssse3 | decjpg_cpu_avx2};

// The best vectors that the processor has and the allowed set names.
base_vectors vectors_allowed() {
  static const base_vectors present = base_vectors_present();
  const int32_t allowed = extensions_allowed.load(std::memory_order_relaxed);
  return base_vectors_narrowed(present, (allowed & decjpg_cpu_ssse3) != 0,
                               (allowed & decjpg_cpu_avx2) != 0);
}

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

// Puts a source record over the file's bytes into the decompressor's pool.
int32_t install_source(j_decompress_ptr info, const uint8_t* bytes, uint32_t size) {
  auto* source = static_cast<jpeg_source_mgr*>(libjpg_allocate_memory(info, sizeof(jpeg_source_mgr)));
  if (source == nullptr) return decjpg_status_out_of_memory;
  source->next_input_byte = bytes;
  source->bytes_in_buffer = size;
  source->init_source = decjpg_init_source;
  source->fill_input_buffer = decjpg_fill_input_buffer;
  source->skip_input_data = decjpg_skip_input_data;
  source->resync_to_restart = libjpg_jpeg_resync_to_restart;
  source->term_source = decjpg_term_source;
  info->src = source;
  return 0;
}

// R = C K / 255, G = M K / 255, B = Y K / 255 (truncated) for count CMYK pixels; opaque.
void cmyk_to_planes(const uint8_t* __restrict cmyk, uint32_t count, uint8_t* const planes[4]) {
  for (uint32_t x = 0; x < count; ++x) {
    const uint32_t k = cmyk[4 * x + 3];
    for (int c = 0; c < 3; ++c) planes[c][x] = static_cast<uint8_t>(cmyk[4 * x + c] * k / 255);
  }
  callmem_set(planes[3], 255, count);
}

// From the header on, over the file's bytes in place; the caller releases what the decompressor
// holds.
int32_t decode(j_decompress_ptr info, libjpg_error_manager* manager, bmp_handle bitmap,
               const uint8_t* bytes, uint32_t size, const bmp_size& maximum, uint8_t** row_buffer) {
  const int32_t installed = install_source(info, bytes, size);
  if (installed != 0) return installed;
  libjpg_jpeg_read_header(info, TRUE);
  if (libjpg_error_manager_is_raised(manager) != 0) return decjpg_status_bad_header;

  if (info->image_width == 0 || info->image_height == 0) return decjpg_status_empty_image;
  const bool wide = info->image_width > static_cast<JDIMENSION>(maximum.width);
  const bool high = info->image_height > static_cast<JDIMENSION>(maximum.height);
  if (wide && high) return decjpg_status_too_large;
  if (wide) return decjpg_status_too_wide;
  if (high) return decjpg_status_too_high;

  const bmp_size bitmap_size{static_cast<int32_t>(info->image_width),
                             static_cast<int32_t>(info->image_height)};
  uint8_t* planes[4] = {};
  if (bmp_rgba_init(bitmap, &bitmap_size, 0, nullptr, 0) == 0 ||
      bmp_rgba_get_data(bitmap, nullptr, nullptr, &planes[0], &planes[1], &planes[2],
                        &planes[3]) == 0) {
    return decjpg_status_bitmap;
  }

  info->scale_num = 1;
  info->scale_denom = 1;
  info->do_block_smoothing = TRUE;
  info->buffered_image = FALSE;
  info->quantize_colors = FALSE;
  // Colour comes as RGBA with an opaque alpha: libjpeg's conversion to RGB, four bytes a pixel,
  // which split into planes faster than three.
  switch (info->jpeg_color_space) {
    case JCS_GRAYSCALE:
      info->out_color_space = JCS_GRAYSCALE;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      info->out_color_space = JCS_CMYK;
      break;
    default:
      info->out_color_space = JCS_EXT_RGBA;
      break;
  }

  libjpg_jpeg_start_decompress(info);
  if (libjpg_error_manager_is_raised(manager) != 0) return decjpg_status_internal;
  const int components = info->output_components;
  if (!((info->out_color_space == JCS_GRAYSCALE && components == 1) ||
        (info->out_color_space == JCS_EXT_RGBA && components == 4) ||
        (info->out_color_space == JCS_CMYK && components == 4)) ||
      info->output_width != info->image_width || info->output_height != info->image_height) {
    return decjpg_status_bad_colour_space;
  }

  // Up to one row of MCUs a call, as much as libjpeg gives at once.
  constexpr int most_rows = MAX_SAMP_FACTOR * DCTSIZE;
  const auto block = static_cast<uint32_t>(info->max_v_samp_factor * DCTSIZE);
  const uint32_t width = info->output_width;
  const uint32_t row_bytes = width * static_cast<uint32_t>(components);
  *row_buffer = static_cast<uint8_t*>(callmem_allocate_func(row_bytes, block, "UNKNOWN", 0));
  if (*row_buffer == nullptr) return decjpg_status_out_of_memory;
  JSAMPROW rows[most_rows] = {};
  for (uint32_t k = 0; k < block; ++k) rows[k] = *row_buffer + k * row_bytes;
  const bool cmyk = info->out_color_space == JCS_CMYK;
  const base_vectors vectors = vectors_allowed();
  while (info->output_scanline < info->output_height) {
    const uint32_t y = info->output_scanline;
    const JDIMENSION wanted = std::min<JDIMENSION>(block, info->output_height - y);
    const JDIMENSION read = libjpg_jpeg_read_scanlines(info, rows, wanted);
    if (libjpg_error_manager_is_raised(manager) != 0 || read == 0) return decjpg_status_bad_data;
    // The rows lie one after the other in the planes as in the buffer.
    const uint64_t at = static_cast<uint64_t>(y) * width;
    uint8_t* const out[4] = {planes[0] + at, planes[1] + at, planes[2] + at, planes[3] + at};
    if (cmyk) {
      cmyk_to_planes(*row_buffer, read * width, out);
    } else {
      base_planes_spread(*row_buffer, static_cast<uint32_t>(components), read * width, out, vectors);
    }
  }
  libjpg_jpeg_finish_decompress(info);
  if (libjpg_error_manager_is_raised(manager) != 0) return decjpg_status_bad_data;
  return decjpg_status_decoded;
}

// The decoding as a visitor of the stream's bytes.
struct decoding {
  j_decompress_ptr info;
  libjpg_error_manager* manager;
  bmp_handle bitmap;
  const bmp_size* maximum;
  uint8_t** row_buffer;
  int32_t result;
};

int32_t decode_bytes(const uint8_t* bytes, uint32_t size, void* context) {
  auto* job = static_cast<decoding*>(context);
  job->result = decode(job->info, job->manager, job->bitmap, bytes, size, *job->maximum, job->row_buffer);
  return 1;
}

}  // namespace

int32_t decjpg_use_cpu_extensions(int32_t allowed) {
  return extensions_allowed.exchange(allowed & (decjpg_cpu_ssse3 | decjpg_cpu_avx2),
                                     std::memory_order_relaxed);
}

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
  const int32_t size = mstream_get_size(stream);
  if (mstream_set_position(stream, 0) != 0) {
    // The decoder reads the whole stream: it stands at its end afterwards.
    decoding job{&info, manager, bitmap, maximum, &row_buffer, decjpg_status_internal};
    if (mstream_visit_range(stream, 0, static_cast<uint32_t>(size), decode_bytes, &job) != 1 ||
        mstream_set_position(stream, static_cast<uint32_t>(size)) == 0) {
      job.result = decjpg_status_internal;
    }
    result = job.result;
  }
  callmem_deallocate_func(row_buffer, "UNKNOWN", nullptr);
  libjpg_jpeg_destroy_decompress(&info);
  libjpg_error_manager_release(manager);
  *status = result;
  return result == decjpg_status_decoded ? 1 : 0;
}
