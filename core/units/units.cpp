// The unit table: every unit of the runtime library in layering order, and the start-up and
// shut-down walks over it.
#include "units/units.h"

#include "units/unit-flag.h"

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
#include "ustring/ustring.h"
#include "stringconv/stringconv.h"
#include "libz/libz.h"
#include "hash/hash.h"
#include "calloutext/calloutext.h"
#include "unorm/unorm.h"
#include "idset/idset.h"
#include "gen/gen.h"

// The table in order, record 0 first. BUILT names a unit by its three life-cycle operations.
// PENDING marks a unit that is not built yet: it stands in the table as a flag-only unit, so that
// the walks keep their shape; each is turned into BUILT, with its header included above, when its
// unit is built.
#define KPRT_UNIT_TABLE(BUILT, PENDING) \
  BUILT(platform) /* 0 */ \
  BUILT(gotolabel) /* 1 */ \
  BUILT(libma) /* 2 */ \
  BUILT(callstr) /* 3 */ \
  BUILT(callout) /* 4 */ \
  BUILT(libmm) /* 5 */ \
  BUILT(callmem) /* 6 */ \
  BUILT(calltime) /* 7 */ \
  BUILT(callthrd) /* 8 */ \
  BUILT(callseed) /* 9 */ \
  BUILT(random) /* 10 */ \
  BUILT(rootclass) /* 11 */ \
  BUILT(mempool) /* 12 */ \
  BUILT(ctxlib) /* 13 */ \
  BUILT(list) /* 14 */ \
  BUILT(blist) /* 15 */ \
  BUILT(nlist) /* 16 */ \
  BUILT(mstring) /* 17 */ \
  BUILT(mstream) /* 18 */ \
  PENDING(bmp) /* 19 */ \
  PENDING(bmpconv) /* 20 */ \
  BUILT(ustring) /* 21 */ \
  BUILT(stringconv) /* 22 */ \
  PENDING(srvrootpaths) /* 23 */ \
  BUILT(libz) /* 24 */ \
  PENDING(libzext) /* 25 */ \
  BUILT(hash) /* 26 */ \
  BUILT(calloutext) /* 27 */ \
  PENDING(callfile) /* 28 */ \
  PENDING(callfileext) /* 29 */ \
  BUILT(unorm) /* 30 */ \
  PENDING(manikap) /* 31 */ \
  PENDING(xmlsource) /* 32 */ \
  PENDING(xmlerr) /* 33 */ \
  PENDING(xmlref) /* 34 */ \
  PENDING(xmlmarkup) /* 35 */ \
  PENDING(xmlnode) /* 36 */ \
  PENDING(xmltree) /* 37 */ \
  PENDING(xmlpa) /* 38 */ \
  BUILT(idset) /* 39 */ \
  PENDING(c14n) /* 40 */ \
  PENDING(elemva) /* 41 */ \
  PENDING(libft) /* 42 */ \
  PENDING(packfile) /* 43 */ \
  PENDING(libftext) /* 44 */ \
  PENDING(libicu) /* 45 */ \
  PENDING(libicuext) /* 46 */ \
  PENDING(makepng) /* 47 */ \
  PENDING(maketiff) /* 48 */ \
  PENDING(draw) /* 49 */ \
  PENDING(path) /* 50 */ \
  PENDING(decgif) /* 51 */ \
  PENDING(libjpg) /* 52 */ \
  PENDING(decjpg) /* 53 */ \
  PENDING(decpng) /* 54 */ \
  PENDING(decimage) /* 55 */ \
  PENDING(bilinear) /* 56 */ \
  BUILT(gen) /* 57 */ \
  PENDING(processor) /* 58 */ \
  PENDING(setfilter) /* 59 */ \
  PENDING(entry) /* 60 */ \
  PENDING(setrelief) /* 61 */ \
  PENDING(setshadow) /* 62 */ \
  PENDING(setdata) /* 63 */ \
  PENDING(resdraw) /* 64 */ \
  PENDING(resimage) /* 65 */ \
  PENDING(respath) /* 66 */ \
  PENDING(respixels) /* 67 */ \
  PENDING(restext) /* 68 */ \
  PENDING(resmerge) /* 69 */ \
  PENDING(xrepresentation) /* 70 */ \
  PENDING(xlayer) /* 71 */ \
  PENDING(xbutton) /* 72 */ \
  PENDING(ksdlerr) /* 73 */ \
  PENDING(knslerr) /* 74 */ \
  PENDING(kpuit) /* 75 */ \
  PENDING(callnet) /* 76 */ \
  PENDING(ucsrswitch) /* 77 */ \
  PENDING(ucsrtoolbox) /* 78 */ \
  PENDING(ucsrva) /* 79 */ \
  PENDING(ucsrfields) /* 80 */ \
  PENDING(ucsrip) /* 81 */ \
  PENDING(ucsrdns) /* 82 */ \
  PENDING(ucsrhttp) /* 83 */ \
  PENDING(ucsrtcp) /* 84 */ \
  PENDING(manucsr) /* 85 */ \
  PENDING(manucsr4fr0) /* 86 */ \
  PENDING(ucsranswer) /* 87 */ \
  PENDING(manucsr4idthr0) /* 88 */ \
  PENDING(knslva) /* 89 */ \
  PENDING(manknsl) /* 90 */ \
  PENDING(layer) /* 91 */ \
  PENDING(ksdlelem) /* 92 */ \
  PENDING(ksdlreq) /* 93 */ \
  PENDING(representation) /* 94 */ \
  PENDING(manksdl) /* 95 */ \
  PENDING(genknsl) /* 96 */ \
  PENDING(errslide) /* 97 */ \
  PENDING(genksdl) /* 98 */ \
  PENDING(mankprtinterr) /* 99 */ \
  PENDING(taskmanager) /* 100 */ \
  PENDING(vuiabout) /* 101 */ \
  PENDING(vuiaccess) /* 102 */ \
  PENDING(vuierror) /* 103 */ \
  PENDING(vuiksite) /* 104 */ \
  PENDING(vuipastille) /* 105 */ \
  PENDING(vuientry) /* 106 */ \
  PENDING(vuiviewsource) /* 107 */ \
  PENDING(vacextlink) /* 108 */ \
  PENDING(vuirecents) /* 109 */ \
  PENDING(vuifavorites) /* 110 */ \
  PENDING(mankprt) /* 111 */ \

namespace {

// A flag-only stand-in for a unit that is not built yet; Id makes each stand-in's flag its own.
template <int Id>
struct stand_in {
  static inline int32_t up = 0;
  static int32_t takeoff() { return unit_flag_takeoff(&up); }
  static void landing() { unit_flag_landing(&up); }
  static int32_t is_cruising() { return up; }
};

#define KPRT_BUILT_RECORD(name) \
  unit_record{#name, &name##_unit_takeoff, [] { name##_unit_landing(); }, &name##_unit_is_cruising},
#define KPRT_PENDING_RECORD(name)                                                         \
  unit_record{#name, &stand_in<__COUNTER__>::takeoff, &stand_in<__COUNTER__ - 1>::landing, \
              &stand_in<__COUNTER__ - 2>::is_cruising},
#define KPRT_BUILT_NAME(name)
#define KPRT_PENDING_NAME(name) #name,

constexpr unit_record table[] = {KPRT_UNIT_TABLE(KPRT_BUILT_RECORD, KPRT_PENDING_RECORD)};
static_assert(sizeof(table) / sizeof(table[0]) == units_table_size);

constexpr const char* pending_names[] = {KPRT_UNIT_TABLE(KPRT_BUILT_NAME, KPRT_PENDING_NAME) nullptr};

}  // namespace

const unit_record* units_table() { return table; }

const char* const* units_pending_names() { return pending_names; }

void units_shut_down(const unit_record* records, uint32_t count) {
  for (uint32_t i = count; i-- > 0;) {
    if (records[i].is_cruising() != 0) records[i].landing();
  }
}

int32_t units_start_up(const unit_record* records, uint32_t count) {
  if (records == nullptr || count == 0) return 0;
  // Record 0 is the platform unit: it records this thread as the library's main thread.
  if (records[0].takeoff() == 0) return 0;
  if (platform_unit_fct_is_main_thread() != 1) {
    units_shut_down(records, count);
    return 0;
  }
  for (uint32_t i = 1; i < count; ++i) {
    if (records[i].takeoff() == 0) {
      units_shut_down(records, count);
      return 0;
    }
  }
  return 1;
}
