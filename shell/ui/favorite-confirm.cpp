/*
 * Builds the question shown before a site becomes a favourite and passes the answer to the
 * container. OnCreate() measures the fixed texts, lets LayOutConfirm() turn the measures into
 * rectangles and sizes the window around them. Place() is a separate step, to be run once the
 * dialog has been shown, and each answer ends in a call to the container that owns the dialog.
 */
#include "ui/favorite-confirm.h"

#include <QIcon>
#include <QWidget>
#include <algorithm>

#include "application.h"
#include "plat/plat-window.h"
#include "ui/dialog-place.h"
#include "ui/site-window.h"

// Both buttons share the size of the larger label. A 220x45 note with labels of 50x15 and 40x15
// gives 80x25 buttons in a 260x120 client area: Confirm at x 40, Cancel at x 140, both at y 85,
// with 40 free on either side and 10 below.
cConfirmLayout LayOutConfirm(const QSize& note, const QSize& confirm_label, const QSize& cancel_label) {
  cConfirmLayout layout;
  const int32_t button_width =
      std::max({80, confirm_label.width() + 20, cancel_label.width() + 20});
  const int32_t button_height = std::max(confirm_label.height(), cancel_label.height()) + 10;
  layout.client_width = std::max({2 * button_width + 50, note.width() + 40, 40});
  layout.client_height = note.height() + button_height + 50;
  layout.note = QRect(20, 15, note.width(), note.height());
  const int32_t buttons_y = note.height() + 40;
  const int32_t confirm_x = (layout.client_width - 2 * button_width - 20) / 2;
  layout.confirm = QRect(confirm_x, buttons_y, button_width, button_height);
  layout.cancel = QRect(confirm_x + button_width + 20, buttons_y, button_width, button_height);
  return layout;
}

bool cUIFavoriteConfirmWnd::OnCreate() {
  if (!cDialogWnd::OnCreate()) return false;
  JoinLayer(0);
  note.Create(this, kConfirmNoteId);
  cancel.Create(this, kConfirmCancelId);
  confirm.Create(this, kConfirmButtonId);
  SetText(QString::fromLatin1(kConfirmTitle));
  handle->setWindowIcon(ApplicationIcon());
  const wnd::cGuiStyle* style = wnd::cGuiStyle::Current();
  if (style != nullptr) {
    for (wnd::cWndObject* control : {static_cast<wnd::cWndObject*>(&note), static_cast<wnd::cWndObject*>(&confirm),
                                     static_cast<wnd::cWndObject*>(&cancel)}) {
      if (control->handle != nullptr) control->handle->setFont(style->gui_font);
    }
  }
  const QString note_text = QString::fromLatin1(kConfirmNote);
  const QString confirm_text = QString::fromLatin1(kConfirmLabel);
  const QString cancel_text = QString::fromLatin1(kCancelLabel);
  QSize note_size;
  QSize confirm_size;
  QSize cancel_size;
  wnd::MeasureText(note, nullptr, note_text, &note_size);
  wnd::MeasureText(confirm, nullptr, confirm_text, &confirm_size);
  wnd::MeasureText(cancel, nullptr, cancel_text, &cancel_size);
  const cConfirmLayout layout = LayOutConfirm(note_size, confirm_size, cancel_size);
  note.SetRect(layout.note.x(), layout.note.y(), layout.note.width(), layout.note.height());
  note.SetText(note_text);
  confirm.SetText(confirm_text);
  cancel.SetText(cancel_text);
  // The buttons get their rectangles after their texts, because setting a button's text stores the
  // text's own measure as its size; the other order would lose the common size.
  confirm.SetRect(layout.confirm.x(), layout.confirm.y(), layout.confirm.width(), layout.confirm.height());
  cancel.SetRect(layout.cancel.x(), layout.cancel.y(), layout.cancel.width(), layout.cancel.height());
  const QSize extra = KP::FrameExtra(handle);
  SetRect(x, y, layout.client_width + extra.width(), layout.client_height + extra.height());
  confirm.SetFocus();
  return true;
}

// Uses the real outer size rather than the one set in OnCreate(), as the frame may have changed
// it. A window 200 high has 150 of its height above the cursor.
void cUIFavoriteConfirmWnd::Place() {
  if (handle == nullptr) return;
  // The frame as it stands: the window manager frames the dialog after its first show.
  const QSize size = plat::FrameRect(handle).size();
  const QPoint corner = KP::PlaceNearCursor(plat::CursorPos(), size.width(), size.height(),
                                            static_cast<int32_t>(0.75 * size.height()));
  SetPosition(corner.x(), corner.y(), true);
}

bool cUIFavoriteConfirmWnd::OnCommand(int32_t id, intptr_t, intptr_t) {
  // Either answer deletes this dialog: nothing of it is touched afterwards.
  if (id == kConfirmButtonId) {
    // The site starts out null and is not set by this class, so the owner has to set it before the
    // user can confirm.
    container->ConfirmFavourite(site);
  } else if (id == kConfirmCancelId) {
    container->CancelFavourite();
  }
  return true;
}

bool cUIFavoriteConfirmWnd::OnClose() {
  // The close box counts as Cancel, and here too the dialog is gone after the call; only a
  // constant is returned.
  container->CancelFavourite();
  return true;
}
