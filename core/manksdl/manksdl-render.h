// The render side's shared pieces: the state of one render, the translations of element values into
// the renderers' codes, and the on-demand preparation of resources and effect sets.
#pragma once

#include <cstdint>

#include "manksdl/manksdl-internal.h"

// One render in progress.
struct manksdl_render_context {
  manksdl_record* r;
  bool release_pictures;  // modes 1 and 2: a resource picture goes after its last use
  uint32_t lead_builder;  // representation
  uint32_t vignette_builder;
  uint32_t layer;  // the one layer object reused for every layer
};

// Element values into the codes the renderers take; anything unknown gives the renderers' "none"
// (0, or the value the table names).
int32_t manksdl_anchor_code(int32_t align);
int32_t manksdl_layer_flip_code(int32_t flip);
int32_t manksdl_merge_flip_code(int32_t flip);
int32_t manksdl_layer_combine_code(int32_t combine);
int32_t manksdl_merge_combine_code(int32_t combine);
int32_t manksdl_visible_code(int32_t visible);
int32_t manksdl_aspect_code(int32_t aspect);
int32_t manksdl_selection_code(int32_t selection);
int32_t manksdl_pixel_kind_code(int32_t pix);
int32_t manksdl_figure_code(int32_t figure);
int32_t manksdl_crop_code(int32_t crop);
int32_t manksdl_fill_code(int32_t fill);
int32_t manksdl_orientation_code(int32_t orientation);
int32_t manksdl_talign_code(int32_t talign);
int32_t manksdl_vstyle_code(int32_t vstyle);
int32_t manksdl_join_code(int32_t join);
// The script code of a script index (1 the default script); 0 for an index outside the list.
int32_t manksdl_script_code(int32_t index);
// The physical font id of a pfont value (1400 + index into the pack's names); 0 when unknown.
int32_t manksdl_physical_font(int32_t pfont);

// Prepares the resource that the reference names (exactly) when not prepared yet; its table index
// into *index. 0 or a render failure code.
int32_t manksdl_prepare_resource(manksdl_render_context& c, ustring reference, int32_t* index);
// Builds the filter, relief and shadow sets that the non-empty references name; their table indexes
// into sets (-1 for none). 0 or a render failure code.
int32_t manksdl_build_effect_sets(manksdl_render_context& c, ustring filter, ustring relief,
                                  ustring shadow, int32_t sets[3]);
// One use of the resource and of each set consumed; at zero a set goes, and so does the resource
// picture when the render releases pictures.
int32_t manksdl_release_uses(manksdl_render_context& c, int32_t resource, const int32_t sets[3]);
