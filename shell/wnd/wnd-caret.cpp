// The carets' rest.
#include "wnd/wnd-caret.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

namespace wnd {

cCaretRest::cCaretRest() {
  timer_.setSingleShot(true);
  // Single shot: once the carets rest, the timer stays stopped until Wake() starts it again.
  timer_.setInterval(kCaretBlinkMs);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { Rest(); });
  QCoreApplication::instance()->installEventFilter(this);
  timer_.start();
}

cCaretRest::~cCaretRest() {
  // Without the application object there is no filter left to remove, and the style hints are not
  // touched.
  if (QCoreApplication::instance() == nullptr) return;
  QCoreApplication::instance()->removeEventFilter(this);
  if (resting_) QGuiApplication::styleHints()->setCursorFlashTime(flash_ms_);
}

bool cCaretRest::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::FocusIn:
      Wake();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void cCaretRest::Wake() {
  if (resting_) {
    resting_ = false;
    QGuiApplication::styleHints()->setCursorFlashTime(flash_ms_);
  }
  // Starting a running timer restarts it, so the wait is counted from the latest act.
  timer_.start();
}

void cCaretRest::Rest() {
  // Read before the 0 is written, since this value is what Wake() and the destructor give back.
  flash_ms_ = QGuiApplication::styleHints()->cursorFlashTime();
  resting_ = true;
  // Each edit that shows a caret stops its blink timer and shows the caret steady.
  QGuiApplication::styleHints()->setCursorFlashTime(0);
}

}  // namespace wnd
