#include "manucsr/manucsr.h"

#include <functional>
#include <string>

#include "ucsrswitch/ucsrswitch.h"
#include "ucsrva/ucsr_fixture.h"

namespace {

// A network that counts its calls. Its path_open and path_close fail on request; its proceed
// reports the status set beforehand.
struct counting_network {
  // The table holds plain function pointers with no context argument, so the counts have to be
  // static. Each function raises its count before it decides on success, so refused calls are
  // counted too.
  static inline int creates, destroys, opens, closes, begins, proceeds, get_questions, set_answers,
      validates, get_errors, ends, stops, cancels, set_blocks, get_blocks;
  // A flag stays in force until the test clears it or the next reset(), so a test can watch one
  // call fail and the same call then succeed.
  static inline bool fail_open, fail_close;
  static inline uint32_t next_status;

  static void reset() {
    creates = destroys = opens = closes = begins = proceeds = get_questions = set_answers =
        validates = get_errors = ends = stops = cancels = set_blocks = get_blocks = 0;
    fail_open = fail_close = false;
    next_status = 101;
  }
  // The first object is 501, the next 502: a created object is never 0.
  static uint32_t object_create() { return static_cast<uint32_t>(++creates) + 500; }
  static int32_t object_destroy(uint32_t) { return ++destroys, 1; }
  static int32_t object_is(uint32_t) { return 1; }
  static int32_t clear(uint32_t) { return 1; }
  // The comma expression writes the code first and then returns 0. On success the code is left
  // alone.
  static int32_t path_open(uint32_t, ustring, uint32_t, uint32_t* code) {
    ++opens;
    if (fail_open) return *code = 100004, 0;
    return 1;
  }
  static int32_t path_close(uint32_t, uint32_t* code) {
    ++closes;
    if (fail_close) return *code = 115001, 0;
    return 1;
  }
  // Kind 202 stands for a refusal by the network: it is counted, writes 200008 and leaves the id
  // as it was. Every other kind gets the fixed id 42, which a test can recognise as having come
  // from here.
  static int32_t fetch_begin(uint32_t, ustring, uint32_t kind, const ucsr_fetch_limits*,
                             uint32_t* id, uint32_t* code) {
    ++begins;
    if (kind == 202) return *code = 200008, 0;
    *id = 42;
    return 1;
  }
  // The progress record is optional. A caller that passes null still gets the status.
  static int32_t fetch_proceed(uint32_t, uint32_t, uint32_t* status, ucsr_fetch_progress* p,
                               uint32_t*) {
    ++proceeds;
    *status = next_status;
    if (p != nullptr) *p = {-1, 0, 10, 10};
    return 1;
  }
  static int32_t set_block(uint32_t, uint32_t, mstream_handle, uint32_t*) { return ++set_blocks, 1; }
  static int32_t get_block(uint32_t, uint32_t, mstream_handle, uint32_t*) { return ++get_blocks, 1; }
  static int32_t get_question(uint32_t, uint32_t, ustring, uint32_t*) { return ++get_questions, 1; }
  static int32_t set_answer(uint32_t, uint32_t, ustring, uint32_t*) { return ++set_answers, 1; }
  static int32_t stop(uint32_t, uint32_t, uint32_t*) { return ++stops, 1; }
  static int32_t cancel(uint32_t, uint32_t, uint32_t*) { return ++cancels, 1; }
  // The null check sits here and not in the manager, so a test can see that the manager hands a
  // null record on. A refused call writes neither the class nor the record.
  static int32_t get_error(uint32_t, uint32_t, uint32_t* cls, ucsr_fetch_error* e, uint32_t* code) {
    ++get_errors;
    if (e == nullptr) return *code = 280003, 0;
    *cls = 4;
    *e = {6, 1, 3};
    return 1;
  }
  static int32_t end(uint32_t, uint32_t, uint32_t*) { return ++ends, 1; }
  // Fails on every input, even a well-formed path, so the code 300005 shows that the network's own
  // check was reached.
  static int32_t validate(ustring, ucsr_fields_error* e) {
    ++validates;
    e->code = 300005;
    e->field_index = 0;
    return 0;
  }
  // The initialisers are matched by position to the members of ucsr_network_functions. Several
  // functions share one signature, get_question and set_answer for example, so a swapped pair
  // would still compile and call the wrong one.
  static ucsr_network_functions table() {
    return {object_create, object_destroy, object_is,  clear,       path_open,    path_close,
            fetch_begin,   fetch_proceed,  set_block,  get_block,   get_question, set_answer,
            stop,          cancel,         get_error,  end,         validate};
  }
};

constexpr std::string_view test_path =
    "<ucsr-path network='TEST_NET'><folder>/a</folder></ucsr-path>";
constexpr std::string_view empty_path =
    "<ucsr-path network='EMPTY_NET'><folder>/a</folder></ucsr-path>";

// Gives each test a fresh manager with no path open and both tables registered.
class Manager : public UcsrTest<unit_index_manucsr> {
 protected:
  void SetUp() override {
    UcsrTest<unit_index_manucsr>::SetUp();
    counting_network::reset();
    const ucsr_network_functions t = counting_network::table();
    // Starts as a full copy, so only the three slots set to null below differ and a path on
    // EMPTY_NET still opens normally.
    ucsr_network_functions empty = t;
    empty.fetch_get_question = nullptr;
    empty.fetch_set_answer = nullptr;
    empty.validate_path = nullptr;
    ASSERT_EQ(ucsrswitch_network_register(make("TEST_NET"), &t), 1);
    ASSERT_EQ(ucsrswitch_network_register(make("EMPTY_NET"), &empty), 1);
    manager_ = manucsr_object_create();
    ASSERT_NE(manager_, 0u);
  }
  // Undoes SetUp in reverse: the manager goes first, while the networks it may still have open are
  // registered, and the base fixture goes last.
  void TearDown() override {
    manucsr_object_destroy(manager_);
    ucsrswitch_network_unregister(make("TEST_NET"));
    ucsrswitch_network_unregister(make("EMPTY_NET"));
    UcsrTest<unit_index_manucsr>::TearDown();
  }
  // Returns the code, 0 for success, and checks on every call that the return value and the code
  // agree: 1 exactly when the code is 0.
  uint32_t open(std::string_view path, uint32_t count = 64) {
    uint32_t code = 0;
    const int32_t ok = manucsr_path_open(manager_, make(path), count, &code);
    EXPECT_EQ(ok == 1, code == 0);
    return code;
  }

  manucsr manager_ = 0;
};

TEST_F(Manager, PathOpenCodes) {
  // Pads a valid path with spaces to 1537 characters, so its length is the only thing wrong with
  // it.
  const std::string long_path =
      std::string(test_path) + std::string(1537 - test_path.size(), ' ');
  struct row {
    std::string path;
    uint32_t count;
    uint32_t code;
  };
  // Counts 0 and 65 lie just outside the accepted range, whose upper end, 64, is used by the other
  // rows. A wrong root element and a lower-case network name share one code, while a well-formed
  // but unregistered name has its own.
  const row rows[] = {
      {std::string(test_path), 0, 100005},
      {std::string(test_path), 65, 100005},
      {"<ucsr-path network='LOCAL'><folder>/a</folder></ucsr-path>", 64, 100003},
      {long_path, 64, 100002},
      {"", 64, 100002},
      {"<ucsr-paths network='FS'/>", 64, 105002},
      {"<ucsr-path network='fs'/>", 64, 105002},
  };
  for (const row& r : rows) EXPECT_EQ(open(r.path, r.count), r.code) << r.path;
  const uint32_t xml = open("<ucsr-path network='TEST_NET'>");
  EXPECT_GT(xml, 1000000u) << "the XML code plus 1,000,000";
  uint32_t code = 0;
  EXPECT_EQ(manucsr_path_open(0, make(test_path), 64, &code), 0);
  EXPECT_EQ(code, 100001u);
  EXPECT_EQ(manucsr_path_open(manager_, 0, 64, &code), 0);
  EXPECT_EQ(code, 100002u);
  // Without a place for the code the call still has to return 0.
  EXPECT_EQ(manucsr_path_open(manager_, make(test_path), 64, nullptr), 0);
  // Every refusal so far came before a network object was made.
  EXPECT_EQ(counting_network::creates, 0);
  // The network's own failure: its code, its object destroyed, the manager closed.
  counting_network::fail_open = true;
  EXPECT_EQ(open(test_path), 100004u);
  EXPECT_EQ(counting_network::creates, 1);
  EXPECT_EQ(counting_network::destroys, 1);
  EXPECT_EQ(manucsr_path_is_open(manager_), 0);
  counting_network::fail_open = false;
  EXPECT_EQ(open(test_path), 0u);
  EXPECT_EQ(manucsr_path_is_open(manager_), 1);
  EXPECT_EQ(open(test_path), 100006u) << "already open";
  // One failed and one successful open make 2. The third attempt was turned away by the manager
  // before it reached the network.
  EXPECT_EQ(counting_network::opens, 2) << "the open path is untouched";
}

TEST_F(Manager, CloseDestroyAndClear) {
  uint32_t code = 0;
  EXPECT_EQ(manucsr_path_close(manager_, &code), 0);
  EXPECT_EQ(code, 110002u);
  EXPECT_EQ(manucsr_path_close(0, &code), 0);
  EXPECT_EQ(code, 110001u);
  ASSERT_EQ(open(test_path), 0u);
  counting_network::fail_close = true;
  EXPECT_EQ(manucsr_path_close(manager_, &code), 0);
  EXPECT_EQ(code, 115001u) << "the network's code";
  EXPECT_EQ(manucsr_path_is_open(manager_), 1) << "stays open";
  counting_network::fail_close = false;
  EXPECT_EQ(manucsr_path_close(manager_, &code), 1);
  EXPECT_EQ(manucsr_path_is_open(manager_), 0);
  // The failed close must not have destroyed the object, or this would be 2.
  EXPECT_EQ(counting_network::destroys, 1);
  // Clear and destroy of an open manager destroy the network object without closing the path.
  ASSERT_EQ(open(test_path), 0u);
  EXPECT_EQ(manucsr_clear(manager_), 1);
  EXPECT_EQ(manucsr_path_is_open(manager_), 0);
  EXPECT_EQ(manucsr_object_is(manager_), 1);
  ASSERT_EQ(open(test_path), 0u);
  EXPECT_EQ(manucsr_object_destroy(manager_), 1);
  // Keeps TearDown from destroying the same handle a second time.
  manager_ = 0;
  // Only the failed and the successful close reached the network. The three destroys come from the
  // successful close, the clear and the object destroy.
  EXPECT_EQ(counting_network::closes, 2);
  EXPECT_EQ(counting_network::destroys, 3);
}

// No path is opened in this test. A bad argument must give its own code even so, and the code for
// a closed manager appears only when all arguments are good.
TEST_F(Manager, FetchArgumentChecksComeFirst) {
  const ucsr_fetch_limits limits{65536, 65536};
  uint32_t id = 0;
  struct row {
    // Only a marker: 0 passes a null handle, any other value passes manager_.
    manucsr handle;
    const char* target;
    uint32_t kind;
    ucsr_fetch_limits limits;
    bool null_limits;
    bool null_id;
    uint32_t code;
  };
  // Each row breaks one argument. The last row breaks none and uses 262144, the largest limit,
  // where 262145 was refused above, so it gets as far as the closed check and yields 200007.
  const row closed_rows[] = {
      {0, "/a", 201, limits, false, false, 200001},
      {1, "a", 201, limits, false, false, 200002},
      {1, "/a", 200, limits, false, false, 200003},
      {1, "/a", 206, limits, false, false, 200003},
      {1, "/a", 201, limits, true, false, 200004},
      {1, "/a", 201, {262145, 1}, false, false, 200005},
      {1, "/a", 201, {1, 262145}, false, false, 200005},
      {1, "/a", 201, limits, false, true, 200006},
      {1, "/a", 201, {262144, 262144}, false, false, 200007},
  };
  for (const row& r : closed_rows) {
    uint32_t code = 0;
    EXPECT_EQ(manucsr_fetch_begin(r.handle != 0 ? manager_ : 0, make(r.target), r.kind,
                                  r.null_limits ? nullptr : &r.limits, r.null_id ? nullptr : &id,
                                  &code),
              0);
    EXPECT_EQ(code, r.code) << r.target << " " << r.kind;
  }
  // Every operation on a closed manager, and with a bad handle or a wrong object.
  const mstream_handle stream = mstream_object_create();
  const ustring s = make();
  uint32_t status = 0;
  uint32_t cls = 0;
  ucsr_fetch_error e{};
  // One operation with the two codes it must give: for a null handle and for a closed manager.
  struct op {
    std::function<int32_t(manucsr, uint32_t*)> call;
    uint32_t bad_handle;
    uint32_t closed;
  };
  const op ops[] = {
      {[&](manucsr m, uint32_t* c) { return manucsr_fetch_proceed(m, 1, &status, nullptr, c); },
       210001, 210003},
      {[&](manucsr m, uint32_t* c) { return manucsr_fetch_set_block(m, 1, stream, c); }, 220001,
       220003},
      {[&](manucsr m, uint32_t* c) { return manucsr_fetch_get_block(m, 1, stream, c); }, 230001,
       230003},
      {[&](manucsr m, uint32_t* c) { return manucsr_fetch_get_question(m, 1, s, c); }, 240001,
       240003},
      {[&](manucsr m, uint32_t* c) { return manucsr_fetch_set_answer(m, 1, s, c); }, 250001,
       250003},
      {[&](manucsr m, uint32_t* c) { return manucsr_fetch_stop(m, 1, c); }, 260001, 260002},
      {[&](manucsr m, uint32_t* c) { return manucsr_fetch_cancel(m, 1, c); }, 270001, 270003},
      {[&](manucsr m, uint32_t* c) { return manucsr_fetch_get_error(m, 1, &cls, &e, c); }, 280001,
       280004},
      {[&](manucsr m, uint32_t* c) { return manucsr_fetch_end(m, 1, c); }, 290001, 290002},
  };
  for (const op& o : ops) {
    uint32_t code = 0;
    EXPECT_EQ(o.call(0, &code), 0);
    EXPECT_EQ(code, o.bad_handle);
    EXPECT_EQ(o.call(manager_, &code), 0);
    EXPECT_EQ(code, o.closed);
    // A null code pointer is tolerated; the return value alone reports the failure.
    EXPECT_EQ(o.call(manager_, nullptr), 0);
  }
  uint32_t code = 0;
  EXPECT_EQ(manucsr_fetch_proceed(manager_, 1, nullptr, nullptr, &code), 0);
  EXPECT_EQ(code, 210002u);
  // A string is passed where a stream is expected, and further down a stream where a string is
  // expected. The manager is still closed, so getting 220002 and not 220003 shows that the
  // object's type is checked first.
  EXPECT_EQ(manucsr_fetch_set_block(manager_, 1, s, &code), 0);
  EXPECT_EQ(code, 220002u);
  EXPECT_EQ(manucsr_fetch_get_block(manager_, 1, s, &code), 0);
  EXPECT_EQ(code, 230002u);
  EXPECT_EQ(manucsr_fetch_get_question(manager_, 1, stream, &code), 0);
  EXPECT_EQ(code, 240002u);
  EXPECT_EQ(manucsr_fetch_set_answer(manager_, 1, stream, &code), 0);
  EXPECT_EQ(code, 250002u);
  EXPECT_EQ(manucsr_fetch_get_error(manager_, 1, nullptr, &e, &code), 0);
  EXPECT_EQ(code, 280002u);
  mstream_object_destroy(stream);
  EXPECT_EQ(counting_network::begins + counting_network::proceeds + counting_network::get_errors,
            0);
}

// With a path open, each operation must reach the network once per call, and its results and codes
// must come back unchanged.
TEST_F(Manager, ForwardsToTheNetwork) {
  ASSERT_EQ(open(test_path), 0u);
  const ucsr_fetch_limits limits{65536, 65536};
  uint32_t id = 0;
  uint32_t code = 0;
  ASSERT_EQ(manucsr_fetch_begin(manager_, make("/index.ksdl"), 201, &limits, &id, &code), 1);
  EXPECT_EQ(id, 42u);
  EXPECT_EQ(manucsr_fetch_begin(manager_, make("/index.ksdl"), 202, &limits, &id, &code), 0);
  EXPECT_EQ(code, 200008u) << "the network's code";
  uint32_t status = 0;
  counting_network::next_status = 105;
  EXPECT_EQ(manucsr_fetch_proceed(manager_, id, &status, nullptr, &code), 1);
  EXPECT_EQ(status, 105u);
  ucsr_fetch_progress progress{};
  EXPECT_EQ(manucsr_fetch_proceed(manager_, id, &status, &progress, &code), 1);
  EXPECT_EQ(progress.content_size, 10);
  uint32_t cls = 0;
  ucsr_fetch_error e{};
  EXPECT_EQ(manucsr_fetch_get_error(manager_, id, &cls, nullptr, &code), 0);
  EXPECT_EQ(code, 280003u) << "the network refuses a null record";
  EXPECT_EQ(manucsr_fetch_get_error(manager_, id, &cls, &e, &code), 1);
  EXPECT_EQ(cls, 4u);
  const ustring s = make();
  const mstream_handle stream = mstream_object_create();
  EXPECT_EQ(manucsr_fetch_get_question(manager_, id, s, &code), 1);
  EXPECT_EQ(manucsr_fetch_set_answer(manager_, id, s, &code), 1);
  EXPECT_EQ(manucsr_fetch_set_block(manager_, id, stream, &code), 1);
  EXPECT_EQ(manucsr_fetch_get_block(manager_, id, stream, &code), 1);
  EXPECT_EQ(manucsr_fetch_stop(manager_, id, &code), 1);
  EXPECT_EQ(manucsr_fetch_cancel(manager_, id, &code), 1);
  EXPECT_EQ(manucsr_fetch_end(manager_, id, &code), 1);
  mstream_object_destroy(stream);
  // Both calls count, the accepted one and the one refused for kind 202.
  EXPECT_EQ(counting_network::begins, 2);
  EXPECT_EQ(counting_network::proceeds, 2);
  EXPECT_EQ(counting_network::get_errors, 2);
  // Seven operations were called once each. The sum would not notice one called twice and another
  // not at all, but each call's return value is checked above.
  EXPECT_EQ(counting_network::get_questions + counting_network::set_answers +
                counting_network::set_blocks + counting_network::get_blocks +
                counting_network::stops + counting_network::cancels + counting_network::ends,
            7);
}

// A null slot must be noticed before it is called. The code is specific to the operation, and the
// path itself opens although the slots are empty.
TEST_F(Manager, EmptySlotsAreRefusedWithTheResourceCode) {
  ASSERT_EQ(open(empty_path), 0u);
  const ustring s = make();
  uint32_t code = 0;
  EXPECT_EQ(manucsr_fetch_get_question(manager_, 1, s, &code), 0);
  EXPECT_EQ(code, 245000u);
  EXPECT_EQ(manucsr_fetch_set_answer(manager_, 1, s, &code), 0);
  EXPECT_EQ(code, 255000u);
  // Starts as no error and no field, so whatever is read back was written by the call.
  ucsr_fields_error e{0, -1};
  EXPECT_EQ(manucsr_validate_path_for_network(make(empty_path), make("EMPTY_NET"), &e), 0);
  EXPECT_EQ(e.code, 305000u);
}

TEST_F(Manager, Validation) {
  ucsr_fields_error e{0, -1};
  EXPECT_EQ(manucsr_validate_path_for_network(make(test_path), make("TEST_NET"), &e), 0);
  EXPECT_EQ(e.code, 300005u) << "the network's own check";
  EXPECT_EQ(counting_network::validates, 1);
  e = {0, -1};
  // The identifier passed in selects the network. No table is registered for LOCAL, so the path is
  // not judged by TEST_NET's check.
  EXPECT_EQ(manucsr_validate_path_for_network(make(test_path), make("LOCAL"), &e), 0);
  EXPECT_EQ(e.code, 300003u);
  e = {0, -1};
  EXPECT_EQ(manucsr_validate_path_for_network(0, make("TEST_NET"), &e), 0);
  EXPECT_EQ(manucsr_validate_path_for_network(make(test_path), 0, &e), 0);
  EXPECT_EQ(manucsr_validate_path_for_network(make(test_path), make("TEST_NET"), nullptr), 0);
  // The null path and the null identifier leave the record's code at 0, so a caller has to go by
  // the return value there.
  EXPECT_EQ(e.code, 0u);
  const ustring id = make();
  ucsr_block_error b{0, 0, 0};
  // On success the generic check also hands out the network identifier found in the path.
  EXPECT_EQ(manucsr_validate_path_generic(make(test_path), id, &b), 1);
  EXPECT_EQ(text(id), "TEST_NET");
  EXPECT_EQ(manucsr_validate_path_generic(0, id, &b), 0);
  EXPECT_EQ(b.code, 310002u);
  EXPECT_EQ(manucsr_validate_path_generic(make(test_path), 0, &b), 0);
  EXPECT_EQ(b.code, 310003u);
  EXPECT_EQ(manucsr_validate_network_identifier_generic(make("IP_DNS_TCP_HTTP")), 1);
  EXPECT_EQ(manucsr_validate_network_identifier_generic(make("_AB")), 0);
  EXPECT_EQ(manucsr_validate_target_name(make("/a/b.png")), 1);
  EXPECT_EQ(manucsr_validate_target_name(make("/A")), 0);
  const ustring out = make();
  EXPECT_EQ(manucsr_normalize_path_generic(make(test_path), out), 1);
  // The normal form puts each element on its own line, indents children with a tab and ends with a
  // line break.
  EXPECT_EQ(text(out), "<ucsr-path network='TEST_NET'>\n\t<folder>/a</folder>\n</ucsr-path>\n");
}

}  // namespace
