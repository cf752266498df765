/* The runtime library's exported interface: the one header that the library, the desktop shell and
 * the host tests share. It declares the records that cross the boundary, the event and command ids,
 * the result-code groups, the 107 exported functions and a function-pointer type for each
 * (`<name>_fn`), which the shell binds by name after loading the library. It is plain C: the shell
 * includes it without any other header of the library. The build identifier that the shell hands
 * to kprt_library_initialize comes from the generated header "kprt-build-id.h". */
#ifndef KPRT_KPRT_H
#define KPRT_KPRT_H

#include <stdint.h>

#ifdef __cplusplus
/* An export compiled as C++ without this would get a mangled name, and the shell's lookup by plain
   name after loading would miss it. A C compiler needs no marking, so the other branch leaves the
   macro empty. */
#define KPRT_EXTERN_C extern "C"
/* C++ and C spell the same compile-time check differently; the macro lets the layout checks below
   run in both the library and the plain C shell. The two-argument form needs C++11 or later here. */
#define KPRT_STATIC_ASSERT(condition, text) static_assert(condition, text)
#else
#define KPRT_EXTERN_C
/* _Static_assert is the C11 keyword, so C code that includes this header does not need <assert.h>. */
#define KPRT_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif

#if defined(KPRT_BUILDING_LIBRARY)
/* Default visibility keeps the export in the library's dynamic symbol table even when the build
   hides symbols by default. Without it, a hidden-by-default build would still link, but looking
   the name up at run time would fail. */
#define KPRT_API KPRT_EXTERN_C __attribute__((visibility("default")))
#else
/* Users of the library get a plain declaration. Code that binds at run time can ignore the
   prototypes and use the matching <name>_fn type instead. */
#define KPRT_API KPRT_EXTERN_C
#endif

/* ---- Handles, ids and codes ------------------------------------------------------------------- */

typedef uint32_t kprt_controller_handle; /* an interface context; 0 names none */
/* A pop with a pool hands out its texts and pictures by pointer into this pool. Copy whatever must
   outlive it before passing the id to kprt_library_free_allocated_arguments, since the pointers
   left in the record are stale after that. */
typedef uint32_t kprt_argument_pool;     /* the blocks of one pop's texts and pictures; 0 none */
/* K is 1 for an event report and 2 for a pop, as the window helpers build it. An about report with
   index 1 and a null record gives 402, 1, 01, 001, that is 402101001. NNN 001 is shared, but a
   context that cannot be held is 005 in a report and 004 in a pop, so read NNN together with K. */
typedef int32_t kprt_result_code;        /* 100 undecided, 200 success, else GGG K II NNN */
typedef int32_t kprt_event_id;
typedef int32_t kprt_command_id;
/* This typedef, the controller handle and the pool id are all the same uint32_t to the compiler,
   so swapping two of them in a call builds without a warning. Check the argument order by eye. */
typedef uint32_t kprt_handle_site; /* the key of an open site window */

/* A report writes this before its other checks, so a code the caller left over from an earlier
   call is not mistaken for the new answer. If the code pointer itself is null, the window helpers
   return 0 and write nothing. */
#define KPRT_RESULT_NOT_SET 100
#define KPRT_RESULT_SUCCESS 200

/* Library state and codes that kprt_library_get_state reads. */
#define KPRT_LIBRARY_STATE_UNKNOWN 100000000
/* The three values that kprt_library_get_state hands out have their own ranges: 100 million for
   the state, 101 million for the initialize code and 102 million for the finalize code. They do
   not follow the GGG K II NNN layout, although they also have nine digits. */
#define KPRT_LIBRARY_STATE_LOADED 100000001
#define KPRT_LIBRARY_STATE_INITIALIZING 100000002
#define KPRT_LIBRARY_STATE_INITIALIZED 100000003
#define KPRT_LIBRARY_STATE_FINALIZING 100000004
#define KPRT_LIBRARY_STATE_FINALIZED 100000005
#define KPRT_INITIALIZE_CODE_UNKNOWN 101000001
#define KPRT_INITIALIZE_CODE_SUCCESS 101000002
#define KPRT_INITIALIZE_CODE_BAD_IDENTIFIER 101000003
/* The numbering jumps from 101000003 to 101000101, so these codes cannot index a table directly. */
#define KPRT_INITIALIZE_CODE_ALREADY_UP 101000101
#define KPRT_INITIALIZE_CODE_TAKEOFF_FAILED 101000102
#define KPRT_FINALIZE_CODE_SUCCESS 102000002
/* Codes of kprt_library_get_unfreed_arguments. */
#define KPRT_UNFREED_CODE_FAILED 1040000
/* These seven-digit codes belong to one function only and must not be split into group, kind and
   index like an ordinary result code. */
#define KPRT_UNFREED_CODE_NO_OUTPUT 1040001
#define KPRT_UNFREED_CODE_NOT_INITIALIZED 1040002

/* The length of the build identifier. */
#define KPRT_BUILD_IDENTIFIER_LENGTH 9

/* Result-code groups (GGG). */
#define KPRT_GROUP_CONTROLLER 201
/* To split a code, divide: 408201004 / 1000000 gives group 408, then / 100000 % 10 gives kind 2, /
   1000 % 100 gives index 1, and % 1000 gives 4, the pop answer for a context that is not held.
   Three-digit groups keep each code below 1000000000, well inside int32. */
#define KPRT_GROUP_EXTERNAL_LINK 303
#define KPRT_GROUP_ABOUT 402
#define KPRT_GROUP_ACCESS 403
#define KPRT_GROUP_SITES 404
#define KPRT_GROUP_ERROR 406
#define KPRT_GROUP_PASTILLE 407
#define KPRT_GROUP_ENTRY 408
#define KPRT_GROUP_VIEWSOURCE 411
#define KPRT_GROUP_RECENTS 412
#define KPRT_GROUP_FAVORITES 413

/* Event ids. */
#define KPRT_EVENT_NONE 1101000
#define KPRT_EVENT_CONTROLLER_RUN 1101001
#define KPRT_EVENT_CONTROLLER_INTERACTIVE_STATE_TIMEOUT 1101002
#define KPRT_EVENT_CONTROLLER_OPEN_LTK 1101003
#define KPRT_EVENT_CONTROLLER_OPEN_KESTRIN_ADDRESS_DIRECTLY 1101004
#define KPRT_EVENT_CONTROLLER_GUI_INFORMATION_CHANGE 1101005
#define KPRT_EVENT_CONTROLLER_ENTER_BACKGROUND 1101006
#define KPRT_EVENT_CONTROLLER_QUIT 1101007
/* Each window report accepts exactly one event id and compares it with the first field of the
   record. Sending 1101008 to a report that expects another id ends with NNN 002, and the manager
   operation is not reached. */
#define KPRT_EVENT_ABOUT_CLOSE 1101008
#define KPRT_EVENT_ACCESS_OK 1101009
#define KPRT_EVENT_ACCESS_CANCEL 1101010
#define KPRT_EVENT_ACCESS_INPUT_TEXT 1101011
#define KPRT_EVENT_KSITES_ACTIVATE_BUTTON 1101012
#define KPRT_EVENT_KSITES_MOVED 1101013
#define KPRT_EVENT_KSITES_RESIZED 1101014
#define KPRT_EVENT_KSITES_SELECT_RELOAD 1101015
#define KPRT_EVENT_KSITES_SELECT_FAVORITE_ADD 1101016
#define KPRT_EVENT_KSITES_SELECT_FAVORITE_REMOVE 1101017
#define KPRT_EVENT_KSITES_SELECT_SHORTCUT 1101018
#define KPRT_EVENT_KSITES_SELECT_COPY_ADDRESS 1101019
#define KPRT_EVENT_KSITES_SELECT_COPY_SLIDE 1101020
#define KPRT_EVENT_KSITES_SELECT_SOURCE 1101021
#define KPRT_EVENT_KSITES_SELECT_INFO 1101022
#define KPRT_EVENT_KSITES_SELECT_CLOSE 1101023
#define KPRT_EVENT_KSITES_NOTIFICATION_CONFIRMATION 1101024
#define KPRT_EVENT_ERROR_CLOSE 1101025
#define KPRT_EVENT_PASTILLE_REPOSED 1101026
#define KPRT_EVENT_PASTILLE_SELECT_OPEN_KESTRIN_SITE 1101027
#define KPRT_EVENT_PASTILLE_SELECT_RECENTLY_VISITED 1101028
#define KPRT_EVENT_PASTILLE_SELECT_FAVORITES 1101029
#define KPRT_EVENT_PASTILLE_SELECT_SHOW_ALL 1101030
#define KPRT_EVENT_PASTILLE_SELECT_HIDE_ALL 1101031
#define KPRT_EVENT_PASTILLE_SELECT_CLOSE_ALL 1101032
#define KPRT_EVENT_PASTILLE_SELECT_OPTIONS 1101033
#define KPRT_EVENT_PASTILLE_SELECT_HELP 1101034
#define KPRT_EVENT_PASTILLE_SELECT_EXIT 1101035
#define KPRT_EVENT_PASTILLE_MOVED 1101036
#define KPRT_EVENT_ENTRY_SUBMIT 1101037
#define KPRT_EVENT_ENTRY_CANCEL 1101038
/* The ids skip 1101039 and 1101040, so the distance from KPRT_EVENT_NONE is not a dense index. The
   value crosses the library boundary; renumbering to close the gap would break a shell built
   against the old header. */
#define KPRT_EVENT_FAVORITES_CANCEL 1101041
#define KPRT_EVENT_VIEWSOURCE_CLOSE 1101042
#define KPRT_EVENT_RECENTS_CANCEL 1101043
#define KPRT_EVENT_RECENTS_CLEAR 1101044

/* Command ids. */
#define KPRT_COMMAND_NONE 2201000
#define KPRT_COMMAND_CONTROLLER_SHUTDOWN 2201001
#define KPRT_COMMAND_ABOUT_UPDATE_LANGUAGE 2201002
#define KPRT_COMMAND_ABOUT_UPDATE_IMAGE 2201003
#define KPRT_COMMAND_ABOUT_SHOW 2201004
#define KPRT_COMMAND_ABOUT_HIDE 2201005
#define KPRT_COMMAND_ACCESS_UPDATE_LANGUAGE 2201006
#define KPRT_COMMAND_ACCESS_RAISE_ERROR 2201007
#define KPRT_COMMAND_ACCESS_RESET_ERROR 2201008
#define KPRT_COMMAND_ACCESS_RESET_ADDRESS 2201009
#define KPRT_COMMAND_ACCESS_SHOW 2201010
#define KPRT_COMMAND_ACCESS_HIDE 2201011
#define KPRT_COMMAND_ACCESS_SUGGEST 2201012
#define KPRT_COMMAND_KSITES_UPDATE_LANGUAGE 2201013
#define KPRT_COMMAND_KSITES_UPDATE_RESOURCE_IMAGES 2201014
#define KPRT_COMMAND_KSITES_SITE_OPEN 2201015
#define KPRT_COMMAND_KSITES_SITE_CLOSE 2201016
#define KPRT_COMMAND_KSITES_SITE_SHOW 2201017
#define KPRT_COMMAND_KSITES_SITE_HIDE 2201018
#define KPRT_COMMAND_KSITES_SITE_UPDATE_SLIDE 2201019
#define KPRT_COMMAND_KSITES_UPDATE_PROGRESS 2201020
#define KPRT_COMMAND_KSITES_SITE_UPDATE_PROPERTIES 2201021
#define KPRT_COMMAND_ERROR_UPDATE_LANGUAGE 2201022
#define KPRT_COMMAND_ERROR_RAISE_ERROR 2201023
#define KPRT_COMMAND_ERROR_SHOW 2201024
#define KPRT_COMMAND_ERROR_HIDE 2201025
#define KPRT_COMMAND_PASTILLE_OPEN 2201026
#define KPRT_COMMAND_PASTILLE_CLOSE 2201027
#define KPRT_COMMAND_PASTILLE_UPDATE_LANGUAGE 2201028
#define KPRT_COMMAND_PASTILLE_UPDATE_IMAGE 2201029
#define KPRT_COMMAND_PASTILLE_SHOW 2201030
#define KPRT_COMMAND_PASTILLE_HIDE 2201031
#define KPRT_COMMAND_ENTRY_UPDATE_LANGUAGE 2201032
#define KPRT_COMMAND_ENTRY_UPDATE_ENTRY 2201033
#define KPRT_COMMAND_ENTRY_RESET 2201034
#define KPRT_COMMAND_ENTRY_SHOW 2201035
#define KPRT_COMMAND_ENTRY_HIDE 2201036
/* Command ids have two gaps, 2201037 to 2201040 before this line and 2201048 to 2201053 before the
   source viewer. A dispatch table indexed by id minus 2201000 needs empty slots there, or use a
   switch. */
#define KPRT_COMMAND_FAVORITES_UPDATE_LANGUAGE 2201041
#define KPRT_COMMAND_FAVORITES_UPDATE_LIST 2201042
#define KPRT_COMMAND_FAVORITES_UPDATE_MENU 2201043
#define KPRT_COMMAND_FAVORITES_OPEN 2201044
#define KPRT_COMMAND_FAVORITES_CLOSE 2201045
#define KPRT_COMMAND_FAVORITES_SHOW 2201046
#define KPRT_COMMAND_FAVORITES_HIDE 2201047
#define KPRT_COMMAND_VIEWSOURCE_UPDATE_LANGUAGE 2201054
#define KPRT_COMMAND_VIEWSOURCE_UPDATE_VIEWSOURCE 2201055
#define KPRT_COMMAND_VIEWSOURCE_SHOW 2201056
#define KPRT_COMMAND_VIEWSOURCE_HIDE 2201057
#define KPRT_COMMAND_EXTLINK_LAUNCH_WAY_OUT 2201058
#define KPRT_COMMAND_RECENTS_OPEN 2201059
#define KPRT_COMMAND_RECENTS_UPDATE_LANGUAGE 2201060
#define KPRT_COMMAND_RECENTS_UPDATE_LIST 2201061
#define KPRT_COMMAND_RECENTS_UPDATE_MENU 2201062
#define KPRT_COMMAND_RECENTS_CLOSE 2201063
#define KPRT_COMMAND_RECENTS_SHOW 2201064
#define KPRT_COMMAND_RECENTS_HIDE 2201065

/* Values of the GUI-information record. */
#define KPRT_GUI_MODE_0 3001000
#define KPRT_GUI_MODE_1 3001001
#define KPRT_STRING_ENCODING_UTF8 3002000
/* The encoding named in the GUI-information record decides the bytes of the texts that cross the
   boundary. The letter A is 41 00 here and 00 41 in the big-endian form, so a wrong choice gives
   valid-looking but different characters. */
#define KPRT_STRING_ENCODING_UTF16LE 3002001
#define KPRT_STRING_ENCODING_UTF16BE 3002002
/* Bitmap and mask formats start at 1 after their family number, unlike the modes and encodings,
   which start at 0. 3003000 and 3004000 are therefore not defined as formats. */
#define KPRT_BITMAP_FORMAT_TIFF 3003001
#define KPRT_BITMAP_FORMAT_PNG 3003002
#define KPRT_BITMAP_FORMAT_RGBA 3003003
#define KPRT_BITMAP_FORMAT_ABGR 3003004
#define KPRT_BITMAP_FORMAT_ARGB 3003005
#define KPRT_BITMAP_FORMAT_BGRA 3003006
/* In the premultiplied forms the colour channels are already scaled by alpha: red 200 at alpha 128
   is stored as about 100. Drawing such pixels as plain RGBA applies alpha twice and darkens soft
   edges. */
#define KPRT_BITMAP_FORMAT_RGBA_PREMULTIPLIED 3003007
#define KPRT_BITMAP_FORMAT_ABGR_PREMULTIPLIED 3003008
#define KPRT_BITMAP_FORMAT_ARGB_PREMULTIPLIED 3003009
#define KPRT_BITMAP_FORMAT_BGRA_PREMULTIPLIED 3003010
#define KPRT_MASK_FORMAT_1 3004001
#define KPRT_MASK_FORMAT_2 3004002
#define KPRT_SECOND_MODE_0 3005000
#define KPRT_SECOND_MODE_1 3005001
#define KPRT_PLACEMENT_DEFAULT 3006000
#define KPRT_PLACEMENT_POINTER 3006001
#define KPRT_PLACEMENT_POSITION 3006002
#define KPRT_MAX_SCREENS 10
/* The limit equals the number of placement values above, one slot for each of default, pointer and
   position. */
#define KPRT_MAX_PLACEMENT_MODES 3

/* Position modes of the open commands of the pastille and the sites. */
#define KPRT_POSITION_DEFAULT 3007000
/* These look like the 3006 placement values but form another family: 3006001 belongs in the
   GUI-information record, 3007001 in the open commands. Passing one for the other compiles, as
   both are plain int32. */
#define KPRT_POSITION_POINTER 3007001
#define KPRT_POSITION_GIVEN 3007002

/* ---- Records ------------------------------------------------------------------------------------ */

/* A text in the GUI string encoding (never terminated). Texts that the library writes live in an
 * argument pool; an empty one is {0, null}. The build identifier uses the same record. */
typedef struct kprt_text_argument {
  /* With no terminator, this is the only limit on reading the text, so string functions that look
     for a zero run past the end. Test it first: an empty text has a null pointer. */
  uint32_t size;
  const void* pointer;
} kprt_text_argument;

/* A picture going out: the bytes depend on the GUI bitmap format (raw pixels row by row, or a TIFF
 * or PNG file); they live in an argument pool. */
typedef struct kprt_bitmap_argument {
  int32_t width;
  int32_t height;
  /* For a TIFF or PNG file the length cannot be worked out from width and height, so take it from
     here whatever the format. */
  uint32_t size;
  const void* pointer;
} kprt_bitmap_argument;

typedef struct kprt_screen {
  int32_t width;
  int32_t height;
  int32_t density_class;
  /* A scale of 1250 means 1.25, so 100 units become 125 pixels: multiply by the scale before
     dividing by 1000, or integer division drops the fraction. */
  int32_t scale; /* per mille: 500, 625, 750, 1000, 1250, 1500 or 2000 */
} kprt_screen;

/* The record of the run and GUI-information-change events; the tables belong to the shell. Only
 * the low 32 bits of the two counts are read. */
typedef struct kprt_gui_information {
  kprt_event_id event_id;
  int32_t gui_mode;
  /* As the upper half is ignored, a count of 4294967297 is taken as 1. The 64-bit type still
     matters for layout: it puts the screens pointer at offset 16. */
  uint64_t screen_count;
  const kprt_screen* screens;
  int32_t virtual_desktop_count;
  int32_t bitmap_format;
  int32_t representation_bitmap_format;
  int32_t mask_format;
  int32_t string_encoding;
  int32_t second_mode;
  /* This count is cut to its low 32 bits in the same way as screen_count and sits at offset 48,
     right before the table it measures. */
  uint64_t placement_mode_count;
  const int32_t* placement_modes;
  int32_t default_placement_mode;
  int32_t last_value;
} kprt_gui_information;

/* Events that carry nothing but their id. */
typedef struct kprt_event_record {
  /* The id must stay the first field of every event record: the shared report code reads the first
     int32 through an untyped pointer, without knowing the record type. A field placed before it
     would be compared as the id and the report refused. */
  kprt_event_id event_id;
} kprt_event_record;

/* Events that carry one text: open URL, open address directly, access OK and input text. */
typedef struct kprt_event_text_record {
  kprt_event_id event_id;
  /* The text holds a pointer, so it is aligned to 8 and four padding bytes follow the id. A
     binding written by hand in another language has to put the text at offset 8, not 4. */
  kprt_text_argument text;
} kprt_event_text_record;

/* Site events that carry only the site. */
typedef struct kprt_event_site_record {
  kprt_event_id event_id;
  kprt_handle_site site;
} kprt_event_site_record;

/* One layout serves three events, so value has no meaning of its own; it must be read according to
   the event id in front of it. */
typedef struct kprt_event_site_value_record { /* activate_button (index), resized (user size),
                                                 notification_confirmation (answer) */
  kprt_event_id event_id;
  kprt_handle_site site;
  int32_t value;
} kprt_event_site_value_record;

/* The site field shifts the rest compared with kprt_event_place_record: x is at offset 16 here and
   at 12 there. The two cannot be cast to each other, although the remaining fields match in name
   and order. */
typedef struct kprt_event_site_moved_record {
  kprt_event_id event_id;
  kprt_handle_site site;
  int32_t screen_id;
  int32_t virtual_desktop_id;
  int32_t x;
  int32_t y;
} kprt_event_site_moved_record;

typedef struct kprt_event_place_record { /* pastille reposed and moved */
  kprt_event_id event_id;
  int32_t screen_id;
  int32_t virtual_desktop_id;
  int32_t x;
  int32_t y;
} kprt_event_place_record;

/* Each value takes 40 bytes: 16 for the key, 4 for the type, 4 of padding and 16 for the value.
   Step through the array by type, not by adding up the fields. */
typedef struct kprt_entry_value {
  kprt_text_argument key;
  int32_t field_type;
  kprt_text_argument value;
} kprt_entry_value;

/* Data flows from the shell to the library here, and a report has no pool parameter. The array and
   the texts it points to are therefore the caller's memory, not something to release with the pool
   function. */
typedef struct kprt_event_entry_submit_record {
  kprt_event_id event_id;
  int32_t site;
  int32_t count;
  const kprt_entry_value* values;
} kprt_event_entry_submit_record;

/* Commands that carry nothing but their id. */
typedef struct kprt_command_record {
  /* Every command record starts with its id, as the event records do, so a shell can tell what it
     holds from the first int32. Keep it first when adding fields. */
  kprt_command_id command_id;
} kprt_command_record;

/* Four access commands share this record, so only command_id tells a raised error from a
   suggestion. The text points into a pool, which is why their pops take the pool parameter. */
typedef struct kprt_command_text_record { /* access raise_error, reset_error, reset_address, suggest */
  kprt_command_id command_id;
  kprt_text_argument text;
} kprt_command_text_record;

typedef struct kprt_command_bitmap_record { /* about and pastille update_image */
  kprt_command_id command_id;
  kprt_bitmap_argument picture;
} kprt_command_bitmap_record;

/* There are no pointers in here, so the pop needs no pool and there is nothing to release
   afterwards. */
typedef struct kprt_command_flag_record { /* recents and favourites update_menu */
  kprt_command_id command_id;
  int32_t active;
} kprt_command_flag_record;

/* There are two levels to copy: the array of count text arguments, then the bytes behind each of
   them. Copying only the array keeps pointers that go stale when the pool is released. With a
   count of 3, texts[2] is the last valid entry. */
typedef struct kprt_command_text_list_record { /* recents and favourites update_list */
  kprt_command_id command_id;
  uint32_t count;
  const kprt_text_argument* texts;
} kprt_command_text_list_record;

typedef struct kprt_command_site_record { /* site close, show, hide */
  kprt_command_id command_id;
  kprt_handle_site site;
} kprt_command_site_record;

typedef struct kprt_about_update_language_record {
  kprt_command_id command_id;
  kprt_text_argument texts[3]; /* title, information, close button */
} kprt_about_update_language_record;

typedef struct kprt_access_update_language_record {
  kprt_command_id command_id;
  /* The array length is part of the binary interface. The pop receives sizeof of the whole record,
     so adding a text changes that size, and library and shell must be rebuilt together. */
  kprt_text_argument texts[6];
} kprt_access_update_language_record;

/* The texts are identified by position alone, so inserting one in the middle silently relabels
   those after it. The record takes 8 + 16 * 16 = 264 bytes. */
typedef struct kprt_ksites_update_language_record {
  kprt_command_id command_id;
  kprt_text_argument texts[16];
} kprt_ksites_update_language_record;

typedef struct kprt_resource_image {
  int32_t picture_id;
  kprt_bitmap_argument picture;
} kprt_resource_image;

/* The pictures come as a counted list with a picture_id in each row, so find a picture by that id
   and not by its position. */
typedef struct kprt_ksites_update_resource_images_record {
  kprt_command_id command_id;
  uint32_t count;
  const kprt_resource_image* images;
} kprt_ksites_update_resource_images_record;

typedef struct kprt_ksites_site_open_record {
  kprt_command_id command_id;
  kprt_handle_site site;
  int32_t user_size;
  int32_t position_mode;
  int32_t screen_id;
  int32_t virtual_desktop_id;
  int32_t x;
  int32_t y;
  kprt_text_argument address;
  /* The index is 3 * ground + channel, with background 0 and foreground 1: background blue is
     colors[2] and foreground red is colors[3]. */
  int32_t colors[6]; /* background red, green, blue, foreground red, green, blue */
  kprt_bitmap_argument address_picture;
} kprt_ksites_site_open_record;

typedef struct kprt_piece {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  int32_t kind; /* 2001, 2002, 2003, or 2000 */
  int32_t mask_width;
  int32_t mask_height;
  uint32_t mask_byte_count;
  /* In the first row, pixel 0 is tested with 0x80 and pixel 10 is in the second byte under 0x80 >>
     2 = 0x20. The mask has its own width and height, so use those and not the piece's when walking
     it; mask_byte_count is the limit. */
  const void* mask; /* 1 bit a pixel, most significant bit first */
  kprt_bitmap_argument picture;
} kprt_piece;

/* The rows nest one level deeper than the other lists: each row has its own piece_count, so rows
   may differ in length and must not be read as a rectangular table. */
typedef struct kprt_rollover_row {
  int32_t words[4];
  uint32_t piece_count;
  const kprt_piece* pieces;
} kprt_rollover_row;

/* This is the top of a tree: the main picture plus rollover_count rows, each leading to pieces
   with a mask and a picture of their own. A deep copy has to follow every level before the pool is
   released. */
typedef struct kprt_representation_argument {
  int32_t canvas_width;
  int32_t canvas_height;
  kprt_bitmap_argument picture;
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
  int32_t center_x;
  int32_t center_y;
  uint32_t rollover_count;
  const kprt_rollover_row* rollovers;
} kprt_representation_argument;

typedef struct kprt_button_entry {
  int32_t kind; /* 3001 goto slide, 3002 goto site, 3003 way out */
  kprt_text_argument target;
  /* Scheme values are shared with the external link command, so a shell can map both through one
     switch. Kind and scheme use separate ranges, 3000 and 4000, so a mixed-up pair shows at once. */
  int32_t scheme; /* 4001 http, 4002 https, 4003 mailto, 4000 none */
} kprt_button_entry;

/* Both representations and the buttons come from one pop and so share one pool id. Releasing the
   pool after handling the lead picture would also take away the vignette and the button targets. */
typedef struct kprt_ksites_site_update_slide_record {
  kprt_command_id command_id;
  kprt_handle_site site;
  kprt_representation_argument lead;
  kprt_representation_argument vignette;
  uint32_t button_count;
  const kprt_button_entry* buttons;
} kprt_ksites_site_update_slide_record;

typedef struct kprt_site_progress {
  kprt_handle_site site;
  int32_t progress;
} kprt_site_progress;

/* One command can report on several sites at once. That is why the site key is in each entry and
   not in the record, unlike the other site commands. */
typedef struct kprt_ksites_update_progress_record {
  kprt_command_id command_id;
  uint32_t count;
  const kprt_site_progress* entries;
} kprt_ksites_update_progress_record;

/* The two texts start at offset 32, after seven int32-sized fields and four bytes of padding. An
   empty notification is {0, null}, so check its size before using the pointer. */
typedef struct kprt_ksites_site_update_properties_record {
  kprt_command_id command_id;
  kprt_handle_site site;
  int32_t favorite;
  int32_t secure;
  int32_t adult;
  int32_t country;
  int32_t lc;
  kprt_text_argument notification;
  kprt_text_argument description;
} kprt_ksites_site_update_properties_record;

typedef struct kprt_error_update_language_record {
  kprt_command_id command_id;
  kprt_text_argument texts[4];
} kprt_error_update_language_record;

typedef struct kprt_error_raise_error_record {
  kprt_command_id command_id;
  kprt_text_argument information;
  kprt_text_argument link;
} kprt_error_raise_error_record;

/* The position is all plain integers, so this pop takes no pool, while the site's open command
   needs one for its address and picture. */
typedef struct kprt_pastille_open_record {
  kprt_command_id command_id;
  int32_t position_mode;
  int32_t screen_id;
  int32_t virtual_desktop_id;
  int32_t x;
  int32_t y;
} kprt_pastille_open_record;

typedef struct kprt_pastille_update_language_record {
  kprt_command_id command_id;
  kprt_text_argument texts[9];
} kprt_pastille_update_language_record;

/* The layout is the same as the pastille's language record, nine texts after the id, but the
   separate type lets the compiler object when one is passed to the other's pop. */
typedef struct kprt_entry_update_language_record {
  kprt_command_id command_id;
  kprt_text_argument texts[9];
} kprt_entry_update_language_record;

/* The key and field_type come back in kprt_entry_value, so a submitted value can be matched to its
   field by key, without relying on order. */
typedef struct kprt_entry_field {
  kprt_text_argument key;
  kprt_text_argument caption;
  kprt_text_argument note1;
  kprt_text_argument note2;
  int32_t notice;
  int32_t read_only;
  int32_t field_type;
  kprt_text_argument preset;
  int32_t concealed;
  int32_t maximum_length;
} kprt_entry_field;

typedef struct kprt_entry_update_entry_record {
  kprt_command_id command_id;
  kprt_handle_site site;
  kprt_text_argument title;
  /* The count is signed here, unlike the uint32 counts of the list records, and the submit record
     does the same. Use a signed index when looping over either to avoid mixed comparisons. */
  int32_t count;
  const kprt_entry_field* fields;
} kprt_entry_update_entry_record;

typedef struct kprt_viewsource_update_language_record {
  kprt_command_id command_id;
  kprt_text_argument texts[6];
} kprt_viewsource_update_language_record;

/* The content is a counted text like the others and may be empty with a null pointer. The status
   and its message are separate fields, so they can be read without looking at the content. */
typedef struct kprt_viewsource_update_viewsource_record {
  kprt_command_id command_id;
  kprt_text_argument address;
  kprt_text_argument file_name;
  kprt_text_argument content;
  int32_t status;
  kprt_text_argument status_message;
  int32_t line;
  int32_t column;
} kprt_viewsource_update_viewsource_record;

typedef struct kprt_extlink_launch_way_out_record {
  kprt_command_id command_id;
  kprt_text_argument uri;
  int32_t scheme; /* 4000..4003 */
} kprt_extlink_launch_way_out_record;

typedef struct kprt_recents_update_language_record {
  kprt_command_id command_id;
  kprt_text_argument texts[4];
} kprt_recents_update_language_record;

typedef struct kprt_favorites_update_language_record {
  kprt_command_id command_id;
  kprt_text_argument texts[3];
} kprt_favorites_update_language_record;

/* The size is 4 bytes of length, 4 of padding and an 8-byte pointer. With 4-byte pointers it would
   be 8 and the build would stop here, before library and shell could disagree about offsets. */
KPRT_STATIC_ASSERT(sizeof(kprt_text_argument) == 16, "text argument layout");
/* Three 4-byte fields make 12, padding brings the pointer to offset 16, and its 8 bytes end at 24. */
KPRT_STATIC_ASSERT(sizeof(kprt_bitmap_argument) == 24, "bitmap argument layout");
/* The first two ids take 8 bytes, count and pointer bring it to 24, six int32 fields to 48, the
   second count and pointer to 64, and the last two fields to 72. Fields are ordered so that no
   padding is needed. */
KPRT_STATIC_ASSERT(sizeof(kprt_gui_information) == 72, "GUI information layout");

/* ---- The 107 exports ---------------------------------------------------------------------------
 * X(name, parameters) for every export, in interface order. Every export returns int32 1 on success
 * and 0 on failure. Controller calls and event reports write their result code through the last
 * parameter, pops through the parameter before the argument pool when they have one. */

#define KPRT_H_HANDLE kprt_controller_handle handle
#define KPRT_H_CODE kprt_result_code* code
/* The outer parentheses are part of the result: they make a whole parameter list pass as one macro
   argument despite its commas, and also serve as the parentheses of the declaration. */
#define KPRT_H_EVENT(record_type) (KPRT_H_HANDLE, const record_type* record, KPRT_H_CODE)
#define KPRT_H_POP(record_type) (KPRT_H_HANDLE, record_type* record, KPRT_H_CODE)
/* The pool comes after the code, so a pop with a pool does not have the code as its last argument.
   These helper macros must stay defined, because the table is expanded where it is used and not
   where it is written. */
#define KPRT_H_POP_POOL(record_type) (KPRT_H_HANDLE, record_type* record, KPRT_H_CODE, kprt_argument_pool* pool)

/* Whoever uses the table passes a macro as X and gets one expansion for each export, so
   declarations and count come from the same list. Each row but the last ends in a backslash; a new
   final row needs one added to the row before it, and a // comment inside would swallow what
   follows. */
#define KPRT_EXPORT_TABLE(X) \
  X(kprt_library_initialize, (const kprt_text_argument* identifier)) \
  X(kprt_library_finalize, (void)) \
  X(kprt_library_get_state, (int32_t* state, int32_t* initialize_code, int32_t* finalize_code)) \
  X(kprt_library_free_allocated_arguments, (kprt_argument_pool pool)) \
  X(kprt_library_get_unfreed_arguments, (int32_t* bytes, int32_t* pools, int32_t* code)) \
  X(kprt_controller_start, (kprt_controller_handle* handle, KPRT_H_CODE)) \
  X(kprt_controller_sync_enter, (KPRT_H_HANDLE, int32_t elapsed, KPRT_H_CODE)) \
  X(kprt_controller_get_next_command, (KPRT_H_HANDLE, int32_t* has_command, kprt_command_id* command_id, KPRT_H_CODE)) \
  X(kprt_controller_sync_leave, (KPRT_H_HANDLE, int32_t* timeout, KPRT_H_CODE)) \
  X(kprt_controller_stop, (KPRT_H_HANDLE, KPRT_H_CODE)) \
  X(kprt_controller_event_run_report, KPRT_H_EVENT(kprt_gui_information)) \
  X(kprt_controller_event_interactive_state_timeout_report, KPRT_H_EVENT(kprt_event_record)) \
  X(kprt_controller_event_open_ltk_report, KPRT_H_EVENT(kprt_event_text_record)) \
  X(kprt_controller_event_open_kestrin_address_directly_report, KPRT_H_EVENT(kprt_event_text_record)) \
  X(kprt_controller_event_gui_information_change_report, KPRT_H_EVENT(kprt_gui_information)) \
  X(kprt_controller_event_enter_background_report, KPRT_H_EVENT(kprt_event_record)) \
  X(kprt_controller_event_quit_report, KPRT_H_EVENT(kprt_event_record)) \
  X(kprt_controller_command_shutdown_pop, KPRT_H_POP(kprt_command_record)) \
  X(kprt_ui_about_event_close_report, KPRT_H_EVENT(kprt_event_record)) \
  X(kprt_ui_about_command_update_language_pop, KPRT_H_POP_POOL(kprt_about_update_language_record)) \
  X(kprt_ui_about_command_update_image_pop, KPRT_H_POP_POOL(kprt_command_bitmap_record)) \
  X(kprt_ui_about_command_show_pop, KPRT_H_POP(kprt_command_record)) \
  X(kprt_ui_about_command_hide_pop, KPRT_H_POP(kprt_command_record)) \
  X(kprt_ui_access_event_ok_report, KPRT_H_EVENT(kprt_event_text_record)) \
  X(kprt_ui_access_event_cancel_report, KPRT_H_EVENT(kprt_event_record)) \
  X(kprt_ui_access_event_input_text_report, KPRT_H_EVENT(kprt_event_text_record)) \
  X(kprt_ui_access_command_update_language_pop, KPRT_H_POP_POOL(kprt_access_update_language_record)) \
  X(kprt_ui_access_command_raise_error_pop, KPRT_H_POP_POOL(kprt_command_text_record)) \
  X(kprt_ui_access_command_reset_error_pop, KPRT_H_POP_POOL(kprt_command_text_record)) \
  X(kprt_ui_access_command_reset_address_pop, KPRT_H_POP_POOL(kprt_command_text_record)) \
  X(kprt_ui_access_command_show_pop, KPRT_H_POP(kprt_command_record)) \
  X(kprt_ui_access_command_hide_pop, KPRT_H_POP(kprt_command_record)) \
  X(kprt_ui_access_command_suggest_pop, KPRT_H_POP_POOL(kprt_command_text_record)) \
  X(kprt_ui_ksites_event_activate_button_report, KPRT_H_EVENT(kprt_event_site_value_record)) \
  X(kprt_ui_ksites_event_moved_report, KPRT_H_EVENT(kprt_event_site_moved_record)) \
  X(kprt_ui_ksites_event_resized_report, KPRT_H_EVENT(kprt_event_site_value_record)) \
  X(kprt_ui_ksites_event_select_reload_report, KPRT_H_EVENT(kprt_event_site_record)) \
  X(kprt_ui_ksites_event_select_favorite_add_report, KPRT_H_EVENT(kprt_event_site_record)) \
  X(kprt_ui_ksites_event_select_favorite_remove_report, KPRT_H_EVENT(kprt_event_site_record)) \
  X(kprt_ui_ksites_event_select_shortcut_report, KPRT_H_EVENT(kprt_event_site_record)) \
  X(kprt_ui_ksites_event_select_copy_address_report, KPRT_H_EVENT(kprt_event_site_record)) \
  X(kprt_ui_ksites_event_select_copy_slide_report, KPRT_H_EVENT(kprt_event_site_record)) \
  X(kprt_ui_ksites_event_select_source_report, KPRT_H_EVENT(kprt_event_site_record)) \
  X(kprt_ui_ksites_event_select_info_report, KPRT_H_EVENT(kprt_event_site_record)) \
  X(kprt_ui_ksites_event_select_close_report, KPRT_H_EVENT(kprt_event_site_record)) \
  X(kprt_ui_ksites_event_notification_confirmation_report, KPRT_H_EVENT(kprt_event_site_value_record)) \
  X(kprt_ui_ksites_command_update_language_pop, KPRT_H_POP_POOL(kprt_ksites_update_language_record)) \
  X(kprt_ui_ksites_command_update_resource_images_pop, KPRT_H_POP_POOL(kprt_ksites_update_resource_images_record)) \
  X(kprt_ui_ksites_command_site_open_pop, KPRT_H_POP_POOL(kprt_ksites_site_open_record)) \
  X(kprt_ui_ksites_command_site_close_pop, KPRT_H_POP(kprt_command_site_record)) \
  X(kprt_ui_ksites_command_site_show_pop, KPRT_H_POP(kprt_command_site_record)) \
  X(kprt_ui_ksites_command_site_hide_pop, KPRT_H_POP(kprt_command_site_record)) \
  X(kprt_ui_ksites_command_site_update_slide_pop, KPRT_H_POP_POOL(kprt_ksites_site_update_slide_record)) \
  X(kprt_ui_ksites_command_update_progress_pop, KPRT_H_POP_POOL(kprt_ksites_update_progress_record)) \
  X(kprt_ui_ksites_command_site_update_properties_pop, KPRT_H_POP_POOL(kprt_ksites_site_update_properties_record)) \
  X(kprt_ui_error_event_close_report, KPRT_H_EVENT(kprt_event_record)) \
  X(kprt_ui_error_command_update_language_pop, KPRT_H_POP_POOL(kprt_error_update_language_record)) \
  X(kprt_ui_error_command_raise_error_pop, KPRT_H_POP_POOL(kprt_error_raise_error_record)) \
  X(kprt_ui_error_command_show_pop, KPRT_H_POP(kprt_command_record)) \
  X(kprt_ui_error_command_hide_pop, KPRT_H_POP(kprt_command_record)) \
  X(kprt_ui_pastille_event_reposed_report, KPRT_H_EVENT(kprt_event_place_record)) \
  X(kprt_ui_pastille_event_select_open_kestrin_site_report, KPRT_H_EVENT(kprt_event_record)) \
  X(kprt_ui_pastille_event_select_recently_visited_report, KPRT_H_EVENT(kprt_event_record)) \
  X(kprt_ui_pastille_event_select_favorites_report, KPRT_H_EVENT(kprt_event_record)) \
  X(kprt_ui_pastille_event_select_show_all_report, KPRT_H_EVENT(kprt_event_record)) \
  X(kprt_ui_pastille_event_select_hide_all_report, KPRT_H_EVENT(kprt_event_record)) \
  X(kprt_ui_pastille_event_select_close_all_report, KPRT_H_EVENT(kprt_event_record)) \
  X(kprt_ui_pastille_event_select_options_report, KPRT_H_EVENT(kprt_event_record)) \
  X(kprt_ui_pastille_event_select_help_report, KPRT_H_EVENT(kprt_event_record)) \
  X(kprt_ui_pastille_event_select_exit_report, KPRT_H_EVENT(kprt_event_record)) \
  X(kprt_ui_pastille_event_moved_report, KPRT_H_EVENT(kprt_event_place_record)) \
  X(kprt_ui_pastille_command_open_pop, KPRT_H_POP(kprt_pastille_open_record)) \
  X(kprt_ui_pastille_command_close_pop, KPRT_H_POP(kprt_command_record)) \
  X(kprt_ui_pastille_command_update_language_pop, KPRT_H_POP_POOL(kprt_pastille_update_language_record)) \
  X(kprt_ui_pastille_command_update_image_pop, KPRT_H_POP_POOL(kprt_command_bitmap_record)) \
  X(kprt_ui_pastille_command_show_pop, KPRT_H_POP(kprt_command_record)) \
  X(kprt_ui_pastille_command_hide_pop, KPRT_H_POP(kprt_command_record)) \
  X(kprt_ui_entry_event_submit_report, KPRT_H_EVENT(kprt_event_entry_submit_record)) \
  X(kprt_ui_entry_event_cancel_report, KPRT_H_EVENT(kprt_event_record)) \
  X(kprt_ui_entry_command_update_language_pop, KPRT_H_POP_POOL(kprt_entry_update_language_record)) \
  X(kprt_ui_entry_command_update_entry_pop, KPRT_H_POP_POOL(kprt_entry_update_entry_record)) \
  X(kprt_ui_entry_command_reset_pop, KPRT_H_POP(kprt_command_record)) \
  X(kprt_ui_entry_command_show_pop, KPRT_H_POP(kprt_command_record)) \
  X(kprt_ui_entry_command_hide_pop, KPRT_H_POP(kprt_command_record)) \
  X(kprt_ui_viewsource_event_close_report, KPRT_H_EVENT(kprt_event_record)) \
  X(kprt_ui_viewsource_command_update_language_pop, KPRT_H_POP_POOL(kprt_viewsource_update_language_record)) \
  X(kprt_ui_viewsource_command_update_viewsource_pop, KPRT_H_POP_POOL(kprt_viewsource_update_viewsource_record)) \
  X(kprt_ui_viewsource_command_show_pop, KPRT_H_POP(kprt_command_record)) \
  X(kprt_ui_viewsource_command_hide_pop, KPRT_H_POP(kprt_command_record)) \
  X(kprt_ac_extlink_command_launch_way_out_pop, KPRT_H_POP_POOL(kprt_extlink_launch_way_out_record)) \
  X(kprt_ui_recents_event_cancel_report, KPRT_H_EVENT(kprt_event_record)) \
  X(kprt_ui_recents_event_clear_report, KPRT_H_EVENT(kprt_event_record)) \
  X(kprt_ui_recents_command_open_pop, KPRT_H_POP(kprt_command_record)) \
  X(kprt_ui_recents_command_close_pop, KPRT_H_POP(kprt_command_record)) \
  X(kprt_ui_recents_command_update_language_pop, KPRT_H_POP_POOL(kprt_recents_update_language_record)) \
  X(kprt_ui_recents_command_update_list_pop, KPRT_H_POP_POOL(kprt_command_text_list_record)) \
  X(kprt_ui_recents_command_update_menu_pop, KPRT_H_POP(kprt_command_flag_record)) \
  X(kprt_ui_recents_command_show_pop, KPRT_H_POP(kprt_command_record)) \
  X(kprt_ui_recents_command_hide_pop, KPRT_H_POP(kprt_command_record)) \
  X(kprt_ui_favorites_event_cancel_report, KPRT_H_EVENT(kprt_event_record)) \
  X(kprt_ui_favorites_command_open_pop, KPRT_H_POP(kprt_command_record)) \
  X(kprt_ui_favorites_command_close_pop, KPRT_H_POP(kprt_command_record)) \
  X(kprt_ui_favorites_command_update_language_pop, KPRT_H_POP_POOL(kprt_favorites_update_language_record)) \
  X(kprt_ui_favorites_command_update_list_pop, KPRT_H_POP_POOL(kprt_command_text_list_record)) \
  X(kprt_ui_favorites_command_update_menu_pop, KPRT_H_POP(kprt_command_flag_record)) \
  X(kprt_ui_favorites_command_show_pop, KPRT_H_POP(kprt_command_record)) \
  X(kprt_ui_favorites_command_hide_pop, KPRT_H_POP(kprt_command_record))

/* A prototype and a function-pointer type <name>_fn for every export. */
#define KPRT_DECLARE_EXPORT(name, parameters) \
  typedef int32_t(*name##_fn) parameters;     \
  KPRT_API int32_t name parameters;
/* For kprt_library_finalize this yields a kprt_library_finalize_fn pointer type and a prototype,
   both from the same parameter list. In C++ source that includes this header, a definition with
   other parameters conflicts with the extern "C" prototype and fails to compile. */
KPRT_EXPORT_TABLE(KPRT_DECLARE_EXPORT)
#undef KPRT_DECLARE_EXPORT

#define KPRT_COUNT_EXPORT(name, parameters) +1
enum { kprt_export_count = 0 KPRT_EXPORT_TABLE(KPRT_COUNT_EXPORT) };
#undef KPRT_COUNT_EXPORT
/* Each row adds +1 to the enum, so adding or dropping an export stops the build until the number
   here is changed on purpose. */
KPRT_STATIC_ASSERT(kprt_export_count == 107, "the interface has 107 exports");

#endif /* KPRT_KPRT_H */
