// The two process-wide helpers that keep the shell's floating windows usable over other programs:
// the wheel capture, which keeps the wheel on the window that started using it, and the z-order
// manager, which keeps the windows in three layers (dialogs above the pastille above the site
// windows). GUI thread only.
#pragma once

#include <QObject>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "plat/plat-keyboard.h"
#include "plat/plat-window.h"
#include "wnd/wnd-bitmap.h"

namespace wnd {

class cBaseWnd;

// ---- Wheel capture ------------------------------------------------------------------------------

// The distance from the last handled turn at which a move ends the capture (reached over the
// captured window, exceeded over another one), the time without a handled turn after which it
// ends, and the period of the check.
inline constexpr int32_t kWheelCaptureDistance = 30;
inline constexpr int32_t kWheelCaptureTimeoutMs = 1000;
inline constexpr int32_t kWheelCaptureCheckMs = 100;
inline constexpr uint32_t kWheelCaptureTimerId = 1;

// The capture never grabs the pointer: while it runs, an application-wide event filter hands it
// the turns and moves over our other windows, and on X11 a passive grab of the wheel buttons on
// the root window hands it the turns over other programs' windows.
class cWheelCapture : public QObject {
 public:
  static cWheelCapture& Instance();

  // Starts or renews the capture for the window with the screen point of the handled turn. A
  // running capture of another window is ended first, so each window hears its own start and end.
  // False for no window.
  bool Start(cBaseWnd* window, int32_t screen_x, int32_t screen_y);
  // Stops the timer, the filter and the grab; ends a running capture (the window hears
  // OnWheelCaptureEnd). True.
  bool End();
  // The window is being destroyed: a capture of it ends without telling it (its derived parts are
  // gone), so nothing is left pointing at it.
  void Forget(cBaseWnd* window);
  // A mouse move that reached one of our windows, at the screen point its event gave: the capture
  // ends when the cursor lies 30 pixels or more from the last turn over the captured window, more
  // than 30 over another window.
  void OnMouseMove(plat::Handle handle, const QPoint& screen);
  // The timer's check: ends the capture when more than a second passed since the last turn.
  void OnTimer();

  bool IsActive() const { return active_; }
  cBaseWnd* Window() const { return window_; }
  uint32_t Timer() const { return timer_; }
  bool IsFilterInstalled() const { return filter_installed_; }
  bool IsGrabInstalled() const { return grab_installed_; }
  int32_t StartX() const { return start_x_; }
  int32_t StartY() const { return start_y_; }

 protected:
  // The application-wide filter while a capture runs: turns over our other windows go to the
  // captured one, and moves over them may end the capture.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  cWheelCapture() = default;
  // A turn over another window: handed to the captured window as its own.
  void Forward(int32_t screen_x, int32_t screen_y, int32_t delta);
  bool BeyondDistance(int32_t screen_x, int32_t screen_y, bool over_captured) const;

  cBaseWnd* window_ = nullptr;
  uint32_t timer_ = 0;
  bool active_ = false;
  bool filter_installed_ = false;
  bool grab_installed_ = false;
  int32_t start_x_ = 0;
  int32_t start_y_ = 0;
  cTimeStamp stamp_;
};

// ---- Z-order layers -----------------------------------------------------------------------------

inline constexpr int kLayerDialogs = 0;   // dialogs, message box, tool tip
inline constexpr int kLayerPastille = 1;  // the pastille
inline constexpr int kLayerSites = 2;     // site windows and the source viewer

// Places in the window stack that a position change may name instead of a window.
inline const plat::Handle kInsertTop = nullptr;
inline const plat::Handle kInsertBottom = reinterpret_cast<plat::Handle>(intptr_t{1});
inline const plat::Handle kInsertTopMost = reinterpret_cast<plat::Handle>(intptr_t{-1});
inline const plat::Handle kInsertNoTopMost = reinterpret_cast<plat::Handle>(intptr_t{-2});

// Flags of a position change.
inline constexpr uint32_t kPosNoSize = 0x0001;
inline constexpr uint32_t kPosNoMove = 0x0002;
inline constexpr uint32_t kPosNoZOrder = 0x0004;
inline constexpr uint32_t kPosNoActivate = 0x0010;
inline constexpr uint32_t kPosShowWindow = 0x0040;
inline constexpr uint32_t kPosHideWindow = 0x0080;

// A change of a window's place in the stack: the window goes right below insert_after.
struct cWindowPos {
  plat::Handle window = nullptr;
  plat::Handle insert_after = kInsertTop;
  uint32_t flags = 0;
};

class cZOrderManager {
 public:
  static cZOrderManager& Instance();

  // Appends the window (front-most) to the layer; false for no window, a layer other than 0, 1
  // and 2, or a window already in that layer.
  bool Add(int layer, plat::Handle window);
  // Takes the window out of the first layer that holds it (layer 0, then 2, then 1).
  void Remove(plat::Handle window);
  // Moves a window of the bottom layer that is not its front-most to the front; true when moved.
  bool RaiseInBottomLayer(plat::Handle window);
  // The layer rules for a change of stack place; true when the change was rewritten.
  bool OnWindowPosChanging(cWindowPos& pos);

  // The restacks that the desktop's reports (activations, stacking changes) may cause between
  // two user actions: enough for a window manager that raises a window more than once in one
  // gesture, or answers late, and an end for one that keeps changing the order back.
  static constexpr int kAnswersPerAction = 8;

  // What asks for a restack. A user action (a show, a move, a press) and a check always restack.
  // A report of the desktop (an activation, a window stacked anew) restacks whenever it finds the
  // order out of place, up to kAnswersPerAction times before the next user action: a window
  // manager that ignores the raises reports nothing, and one that undoes them is not fought for
  // ever. A check raises nothing when the desktop reports no stack.
  enum class eCause { kUserAction, kActivation, kCheck };
  // Raises (plat::Raise), bottom to top, the visible windows that stand out of the layer order in
  // the stack the desktop reports (plat::StackedWindows): the ones above the longest start of
  // StackOrder() that already lies in that order (tool tips left out). Nothing when all are in
  // order. When the desktop reports nothing, every window of StackOrder().
  // True when it asked the desktop for a change of the stack.
  bool Restack(eCause cause = eCause::kUserAction);
  // Raises every window of StackOrder(), bottom to top, whatever the desktop reports.
  void Rebuild();
  // Raises the window and every visible window after it in StackOrder(), bottom to top: a user
  // action that brings the window over other programs' windows where nothing else does (no
  // window manager).
  void RaiseFrom(plat::Handle window);
  // The order of the layers, bottom first: the bottom layer's windows, then the visible windows of
  // the pastille's layer, then the visible dialogs.
  std::vector<plat::Handle> StackOrder() const;
  // The windows of wanted (bottom first) to raise so that the stack, stacked (bottom first),
  // holds them in that order: those after the longest start of wanted that stacked holds in order.
  static std::vector<plat::Handle> OutOfOrder(const std::vector<plat::Handle>& wanted,
                                              const std::vector<plat::Handle>& stacked);
  // Rebuilds the stack when another program's ordinary window covers the pastille's centre, and
  // puts our own windows back in order when one of our site windows covers it; nothing while a
  // popup menu is open or no pastille is visible, and nothing read when the desktop reported no
  // change among the root's children since the last reading (plat::DesktopChanges).
  void Reassert();

  // The keyboard hand-backs allowed between two acts of the user: a window manager that insists on
  // its own choice is not fought for ever.
  static constexpr int kHandBacksPerChoice = 4;

  // The window the user chose (pressed, activated, picked, or shown to take the keyboard).
  void SetKeyboardWindow(plat::Handle window) {
    keyboard_ = window;
    keyboard_away_ = false;
    if (LayerOf(window) == kLayerDialogs) dialog_chosen_ = window;
  }
  plat::Handle KeyboardWindow() const { return keyboard_; }
  // The shell asks for something that the window manager may answer with an activation of the
  // window (a raise, a hand-back of the keyboard, a menu owner's activation), in requests sent after
  // the mark: until an act of the user that happened after them, that activation is no new choice.
  void ExpectActivation(plat::Handle window, plat::Sequence mark = plat::MarkRequests());
  // The window was shown with a request for its activation: that activation, when it comes, is
  // the user's choice.
  void AwaitActivation(plat::Handle window) {
    SetKeyboardWindow(window);
    awaiting_ = window;
  }
  // The user acted: a press in our windows, or what the desktop reports (plat::eUserAct; a keyboard
  // grab while a menu of ours is open is the menu's), after the requests that the server carried out
  // up to happened (without it, after every request). The activations expected from the requests
  // before the act are no longer answers (after a pick, only the picked window's); those expected
  // from requests that the server carried out after it still are: a restack that read the stack
  // while the act's event was on its way answers the act. The bounds start anew, and a picked window
  // becomes the chosen one. A key typed in our windows chooses none, and is no act. A key typed in
  // another program and a desktop switch are only noted for the verdicts on the focuses that follow
  // (OnFocusIn).
  void OnUserAct(plat::eUserAct act, plat::Handle picked, std::optional<plat::Sequence> happened = std::nullopt);
  // The server gave the window the focus: whether its activation, when it reaches the window,
  // answers a request of the shell's is decided now, in the order of the events. The first new
  // focus after a keyboard grab is the user's pick. The focus back where it was as a keyboard grab
  // ended (grab_ended) changes nothing.
  // - A focus of one of ours after the desktop shown changed, with no act of the user's between (a
  //   pick, a press, a key; the grab of the key binding that switched is none) and no request of
  //   the shell's that it answers, is the window manager's own on arrival: the keyboard goes back to
  //   the other program's window that held it on that desktop as the user left it, when there is
  //   one still shown there, within kHandBacksPerChoice (a window manager may focus several of ours
  //   one after another as it arrives). So also the window manager's own focus (no press, pick or
  //   request led to it) that the switch's note follows with no act between (a window manager may
  //   focus before it notes the desktop shown).
  // - The hand-on: the pastille stands for the player on the desktop, so the keyboard it is given goes
  //   on to a dialog when a pick of the pastille (a task bar's, a pager's, a tool's) made while the
  //   user was in another program is the user's latest act, also when the window manager focuses
  //   another of ours first, or when the focus comes from another program and the user's latest act
  //   is no press: a key (Alt+Tab, a key binding, any key typed there after a click), a pick, or none
  //   (the window manager's fallback as the other program's window closes included). Not after a
  //   press (on the pastille), nor on arrival after a desktop switch.
  // - The pass-on: the pastille's focus that a keyboard grab brought while a dialog that took the focus
  //   from the pastille held it (the window manager's first choice of a window to switch to, the
  //   dialogs being off the task bar), with that dialog still shown on the desktop shown and no desktop
  //   switch since the grab, passes the keyboard on to another program (plat::PassOnToOtherProgram).
  // Both hand-on and pass-on where the user's presses are seen only.
  void OnFocusIn(plat::Handle window, bool grab_ended = false);
  // A window of ours was activated. An activation that answers a request of the shell's (see
  // ExpectActivation; where the user's presses elsewhere on the screen are not seen, also one with
  // the pointer away from the window) is the window manager's: with another of our windows chosen,
  // the keyboard goes back to it, within kHandBacksPerChoice (a request that did not take counts
  // for none); past that bound the chosen window stays chosen. Every other activation is the user's:
  // the window becomes the chosen one and the layer rules apply to it. An awaited dialog's
  // activation is the user's. While the user types in another program (a kFocusAway since the last
  // choice), an answer gives the keyboard back to that program instead. The pastille's activation
  // that hands the keyboard on (OnFocusIn) gives it, at the time of the window manager's
  // announcement of the pastille, to the dialog chosen last, else the front-most, of those the
  // server shows, which becomes the chosen one; with none shown, the pastille is chosen. One that
  // passes it on switches to another program, and the user's choice in the player stays; with no
  // other program shown, the dialog keeps the keyboard (it is given back to it), and the layers are
  // restacked either way (the window manager may have raised the pastille above the dialog). One
  // after a desktop switch gives it back to the program left there, or stands. Then a restack for the
  // report, unless the layers' own raises are still on their way and the window's is not among them.
  void OnActivated(plat::Handle window);
  // The desktop stacked its windows anew: a restack for the report, unless the layers' own raises
  // are still on their way.
  // True when it asked the desktop for a change of the stack.
  bool OnStackingReported();

  void SetMenuOwner(plat::Handle owner) { menu_owner_ = owner; }
  // The menu closed: the layers look at the stack the window manager left meanwhile.
  void ClearMenuOwner();
  plat::Handle MenuOwner() const { return menu_owner_; }

  // The layer of the window; -1 when it is in none.
  int LayerOf(plat::Handle window) const;
  // The front-most dialog that the server shows (not one the window manager minimised or took to
  // another desktop) whose frame holds the screen point; null when none. Tool tips are none.
  plat::Handle DialogAt(const QPoint& point) const;
  const std::vector<plat::Handle>& Layer(int layer) const { return layers_[layer]; }
  // Empties the three layers and forgets the menu owner.
  void Clear();

 private:
  cZOrderManager();
  void RaiseAll(const std::vector<plat::Handle>& windows);
  // For a window manager that follows only the focused window's raises: the site windows that
  // stand above the pastille in the stack (bottom first) are put below it. False when the stack
  // holds no pastille or a request was refused: the caller raises instead.
  bool LowerBelowThePastille(const std::vector<plat::Handle>& stacked);
  // Whether a dialog that Qt shows is one the user does not see (plat::ShownByServer): minimised,
  // or on another desktop.
  bool AnyDialogHidden() const;
  // The first window of the pastille's layer in the stack; the stack's end when it holds none.
  std::vector<plat::Handle>::const_iterator PastilleIn(const std::vector<plat::Handle>& stacked) const;
  // The stack (bottom first) once the site windows above the pastille went below it, in their order.
  std::vector<plat::Handle> SitesBelowThePastille(const std::vector<plat::Handle>& stacked) const;

  std::vector<plat::Handle> layers_[3];
  plat::Handle menu_owner_ = nullptr;
  plat::Handle keyboard_ = nullptr;
  // The window manager made another program's window active since the user's last choice in the
  // player: the user types there.
  bool keyboard_away_ = false;
  plat::Handle awaiting_ = nullptr;
  // Whether the window's activation answers a request of the shell's.
  bool AnswersARequest(plat::Handle window);
  // Whether the stack the desktop reports is one that the layers' last raises pass through before
  // the window manager has carried them all out (unchanged, or the first of them done): a report
  // then asks for nothing new, as raising again would only bring more activations to answer. Not
  // when the activated window's own raise is among those still to come (a window manager may
  // refuse to raise a window until it is active).
  bool RaisesOnTheirWay(plat::Handle activated);
  // The stack of our windows once the first carried_out of the layers' last raises are done.
  std::vector<plat::Handle> StackAfterRaises(size_t carried_out) const;

  // The windows whose activation a request of the shell's may bring, with the mark sent before the
  // latest such request, until the user acts after it or the window goes (where the user's presses
  // are not seen, until the first such activation).
  struct cExpected {
    plat::Handle window;
    plat::Sequence mark;
  };
  std::vector<cExpected> expected_;
  // Takes the window's note out; true when there was one.
  bool ForgetExpected(plat::Handle window);
  // What a focus that the server gave one of our windows asks of its activation: nothing of the
  // shell's own (the user's choice), a hand-back (the answer to a request of the shell's), the
  // pastille's keyboard handed on to a dialog, or passed on to another program, or the keyboard back
  // to the program left on the desktop come back to.
  enum class eVerdict { kChoice, kAnswer, kHandOn, kPassOn, kBackToProgramLeft };
  // The verdict on the pastille's focus that is no answer, from the way it came.
  eVerdict PastilleFocus(bool picked_by_grab) const;
  // The keyboard handed on from the pastille to the dialog, which becomes the chosen one.
  void HandOn(plat::Handle dialog, plat::Handle pastille);
  // The keyboard passed on from the pastille to another program; with none shown, handed on to the
  // dialog.
  void PassOn(plat::Handle pastille);
  // The dialog that the pastille hands the keyboard on to: the one chosen last when the server shows
  // it, else the front-most that the server shows; null when none is shown.
  plat::Handle DialogForThePastille() const;
  // The verdicts on the focuses that the server gave our windows, in their order, each until its
  // activation reaches the window.
  std::vector<std::pair<plat::Handle, eVerdict>> verdicts_;
  // The dialog chosen last, while it is in the layers.
  plat::Handle dialog_chosen_ = nullptr;
  // Notes the act in the trail; true when that is all it does (a key typed in another program, a
  // desktop switch).
  bool NoteOnlyInTheTrail(plat::eUserAct act, plat::Handle picked);
  // The desktop switch came right after the window manager's focus of the window, with no act
  // between: that focus is judged as the first after the switch.
  void OnFocusBeforeTheDesktopSwitch(plat::Handle window);
  // The way the focus came to our windows, from the user's acts and the focuses that the server
  // gave them: what the verdicts on those focuses are read from (OnFocusIn). Reset as a whole.
  struct cFocusTrail {
    // The user's latest act, the window manager's announcements and the desktop switches left out;
    // none before the first.
    std::optional<plat::eUserAct> last_act;
    // The window of ours that act picked, and whether the user was in another program then, until
    // the server gives the window the focus.
    plat::Handle picked = nullptr;
    bool picked_from_away = false;
    // The window manager announced another program's window active since the server last gave one of
    // ours the focus.
    bool focus_away = false;
    // The desktop shown changed, and no act of the user's came since.
    bool desktop_switched = false;
    // The window manager grabbed the keyboard (Alt+Tab) and neither gave a window the focus nor
    // switched the desktop since.
    bool picking = false;
    // The last two of our windows that the server gave the focus, the latest last, since the focus
    // came from another program; null where none.
    plat::Handle focused_before = nullptr;
    plat::Handle focused = nullptr;
    // The latest focus of ours while no act of the user's came after it, when neither a press, a pick
    // nor a request of the shell's led to it.
    plat::Handle unprompted_focus = nullptr;
    // The window goes: the trail no longer names it.
    void Forget(plat::Handle window);
  };
  cFocusTrail trail_;
  int hand_backs_left_ = kHandBacksPerChoice;
  // The restacks that the desktop's reports may still cause before the next user action.
  int answers_left_ = kAnswersPerAction;
  // The layers' last raises (bottom first) until the desktop's stack shows them carried out or
  // changed otherwise, or the user acts after the server carried them out; the stack of our windows
  // they were sent on, and the mark sent after them.
  std::vector<plat::Handle> raising_;
  std::vector<plat::Handle> raised_from_;
  plat::Sequence raises_sent_ = 0;
  // The count of the desktop's changes when Reassert last read the server.
  std::optional<uint64_t> changes_read_;
};

// After a window of ours was shown, moved or raised: the layer rules for the change, then the
// layers' stack. A change that activates the window makes it the keyboard's window.
void AfterRaise(plat::Handle window, uint32_t flags);
// After the window manager activated a window of ours (cZOrderManager::OnActivated).
void AfterActivation(plat::Handle window);

}  // namespace wnd
