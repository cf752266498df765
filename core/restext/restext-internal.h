// What the text resource hands to the layout, for its own tests: the codes it maps and the logical
// fonts it builds for a font set.
#pragma once

#include <cstdint>

#include "restext/restext.h"

// The layout's script code of an accepted script code (9900 for the codes without one of their own).
int32_t restext_layout_script(int32_t script);
// The layout's physical font id 1XX00NN of a pack id 21XXNN (1010001 for anything off the list).
int32_t restext_layout_physical_font(int32_t physical_font);
// The layout's orientation 1..8 of 101..108, or 0.
int32_t restext_layout_orientation(int32_t orientation);
// The characters a text hands to the layout: tabs, carriage returns and line feeds as spaces, runs
// of spaces as one, no space at either end; one space when that leaves nothing and join is 200 (the
// text opens a paragraph).
int32_t restext_prepare_text(ustring work, ustring text, int32_t join);
// Appends to the handle list one new logical font per script of each font of the set, in order.
// On failure the fonts made are destroyed and the list is emptied.
int32_t restext_setfont_build_logical_fonts(restext_setfont_handle set, uint32_t list);
// Destroys the logical fonts of the list and empties it.
void restext_destroy_logical_fonts(uint32_t list);
