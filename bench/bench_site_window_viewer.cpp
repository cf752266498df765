// The source viewer's update with a 1 MiB document: the update command popped from a scripted
// library into the shown viewer (texts copied, rows measured, the window laid out, the document
// converted and set) against a bare QsciScintillaBase with the XML lexer taking the same document
// as UTF-8 through SCI_SETTEXT. Both views are shown on the offscreen platform at the same size.
#include <benchmark/benchmark.h>

#include <Qsci/qsciscintillabase.h>

#include <QApplication>
#include <QByteArray>
#include <QString>

#include "binding.h"
#include "controller.h"
#include "ui/viewsource-window.h"
#include "uiobject.h"

namespace {

// The row loop compares this with QString::size(), which counts UTF-16 units. The text is ASCII
// after the first character, so units and UTF-8 bytes nearly agree.
constexpr int kDocumentBytes = 1 << 20;

// The one QApplication is built on the first call and shared by both benchmarks, and it must exist
// before any widget. argc and argv are static because QApplication keeps referring to them.
QApplication& App() {
  // The platform is read when QApplication is constructed, so it has to be set first. A value
  // already in the environment wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "bench_site_window_viewer";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

// About 1 MiB of slide document, with U+FEFF in front as the library hands texts out.
const QString& Document() {
  static const QString document = [] {
    QString text = QStringLiteral("\uFEFF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kestrin-ksdl version=\"3.0\">\n");
    // The size is tested before each append, so the text passes the limit by at most one row, plus
    // the closing tag.
    for (int i = 0; text.size() < kDocumentBytes; ++i) {
      text += QStringLiteral("  <text x=\"%1\" y=\"20\" font=\"serif\"><!-- row --> Line %1 of the slide</text>\n").arg(i);
    }
    text += QStringLiteral("</kestrin-ksdl>\n");
    return text;
  }();
  return document;
}

// These strings outlive the pops because the records only point into them. Their order is the slot
// order of record->texts.
QString labels[6] = {QStringLiteral("View source"), QStringLiteral("Kestrin address"),
                     QStringLiteral("Source KSDL document"), QStringLiteral("Line"), QStringLiteral("Character"),
                     QStringLiteral("Close")};
QString address = QStringLiteral("test*local");
QString file_name = QStringLiteral("home.ksdl");

// The length is in bytes, two per UTF-16 unit, so "Line" gives 8. The pointer is borrowed: the
// string must outlive the argument and stay unmodified, so never pass a temporary.
kprt_text_argument Argument(const QString& text) {
  return kprt_text_argument{static_cast<uint32_t>(text.size() * 2), text.utf16()};
}

void FillTable() {
  kprt_table = cKprtTable();
  // The texts belong to static strings, so there is nothing to release.
  kprt_table.kprt_library_free_allocated_arguments = [](kprt_argument_pool) -> int32_t { return 1; };
  kprt_table.kprt_ui_viewsource_command_update_language_pop =
      [](kprt_controller_handle, kprt_viewsource_update_language_record* record, kprt_result_code*,
         kprt_argument_pool* pool) -> int32_t {
    *pool = 1;
    for (int i = 0; i < 6; ++i) record->texts[i] = Argument(labels[i]);
    return 1;
  };
  kprt_table.kprt_ui_viewsource_command_update_viewsource_pop =
      [](kprt_controller_handle, kprt_viewsource_update_viewsource_record* record, kprt_result_code*,
         kprt_argument_pool* pool) -> int32_t {
    *pool = 1;
    record->address = Argument(address);
    record->file_name = Argument(file_name);
    record->content = Argument(Document());
    record->status = 106;
    return 1;
  };
  kprt_table.kprt_ui_viewsource_command_show_pop = [](kprt_controller_handle, kprt_command_record*,
                                                      kprt_result_code*) -> int32_t { return 1; };
}

void BM_ViewerUpdate(benchmark::State& state) {
  App();
  FillTable();
  cController controller;
  KP::cUIRegistry& registry = controller.Registry();
  // Labels and window come before the timed loop, so that only updates of an open viewer are
  // measured.
  if (!registry.DispatchCommand(KPRT_COMMAND_VIEWSOURCE_UPDATE_LANGUAGE) ||
      !registry.DispatchCommand(KPRT_COMMAND_VIEWSOURCE_SHOW)) {
    state.SkipWithError("the viewer did not open");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(registry.DispatchCommand(KPRT_COMMAND_VIEWSOURCE_UPDATE_VIEWSOURCE));
  }
  state.SetBytesProcessed(state.iterations() * kDocumentBytes);
  // The viewer is cleared while the scripted functions are still in the table.
  registry.Clear();
  kprt_table = cKprtTable();
}
BENCHMARK(BM_ViewerUpdate)->Unit(benchmark::kMillisecond);

void BM_BareScintillaSetText(benchmark::State& state) {
  App();
  QsciScintillaBase editor;
  editor.SendScintilla(QsciScintillaBase::SCI_SETLEXER, static_cast<unsigned long>(QsciScintillaBase::SCLEX_XML));
  editor.SendScintilla(QsciScintillaBase::SCI_SETCODEPAGE, static_cast<unsigned long>(QsciScintillaBase::SC_CP_UTF8));
  editor.resize(640, 420);
  editor.show();
  // Dropping U+FEFF and converting to UTF-8 happen here, outside the timing. SCI_SETTEXT reads up
  // to the terminating zero that QByteArray keeps.
  const QByteArray bytes = Document().mid(1).toUtf8();
  for (auto _ : state) {
    editor.SendScintilla(QsciScintillaBase::SCI_SETTEXT, 0ul, bytes.constData());
  }
  state.SetBytesProcessed(state.iterations() * kDocumentBytes);
}
BENCHMARK(BM_BareScintillaSetText)->Unit(benchmark::kMillisecond);

}  // namespace
