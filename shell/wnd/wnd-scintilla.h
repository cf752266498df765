// The text view of the source viewer: a Scintilla editor (QScintilla's bare QsciScintillaBase, so
// that no lexer object overrides the styles the viewer sets) as a child control, driven only
// through Scintilla's messages. Its zoom and update notifications reach the top-level window that
// holds it as notify messages. The editor comes from the text view's module (wnd-scintilla-module.h),
// loaded when the first editor is made; without the module no editor is made. GUI thread only.
#pragma once

#include <cstdint>

#include "wnd/wnd-controls.h"

class QAbstractScrollArea;

namespace wnd {

// Scintilla's notification codes (QScintilla gives them only as signals).
inline constexpr int32_t kScnUpdateUi = 2007;
inline constexpr int32_t kScnZoom = 2018;

// The header of a notify message: the control that sent it, its id and the notification code
// (kScnZoom, kScnUpdateUi).
struct cNotifyHeader {
  QWidget* from = nullptr;
  int32_t id = 0;
  int32_t code = 0;
};

class cScintilla : public cControl {
 public:
  // The text view's id in its parent.
  static constexpr int32_t kId = 5;

  cScintilla() = default;
  ~cScintilla() override;

  // Makes the editor as a visible child of the parent, framed like a sunken client edge.
  bool Create(cWndObject* parent_object);
  // Sends a Scintilla message; 0 without a handle.
  intptr_t Send(unsigned int message, uintptr_t wparam = 0, intptr_t lparam = 0) const;
  // The caret's line and column, both counted from 1.
  int32_t CaretLine() const;
  int32_t CaretColumn() const;

  // The editor as the scroll area it is; null without one.
  QAbstractScrollArea* Editor() const;

  // The module that holds the editor, for programs that do not lie beside their "binaries" folder;
  // read when the first editor is made.
  static void SetModulePath(const QString& path);

 private:
  void Notify(int32_t code) const;
};

}  // namespace wnd
