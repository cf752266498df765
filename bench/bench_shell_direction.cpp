// The edit's reading-order detection over a 64 KiB paste against ICU's base direction of the same
// text. The paste holds no strongly directed character until its last one, so both scan it all.
#include <benchmark/benchmark.h>

#ifdef KP_SHELL_BENCH

#include <unicode/ubidi.h>

#include <QString>

#include "wnd/wnd-controls.h"

namespace {

QString Paste() {
  QString text;
  const QString piece = QStringLiteral("0123 4567, 89 - ");
  while (text.size() < 32 * 1024 - 1) text += piece;  // 64 KiB of UTF-16
  text.truncate(32 * 1024 - 1);
  text += QChar(0x05D0);
  return text;
}

void BM_DetectDirection_64KiB(benchmark::State& state) {
  const QString text = Paste();
  wnd::cEditCtrl edit;  // no widget: the detection alone
  for (auto _ : state) {
    edit.DetectDirection(QString());
    edit.DetectDirection(text);
    benchmark::DoNotOptimize(edit.Direction());
  }
  if (edit.Direction() != wnd::kDirectionRtl) state.SkipWithError("wrong direction");
}

void BM_IcuBaseDirection_64KiB(benchmark::State& state) {
  const QString text = Paste();
  for (auto _ : state) {
    const UBiDiDirection direction =
        ubidi_getBaseDirection(reinterpret_cast<const UChar*>(text.utf16()),
                               static_cast<int32_t>(text.size()));
    benchmark::DoNotOptimize(direction);
  }
}

BENCHMARK(BM_DetectDirection_64KiB);
BENCHMARK(BM_IcuBaseDirection_64KiB);

}  // namespace

#endif
