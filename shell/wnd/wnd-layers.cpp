// The wheel capture and the z-order layers.
#include "wnd/wnd-layers.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

#include "plat/plat-keyboard.h"
#include "plat/plat-stack.h"
#include "plat/plat-wheelgrab.h"
#include "plat/plat-wm.h"
#include "wnd/wnd.h"

namespace wnd {

// ---- Wheel capture ------------------------------------------------------------------------------

namespace {

void CaptureTimerProc(uint32_t) { cWheelCapture::Instance().OnTimer(); }

void CaptureGrabProc(int32_t screen_x, int32_t screen_y, int32_t delta) {
  cWheelCapture& capture = cWheelCapture::Instance();
  if (!capture.IsActive() || capture.Window() == nullptr) return;
  plat::Msg msg;
  msg.kind = plat::MsgKind::kMouseWheel;
  msg.x = screen_x;
  msg.y = screen_y;
  msg.delta = delta;
  msg.forwarded = true;
  WindowProc(capture.Window()->handle, msg);
}

// Runs while the application object goes away, when the server connection still exists: the
// timer, the filter and the grab go with the capture.
void EndCaptureAtExit() { cWheelCapture::Instance().End(); }

}  // namespace

cWheelCapture& cWheelCapture::Instance() {
  static cWheelCapture* capture = [] {
    static cWheelCapture instance;
    if (QCoreApplication::instance() != nullptr) qAddPostRoutine(EndCaptureAtExit);
    return &instance;
  }();
  return *capture;
}

bool cWheelCapture::Start(cBaseWnd* window, int32_t screen_x, int32_t screen_y) {
  if (window == nullptr) return false;
  // A capture of another window ends before this one starts.
  if (active_ && window_ != window) End();
  start_x_ = screen_x;
  start_y_ = screen_y;
  cTimeStamp::Start(stamp_);
  if (active_) return true;
  window_ = window;
  if (timer_ == 0) timer_ = plat::SetTimer(kWheelCaptureTimerId, kWheelCaptureCheckMs, CaptureTimerProc);
  active_ = true;
  if (!filter_installed_ && QCoreApplication::instance() != nullptr) {
    QCoreApplication::instance()->installEventFilter(this);
    filter_installed_ = true;
  }
  if (!grab_installed_) grab_installed_ = plat::InstallWheelGrab(CaptureGrabProc);
  window->OnWheelCaptureStart();
  return true;
}

bool cWheelCapture::End() {
  if (timer_ != 0) {
    plat::KillTimer(timer_);
    timer_ = 0;
  }
  if (filter_installed_) {
    if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeEventFilter(this);
    filter_installed_ = false;
  }
  if (grab_installed_) {
    plat::RemoveWheelGrab();
    grab_installed_ = false;
  }
  if (active_) {
    active_ = false;
    cBaseWnd* window = window_;
    window_ = nullptr;
    if (window != nullptr) window->OnWheelCaptureEnd();
  }
  return true;
}

void cWheelCapture::Forget(cBaseWnd* window) {
  if (window == nullptr || window_ != window) return;
  // The window is going: it hears no more of the capture.
  active_ = false;
  window_ = nullptr;
  End();
}

bool cWheelCapture::BeyondDistance(int32_t screen_x, int32_t screen_y, bool over_captured) const {
  const int64_t dx = std::llabs(static_cast<int64_t>(screen_x) - start_x_);
  const int64_t dy = std::llabs(static_cast<int64_t>(screen_y) - start_y_);
  const int64_t distance = std::max(dx, dy);
  return over_captured ? distance >= kWheelCaptureDistance : distance > kWheelCaptureDistance;
}

void cWheelCapture::OnMouseMove(plat::Handle handle, const QPoint& screen) {
  if (!active_ || handle == nullptr) return;
  const bool over_captured = window_ != nullptr && window_->handle == handle;
  if (BeyondDistance(screen.x(), screen.y(), over_captured)) End();
}

void cWheelCapture::OnTimer() {
  if (cTimeStamp::ElapsedMs(stamp_) > kWheelCaptureTimeoutMs) End();
}

bool cWheelCapture::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::Wheel && type != QEvent::MouseMove && type != QEvent::MouseButtonPress &&
      type != QEvent::MouseButtonDblClick) {
    return false;
  }
  if (!active_ || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  // A move over a top-level window asks nothing of the filter: our own windows hand their moves to
  // the capture through the window procedure, and another program's window is none of ours.
  if (type == QEvent::MouseMove && widget->isWindow()) return false;
  QWidget* top = widget->window();
  cBaseWnd* owner = FindWindow(top);
  if (owner == nullptr) return false;
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      // Any button going down in one of our windows ends the capture before the click is handled.
      End();
      return false;
    case QEvent::MouseMove:
      // The window itself hands its moves to the capture through the window procedure; the
      // filter sees to the widgets inside our other windows.
      if (owner != window_ && watched != top) {
        const QPoint screen = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        if (BeyondDistance(screen.x(), screen.y(), false)) End();
      }
      return false;
    default:
      break;
  }
  if (owner == window_) return false;
  const auto* wheel = static_cast<QWheelEvent*>(event);
  const int32_t delta = wheel->angleDelta().y();
  if (delta == 0) return false;
  const QPoint screen = wheel->globalPosition().toPoint();
  CaptureGrabProc(screen.x(), screen.y(), delta);
  return true;
}

// ---- Z-order layers -----------------------------------------------------------------------------

namespace {

bool Holds(const std::vector<plat::Handle>& layer, plat::Handle window) {
  return window != nullptr && std::find(layer.begin(), layer.end(), window) != layer.end();
}

}  // namespace

cZOrderManager::cZOrderManager() {
  layers_[kLayerDialogs].reserve(8);
  layers_[kLayerPastille].reserve(8);
  layers_[kLayerSites].reserve(32);
}

cZOrderManager& cZOrderManager::Instance() {
  static cZOrderManager manager;
  return manager;
}

bool cZOrderManager::Add(int layer, plat::Handle window) {
  if (window == nullptr || layer < 0 || layer > 2) return false;
  if (Holds(layers_[layer], window)) return false;
  // A window manager that stacks a window of ours anew (one it just mapped, one it raised on a
  // click) is followed like one of its activations.
  plat::WatchStacking([] { return Instance().OnStackingReported(); });
  plat::WatchUserActs([](plat::eUserAct act, plat::Handle picked,
                         plat::Sequence happened) { Instance().OnUserAct(act, picked, happened); },
                      [](plat::Handle window, bool grab_ended) { Instance().OnFocusIn(window, grab_ended); });
  layers_[layer].push_back(window);
  return true;
}

void cZOrderManager::Remove(plat::Handle window) {
  if (keyboard_ == window) keyboard_ = nullptr;
  if (awaiting_ == window) awaiting_ = nullptr;
  if (dialog_chosen_ == window) dialog_chosen_ = nullptr;
  trail_.Forget(window);
  ForgetExpected(window);
  std::erase_if(verdicts_, [window](const auto& verdict) { return verdict.first == window; });
  if (Holds(raised_from_, window) || Holds(raising_, window)) raising_.clear();
  for (int layer : {kLayerDialogs, kLayerSites, kLayerPastille}) {
    auto& list = layers_[layer];
    const auto it = std::find(list.begin(), list.end(), window);
    if (it != list.end()) {
      list.erase(it);
      return;
    }
  }
}

bool cZOrderManager::RaiseInBottomLayer(plat::Handle window) {
  auto& list = layers_[kLayerSites];
  const auto it = std::find(list.begin(), list.end(), window);
  if (window == nullptr || it == list.end() || it + 1 == list.end()) return false;
  list.erase(it);
  list.push_back(window);
  return true;
}

int cZOrderManager::LayerOf(plat::Handle window) const {
  for (int layer = 0; layer < 3; ++layer) {
    if (Holds(layers_[layer], window)) return layer;
  }
  return -1;
}

plat::Handle cZOrderManager::DialogAt(const QPoint& point) const {
  // The dialogs front-most first, read from the server all together.
  std::vector<plat::Handle> dialogs;
  for (auto it = layers_[kLayerDialogs].rbegin(); it != layers_[kLayerDialogs].rend(); ++it) {
    if ((*it)->windowType() != Qt::ToolTip) dialogs.push_back(*it);
  }
  const std::vector<plat::cServerView> views = plat::ViewsByServer(dialogs);
  for (size_t i = 0; i < dialogs.size(); ++i) {
    if (views[i].shown && views[i].frame.contains(point)) return dialogs[i];
  }
  return nullptr;
}

bool cZOrderManager::OnWindowPosChanging(cWindowPos& pos) {
  if ((pos.flags & (kPosNoZOrder | kPosHideWindow)) != 0) return false;
  const plat::Handle w = pos.window;
  const plat::Handle a = pos.insert_after;
  auto& dialogs = layers_[kLayerDialogs];
  auto& pastilles = layers_[kLayerPastille];
  auto& sites = layers_[kLayerSites];
  if (Holds(dialogs, w)) {
    if (Holds(dialogs, a)) return false;
    dialogs.erase(std::find(dialogs.begin(), dialogs.end(), w));
    dialogs.push_back(w);
    pos.insert_after = kInsertTopMost;
    return true;
  }
  if (Holds(pastilles, w)) {
    if (Holds(dialogs, a)) return false;
    pos.insert_after = kInsertTopMost;
    for (plat::Handle dialog : dialogs) {
      if (dialog->isVisible()) {
        pos.insert_after = dialog;
        break;
      }
    }
    return true;
  }
  if (Holds(sites, w)) {
    if (Holds(sites, a)) return false;
    const auto it = std::find(sites.begin(), sites.end(), w);
    if (it + 1 != sites.end()) {
      pos.insert_after = *(it + 1);
    } else {
      pos.insert_after = pastilles.empty() ? kInsertTopMost : pastilles.front();
    }
    pos.flags |= kPosNoActivate;
    return true;
  }
  return false;
}

std::vector<plat::Handle> cZOrderManager::StackOrder() const {
  std::vector<plat::Handle> order(layers_[kLayerSites]);
  // A dialog the window manager minimised stays so: a raise would bring it back (xfwm4). The
  // pastille, minimised with a dialog it owns (openbox), comes back with the raise.
  for (plat::Handle window : layers_[kLayerPastille]) {
    if (window->isVisible()) order.push_back(window);
  }
  const auto& dialogs = layers_[kLayerDialogs];
  const std::vector<plat::cServerView> views = plat::ViewsByServer(dialogs);
  for (size_t i = 0; i < dialogs.size(); ++i) {
    if (views[i].shown) order.push_back(dialogs[i]);
  }
  return order;
}

std::vector<plat::Handle> cZOrderManager::OutOfOrder(const std::vector<plat::Handle>& wanted,
                                                     const std::vector<plat::Handle>& stacked) {
  size_t kept = 0;
  for (plat::Handle window : stacked) {
    if (kept < wanted.size() && window == wanted[kept]) ++kept;
  }
  return std::vector<plat::Handle>(wanted.begin() + static_cast<std::ptrdiff_t>(kept), wanted.end());
}

void cZOrderManager::RaiseAll(const std::vector<plat::Handle>& windows) {
  // Raises that would leave the stack of our windows as it is could never show as carried out.
  raising_ = windows;
  if (!plat::StackedWindows(&raised_from_) || StackAfterRaises(windows.size()) == raised_from_) raising_.clear();
  for (plat::Handle window : windows) {
    // A window manager may activate a window it raises.
    ExpectActivation(window);
    plat::Raise(window);
  }
  if (!raising_.empty()) raises_sent_ = plat::MarkRequests();
}

bool cZOrderManager::Restack(eCause cause) {
  if (cause == eCause::kActivation && menu_owner_ != nullptr) return false;
  std::vector<plat::Handle> stacked;
  std::vector<plat::Handle> wanted;
  std::vector<plat::Handle> out;
  if (plat::StackedWindows(&stacked)) {
    // A tool tip is none of the window manager's: it never stacks it.
    wanted = StackOrder();
    std::erase_if(wanted, [](plat::Handle window) {
      return !window->isVisible() || window->windowType() == Qt::ToolTip;
    });
    out = OutOfOrder(wanted, stacked);
  } else if (cause == eCause::kCheck) {
    return false;
  } else {
    out = StackOrder();
  }
  if (cause == eCause::kActivation) {
    // A window manager that ignores the raises reports nothing; one that undoes them each time
    // gets a bounded number of answers.
    if (out.empty() || answers_left_ == 0) return false;
    --answers_left_;
  } else if (cause == eCause::kUserAction) {
    answers_left_ = kAnswersPerAction;
  }
  // A window manager that refuses the lowering requests gets the plain raises.
  if (!stacked.empty() && plat::WindowManagerRaisesOnlyFocused() && LowerBelowThePastille(stacked)) return true;
  const bool raises_pastille =
      std::any_of(out.begin(), out.end(), [this](plat::Handle window) { return LayerOf(window) == kLayerPastille; });
  bool lowered = false;
  const bool raise_takes_keyboard = keyboard_away_ && plat::WindowManagerActivatesRaised();
  if (!stacked.empty() && raises_pastille && (raise_takes_keyboard || AnyDialogHidden())) {
    // A raise of the pastille may bring back the dialogs it owns that the user minimised or sent
    // to another desktop, or, while the user types in another program, have a window manager that
    // activates what it raises (xfwm4) take the keyboard from there: the site windows go below it
    // instead, and only the dialogs shown are raised where they still stand out of order.
    lowered = LowerBelowThePastille(stacked);
    out = OutOfOrder(wanted, SitesBelowThePastille(stacked));
    std::erase_if(out, [this](plat::Handle window) { return LayerOf(window) != kLayerDialogs; });
  }
  RaiseAll(out);
  return lowered || !out.empty();
}

bool cZOrderManager::AnyDialogHidden() const {
  const auto& dialogs = layers_[kLayerDialogs];
  const std::vector<plat::cServerView> views = plat::ViewsByServer(dialogs);
  for (size_t i = 0; i < dialogs.size(); ++i) {
    if (dialogs[i]->windowType() != Qt::ToolTip && dialogs[i]->isVisible() && !views[i].shown) return true;
  }
  return false;
}

std::vector<plat::Handle>::const_iterator cZOrderManager::PastilleIn(const std::vector<plat::Handle>& stacked) const {
  return std::find_if(stacked.begin(), stacked.end(),
                      [this](plat::Handle window) { return LayerOf(window) == kLayerPastille; });
}

std::vector<plat::Handle> cZOrderManager::SitesBelowThePastille(const std::vector<plat::Handle>& stacked) const {
  const auto pastille = PastilleIn(stacked);
  if (pastille == stacked.end()) return stacked;
  std::vector<plat::Handle> order(stacked.begin(), pastille);
  for (auto it = pastille + 1; it != stacked.end(); ++it) {
    if (LayerOf(*it) == kLayerSites) order.push_back(*it);
  }
  order.push_back(*pastille);
  for (auto it = pastille + 1; it != stacked.end(); ++it) {
    if (LayerOf(*it) != kLayerSites) order.push_back(*it);
  }
  return order;
}

bool cZOrderManager::LowerBelowThePastille(const std::vector<plat::Handle>& stacked) {
  const auto pastille = PastilleIn(stacked);
  if (pastille == stacked.end()) return false;
  // The site windows above the pastille go below it, the top one first, each right below the one
  // placed before it, so that they keep their order among themselves. The dialogs stay above the
  // pastille as its transients, or are raised after this where they name no owner. A window
  // manager may activate the window that a site goes below (xfwm4): that activation answers the
  // lowering. The site's own activation that follows (the window manager's answer to a click on
  // it) stays the user's choice.
  plat::Handle above = *pastille;
  for (auto it = stacked.rbegin(); it != stacked.rend() && *it != *pastille; ++it) {
    if (LayerOf(*it) != kLayerSites) continue;
    ExpectActivation(above);
    if (!plat::StackBelow(*it, above)) return false;
    above = *it;
  }
  return true;
}

void cZOrderManager::Rebuild() { RaiseAll(StackOrder()); }

void cZOrderManager::RaiseFrom(plat::Handle window) {
  const std::vector<plat::Handle> order = StackOrder();
  const auto from = std::find(order.begin(), order.end(), window);
  if (from == order.end()) return;
  std::vector<plat::Handle> raised(from, order.end());
  std::erase_if(raised, [](plat::Handle w) { return !w->isVisible() || w->windowType() == Qt::ToolTip; });
  answers_left_ = kAnswersPerAction;
  RaiseAll(raised);
}

void cZOrderManager::OnUserAct(plat::eUserAct act, plat::Handle picked, std::optional<plat::Sequence> happened) {
  // A menu of ours grabs the keyboard while it is open.
  if (act == plat::eUserAct::kGrab && menu_owner_ != nullptr) return;
  if (NoteOnlyInTheTrail(act, picked)) return;
  // A pick names the window chosen: its activation is the user's, while the other windows'
  // activations still answer the requests made before the pick.
  std::erase_if(expected_, [&](const cExpected& expected) {
    const bool before_the_act = !happened || !plat::HappenedBefore(*happened, expected.mark);
    return before_the_act && (act != plat::eUserAct::kPick || expected.window == picked);
  });
  // The window manager takes the requests in the server's order: raises that the server carried out
  // before the act reach it before the act, and are done (or refused) by the time it answers the act,
  // also where the mark sent after them was still on its way to the server.
  // A stack like the one they were sent on is then the act's doing (a site picked or raised again),
  // also where the player reads it together with the raises' own changes, on a loaded machine.
  if (!happened || plat::CarriedOutBefore(raises_sent_, *happened)) raising_.clear();
  if (act == plat::eUserAct::kFocusAway) keyboard_away_ = true;
  hand_backs_left_ = kHandBacksPerChoice;
  answers_left_ = kAnswersPerAction;
  if (picked != nullptr && LayerOf(picked) >= 0) SetKeyboardWindow(picked);
}

bool cZOrderManager::NoteOnlyInTheTrail(plat::eUserAct act, plat::Handle picked) {
  using enum plat::eUserAct;
  // Every act ends a keyboard grab's pick. A desktop switch starts the wait for the window manager's
  // first focus there, unless it follows a pick of one of ours (a window manager switches to the
  // desktop of the window picked); every other act ends that wait.
  trail_.picking = act == kGrab;
  const plat::Handle unprompted = std::exchange(trail_.unprompted_focus, nullptr);
  // A window manager may switch the desktop while its key binding's grab lasts, and focus during it:
  // that grab's focus is no pick. It may focus several windows on arrival, one after another.
  const bool still_arriving = (act == kGrab || act == kFocusAway) && trail_.desktop_switched;
  trail_.desktop_switched =
      (act == kDesktop && !(trail_.last_act == kPick && trail_.picked != nullptr)) || still_arriving;
  if (act == kDesktop) {
    // An activation asked for before the switch is no longer the user's choice when it comes after.
    awaiting_ = nullptr;
    if (unprompted != nullptr) OnFocusBeforeTheDesktopSwitch(unprompted);
    return true;
  }
  if (act == kFocusAway) {
    trail_.focus_away = true;
    trail_.focused_before = nullptr;
    trail_.focused = nullptr;
    return false;
  }
  trail_.last_act = act;
  trail_.picked = LayerOf(picked) >= 0 ? picked : nullptr;
  trail_.picked_from_away = trail_.picked != nullptr && trail_.focus_away;
  // A key typed in another program chooses nothing in the player, and the window manager's answers
  // to the shell's requests still give the keyboard back there.
  return act == kKey;
}

void cZOrderManager::OnFocusBeforeTheDesktopSwitch(plat::Handle window) {
  // A window manager may focus a window of the desktop it switches to before it notes the switch:
  // that focus is the first after the switch. Judged again while its activation is still to come,
  // else the keyboard goes back now from the window of ours that holds it.
  const auto pending = std::find_if(verdicts_.begin(), verdicts_.end(),
                                    [window](const auto& verdict) { return verdict.first == window; });
  if (pending != verdicts_.end()) {
    pending->second = eVerdict::kBackToProgramLeft;
  } else if (hand_backs_left_ > 0 && plat::GiveKeyboardToProgramLeftHere(trail_.focused)) {
    --hand_backs_left_;
    keyboard_away_ = true;
  }
}

void cZOrderManager::cFocusTrail::Forget(plat::Handle window) {
  if (focused_before == window) focused_before = nullptr;
  if (focused == window) focused = nullptr;
  if (picked == window) picked = nullptr;
  if (unprompted_focus == window) unprompted_focus = nullptr;
}

bool cZOrderManager::AnswersARequest(plat::Handle window) {
  // A window manager may activate a window once for each request: every activation is an answer
  // until the user acts.
  if (plat::SeesUserPresses()) {
    return std::any_of(expected_.begin(), expected_.end(),
                       [window](const cExpected& expected) { return expected.window == window; });
  }
  // Where a press elsewhere on the screen (a frame's title bar) goes unseen, a note is taken by the
  // first activation, and the pointer's place tells: the user activates a window with the pointer
  // on it, or from the keyboard.
  return ForgetExpected(window) || !plat::FrameOnScreen(window).contains(plat::CursorPos());
}

void cZOrderManager::OnFocusIn(plat::Handle window, bool grab_ended) {
  // The focus back where it was as a keyboard grab ended is no new focus.
  if (LayerOf(window) < 0 || grab_ended) return;
  // The first new focus after the window manager grabbed the keyboard is the user's pick, also when
  // the window manager raised the window first and the layers answered that.
  const bool pick = std::exchange(trail_.picking, false);
  const bool after_desktop_switch = trail_.desktop_switched;
  eVerdict verdict = !pick && AnswersARequest(window) ? eVerdict::kAnswer : eVerdict::kChoice;
  if (verdict == eVerdict::kChoice && after_desktop_switch && awaiting_ != window) {
    verdict = eVerdict::kBackToProgramLeft;
  } else if (verdict == eVerdict::kChoice && LayerOf(window) == kLayerPastille) {
    verdict = PastilleFocus(pick);
  }
  // A focus that neither a press nor a pick led to, nor a request of the shell's: the window
  // manager's own, which a desktop switch noted after it may show to be its focus on arrival.
  const bool prompted = trail_.last_act == plat::eUserAct::kPress || trail_.last_act == plat::eUserAct::kInput ||
                        trail_.picked != nullptr;
  const bool own = verdict == eVerdict::kChoice || verdict == eVerdict::kHandOn;
  trail_.unprompted_focus = own && !prompted ? window : nullptr;
  if (trail_.picked == window) trail_.picked = nullptr;
  trail_.focus_away = false;
  if (trail_.focused != window) {
    trail_.focused_before = trail_.focused;
    trail_.focused = window;
  }
  // Focuses of one window in a row bring one activation at most.
  if (!verdicts_.empty() && verdicts_.back().first == window) {
    verdicts_.back().second = verdict;
  } else {
    verdicts_.emplace_back(window, verdict);
  }
}

cZOrderManager::eVerdict cZOrderManager::PastilleFocus(bool picked_by_grab) const {
  using enum plat::eUserAct;
  // A press on the pastille (a drag, its menu, a double click) is no pick of the player, and without
  // the presses seen none can be told from a pick before the activation.
  if (!plat::SeesUserPresses()) return eVerdict::kChoice;
  // A pick of the pastille made from another program, or a focus from another program that no press
  // led to (a switch key, a key binding, a pick, the window manager's fallback as the other
  // program's window closes). A key typed after a press there ends the press's claim. A window
  // manager may focus a window of ours before the one picked (the top one on the desktop it
  // switched to for the pick).
  const bool picked = trail_.picked != nullptr && LayerOf(trail_.picked) == kLayerPastille && trail_.picked_from_away;
  const bool after_a_press = trail_.last_act == kPress || trail_.last_act == kInput;
  if (picked || (trail_.focus_away && !after_a_press)) return eVerdict::kHandOn;
  // A window manager that switches in the order of the latest focuses switches from a dialog that
  // took the focus from the pastille to the pastille first. The user pressed the switch key in that
  // dialog only where it still shows: another grab (a program's global key) followed by the dialog
  // sent away or closed has the window manager fall back to the pastille as well.
  const plat::Handle dialog = trail_.focused;
  if (!picked_by_grab || LayerOf(dialog) != kLayerDialogs || LayerOf(trail_.focused_before) != kLayerPastille) {
    return eVerdict::kChoice;
  }
  return plat::ViewsByServer({dialog}).front().shown ? eVerdict::kPassOn : eVerdict::kChoice;
}

plat::Handle cZOrderManager::DialogForThePastille() const {
  std::vector<plat::Handle> dialogs;
  for (plat::Handle dialog : layers_[kLayerDialogs]) {
    if (dialog->windowType() != Qt::ToolTip && dialog->isVisible()) dialogs.push_back(dialog);
  }
  const std::vector<plat::cServerView> views = plat::ViewsByServer(dialogs);
  plat::Handle front_most = nullptr;
  for (size_t i = 0; i < dialogs.size(); ++i) {
    if (!views[i].shown) continue;
    if (dialogs[i] == dialog_chosen_) return dialogs[i];
    front_most = dialogs[i];
  }
  return front_most;
}

void cZOrderManager::OnActivated(plat::Handle window) {
  plat::DropWaitingHandBack();
  if (LayerOf(window) < 0) return;
  // The verdict on the focus that brought the activation; without one, the verdict now. The
  // verdicts before it were on focuses that brought no activation of their own.
  const auto known = std::find_if(verdicts_.begin(), verdicts_.end(),
                                  [window](const auto& verdict) { return verdict.first == window; });
  const bool decided = known != verdicts_.end();
  const eVerdict decided_verdict = decided ? known->second : eVerdict::kChoice;
  if (decided) verdicts_.erase(verdicts_.begin(), known + 1);
  // A popup menu holds the keyboard while it is open; a change of focus or stack would close it.
  // The stack is looked at again when it closes.
  if (menu_owner_ != nullptr) return;
  // A window manager activates windows of its own accord too (the ones the layers raised, the one
  // it falls back to), and answers a hand-back of the keyboard with an activation of its own: with
  // another of our windows chosen, such an activation gives the keyboard back to the chosen window.
  const bool awaited = awaiting_ == window;
  if (awaited) awaiting_ = nullptr;
  eVerdict verdict = decided_verdict;
  if (awaited) {
    verdict = eVerdict::kChoice;
  } else if (!decided && AnswersARequest(window)) {
    verdict = eVerdict::kAnswer;
  }
  const bool answer = verdict == eVerdict::kAnswer;
  const bool chosen_elsewhere = keyboard_ != nullptr && keyboard_ != window && keyboard_->isVisible();
  const plat::Handle dialog = verdict == eVerdict::kHandOn ? DialogForThePastille() : nullptr;
  if (dialog != nullptr) {
    // The pastille stands for the player: the keyboard goes on to where the user was in it.
    HandOn(dialog, window);
  } else if (verdict == eVerdict::kPassOn) {
    PassOn(window);
    // The window manager may have raised the pastille above the dialogs for its switch.
    Restack();
    return;
  } else if (verdict == eVerdict::kBackToProgramLeft && hand_backs_left_ > 0 &&
             plat::GiveKeyboardToProgramLeftHere(window)) {
    // The window manager's focus on the desktop the user came back to: the keyboard stays where the
    // user left it there, and the user's choice in the player stays.
    --hand_backs_left_;
    keyboard_away_ = true;
  } else if (answer && keyboard_away_) {
    // The user typed in another program since the last choice in the player: the window manager's
    // answer to a request of ours (a raise after a show without the keyboard) gives it back there.
    if (hand_backs_left_ > 0 && plat::GiveKeyboard(nullptr, window)) --hand_backs_left_;
  } else if (chosen_elsewhere && answer) {
    // A request that the server did not take is no hand-back. Past the bound the window manager
    // keeps the focus it gave, and the user's choice stays what it was.
    if (hand_backs_left_ > 0) {
      const plat::Sequence mark = plat::MarkRequests();
      if (plat::GiveKeyboard(keyboard_, window)) {
        --hand_backs_left_;
        ExpectActivation(keyboard_, mark);
      }
    }
  } else if (keyboard_ != window) {
    SetKeyboardWindow(window);
    cWindowPos pos{window, kInsertTop, 0};
    OnWindowPosChanging(pos);
  }
  // The window manager may have put the window above the layers' order; a window whose raise it
  // has not carried out yet may take it now that it is active.
  if (!RaisesOnTheirWay(window)) Restack(eCause::kActivation);
}

void cZOrderManager::HandOn(plat::Handle dialog, plat::Handle pastille) {
  SetKeyboardWindow(dialog);
  const plat::Sequence mark = plat::MarkRequests();
  if (plat::GiveKeyboard(dialog, pastille)) ExpectActivation(dialog, mark);
}

void cZOrderManager::PassOn(plat::Handle pastille) {
  // The user switches away from the player: the window manager's answers to the player's requests
  // from now on give the keyboard back to the other program too.
  if (plat::PassOnToOtherProgram(pastille)) {
    keyboard_away_ = true;
    return;
  }
  // No other program is shown on the desktop shown: the dialog the switch started from keeps the
  // keyboard.
  const plat::Handle dialog = DialogForThePastille();
  if (dialog != nullptr) HandOn(dialog, pastille);
}

bool cZOrderManager::OnStackingReported() {
  return !RaisesOnTheirWay(nullptr) && Restack(eCause::kActivation);
}

std::vector<plat::Handle> cZOrderManager::StackAfterRaises(size_t carried_out) const {
  std::vector<plat::Handle> stack = raised_from_;
  for (size_t i = 0; i < carried_out && i < raising_.size(); ++i) {
    std::erase(stack, raising_[i]);
    stack.push_back(raising_[i]);
  }
  return stack;
}

bool cZOrderManager::RaisesOnTheirWay(plat::Handle activated) {
  std::vector<plat::Handle> stacked;
  if (raising_.empty() || !plat::StackedWindows(&stacked)) return false;
  const std::vector<plat::Handle> done = StackAfterRaises(raising_.size());
  for (size_t carried_out = 0; carried_out < raising_.size() && stacked != done; ++carried_out) {
    if (stacked == StackAfterRaises(carried_out)) {
      const auto still_to_come = raising_.begin() + static_cast<std::ptrdiff_t>(carried_out);
      return std::find(still_to_come, raising_.end(), activated) == raising_.end();
    }
  }
  // All of them carried out, or the stack changed otherwise: no raise is on its way any more.
  raising_.clear();
  return false;
}

void cZOrderManager::Reassert() {
  if (menu_owner_ != nullptr) return;
  const auto& pastilles = layers_[kLayerPastille];
  plat::Handle probe = nullptr;
  for (auto it = pastilles.rbegin(); it != pastilles.rend(); ++it) {
    if ((*it)->isVisible()) {
      probe = *it;
      break;
    }
  }
  if (probe == nullptr) return;
  // What the check reads changes only with the root's children (mapped, unmapped, stacked anew,
  // moved): with no such change since its last read it would find what it found then, so an idle
  // desktop is not asked every time.
  const std::optional<uint64_t> changes = plat::DesktopChanges();
  if (changes && changes == changes_read_) return;
  changes_read_ = changes;
  // Where the pastille really stands: the window manager may have placed it without Qt hearing.
  const QRect frame = plat::FrameOnScreen(probe);
  const int32_t left = frame.x();
  const int32_t top = frame.y();
  const int32_t right = frame.x() + frame.width();
  const int32_t bottom = frame.y() + frame.height();
  const QPoint centre((left + right) >> 1, (top + bottom) >> 1);
  const plat::cTopLevel found = plat::TopLevelAt(centre);
  // One of our site windows over the pastille (a window manager raised it): our order back.
  if (found.kind == plat::eTopLevel::kOurs && LayerOf(found.window) == kLayerSites) {
    Restack(eCause::kCheck);
    return;
  }
  // Not covered, covered by one of our dialogs, or by another program's window that asked to stay
  // above the others: nothing.
  if (found.kind != plat::eTopLevel::kOther || found.stays_on_top) return;
  // A raise of the pastille may bring back a dialog the user minimised or sent away: the pastille
  // stays covered until the dialog is shown again.
  if (AnyDialogHidden()) return;
  Rebuild();
}

void cZOrderManager::ExpectActivation(plat::Handle window, plat::Sequence mark) {
  if (window == nullptr) return;
  // One note a window, from its latest request: an act after an earlier one may come before it.
  ForgetExpected(window);
  expected_.push_back({window, mark});
}

bool cZOrderManager::ForgetExpected(plat::Handle window) {
  return std::erase_if(expected_, [window](const cExpected& expected) { return expected.window == window; }) != 0;
}

void cZOrderManager::ClearMenuOwner() {
  if (menu_owner_ == nullptr) return;
  menu_owner_ = nullptr;
  Restack(eCause::kCheck);
}

void cZOrderManager::Clear() {
  for (auto& layer : layers_) layer.clear();
  menu_owner_ = nullptr;
  keyboard_ = nullptr;
  keyboard_away_ = false;
  dialog_chosen_ = nullptr;
  trail_ = {};
  awaiting_ = nullptr;
  expected_.clear();
  verdicts_.clear();
  hand_backs_left_ = kHandBacksPerChoice;
  answers_left_ = kAnswersPerAction;
  raising_.clear();
  raised_from_.clear();
}

void AfterRaise(plat::Handle window, uint32_t flags) {
  cZOrderManager& manager = cZOrderManager::Instance();
  if (manager.LayerOf(window) < 0) return;
  cWindowPos pos{window, kInsertTop, flags};
  manager.OnWindowPosChanging(pos);
  if ((pos.flags & kPosNoActivate) == 0) manager.SetKeyboardWindow(window);
  manager.Restack();
}

void AfterActivation(plat::Handle window) { cZOrderManager::Instance().OnActivated(window); }

}  // namespace wnd
