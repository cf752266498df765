// The unit table: every unit of the runtime library in layering order, and the start-up and
// shut-down walks over it.
#include "units/units.h"

#include "base/unit-flag.h"

#include "platform/platform.h"
#include "gotolabel/gotolabel.h"
#include "libma/libma.h"
#include "callstr/callstr.h"
#include "callout/callout.h"
#include "libmm/libmm.h"
#include "callmem/callmem.h"
#include "calltime/calltime.h"
#include "callthrd/callthrd.h"
#include "callseed/callseed.h"
#include "random/random.h"
#include "rootclass/rootclass.h"
#include "mempool/mempool.h"
#include "ctxlib/ctxlib.h"
#include "list/list.h"
#include "blist/blist.h"
#include "nlist/nlist.h"
#include "mstring/mstring.h"
#include "mstream/mstream.h"
#include "bmp/bmp.h"
#include "bmpconv/bmpconv.h"
#include "ustring/ustring.h"
#include "stringconv/stringconv.h"
#include "srvrootpaths/srvrootpaths.h"
#include "libz/libz.h"
#include "libzext/libzext.h"
#include "hash/hash.h"
#include "calloutext/calloutext.h"
#include "callfile/callfile.h"
#include "callfileext/callfileext.h"
#include "unorm/unorm.h"
#include "manikap/manikap.h"
#include "idset/idset.h"
#include "elemva/elemva.h"
#include "decpng/decpng.h"
#include "xmlsource/xmlsource.h"
#include "xmlerr/xmlerr.h"
#include "xmlref/xmlref.h"
#include "xmlmarkup/xmlmarkup.h"
#include "xmlnode/xmlnode.h"
#include "xmltree/xmltree.h"
#include "xmlpa/xmlpa.h"
#include "c14n/c14n.h"
#include "libft/libft.h"
#include "packfile/packfile.h"
#include "libftext/libftext.h"
#include "libicu/libicu.h"
#include "libicuext/libicuext.h"
#include "draw/draw.h"
#include "path/path.h"
#include "resdraw/resdraw.h"
#include "resimage/resimage.h"
#include "respath/respath.h"
#include "respixels/respixels.h"
#include "restext/restext.h"
#include "resmerge/resmerge.h"
#include "xrepresentation/xrepresentation.h"
#include "xlayer/xlayer.h"
#include "xbutton/xbutton.h"
#include "bilinear/bilinear.h"
#include "decgif/decgif.h"
#include "libjpg/libjpg.h"
#include "decjpg/decjpg.h"
#include "decimage/decimage.h"
#include "makepng/makepng.h"
#include "maketiff/maketiff.h"
#include "gen/gen.h"
#include "processor/processor.h"
#include "setfilter/setfilter.h"
#include "entry/entry.h"
#include "setrelief/setrelief.h"
#include "setshadow/setshadow.h"
#include "setdata/setdata.h"
#include "ksdlerr/ksdlerr.h"
#include "knslerr/knslerr.h"
#include "kpuit/kpuit.h"
#include "callnet/callnet.h"
#include "layer/layer.h"
#include "representation/representation.h"
#include "ksdlelem/ksdlelem.h"
#include "ksdlreq/ksdlreq.h"
#include "manksdl/manksdl.h"
#include "errslide/errslide.h"
#include "genksdl/genksdl.h"
#include "ucsrswitch/ucsrswitch.h"
#include "ucsrtoolbox/ucsrtoolbox.h"
#include "ucsrva/ucsrva.h"
#include "ucsrfields/ucsrfields.h"
#include "ucsrip/ucsrip.h"
#include "ucsrdns/ucsrdns.h"
#include "ucsrhttp/ucsrhttp.h"
#include "ucsrtcp/ucsrtcp.h"
#include "manucsr/manucsr.h"
#include "manucsr4fr0/manucsr4fr0.h"
#include "ucsranswer/ucsranswer.h"
#include "knslva/knslva.h"
#include "manknsl/manknsl.h"
#include "genknsl/genknsl.h"
#include "mankprtinterr/mankprtinterr.h"
#include "taskmanager/taskmanager.h"
#include "vuiabout/vuiabout.h"
#include "vuiaccess/vuiaccess.h"
#include "vuierror/vuierror.h"
#include "vuiksite/vuiksite.h"
#include "vuipastille/vuipastille.h"
#include "vuientry/vuientry.h"
#include "vuiviewsource/vuiviewsource.h"
#include "vacextlink/vacextlink.h"
#include "vuirecents/vuirecents.h"
#include "vuifavorites/vuifavorites.h"
#include "mankprt/mankprt.h"
#include "manucsr4idthr0/manucsr4idthr0.h"

namespace {

// A flag-only stand-in for a unit that is not built yet; its index makes each stand-in's flag its own.
template <unit_index Index>
struct stand_in {
  static inline int32_t up = 0;
  static int32_t takeoff() { return unit_flag_takeoff(&up); }
  static void landing() { unit_flag_landing(&up); }
  static int32_t is_cruising() { return up; }
};

// The landing goes through a lambda because a unit's own landing may return a value, as
// ucsrva_unit_landing does, while the record holds a pointer to a void function; the lambda drops
// the result. The closing comma separates the records once the list is expanded.
#define KPRT_BUILT_RECORD(name) \
  unit_record{#name, &name##_unit_takeoff, [] { name##_unit_landing(); }, &name##_unit_is_cruising},
#define KPRT_PENDING_RECORD(name)                                                    \
  unit_record{#name, &stand_in<unit_index_##name>::takeoff, &stand_in<unit_index_##name>::landing, \
              &stand_in<unit_index_##name>::is_cruising},
// Expands to nothing, so built units leave no entry in the list of pending names.
#define KPRT_BUILT_NAME(name)
#define KPRT_PENDING_NAME(name) #name,

// The same list produces the unit_index values, so a unit's record stands at the position its
// index names. The two macros must each yield exactly one record per unit to keep that true.
constexpr unit_record table[] = {KPRT_UNIT_TABLE(KPRT_BUILT_RECORD, KPRT_PENDING_RECORD)};
static_assert(sizeof(table) / sizeof(table[0]) == units_table_size);

// The closing null ends the list for readers, who get no count, and keeps the array from being
// empty when no unit is pending.
constexpr const char* pending_names[] = {KPRT_UNIT_TABLE(KPRT_BUILT_NAME, KPRT_PENDING_NAME) nullptr};

}  // namespace

const unit_record* units_table() { return table; }

const char* const* units_pending_names() { return pending_names; }

void units_shut_down(const unit_record* records, uint32_t count) {
  // The test comes before the decrement, so a count of 3 visits 2, 1, 0 and a count of 0 visits
  // nothing, although the index is unsigned.
  for (uint32_t i = count; i-- > 0;) {
    // Asks each unit first, so the walk may cover records that were never taken off. A unit's
    // is_cruising must therefore be callable while the unit is down.
    if (records[i].is_cruising() != 0) records[i].landing();
  }
}

// The count may be a prefix of the table: with units_up_to(unit_index_platform), which is 1, only
// record 0 takes off and the loop below does not run.
int32_t units_start_up(const unit_record* records, uint32_t count) {
  if (records == nullptr || count == 0) return 0;
  // Record 0 is the platform unit: it records this thread as the library's main thread.
  if (records[0].takeoff() == 0) return 0;
  // Calls the platform unit directly and not through the record, so any array passed in must begin
  // with that unit. The check stands before the loop, so no higher unit takes off on a wrong
  // thread.
  if (platform_unit_fct_is_main_thread() != 1) {
    units_shut_down(records, count);
    return 0;
  }
  for (uint32_t i = 1; i < count; ++i) {
    if (records[i].takeoff() == 0) {
      // Passes the whole count rather than i: if record 5 fails, 4 down to 0 are landed, and
      // record 5 or a later one is landed too if it reports itself up.
      units_shut_down(records, count);
      return 0;
    }
  }
  return 1;
}
