// The entry window: the small borderless, slightly transparent text box that opens at the cursor
// when the user activates a data-entry button of a site. Enter reports the typed value to the
// library (submit), Escape drops it (cancel); a click on the entry's own site cancels too. A
// concealed value is masked on the screen and never written to any log.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "application.h"
#include "kprt/kprt.h"
#include "uiobject.h"
#include "wnd/wnd-controls.h"
#include "wnd/wnd-dialog.h"

namespace KP {

// The edits' ids.
inline constexpr int32_t kEntrySingleLineId = 4;
inline constexpr int32_t kEntryMultiLineId = 5;
// The editor's width, the most its height grows to, and the measured height from which the
// multi-line edit shows its scroll bar.
inline constexpr int32_t kEntryEditorWidth = 160;
inline constexpr int32_t kEntryEditorMaxHeight = 90;
inline constexpr int32_t kEntryScrollBarFrom = 70;
// The most fields the window can show.
inline constexpr size_t kEntryMaxShownFields = 8;

// One field of the library's entry form.
struct cEntryField {
  QString key;
  int32_t field_type = 0;
  bool read_only = false;
  bool concealed = false;
  // The edit's limit in UTF-16 units; 0 for none.
  int32_t maximum_length = 0;
  QString preset;
  QString value;
  bool visited = false;
  // Kept from the record; the window does not show them.
  QString caption;
  QString note1;
  QString note2;
  int32_t notice = 0;
};

// The field as the update-entry record gives it: a negative (or zero) maximum length is no limit.
cEntryField EntryFieldFrom(const kprt_entry_field& field);

// The editor's height for a measured text height: 10 more, at most 90.
int32_t EntryEditorHeight(int32_t measured_height);

class cEntryEditor {
 public:
  explicit cEntryEditor(wnd::cBaseWnd* owner) : owner_(owner) {}

  // Makes both edits (hidden until a field is put in).
  bool Create();
  // Puts the field in the editor: the active edit sized, limited, filled and focused.
  void Put(cEntryField* field, const QString& measuring);
  // The active edit's text changed: the field's value follows, and a multi-line editor follows the
  // wrapped text's height. True when the editor's height changed.
  bool OnChange(const QString& measuring);
  wnd::cEditCtrl& Active() { return multi_line ? multi : single; }

  cEntryField* field = nullptr;
  wnd::cEditCtrl single;
  wnd::cEditCtrl multi;
  bool multi_line = false;
  int32_t width = 0;
  int32_t height = 0;
  // True while the editor itself sets the text.
  bool putting = false;

 private:
  // The height of the text (the measuring text when empty) wrapped at the editor's width.
  int32_t MeasureHeight(const QString& text, const QString& measuring);
  wnd::cBaseWnd* owner_;
};

class cUIEntry;

class cUIEntryWnd : public wnd::cDialogWnd, public cAppListener {
 public:
  // Joins the application's listeners.
  explicit cUIEntryWnd(cUIEntry* object);
  ~cUIEntryWnd() override;

  bool OnCreate() override;
  bool OnCommand(int32_t id, intptr_t wparam, intptr_t lparam) override;
  void OnKeyDown(int32_t key) override;
  // Closing cancels; the window stays until the library hides it.
  bool OnClose() override;
  void OnSetFocus() override;
  void OnButtonDown(int32_t x, int32_t y, int32_t keys) override;
  void OnNonClientLeftDown(int32_t screen_x, int32_t screen_y, int32_t hit_test) override;

  // A click on the entry's own site cancels the entry.
  void OnSiteWindowClicked(void* argument) override;
  void OnFavoritesMenuChanged(void*) override {}
  void OnRecentsMenuChanged(void*) override {}

  // Puts field i into the editor and sizes the window around it; nothing when the window cannot
  // show that field.
  void PutField(size_t index);
  // The left edge 16 pixels left of the cursor, the middle at its height, clamped into the work
  // area of the cursor's screen; then raised within its layer.
  void PlaceAtCursor();

  cEntryEditor editor;
  size_t field_index = 0;
  size_t shown_fields = 0;

 private:
  // The window around the editor: one pixel each way.
  void SizeToEditor();
  cUIEntry* object_;
};

class cUIEntry : public cUIObject {
 public:
  explicit cUIEntry(cController* controller) : cUIObject(controller, kUIKindEntry) {}
  ~cUIEntry() override;
  bool Dispatch(int32_t code) override;

  bool UpdateLanguage();
  bool UpdateEntry();
  bool Reset();
  bool ShowWindow();
  bool HideWindow();
  bool ReportSubmit();
  bool ReportCancel();

  kprt_handle_site site = 0;
  std::vector<cEntryField> fields;
  // Present only while the window is shown.
  std::unique_ptr<cUIEntryWnd> window;
  // Measured in place of an empty value.
  QString measuring;

 private:
  // Makes the window (it puts field 0 in and places itself) and shows it.
  void MakeWindow();
};

}  // namespace KP
