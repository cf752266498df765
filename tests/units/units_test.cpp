/*
 * Drives the start-up and shut-down walks over unit tables, first over the library's own table and
 * then over a fake one with six records. The fake table keeps the real platform unit at record 0,
 * followed by template functions that log their takeoffs and landings in a shared journal and hold
 * their state in fake_up. Setting failing_record makes one fake refuse to take off, so the journal
 * shows how far a walk got and in which order it landed the records. The fixture resets this
 * shared state before each of its tests and shuts the fake table down afterwards.
 */
#include "units/units.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

// ---- The library's own table ----

TEST(UnitTable, HoldsEveryUnitInLayeringOrder) {
  // Names are compared by position, so adding, removing or moving a unit in the table needs the
  // same change here.
  const std::vector<std::string> expected = {
      "platform", "gotolabel", "libma", "callstr", "callout", "libmm", "callmem", "calltime",
      "callthrd", "callseed", "random", "rootclass", "mempool", "ctxlib", "list", "blist", "nlist",
      "mstring", "mstream", "bmp", "bmpconv", "ustring", "stringconv", "srvrootpaths", "libz",
      "libzext", "hash", "calloutext", "callfile", "callfileext", "unorm", "manikap", "xmlsource",
      "xmlerr", "xmlref", "xmlmarkup", "xmlnode", "xmltree", "xmlpa", "idset", "c14n", "elemva",
      "libft", "packfile", "libftext", "libicu", "libicuext", "makepng", "maketiff", "draw", "path",
      "decgif", "libjpg", "decjpg", "decpng", "decimage", "bilinear", "gen", "processor",
      "setfilter", "entry", "setrelief", "setshadow", "setdata", "resdraw", "resimage", "respath",
      "respixels", "restext", "resmerge", "xrepresentation", "xlayer", "xbutton", "ksdlerr",
      "knslerr", "kpuit", "callnet", "ucsrswitch", "ucsrtoolbox", "ucsrva", "ucsrfields", "ucsrip",
      "ucsrdns", "ucsrhttp", "ucsrtcp", "manucsr", "manucsr4fr0", "ucsranswer", "manucsr4idthr0",
      "knslva", "manknsl", "layer", "ksdlelem", "ksdlreq", "representation", "manksdl", "genknsl",
      "errslide", "genksdl", "mankprtinterr", "taskmanager", "vuiabout", "vuiaccess", "vuierror",
      "vuiksite", "vuipastille", "vuientry", "vuiviewsource", "vacextlink", "vuirecents",
      "vuifavorites", "mankprt"};
  // This has to stop the test on a mismatch, because the loop below indexes the expected names up
  // to units_table_size.
  ASSERT_EQ(expected.size(), units_table_size);
  const unit_record* table = units_table();
  for (uint32_t i = 0; i < units_table_size; ++i) {
    EXPECT_EQ(table[i].name, expected[i]) << "record " << i;
    EXPECT_NE(table[i].takeoff, nullptr);
    EXPECT_NE(table[i].landing, nullptr);
    EXPECT_NE(table[i].is_cruising, nullptr);
  }
}

TEST(UnitTable, ReportsTheUnitsStillPending) {
  std::string pending;
  int count = 0;
  // The list of names ends with a null pointer; it comes without a count.
  for (const char* const* name = units_pending_names(); *name != nullptr; ++name) {
    pending += std::string(count++ == 0 ? "" : ", ") + *name;
  }
  std::printf("%d of %u units are still flag-only stand-ins: %s\n", count, units_table_size,
              pending.c_str());
  EXPECT_LT(count, static_cast<int>(units_table_size));
  // A std::string makes the comparison below one of text, not of pointers.
  const std::string platform = "platform";
  for (const char* const* name = units_pending_names(); *name != nullptr; ++name) {
    EXPECT_NE(*name, platform);
  }
}

TEST(UnitTable, FullCycleRunsTwice) {
  const unit_record* table = units_table();
  // The second round shows that a shut-down leaves nothing behind that would block another start.
  for (int round = 0; round < 2; ++round) {
    for (uint32_t i = 0; i < units_table_size; ++i) ASSERT_EQ(table[i].is_cruising(), 0) << i;
    ASSERT_EQ(units_start_up(table, units_table_size), 1);
    for (uint32_t i = 0; i < units_table_size; ++i) {
      EXPECT_EQ(table[i].is_cruising(), 1) << table[i].name;
    }
    EXPECT_EQ(platform_unit_fct_is_main_thread(), 1);
    EXPECT_EQ(units_start_up(table, units_table_size), 0);  // already up: refused
    for (uint32_t i = 0; i < units_table_size; ++i) EXPECT_EQ(table[i].is_cruising(), 1);
    units_shut_down(table, units_table_size);
    for (uint32_t i = 0; i < units_table_size; ++i) {
      EXPECT_EQ(table[i].is_cruising(), 0) << table[i].name;
    }
  }
}

// ---- Walks over a fake table: the real platform unit at record 0, then fakes ----

constexpr int fake_count = 6;
std::vector<std::string> journal;
// The value -1 matches no record, so every fake may take off.
int failing_record = -1;
int32_t fake_up[fake_count];

template <int I>
int32_t fake_takeoff() {
  // The attempt is logged before the refusal below, so a failed takeoff still appears in the
  // journal.
  journal.push_back("takeoff " + std::to_string(I));
  if (I == failing_record || fake_up[I] != 0) return 0;
  fake_up[I] = 1;
  return 1;
}

template <int I>
void fake_landing() {
  journal.push_back("landing " + std::to_string(I));
  fake_up[I] = 0;
}

template <int I>
int32_t fake_is_cruising() {
  return fake_up[I];
}

// A void function without arguments, like fake_landing, so both fit the same field of a record.
void landing_platform() { platform_unit_landing(); }

template <int I>
constexpr unit_record fake(const char* name) {
  // The record's functions take no argument that tells them which unit they serve, so each number
  // gets its own instantiation.
  return unit_record{name, &fake_takeoff<I>, &fake_landing<I>, &fake_is_cruising<I>};
}

// The platform unit writes nothing to the journal, which is why the expected journals start at 1.
const unit_record fake_table[fake_count] = {
    unit_record{"platform", &platform_unit_takeoff, &landing_platform, &platform_unit_is_cruising},
    fake<1>("one"), fake<2>("two"), fake<3>("three"), fake<4>("four"), fake<5>("five")};

class FakeWalk : public ::testing::Test {
 protected:
  // Tests also call this directly to reset the fakes between starts; it does not land the platform
  // unit.
  void SetUp() override {
    journal.clear();
    failing_record = -1;
    for (int32_t& up : fake_up) up = 0;
  }
  // This also runs after tests that have already shut the table down, so units_shut_down gets
  // called on landed units too.
  void TearDown() override { units_shut_down(fake_table, fake_count); }
};

TEST_F(FakeWalk, EveryUnitCruisesAfterStartUpAndNoneAfterShutDown) {
  ASSERT_EQ(units_start_up(fake_table, fake_count), 1);
  for (const unit_record& record : fake_table) {
    EXPECT_EQ(record.is_cruising(), 1) << record.name;
  }
  journal.clear();
  units_shut_down(fake_table, fake_count);
  const std::vector<std::string> expected = {"landing 5", "landing 4", "landing 3", "landing 2",
                                             "landing 1"};
  EXPECT_EQ(journal, expected);
  for (int i = 0; i < fake_count; ++i) EXPECT_EQ(fake_table[i].is_cruising(), 0);
}

TEST_F(FakeWalk, FailureLandsTheRecordsBelowInReverseOrder) {
  // The loop starts at 1 because failing_record has no effect on the real platform unit.
  for (int k = 1; k < fake_count; ++k) {
    SetUp();
    failing_record = k;
    ASSERT_EQ(units_start_up(fake_table, fake_count), 0) << "failing record " << k;
    std::vector<std::string> expected;
    // The refused takeoff is part of the journal but has no landing: for k = 3 the journal is
    // takeoff 1, 2, 3, then landing 2, 1.
    for (int i = 1; i <= k; ++i) expected.push_back("takeoff " + std::to_string(i));
    for (int i = k - 1; i >= 1; --i) expected.push_back("landing " + std::to_string(i));
    EXPECT_EQ(journal, expected) << "failing record " << k;
    // The platform unit leaves no journal entry, so its landing is checked through its state.
    EXPECT_EQ(platform_unit_is_cruising(), 0);
    for (int i = 1; i < fake_count; ++i) EXPECT_EQ(fake_up[i], 0);
  }
  // The failed starts left nothing behind: a start now succeeds.
  SetUp();
  EXPECT_EQ(units_start_up(fake_table, fake_count), 1);
}

TEST_F(FakeWalk, SecondStartUpIsRefusedAndChangesNothing) {
  ASSERT_EQ(units_start_up(fake_table, fake_count), 1);
  journal.clear();
  EXPECT_EQ(units_start_up(fake_table, fake_count), 0);
  // An empty journal proves that the refusal came before any fake was asked to take off or land.
  EXPECT_TRUE(journal.empty());
  for (int i = 0; i < fake_count; ++i) EXPECT_EQ(fake_table[i].is_cruising(), 1);
}

TEST_F(FakeWalk, FullCycleCanRunAgain) {
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(units_start_up(fake_table, fake_count), 1);
    units_shut_down(fake_table, fake_count);
    for (int i = 0; i < fake_count; ++i) EXPECT_EQ(fake_table[i].is_cruising(), 0);
  }
}

TEST(UnitWalk, EmptyTableIsRefused) {
  // Two ways to have no table: a null pointer with a nonzero count, and a real table with a count
  // of zero.
  EXPECT_EQ(units_start_up(nullptr, 3), 0);
  EXPECT_EQ(units_start_up(units_table(), 0), 0);
  EXPECT_EQ(platform_unit_is_cruising(), 0);
}

}  // namespace
