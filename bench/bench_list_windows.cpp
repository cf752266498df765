// The list and entry windows against bare Qt doing the same work: a 1,000-address update-list
// command into the shown favourites dialog (popped from a scripted library, read, and filled into
// the list with the first address selected) against QListWidget::clear and addItems of the same
// strings; and a keystroke in the entry window's multi-line edit (a letter typed and taken back,
// each change copied into the field and re-measured) against a bare QPlainTextEdit doing the same
// edits with a QFontMetrics::boundingRect measure after each.
#include <benchmark/benchmark.h>

#ifdef KP_SHELL_BENCH

#include <QApplication>
#include <QFontMetrics>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStringList>
#include <cstdlib>
#include <memory>
#include <vector>

#include "binding.h"
#include "controller.h"
#include "ui/entry-window.h"
#include "ui/list-windows.h"
#include "uiobject.h"

namespace {

// Times two windows through the controller's registry and, for each, a bare Qt widget doing
// comparable edits. A set-up built once fills kprt_table with functions that answer from the
// global script, then creates the controller. Each window benchmark first dispatches the commands
// that bring its window up, and only then starts the timed loop. The Qt benchmarks need nothing
// but the application object, which must exist before any widget does.
QApplication& App() {
  static int argc = 1;
  // QApplication keeps references to argc and argv, so they are static like the application
  // itself.
  static char name[] = "bench_list_windows";
  static char* argv[] = {name, nullptr};
  // This must come before the QApplication is built, as the platform is chosen there. The final 0
  // leaves a value already in the environment in force.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication app(argc, argv);
  return app;
}

constexpr int kAddressCount = 1000;

// The library's side: the addresses as text arguments in the GUI encoding, and an entry field.
struct cScript {
  // Owns the UTF-16 text that the arguments point into, so the strings must not change once the
  // arguments are built.
  std::vector<QString> addresses;
  std::vector<kprt_text_argument> arguments;
  QString key = QStringLiteral("\uFEFFname");
  kprt_entry_field field{};
};
// Global because the table's functions are lambdas without captures, as conversion to plain
// function pointers demands, and so can reach the data no other way.
cScript script;

QStringList Addresses() {
  QStringList list;
  // The index makes each address distinct while the network repeats every 37 entries: 38 gives
  // network-1*site-name-38.
  for (int i = 0; i < kAddressCount; ++i) list << QStringLiteral("network-%1*site-name-%2").arg(i % 37).arg(i);
  return list;
}

// Must run only once, since it appends to script without clearing it.
void FillTable() {
  for (const QString& address : Addresses()) script.addresses.push_back(QChar(0xFEFF) + address);
  for (const QString& address : script.addresses) {
    // The length is in bytes, two for each UTF-16 unit, and includes the leading U+FEFF:
    // network-0*site-name-0 has 21 characters, so 22 units and 44 bytes.
    script.arguments.push_back({static_cast<uint32_t>(address.size() * 2), address.utf16()});
  }
  script.field.key = {static_cast<uint32_t>(script.key.size() * 2), script.key.utf16()};
  script.field.field_type = 408002001;
  script.field.maximum_length = 256;
  // Starts from a value-initialised table, so this assignment has to precede the entries set
  // below.
  kprt_table = cKprtTable();
  kprt_table.kprt_library_free_allocated_arguments = [](kprt_argument_pool) -> int32_t { return 1; };
  const auto plain = [](kprt_controller_handle, kprt_command_record*, kprt_result_code*) -> int32_t { return 1; };
  kprt_table.kprt_ui_favorites_command_update_language_pop =
      [](kprt_controller_handle, kprt_favorites_update_language_record*, kprt_result_code*,
         kprt_argument_pool* pool) -> int32_t {
    *pool = 1;
    return 1;
  };
  // Hands out a pointer to script's own array on each call instead of building a list, which keeps
  // the cost on this side of the command close to nothing.
  kprt_table.kprt_ui_favorites_command_update_list_pop =
      [](kprt_controller_handle, kprt_command_text_list_record* record, kprt_result_code*,
         kprt_argument_pool* pool) -> int32_t {
    *pool = 1;
    record->count = static_cast<uint32_t>(script.arguments.size());
    record->texts = script.arguments.data();
    return 1;
  };
  kprt_table.kprt_ui_favorites_command_open_pop = plain;
  kprt_table.kprt_ui_favorites_command_show_pop = plain;
  kprt_table.kprt_ui_entry_command_update_language_pop =
      [](kprt_controller_handle, kprt_entry_update_language_record*, kprt_result_code*,
         kprt_argument_pool* pool) -> int32_t {
    *pool = 1;
    return 1;
  };
  kprt_table.kprt_ui_entry_command_update_entry_pop =
      [](kprt_controller_handle, kprt_entry_update_entry_record* record, kprt_result_code*,
         kprt_argument_pool* pool) -> int32_t {
    *pool = 1;
    record->site = 1;
    record->count = 1;
    record->fields = &script.field;
    return 1;
  };
  kprt_table.kprt_ui_entry_command_show_pop = plain;
}

struct cSetUp {
  cSetUp() {
    // The application finishes construction inside this constructor, before cSetUp itself does, so
    // at exit it is destroyed after the controller.
    App();
    FillTable();
    controller = std::make_unique<cController>();
  }
  std::unique_ptr<cController> controller;
};

// The benchmark library may call a benchmark function several times while it settles the iteration
// count. The static object lets those calls, and both window benchmarks, share one controller and
// one filled table.
cSetUp& SetUp() {
  static cSetUp set_up;
  return set_up;
}

void BM_UpdateListIntoTheShownDialog(benchmark::State& state) {
  KP::cUIRegistry& registry = SetUp().controller->Registry();
  for (int32_t code : {KPRT_COMMAND_FAVORITES_UPDATE_LANGUAGE, KPRT_COMMAND_FAVORITES_OPEN,
                       KPRT_COMMAND_FAVORITES_UPDATE_LIST, KPRT_COMMAND_FAVORITES_SHOW}) {
    if (!registry.DispatchCommand(code)) {
      state.SkipWithError("the dialog did not open");
      return;
    }
  }
  // Looks up the object behind the show command after the dispatches above. The static cast is
  // unchecked and relies on that code belonging to cUIFavorites.
  auto* favorites = static_cast<KP::cUIFavorites*>(registry.Find(KPRT_COMMAND_FAVORITES_SHOW, false));
  for (auto _ : state) {
    registry.DispatchCommand(KPRT_COMMAND_FAVORITES_UPDATE_LIST);
    benchmark::DoNotOptimize(favorites->window->list.GetCount());
  }
}
BENCHMARK(BM_UpdateListIntoTheShownDialog)->Unit(benchmark::kMicrosecond);

void BM_PeerListWidgetAddItems(benchmark::State& state) {
  App();
  const QStringList addresses = Addresses();
  QListWidget list;
  list.resize(316, 200);
  list.show();
  for (auto _ : state) {
    list.clear();
    list.addItems(addresses);
    // Selects the first row because the dialog's update does so too, which keeps the work on both
    // sides alike.
    list.setCurrentRow(0);
    benchmark::DoNotOptimize(list.count());
  }
}
BENCHMARK(BM_PeerListWidgetAddItems)->Unit(benchmark::kMicrosecond);

constexpr char16_t kThreeLines[] = u"A few words that wrap onto a second line in the box\nand a third";

void BM_EntryKeystroke(benchmark::State& state) {
  KP::cUIRegistry& registry = SetUp().controller->Registry();
  for (int32_t code : {KPRT_COMMAND_ENTRY_UPDATE_LANGUAGE, KPRT_COMMAND_ENTRY_UPDATE_ENTRY,
                       KPRT_COMMAND_ENTRY_SHOW}) {
    if (!registry.DispatchCommand(code)) {
      state.SkipWithError("the entry did not open");
      return;
    }
  }
  auto* entry = static_cast<KP::cUIEntry*>(registry.Find(KPRT_COMMAND_ENTRY_SHOW, false));
  auto* edit = static_cast<QPlainTextEdit*>(entry->window->editor.multi.handle);
  // Inserted before the loop, so the timing covers edits to existing text and not the first fill.
  edit->insertPlainText(QString::fromUtf16(kThreeLines));
  for (auto _ : state) {
    edit->insertPlainText(QStringLiteral("a"));
    // textCursor() returns a copy, but deleting through it edits the document itself. Each
    // iteration therefore ends with the text it began with, and the text does not grow as
    // iterations add up.
    edit->textCursor().deletePreviousChar();
    benchmark::DoNotOptimize(entry->fields[0].value.size());
  }
}
BENCHMARK(BM_EntryKeystroke)->Unit(benchmark::kMicrosecond);

void BM_PeerPlainTextEditInsertAndMeasure(benchmark::State& state) {
  App();
  QPlainTextEdit edit;
  edit.resize(160, 90);
  edit.show();
  edit.insertPlainText(QString::fromUtf16(kThreeLines));
  int height = 0;
  const auto measure = [&] {
    const QString text = edit.toPlainText();
    // The width of 160 sets where words wrap, while the height of 0 is no limit: the returned
    // rectangle grows to the wrapped text's full height.
    height = QFontMetrics(edit.font()).boundingRect(QRect(0, 0, 160, 0), Qt::TextWordWrap, text).height();
  };
  for (auto _ : state) {
    edit.insertPlainText(QStringLiteral("a"));
    measure();
    edit.textCursor().deletePreviousChar();
    measure();
    benchmark::DoNotOptimize(height);
  }
}
BENCHMARK(BM_PeerPlainTextEditInsertAndMeasure)->Unit(benchmark::kMicrosecond);

}  // namespace

#endif  // KP_SHELL_BENCH
