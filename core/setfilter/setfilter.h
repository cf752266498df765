// A filter set: an ordered list of up to 32 colour and key effects that is applied in place to a
// finished RGBA picture (straight alpha). Every effect works on 8-bit channels with exact integer
// steps (contrast and solarize through single-precision tables). Unless an effect says otherwise it
// changes only R, G and B of pixels whose alpha is not 0, and a level of 0 changes nothing.
// Functions return 1 or 0, without codes.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"

using setfilter_handle = uint32_t;

constexpr uint32_t setfilter_max_objects = 1024;
constexpr int32_t setfilter_slot_count = 32;

// Effect codes of the slots; 0 marks an empty slot.
constexpr int32_t setfilter_effect_light = 1;
constexpr int32_t setfilter_effect_contrast = 2;
constexpr int32_t setfilter_effect_saturation = 3;
constexpr int32_t setfilter_effect_hue = 4;
constexpr int32_t setfilter_effect_solarize = 5;
constexpr int32_t setfilter_effect_addcolor = 6;
constexpr int32_t setfilter_effect_mixcolor = 7;
constexpr int32_t setfilter_effect_negative = 8;
constexpr int32_t setfilter_effect_lumakey = 9;
constexpr int32_t setfilter_effect_chromakey = 10;
constexpr int32_t setfilter_effect_lumatoalpha = 11;
constexpr int32_t setfilter_effect_alphatoluma = 12;

int32_t setfilter_unit_takeoff();
int32_t setfilter_unit_landing();
int32_t setfilter_unit_is_cruising();

// A set with every slot empty, or 0.
setfilter_handle setfilter_object_create();
int32_t setfilter_object_destroy(setfilter_handle set);
int32_t setfilter_object_is(setfilter_handle set);
// Every slot empty.
int32_t setfilter_clear(setfilter_handle set);
// The target's 32 slots become those of the source.
int32_t setfilter_full_copy(setfilter_handle target, setfilter_handle source);

// Each appends one slot. They fail for a bad handle, a value out of its range, a missing colour or
// a set whose 32 slots are taken.
// light, contrast, saturation, addcolor: level -100..100.
int32_t setfilter_add_light(setfilter_handle set, int32_t level);
int32_t setfilter_add_contrast(setfilter_handle set, int32_t level);
int32_t setfilter_add_saturation(setfilter_handle set, int32_t level);
// angle -180..180.
int32_t setfilter_add_hue(setfilter_handle set, int32_t angle);
// level at most 100; a negative level succeeds and adds nothing.
int32_t setfilter_add_solarize(setfilter_handle set, int32_t level);
int32_t setfilter_add_addcolor(setfilter_handle set, int32_t level, const bmp_color* color);
// level at most 100; a negative level succeeds and adds nothing.
int32_t setfilter_add_mixcolor(setfilter_handle set, int32_t level, const bmp_color* color);
int32_t setfilter_add_negative(setfilter_handle set);
// tolerance 0..100.
int32_t setfilter_add_lumakey(setfilter_handle set, int32_t tolerance, const bmp_color* color);
int32_t setfilter_add_chromakey(setfilter_handle set, int32_t tolerance, const bmp_color* color);
int32_t setfilter_add_lumatoalpha(setfilter_handle set);
int32_t setfilter_add_alphatoluma(setfilter_handle set);

// Applies the slots in order to every pixel of the picture; fails only for a bad set or a handle
// that is not a live RGBA bitmap (an uninitialised one has no pixels to change: nothing is done).
// The set is not changed.
int32_t setfilter_render(setfilter_handle set, bmp_handle picture);
