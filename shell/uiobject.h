// The shell's UI objects and their registry: every event a window raises and every command the
// library queues carries a code; the registry maps the code to the kind of window it concerns,
// finds (or, for a command, makes) the one object of that kind, and the object dispatches the code
// through its own table of handlers. The argument holder returns a pop's argument pool to the
// library on every path.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kprt/kprt.h"

class cController;

namespace KP {

// The kinds of UI object; the numbers between are not used.
inline constexpr int kUIKindNone = -1;
inline constexpr int kUIKindAbout = 0;
inline constexpr int kUIKindAccess = 1;
inline constexpr int kUIKindFavorites = 2;
inline constexpr int kUIKindRecents = 3;
inline constexpr int kUIKindEntry = 7;
inline constexpr int kUIKindError = 9;
inline constexpr int kUIKindViewSource = 10;
inline constexpr int kUIKindSiteContainer = 11;
inline constexpr int kUIKindPastille = 14;

// The kind that owns an event or command code; kUIKindNone for the controller's own codes, the
// codes the shell never handles and every unknown code.
int UIKindOfCode(int32_t code);

class cUIObject {
 public:
  cUIObject(cController* controller, uint8_t kind) : controller_(controller), kind_(kind) {}
  virtual ~cUIObject() = default;
  cUIObject(const cUIObject&) = delete;
  cUIObject& operator=(const cUIObject&) = delete;

  // Two hooks that every object answers true; nothing in the pump calls them.
  virtual bool FirstHook() { return true; }
  virtual bool SecondHook() { return true; }
  // Handles the code through the object's table; false is fatal for the shell.
  virtual bool Dispatch(int32_t code);

  // Reports (or queues) an event through the controller.
  bool Raise(kprt_event_id event_id);
  // Records a failure code in the controller's status.
  void SetStatus(int32_t code);

  cController* Controller() const { return controller_; }
  uint8_t Kind() const { return kind_; }

 private:
  cController* controller_;
  uint8_t kind_;
};

// One row of a handler table: a command row fills the command column, an event row the event
// column (one event row, the source viewer's close, fills the command column; it dispatches the
// same way).
template <typename Object>
struct UIHandlerRow {
  int32_t code;
  bool (*command)(Object* object);
  bool (*event)(Object* object);
};

// The first row whose code matches: its command handler, else its event handler; true when the
// row has neither, false when no row matches.
template <typename Object>
bool DispatchRows(std::span<const UIHandlerRow<Object>> rows, Object* object, int32_t code) {
  for (const UIHandlerRow<Object>& row : rows) {
    if (row.code != code) continue;
    bool (*handler)(Object*) = row.command != nullptr ? row.command : row.event;
    return handler == nullptr ? true : handler(object);
  }
  return false;
}

// Holds the argument pool of one pop and hands a non-zero pool back to the library when it goes
// out of scope.
class cArgumentsHolder {
 public:
  cArgumentsHolder() = default;
  ~cArgumentsHolder();
  cArgumentsHolder(const cArgumentsHolder&) = delete;
  cArgumentsHolder& operator=(const cArgumentsHolder&) = delete;
  kprt_argument_pool* Pool() { return &pool_; }

 private:
  kprt_argument_pool pool_ = 0;
};

// Makes the object of a kind for the controller; null for a kind that has none.
cUIObject* CreateUIObject(cController* controller, int kind);

class cUIRegistry {
 public:
  explicit cUIRegistry(cController* controller) : controller_(controller) {}
  ~cUIRegistry();
  cUIRegistry(const cUIRegistry&) = delete;
  cUIRegistry& operator=(const cUIRegistry&) = delete;

  // The object of the code's kind; with create, one is made when none exists yet.
  cUIObject* Find(int32_t code, bool create);
  // An event reaches an existing object only; false when none exists or its handler fails.
  bool DispatchEvent(int32_t code);
  // A command makes the object of its kind when needed; false for no kind or a failed handler.
  bool DispatchCommand(int32_t code);
  cUIObject* FindSiteContainer() const;
  cUIObject* Pastille() const { return pastille_; }
  // Deletes every object, the last made first.
  void Clear();

  const std::vector<cUIObject*>& Objects() const { return objects_; }

 private:
  cController* controller_;
  std::vector<cUIObject*> objects_;
  cUIObject* pastille_ = nullptr;
};

}  // namespace KP
