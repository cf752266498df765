/*
 * Runs a one-field text box over a list of entry fields and reports the whole list when the user
 * confirms. UpdateEntry copies the library's records into fields; creating the window puts field 0
 * into the editor, which writes each change straight back into that field's value. The editor
 * holds a bare pointer into the fields vector, so the window must be destroyed, or that pointer
 * cleared, before the vector changes. Keys, closing and site clicks only raise events, and
 * ReportSubmit or ReportCancel then answers them; the window itself goes away on a hide command or
 * is remade by an update.
 */
#include "ui/entry-window.h"

#include <QIcon>
#include <QLineEdit>
#include <algorithm>

#include "plat/plat-window.h"
#include "plat/plat.h"
#include "screens.h"
#include "ui/ui-calls.h"
#include "utils.h"

namespace KP {

namespace {

// Each row fills one of two handler slots: commands use the first, reported events the second, and
// the other stays null.
constexpr UIHandlerRow<cUIEntry> kEntryRows[] = {
    {KPRT_EVENT_ENTRY_SUBMIT, nullptr, [](cUIEntry* o) { return o->ReportSubmit(); }},
    {KPRT_EVENT_ENTRY_CANCEL, nullptr, [](cUIEntry* o) { return o->ReportCancel(); }},
    {KPRT_COMMAND_ENTRY_UPDATE_LANGUAGE, [](cUIEntry* o) { return o->UpdateLanguage(); }, nullptr},
    {KPRT_COMMAND_ENTRY_UPDATE_ENTRY, [](cUIEntry* o) { return o->UpdateEntry(); }, nullptr},
    {KPRT_COMMAND_ENTRY_RESET, [](cUIEntry* o) { return o->Reset(); }, nullptr},
    {KPRT_COMMAND_ENTRY_SHOW, [](cUIEntry* o) { return o->ShowWindow(); }, nullptr},
    {KPRT_COMMAND_ENTRY_HIDE, [](cUIEntry* o) { return o->HideWindow(); }, nullptr},
};

// The window's constant opacity, 204 of 255 (opaque where no compositor runs).
constexpr double kEntryOpacity = 204 / 255.0;
constexpr char16_t kByteOrderMark = 0xFEFF;

// The size is in bytes, two per UTF-16 unit, so "abc" gives 6. The pointer borrows the string's
// own buffer: the text must outlive the argument and stay unmodified while it is in use.
kprt_text_argument ArgumentOf(const QString& text) {
  if (text.isEmpty()) return kprt_text_argument{0, nullptr};
  return kprt_text_argument{static_cast<uint32_t>(text.size() * 2), text.utf16()};
}

// A limited line edit cuts what is typed or pasted at the limit, even between the two units of a
// pair: a high unit left without its low one goes, the caret staying where it was. True when the
// text was changed.
bool DropSplitPair(QLineEdit* edit) {
  if (edit == nullptr) return false;
  const QString text = edit->text();
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (!text.at(i).isHighSurrogate()) continue;
    if (i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      ++i;
      continue;
    }
    // setText moves the caret to the end, so its place is worked out first: with the lone unit at
    // index 1, a caret at 2 becomes 1 and a caret at 1 stays.
    int caret = edit->cursorPosition();
    if (caret > i) --caret;
    edit->setText(QString(text).remove(i, 1));
    edit->setCursorPosition(caret);
    return true;
  }
  return false;
}

// Text that already starts with the mark is left alone, so a second submit does not add another.
// Empty text stays empty and is sent as size 0 with a null pointer.
void MarkInFront(QString* text) {
  if (!text->isEmpty() && text->at(0) != QChar(kByteOrderMark)) text->prepend(QChar(kByteOrderMark));
}

}  // namespace

cEntryField EntryFieldFrom(const kprt_entry_field& record) {
  cEntryField field;
  field.key = ReadTextUnits(record.key.size, record.key.pointer);
  field.caption = ReadTextUnits(record.caption.size, record.caption.pointer);
  field.note1 = ReadTextUnits(record.note1.size, record.note1.pointer);
  field.note2 = ReadTextUnits(record.note2.size, record.note2.pointer);
  field.notice = record.notice;
  field.read_only = record.read_only == 1;
  field.field_type = record.field_type;
  field.preset = ReadTextUnits(record.preset.size, record.preset.pointer);
  // The value starts as the preset, so a field the user never edits is submitted with its preset.
  field.value = field.preset;
  field.concealed = record.concealed == 1;
  field.maximum_length = record.maximum_length > 0 ? record.maximum_length : 0;
  return field;
}

// A measured 60 gives 70; a measured 85 would give 95 and is held at 90.
int32_t EntryEditorHeight(int32_t measured_height) {
  return std::min(measured_height + 10, kEntryEditorMaxHeight);
}

// ---- cEntryEditor -----------------------------------------------------------------------------------

bool cEntryEditor::Create() {
  const bool made = single.Create(owner_, kEntrySingleLineId, false) &&
                    multi.Create(owner_, kEntryMultiLineId, true);
  single.Hide();
  multi.Hide();
  return made;
}

// Measures in the active edit at the current width, so multi_line and width must be set before the
// call. A failed measurement counts as 0, which leaves the editor 10 pixels high.
int32_t cEntryEditor::MeasureHeight(const QString& text, const QString& measuring) {
  int32_t measured = 0;
  if (!wnd::MeasureWrappedHeight(Active(), nullptr, text.isEmpty() ? measuring : text, width, &measured)) {
    return 0;
  }
  return measured;
}

void cEntryEditor::Put(cEntryField* new_field, const QString& measuring) {
  field = new_field;
  field->visited = true;
  width = kEntryEditorWidth;
  height = 0;
  // Chosen before Active() is first called, since Active() picks the edit by this flag. A
  // concealed field takes the single-line edit, the one that gets the password mode.
  multi_line = !field->concealed;
  wnd::cEditCtrl& active = Active();
  wnd::cEditCtrl& inactive = multi_line ? single : multi;
  // While this is set, OnCommand ignores change notices, so filling the edit does not run OnChange
  // on a half-prepared editor.
  putting = true;
  height = EntryEditorHeight(MeasureHeight(field->value, measuring));
  active.SetRect(1, 1, width, height);
  // The limit goes in before the text, so an overlong value is cut on entry and the shortened text
  // is read back below.
  active.SetLimit(field->maximum_length);
  inactive.Hide();
  if (!multi_line) single.SetPassword(field->concealed);
  active.SetText(field->value);
  active.Enable(!field->read_only);
  active.Show(wnd::kShow);
  active.SetFocus();
  putting = false;
  // The edit's limit may have cut the value.
  field->value = active.Text();
}

bool cEntryEditor::OnChange(const QString& measuring) {
  if (field == nullptr) return false;
  wnd::cEditCtrl& active = Active();
  if (!multi_line && DropSplitPair(static_cast<QLineEdit*>(single.handle))) {
    // The text changed again: that change did the rest.
    return false;
  }
  active.RefreshDirection();
  field->value = active.Text();
  if (!multi_line) return false;
  const int32_t measured = MeasureHeight(field->value, measuring);
  // Compares the uncapped height: a measured 60 against a height of 70 stops here, while a
  // measured 100 gives 110 against the capped 90 and goes on, setting 90 again.
  if (measured + 10 == height) return false;
  height = EntryEditorHeight(measured);
  active.SetRect(1, 1, width, height);
  active.ShowVScroll(measured >= kEntryScrollBarFrom);
  return true;
}

// ---- cUIEntryWnd ------------------------------------------------------------------------------------

cUIEntryWnd::cUIEntryWnd(cUIEntry* object) : editor(this), object_(object) {
  if (cApplication* application = cApplication::Instance()) application->AddListener(this);
}

cUIEntryWnd::~cUIEntryWnd() {
  // Pairs with the constructor, so the application is not left with a listener that no longer
  // exists.
  if (cApplication* application = cApplication::Instance()) application->RemoveListener(this);
}

bool cUIEntryWnd::OnCreate() {
  if (!cDialogWnd::OnCreate()) return false;
  // No caption and no frame: the box is the edit and a one-pixel border. New flags make a new
  // native window, which is given its owner again.
  handle->setWindowFlags((handle->windowFlags() & ~(Qt::WindowTitleHint | Qt::WindowCloseButtonHint)) |
                         Qt::FramelessWindowHint);
  // Asking for the id forces the native window into being, so that the owner and opacity set next
  // apply to the new one.
  handle->winId();
  if (owner != nullptr) plat::TieToOwner(handle, owner->handle);
  plat::SetOpacity(handle, kEntryOpacity);
  JoinLayer(0);
  editor.Create();
  if (wnd::cGuiStyle* style = wnd::cGuiStyle::Current()) {
    // Both edits get the font before PutField measures any text, because the measured height
    // depends on it.
    for (wnd::cEditCtrl* edit : {&editor.single, &editor.multi}) {
      if (edit->handle != nullptr) edit->handle->setFont(style->gui_font);
    }
  }
  SetText(QString());
  handle->setWindowIcon(ApplicationIcon());
  // Must be set before PutField, which refuses an index at or past it. With no fields PutField(0)
  // does nothing and the editor's field stays null.
  shown_fields = std::min(object_->fields.size(), kEntryMaxShownFields);
  PutField(0);
  // Comes after PutField because the placement uses the window's size, which follows the editor's
  // height.
  PlaceAtCursor();
  return true;
}

void cUIEntryWnd::PutField(size_t index) {
  // Both bounds are needed: Reset empties the fields but leaves shown_fields as it was.
  if (index >= shown_fields || index >= object_->fields.size()) return;
  field_index = index;
  editor.Put(&object_->fields[index], object_->measuring);
  SizeToEditor();
}

void cUIEntryWnd::SizeToEditor() {
  editor.Active().SetRect(1, 1, editor.width, editor.height);
  // An editor of 160 by 70 gives a window of 162 by 72; the top-left corner stays put as the text
  // grows.
  SetRect(x, y, editor.width + 2, editor.height + 2);
}

void cUIEntryWnd::PlaceAtCursor() {
  if (handle == nullptr) return;
  const QPoint cursor = plat::CursorPos();
  // The window as it stands, a frame included where a window manager put one around it.
  const QSize size = plat::FrameRect(handle).size();
  int32_t new_x = cursor.x() - 16;
  int32_t new_y = cursor.y() - size.height() / 2;
  const cScreenModel& model = cScreenModel::Instance();
  const int32_t screen = model.ScreenAt(cursor, model.HintScreen());
  if (model.Screen(screen) != nullptr) {
    const cRect work = model.WorkArea(screen);
    // The far edge is applied last, so it wins when the window is larger than the work area. For a
    // work area 1080 high from 0, a cursor at y 1070 and a height of 72, new_y goes from 1034 to
    // 1008.
    new_x = std::min(work.x + work.width - size.width(), std::max(work.x, new_x));
    new_y = std::min(work.y + work.height - size.height(), std::max(work.y, new_y));
  }
  SetPosition(new_x, new_y, true);
  BringToFrontOfLayer();
}

bool cUIEntryWnd::OnCommand(int32_t id, intptr_t wparam, intptr_t) {
  // The notification code sits in the high 16 bits of wparam: 0x00050004 gives 5.
  const int32_t code = static_cast<int32_t>((static_cast<uintptr_t>(wparam) >> 16) & 0xffff);
  if (code != wnd::kEnChange || editor.putting) return true;
  const int32_t active_id = editor.multi_line ? kEntryMultiLineId : kEntrySingleLineId;
  if (id == active_id && editor.OnChange(object_->measuring)) SizeToEditor();
  return true;
}

void cUIEntryWnd::OnKeyDown(int32_t key) {
  // The edit passes Enter on only while it holds text, and Escape, both without Ctrl.
  if (key == plat::kKeyReturn) {
    object_->Raise(KPRT_EVENT_ENTRY_SUBMIT);
  } else if (key == plat::kKeyEscape) {
    object_->Raise(KPRT_EVENT_ENTRY_CANCEL);
  }
}

bool cUIEntryWnd::OnClose() {
  object_->Raise(KPRT_EVENT_ENTRY_CANCEL);
  return true;
}

void cUIEntryWnd::OnSetFocus() {
  // Focus is handed on to the active edit, except when there is no field, as after a Reset.
  if (editor.field != nullptr) editor.Active().SetFocus();
}

void cUIEntryWnd::OnButtonDown(int32_t, int32_t, int32_t) { BringToFrontOfLayer(); }

void cUIEntryWnd::OnNonClientLeftDown(int32_t, int32_t, int32_t) { BringToFrontOfLayer(); }

void cUIEntryWnd::OnSiteWindowClicked(void* argument) {
  if (argument == nullptr) return;
  // The argument points to the clicked site's handle; clicks on other sites leave the entry open.
  if (*static_cast<const kprt_handle_site*>(argument) == object_->site) {
    object_->Raise(KPRT_EVENT_ENTRY_CANCEL);
  }
}

// ---- cUIEntry ---------------------------------------------------------------------------------------

cUIEntry::~cUIEntry() { window.reset(); }

bool cUIEntry::Dispatch(int32_t code) { return DispatchRows<cUIEntry>(kEntryRows, this, code); }

// The fields must be filled before this runs, because OnCreate reads them. It does not call Show;
// both callers do that next.
void cUIEntry::MakeWindow() {
  window = std::make_unique<cUIEntryWnd>(this);
  window->Create();
}

bool cUIEntry::UpdateLanguage() {
  kprt_entry_update_language_record record{};
  record.command_id = KPRT_COMMAND_ENTRY_UPDATE_LANGUAGE;
  cArgumentsHolder holder;
  if (!PopCommand(this, kprt_table.kprt_ui_entry_command_update_language_pop, &record, &holder)) return false;
  // The library's nine texts are not shown: the editor measures this text when it is empty.
  measuring = QStringLiteral("Continue");
  return true;
}

bool cUIEntry::UpdateEntry() {
  kprt_entry_update_entry_record record{};
  record.command_id = KPRT_COMMAND_ENTRY_UPDATE_ENTRY;
  cArgumentsHolder holder;
  if (!PopCommand(this, kprt_table.kprt_ui_entry_command_update_entry_pop, &record, &holder)) return false;
  const bool shown = window != nullptr;
  // The old window goes before the fields are cleared, since its editor points into them. Its
  // replacement opens at the cursor, not at the old place.
  if (shown) {
    window->Hide();
    window.reset();
  }
  site = record.site;
  fields.clear();
  if (record.fields != nullptr) {
    // A zero or negative count adds nothing and leaves the list empty.
    for (int32_t i = 0; i < record.count; ++i) fields.push_back(EntryFieldFrom(record.fields[i]));
  }
  if (shown) {
    MakeWindow();
    window->Show(wnd::kShowNormal);
  }
  return true;
}

bool cUIEntry::Reset() {
  kprt_command_record record{KPRT_COMMAND_ENTRY_RESET};
  if (!PopCommand(this, kprt_table.kprt_ui_entry_command_reset_pop, &record)) return false;
  // A window still up no longer edits a field.
  if (window != nullptr) window->editor.field = nullptr;
  fields.clear();
  return true;
}

bool cUIEntry::ShowWindow() {
  kprt_command_record record{KPRT_COMMAND_ENTRY_SHOW};
  if (!PopCommand(this, kprt_table.kprt_ui_entry_command_show_pop, &record)) return false;
  if (window != nullptr) {
    // A window that is already up keeps its text and only moves to the cursor; a new one places
    // itself while it is created.
    window->PlaceAtCursor();
  } else {
    MakeWindow();
  }
  window->Show(wnd::kShowNormal);
  return true;
}

bool cUIEntry::HideWindow() {
  kprt_command_record record{KPRT_COMMAND_ENTRY_HIDE};
  if (!PopCommand(this, kprt_table.kprt_ui_entry_command_hide_pop, &record)) return false;
  if (window != nullptr) {
    window->Hide();
    // Typed values outlive the window, because they are stored in the fields: showing it again
    // without an update or reset starts from them, not from the presets.
    window.reset();
  }
  return true;
}

bool cUIEntry::ReportSubmit() {
  // The items live only for the report; the marks put in front stay in the stored texts.
  std::vector<kprt_entry_value> items(fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    cEntryField& field = fields[i];
    // The item keeps its slot, so the count matches the fields: three fields with a keyless second
    // one give three items, the middle one zero.
    if (field.key.isEmpty()) continue;  // an item of zeros
    // The marks go in before ArgumentOf takes the pointers, because prepending can move a string's
    // buffer. A value "ab" becomes three units and is sent as 6 bytes.
    MarkInFront(&field.key);
    MarkInFront(&field.value);
    items[i].key = ArgumentOf(field.key);
    items[i].field_type = field.field_type;
    items[i].value = ArgumentOf(field.value);
  }
  const kprt_event_entry_submit_record record{KPRT_EVENT_ENTRY_SUBMIT, static_cast<int32_t>(site),
                                              static_cast<int32_t>(items.size()),
                                              items.empty() ? nullptr : items.data()};
  return ReportEvent(this, kprt_table.kprt_ui_entry_event_submit_report, record);
}

bool cUIEntry::ReportCancel() {
  const kprt_event_record record{KPRT_EVENT_ENTRY_CANCEL};
  return ReportEvent(this, kprt_table.kprt_ui_entry_event_cancel_report, record);
}

}  // namespace KP
