// The z-order layers (their rules as one table, Add and Remove, the restack order through a fake
// raise, the re-assertion through a fake desktop, a press on a site where a dialog stands, the
// keyboard that the pastille is given handed on) and the wheel capture with a fake clock and fake
// timers: start, renewal, time-out, the distance rules, clicks, turns over another of our windows,
// and the routing of the window procedure's messages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "plat/plat-keyboard.h"
#include "plat/plat-stack.h"
#include "plat/plat-wm.h"
#include "wnd/wnd-layers.h"
#include "wnd/wnd.h"

namespace {

using wnd::cWindowPos;
using wnd::cZOrderManager;

// ---- Z-order layers -----------------------------------------------------------------------------

std::vector<QWidget*>* g_raised = nullptr;

class LayersTest : public testing::Test {
 protected:
  void SetUp() override {
    cZOrderManager::Instance().Clear();
    g_raised = &raised_;
    plat::SetRaiseSeam([](plat::Handle handle) { g_raised->push_back(handle); });
    for (QWidget* widget : {&d1, &d2, &p, &s1, &s2, &s3, &other, &loose}) {
      widget->setGeometry(0, 0, 40, 40);
    }
  }
  void TearDown() override {
    plat::SetRaiseSeam(nullptr);
    plat::SetTopLevelSeam(nullptr);
    plat::SetFrameMarginsSeam(nullptr);
    cZOrderManager::Instance().Clear();
    g_raised = nullptr;
  }
  // Dialogs d1, d2; the pastille p; site windows s1, s2, s3 (s3 front-most).
  void Fill() {
    cZOrderManager& z = cZOrderManager::Instance();
    ASSERT_TRUE(z.Add(wnd::kLayerDialogs, &d1));
    ASSERT_TRUE(z.Add(wnd::kLayerDialogs, &d2));
    ASSERT_TRUE(z.Add(wnd::kLayerPastille, &p));
    ASSERT_TRUE(z.Add(wnd::kLayerSites, &s1));
    ASSERT_TRUE(z.Add(wnd::kLayerSites, &s2));
    ASSERT_TRUE(z.Add(wnd::kLayerSites, &s3));
  }

  QWidget d1, d2, p, s1, s2, s3, other, loose;
  std::vector<QWidget*> raised_;
};

TEST_F(LayersTest, RulesOfAPositionChange) {
  Fill();
  d2.show();  // d1 stays hidden
  const plat::Handle top_most = wnd::kInsertTopMost;
  struct Case {
    const char* name;
    plat::Handle window;
    plat::Handle insert_after;
    uint32_t flags;
    bool handled;
    plat::Handle result;
    uint32_t result_flags;
  };
  const Case cases[] = {
      {"dialog behind another program stays on top", &d1, &other, 0, true, top_most, 0},
      {"dialog within its layer is as asked", &d1, &d2, 0, false, &d2, 0},
      {"pastille never above a visible dialog", &p, &other, 0, true, &d2, 0},
      {"pastille under a dialog is as asked", &p, &d1, 0, false, &d1, 0},
      {"site window under the next one", &s1, &other, 0, true, &s2, wnd::kPosNoActivate},
      {"front site window right under the pastille", &s3, wnd::kInsertTop, 0, true, &p,
       wnd::kPosNoActivate},
      {"site window within its layer is as asked", &s3, &s1, 0, false, &s1, 0},
      {"no z-order change", &d1, &other, wnd::kPosNoZOrder, false, &other, wnd::kPosNoZOrder},
      {"hiding", &s1, &other, wnd::kPosHideWindow, false, &other, wnd::kPosHideWindow},
      {"window in no layer", &loose, &other, 0, false, &other, 0},
  };
  for (const Case& c : cases) {
    cWindowPos pos{c.window, c.insert_after, c.flags};
    EXPECT_EQ(cZOrderManager::Instance().OnWindowPosChanging(pos), c.handled) << c.name;
    EXPECT_EQ(pos.insert_after, c.result) << c.name;
    EXPECT_EQ(pos.flags, c.result_flags) << c.name;
  }
  // The dialog put behind another program became the front-most of its layer.
  EXPECT_EQ(cZOrderManager::Instance().Layer(wnd::kLayerDialogs).back(), &d1);

  // No visible dialog: the pastille goes to the top; no pastille: the front site window too.
  d2.hide();
  cWindowPos pastille{&p, &other, 0};
  EXPECT_TRUE(cZOrderManager::Instance().OnWindowPosChanging(pastille));
  EXPECT_EQ(pastille.insert_after, top_most);
  cZOrderManager::Instance().Remove(&p);
  cWindowPos site{&s3, &other, 0};
  EXPECT_TRUE(cZOrderManager::Instance().OnWindowPosChanging(site));
  EXPECT_EQ(site.insert_after, top_most);
}

TEST_F(LayersTest, AddRefusesAndRemoveLooksInOrder) {
  cZOrderManager& z = cZOrderManager::Instance();
  EXPECT_FALSE(z.Add(0, nullptr));
  EXPECT_FALSE(z.Add(-1, &d1));
  EXPECT_FALSE(z.Add(3, &d1));
  EXPECT_TRUE(z.Add(0, &d1));
  EXPECT_FALSE(z.Add(0, &d1));
  EXPECT_EQ(z.Layer(0).size(), 1u);
  // One window in all three layers leaves layer 0 first, then 2, then 1.
  EXPECT_TRUE(z.Add(1, &d1));
  EXPECT_TRUE(z.Add(2, &d1));
  z.Remove(&d1);
  EXPECT_TRUE(z.Layer(0).empty());
  EXPECT_EQ(z.Layer(2).size(), 1u);
  z.Remove(&d1);
  EXPECT_TRUE(z.Layer(2).empty());
  EXPECT_EQ(z.Layer(1).size(), 1u);
  z.Remove(&d1);
  EXPECT_TRUE(z.Layer(1).empty());
  z.Remove(&d1);  // in none: nothing

  EXPECT_TRUE(z.Add(2, &s1));
  EXPECT_TRUE(z.Add(2, &s2));
  EXPECT_TRUE(z.RaiseInBottomLayer(&s1));
  EXPECT_EQ(z.Layer(2), (std::vector<plat::Handle>{&s2, &s1}));
  EXPECT_FALSE(z.RaiseInBottomLayer(&s1));   // already front-most
  EXPECT_FALSE(z.RaiseInBottomLayer(&other));
}

TEST_F(LayersTest, RestackRaisesBottomToTop) {
  Fill();
  p.show();
  d1.show();
  // s1..s3 hidden or not, they are all raised; hidden dialogs are not.
  s2.show();
  cZOrderManager::Instance().Restack();
  EXPECT_EQ(raised_, (std::vector<QWidget*>{&s1, &s2, &s3, &p, &d1}));
}

TEST_F(LayersTest, ShowsAndBringingToFrontRestackTheLayers) {
  wnd::cBaseWnd site_a;
  wnd::cBaseWnd site_b;
  wnd::cBaseWnd dialog_a(nullptr, plat::WndKind::kDialog);
  wnd::cBaseWnd dialog_b(nullptr, plat::WndKind::kDialog);
  for (wnd::cBaseWnd* w : {&site_a, &site_b, &dialog_a, &dialog_b}) ASSERT_TRUE(w->Create());
  EXPECT_FALSE(wnd::cBaseWnd().JoinLayer(0));  // no handle
  ASSERT_TRUE(site_a.JoinLayer(wnd::kLayerSites));
  ASSERT_TRUE(site_b.JoinLayer(wnd::kLayerSites));
  ASSERT_TRUE(dialog_a.JoinLayer(wnd::kLayerDialogs));
  ASSERT_TRUE(dialog_b.JoinLayer(wnd::kLayerDialogs));
  dialog_a.Show(wnd::kShow);
  dialog_b.Show(wnd::kShow);
  site_a.Show(wnd::kShowNA);
  site_b.Show(wnd::kShowNA);

  // Showing dialog a again makes it the front-most dialog.
  raised_.clear();
  dialog_a.Show(wnd::kShow);
  EXPECT_EQ(raised_, (std::vector<QWidget*>{site_a.handle, site_b.handle, dialog_b.handle,
                                            dialog_a.handle}));
  // A site window brought to the front of its layer stays below the dialogs.
  raised_.clear();
  site_a.BringToFrontOfLayer();
  EXPECT_EQ(raised_, (std::vector<QWidget*>{site_b.handle, site_a.handle, dialog_b.handle,
                                            dialog_a.handle}));
  raised_.clear();
  site_a.BringToFrontOfLayer();  // already in front: nothing
  EXPECT_TRUE(raised_.empty());

  // A destroyed window leaves its layer.
  QWidget* gone = site_b.handle;
  site_b.DestroyHandle();
  EXPECT_EQ(cZOrderManager::Instance().LayerOf(gone), -1);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A window manager: its stack of our windows (bottom first), and the windows whose activation it
// reported for a raise, in order. One that activates what it raises moves it to the top; one that
// refuses keeps its stack.
std::vector<QWidget*>* g_stack = nullptr;
std::vector<QWidget*> g_activations;
std::vector<QWidget*> g_keyboard;
bool g_wm_refuses = false;
bool g_keyboard_refused = false;
// Whether another program's window is shown for a pass-on or a return to the program left on a
// desktop, and what stands for the latter in g_keyboard.
bool g_other_shown = true;
QWidget* g_left_program = nullptr;

class StackedLayersTest : public LayersTest {
 protected:
  void SetUp() override {
    LayersTest::SetUp();
    g_stack = &stack_;
    g_activations.clear();
    g_keyboard.clear();
    g_wm_refuses = false;
    g_keyboard_refused = false;
    plat::SetStackSeam([](std::vector<plat::Handle>* order) {
      *order = *g_stack;
      return true;
    });
    plat::SetRaiseSeam([](plat::Handle handle) {
      g_raised->push_back(handle);
      g_activations.push_back(handle);
      if (g_wm_refuses) return;
      std::erase(*g_stack, handle);
      g_stack->push_back(handle);
    });
    // A request that the server does not take brings no activation.
    plat::SetKeyboardSeam([](plat::Handle handle) {
      g_keyboard.push_back(handle);
      if (g_keyboard_refused || (handle == nullptr && !g_other_shown)) return false;
      g_activations.push_back(handle);
      return true;
    });
    Fill();
    for (QWidget* widget : {&p, &d2, &s1, &s2, &s3}) widget->show();
  }
  void TearDown() override {
    plat::SetStackSeam(nullptr);
    plat::SetKeyboardSeam(nullptr);
    plat::SetUserPressesSeam(nullptr);
    g_stack = nullptr;
    LayersTest::TearDown();
  }
  // Hands the window manager's activations to the layers, as the events arrive, at most 20; the
  // window activated last, where the window manager's focus ends (null when none).
  QWidget* DeliverActivations() {
    QWidget* last = nullptr;
    for (int i = 0; i < 20 && !g_activations.empty(); ++i) {
      last = g_activations.front();
      g_activations.erase(g_activations.begin());
      cZOrderManager::Instance().OnActivated(last);
    }
    return last;
  }

  std::vector<QWidget*> stack_;
};

TEST_F(StackedLayersTest, ARestackRaisesOnlyTheWindowsOutOfOrder) {
  struct Case {
    const char* name;
    std::vector<QWidget*> stacked;
    std::vector<QWidget*> raised;
  };
  const Case cases[] = {
      {"all in order", {&s1, &s2, &s3, &p, &d2}, {}},
      {"in order with a window of no layer between", {&s1, &loose, &s2, &s3, &p, &d2}, {}},
      {"a site window over the pastille", {&s1, &s2, &p, &s3, &d2}, {&p, &d2}},
      {"a site window over everything", {&s1, &s2, &p, &d2, &s3}, {&p, &d2}},
      {"the pastille over the dialog", {&s1, &s2, &s3, &d2, &p}, {&d2}},
      {"a dialog not listed yet", {&s1, &s2, &s3, &p}, {&d2}},
      {"the back site window in front", {&s2, &s3, &s1, &p, &d2}, {&s2, &s3, &p, &d2}},
  };
  for (const Case& c : cases) {
    raised_.clear();
    stack_ = c.stacked;
    cZOrderManager::Instance().Restack();
    EXPECT_EQ(raised_, c.raised) << c.name;
  }
  // Hidden windows are left out; a check raises nothing without a reported stack.
  s1.hide();
  raised_.clear();
  stack_ = {&s2, &s3, &p, &d2};
  cZOrderManager::Instance().Restack();
  EXPECT_TRUE(raised_.empty());
  plat::SetStackSeam([](std::vector<plat::Handle>*) { return false; });
  cZOrderManager::Instance().Restack(cZOrderManager::eCause::kCheck);
  EXPECT_TRUE(raised_.empty());
}

// Under a window manager that follows only the focused window's raises, the layers ask for the
// site windows over the pastille to go below it; where it takes no such request, they raise.
TEST_F(StackedLayersTest, ARefusedRequestToLowerFallsBackToTheRaises) {
  plat::cWindowManagerFacts raises_only_focused;
  raises_only_focused.runs = true;
  raises_only_focused.quirks.raises_only_focused = true;
  plat::SetWindowManagerFactsSeam(&raises_only_focused);
  // No server here to take the request to stack a window below another.
  stack_ = {&s1, &s2, &p, &s3, &d2};
  cZOrderManager::Instance().Restack();
  plat::SetWindowManagerFactsSeam(nullptr);
  EXPECT_EQ(raised_, (std::vector<QWidget*>{&p, &d2}));
}

QWidget* g_hidden_dialog = nullptr;
std::vector<std::pair<QWidget*, QWidget*>>* g_lowered = nullptr;

// The server shows every window but the dialog (minimised, or on another desktop), and carries out
// each request to stack a window below another, noted in *g_lowered.
void CarryOutLowerings() {
  plat::SetStackBelowSeam([](plat::Handle handle, plat::Handle sibling) {
    g_lowered->emplace_back(handle, sibling);
    std::erase(*g_stack, handle);
    g_stack->insert(std::find(g_stack->begin(), g_stack->end(), sibling), handle);
    return true;
  });
}
void HideFromTheUser(QWidget* dialog) {
  g_hidden_dialog = dialog;
  plat::SetShownSeam([](plat::Handle handle) { return handle != g_hidden_dialog; });
  CarryOutLowerings();
}

// While the user types in another program, a raise of the pastille under a window manager that
// activates what it raises would take the keyboard from there: a site window over the pastille,
// such as one brought back from a minimise, goes below it instead. Once the user chose a window of
// the player again, the pastille is raised as before.
TEST_F(StackedLayersTest, WhileTheUserTypesInAnotherProgramASiteGoesBelowThePastilleInsteadOfItsRaise) {
  plat::cWindowManagerFacts activates_raised;
  activates_raised.runs = true;
  activates_raised.quirks.activates_raised = true;
  plat::SetWindowManagerFactsSeam(&activates_raised);
  std::vector<std::pair<QWidget*, QWidget*>> lowered;
  g_lowered = &lowered;
  CarryOutLowerings();
  cZOrderManager& z = cZOrderManager::Instance();
  z.OnUserAct(plat::eUserAct::kFocusAway, nullptr);
  stack_ = {&s1, &s2, &p, &d2, &s3};
  z.Restack(cZOrderManager::eCause::kCheck);
  EXPECT_EQ(lowered, (std::vector<std::pair<QWidget*, QWidget*>>{{&s3, &p}}));
  EXPECT_TRUE(raised_.empty());
  z.OnUserAct(plat::eUserAct::kPress, nullptr);
  z.OnActivated(&s1);
  lowered.clear();
  raised_.clear();
  stack_ = {&s1, &s2, &p, &d2, &s3};
  z.Restack(cZOrderManager::eCause::kCheck);
  EXPECT_TRUE(lowered.empty());
  EXPECT_EQ(raised_, (std::vector<QWidget*>{&p, &d2}));
  plat::SetStackBelowSeam(nullptr);
  plat::SetWindowManagerFactsSeam(nullptr);
  g_lowered = nullptr;
}

// While a dialog that Qt shows is one the user does not see (minimised, or on another desktop), a
// raise of the pastille may bring it back (xfwm4 maps a window's minimised transients as it raises
// the window): the layers put a site window over the pastille below it instead, and raise only the
// dialogs shown that stand out of order.
TEST_F(StackedLayersTest, WhileADialogIsHiddenTheSitesGoBelowThePastilleInsteadOfItsRaise) {
  std::vector<std::pair<QWidget*, QWidget*>> lowered;
  g_lowered = &lowered;
  HideFromTheUser(&d2);
  d1.show();
  struct Case {
    const char* name;
    std::vector<QWidget*> stacked;
    std::vector<std::pair<QWidget*, QWidget*>> lowered;
    std::vector<QWidget*> raised;
  };
  const Case cases[] = {
      {"a site over the pastille", {&s1, &s2, &p, &s3, &d1, &d2}, {{&s3, &p}}, {}},
      {"two sites over everything", {&s1, &p, &d1, &d2, &s2, &s3}, {{&s3, &p}, {&s2, &s3}}, {}},
      {"the dialog shown below the pastille", {&s1, &s2, &s3, &d1, &p, &d2}, {}, {&d1}},
      {"all in order", {&s1, &s2, &s3, &p, &d1, &d2}, {}, {}},
  };
  for (const Case& c : cases) {
    for (const auto cause : {cZOrderManager::eCause::kUserAction, cZOrderManager::eCause::kActivation}) {
      raised_.clear();
      lowered.clear();
      stack_ = c.stacked;
      cZOrderManager::Instance().Restack(cause);
      EXPECT_EQ(lowered, c.lowered) << c.name;
      EXPECT_EQ(raised_, c.raised) << c.name;
    }
  }
  // Nor does the check against another program's window over the pastille raise it.
  plat::SetTopLevelSeam([](const QPoint&) { return plat::cTopLevel{plat::eTopLevel::kOther, nullptr, false}; });
  raised_.clear();
  cZOrderManager::Instance().Reassert();
  EXPECT_TRUE(raised_.empty());
  // With the dialog shown again, the pastille is raised as before.
  g_hidden_dialog = nullptr;
  stack_ = {&s1, &s2, &p, &s3, &d1, &d2};
  raised_.clear();
  lowered.clear();
  cZOrderManager::Instance().Restack();
  EXPECT_TRUE(lowered.empty());
  EXPECT_EQ(raised_, (std::vector<QWidget*>{&p, &d1, &d2}));
  plat::SetShownSeam(nullptr);
  plat::SetStackBelowSeam(nullptr);
  g_lowered = nullptr;
}

// A click on a site while a dialog is hidden and the pastille was chosen (the window manager gave
// it the keyboard when the dialog went away): the window manager raises the site over the pastille
// and activates it, the layers put the site below the pastille, whether the report of the raise
// comes before the site's focus or after it, and the window manager activates the pastille that
// the site went below (xfwm4). The site keeps the keyboard.
TEST_F(StackedLayersTest, AClickOnASiteWhileADialogIsHiddenLeavesTheKeyboardWithTheSite) {
  const bool seen = true;
  plat::SetUserPressesSeam(&seen);
  std::vector<std::pair<QWidget*, QWidget*>> lowered;
  g_lowered = &lowered;
  HideFromTheUser(&d2);
  cZOrderManager& z = cZOrderManager::Instance();
  for (const bool report_first : {true, false}) {
    SCOPED_TRACE(report_first ? "the report before the focus" : "the focus before the report");
    lowered.clear();
    g_keyboard.clear();
    z.SetKeyboardWindow(&p);
    stack_ = {&s2, &s3, &p, &s1};
    z.OnUserAct(plat::eUserAct::kPress, nullptr);
    if (report_first) z.OnStackingReported();
    z.OnFocusIn(&s1);
    if (!report_first) z.OnStackingReported();
    z.OnActivated(&s1);
    EXPECT_EQ(lowered, (std::vector<std::pair<QWidget*, QWidget*>>{{&s1, &p}}));
    EXPECT_TRUE(g_keyboard.empty()) << "the keyboard was handed to another window";
    EXPECT_EQ(z.KeyboardWindow(), &s1);
    z.OnFocusIn(&p);
    z.OnActivated(&p);
    EXPECT_EQ(g_keyboard, (std::vector<QWidget*>{&s1}));
    EXPECT_EQ(z.KeyboardWindow(), &s1);
  }
  plat::SetShownSeam(nullptr);
  plat::SetStackBelowSeam(nullptr);
  plat::SetUserPressesSeam(nullptr);
  g_lowered = nullptr;
  g_hidden_dialog = nullptr;
}

// On a loaded machine the layers may read the stack after the window manager raised a clicked site,
// before the click's press reached them: they raise the pastille and the dialog over the site, and
// the window manager, which activates what it raises, activates them. The press came before those
// raises, so the activations answer them, and the site keeps the keyboard. A press after the
// raises makes the next activation the user's.
TEST_F(StackedLayersTest, APressThatCameBeforeTheLayersRaisesLeavesTheirAnswersExpected) {
  const bool seen = true;
  plat::SetUserPressesSeam(&seen);
  cZOrderManager& z = cZOrderManager::Instance();
  z.SetKeyboardWindow(&s1);
  const plat::Sequence pressed = plat::MarkRequests();
  stack_ = {&s2, &s3, &p, &d2, &s1};
  ASSERT_TRUE(z.Restack(cZOrderManager::eCause::kCheck));
  z.OnUserAct(plat::eUserAct::kPress, nullptr, pressed);
  EXPECT_EQ(DeliverActivations(), &s1);
  EXPECT_EQ(z.KeyboardWindow(), &s1);
  EXPECT_FALSE(g_keyboard.empty());

  z.OnUserAct(plat::eUserAct::kPress, nullptr, plat::MarkRequests());
  g_keyboard.clear();
  z.OnActivated(&d2);
  EXPECT_TRUE(g_keyboard.empty()) << "the keyboard was handed back";
  EXPECT_EQ(z.KeyboardWindow(), &d2);
  plat::SetUserPressesSeam(nullptr);
}

// The user types in another program (the window manager announced it active) after choosing the
// pastille. A dialog shown without the keyboard (a link handed over) is raised, and a window
// manager that activates what it raises activates it: the keyboard goes back to the other
// program, never to a window of the player, and the player's choice stays the pastille.
TEST_F(StackedLayersTest, AShowWithoutTheKeyboardLeavesItInTheProgramTheUserTypesIn) {
  const bool seen = true;
  plat::SetUserPressesSeam(&seen);
  cZOrderManager& z = cZOrderManager::Instance();
  z.SetKeyboardWindow(&p);
  z.OnUserAct(plat::eUserAct::kFocusAway, nullptr);
  stack_ = {&s1, &s2, &s3, &d2, &p};
  z.Restack();
  ASSERT_EQ(raised_, (std::vector<QWidget*>{&d2}));
  g_activations.clear();
  z.OnFocusIn(&d2);
  z.OnActivated(&d2);
  EXPECT_EQ(g_keyboard, (std::vector<QWidget*>{nullptr}));
  EXPECT_EQ(z.KeyboardWindow(), &p);
  // Once the user comes back to the player, the window manager's answers go to the chosen window.
  g_keyboard.clear();
  z.OnUserAct(plat::eUserAct::kPress, nullptr);
  z.OnActivated(&s3);
  stack_ = {&s1, &s2, &p, &d2, &s3};
  z.OnStackingReported();
  z.OnFocusIn(&p);
  z.OnActivated(&p);
  EXPECT_EQ(g_keyboard, (std::vector<QWidget*>{&s3}));
  plat::SetUserPressesSeam(nullptr);
}

QPoint g_pointer;

// A click on a site window under a window manager that raises and activates the clicked window and
// each window raised, while the pointer stays on the clicked site: the pastille and the dialog go
// back over the site once, their activations start no other restack, and the keyboard goes back
// to the clicked site. A click on the dialog's title bar, however soon after, is the user's; a
// window manager that insists is answered a bounded number of times.
TEST_F(StackedLayersTest, TheWindowManagersOwnActivationsGiveTheKeyboardBack) {
  const QMargins title_bar(0, 20, 0, 0);
  plat::SetFrameMarginsSeam(&title_bar);
  p.setGeometry(100, 100, 40, 40);
  d2.setGeometry(200, 200, 40, 40);
  g_pointer = QPoint(10, 10);  // on the clicked site, s3
  plat::SetCursorSeam([] { return g_pointer; });
  stack_ = {&s1, &s2, &p, &d2, &s3};
  cZOrderManager::Instance().SetKeyboardWindow(&s3);  // the press
  cZOrderManager::Instance().OnActivated(&s3);        // the window manager's activation of it
  EXPECT_EQ(raised_, (std::vector<QWidget*>{&p, &d2}));
  DeliverActivations();
  EXPECT_TRUE(g_activations.empty()) << "the activations did not end";
  EXPECT_EQ(raised_, (std::vector<QWidget*>{&p, &d2}));
  EXPECT_EQ(stack_, (std::vector<QWidget*>{&s1, &s2, &s3, &p, &d2}));
  ASSERT_FALSE(g_keyboard.empty());
  EXPECT_EQ(g_keyboard.back(), &s3);
  EXPECT_EQ(cZOrderManager::Instance().KeyboardWindow(), &s3);

  // The user's click on the dialog's title bar: the keyboard is the dialog's, nothing is raised.
  g_pointer = QPoint(210, 190);
  raised_.clear();
  g_keyboard.clear();
  cZOrderManager::Instance().OnUserAct(plat::eUserAct::kPress, nullptr);
  cZOrderManager::Instance().OnActivated(&d2);
  EXPECT_TRUE(raised_.empty());
  EXPECT_TRUE(g_keyboard.empty());
  EXPECT_EQ(cZOrderManager::Instance().KeyboardWindow(), &d2);

  // A window manager that keeps activating the pastille gets the keyboard back a few times only;
  // the dialog stays the user's choice.
  g_pointer = QPoint(10, 10);
  for (int activation = 0; activation < 3 * cZOrderManager::kHandBacksPerChoice; ++activation) {
    cZOrderManager::Instance().OnActivated(&p);
  }
  EXPECT_EQ(g_keyboard.size(), static_cast<size_t>(cZOrderManager::kHandBacksPerChoice));
  EXPECT_EQ(cZOrderManager::Instance().KeyboardWindow(), &d2);
  plat::SetCursorSeam(nullptr);
}

// Where the user's presses anywhere on the screen are seen, the events' order alone tells the window
// manager's answers from the user's choices; the pointer stays away from the activated windows.
TEST_F(StackedLayersTest, AnActivationThatNoRequestPrecededIsTheUsers) {
  const bool seen = true;
  plat::SetUserPressesSeam(&seen);
  g_pointer = QPoint(500, 500);
  plat::SetCursorSeam([] { return g_pointer; });
  cZOrderManager& z = cZOrderManager::Instance();
  stack_ = {&s1, &s2, &s3, &p, &d2};
  z.SetKeyboardWindow(&s3);

  // Picked with no request of ours before it (a task bar's, Alt+Tab): the keyboard stays there.
  z.OnActivated(&p);
  EXPECT_TRUE(g_keyboard.empty());
  EXPECT_EQ(z.KeyboardWindow(), &p);

  // After a raise of ours, the raised window's activation is the window manager's: the keyboard
  // goes back to the chosen window, once.
  z.SetKeyboardWindow(&s3);
  stack_ = {&s1, &s2, &s3, &d2, &p};
  z.Restack();
  ASSERT_EQ(raised_, (std::vector<QWidget*>{&d2}));
  z.OnActivated(&d2);
  EXPECT_EQ(g_keyboard, (std::vector<QWidget*>{&s3}));
  EXPECT_EQ(z.KeyboardWindow(), &s3);

  // The focus came before the user's act and its activation after: still the answer.
  g_keyboard.clear();
  z.ExpectActivation(&d2);
  z.OnFocusIn(&d2);
  z.OnUserAct(plat::eUserAct::kPress, nullptr);
  z.OnActivated(&d2);
  EXPECT_EQ(g_keyboard, (std::vector<QWidget*>{&s3}));

  // A request, then the user's act, then the activation: the user's.
  g_keyboard.clear();
  z.ExpectActivation(&d2);
  z.OnUserAct(plat::eUserAct::kPress, nullptr);
  z.OnActivated(&d2);
  EXPECT_TRUE(g_keyboard.empty());
  EXPECT_EQ(z.KeyboardWindow(), &d2);

  // Alt+Tab to the pastille, which the window manager raises before it gives it the focus, and the
  // layers answer that raise: the focus back on the dialog as the grab ends, then the pastille's.
  z.OnUserAct(plat::eUserAct::kGrab, nullptr);
  z.ExpectActivation(&p);
  z.OnFocusIn(&d2, true);
  z.OnFocusIn(&p);
  z.OnActivated(&p);
  EXPECT_TRUE(g_keyboard.empty());
  EXPECT_EQ(z.KeyboardWindow(), &p);

  // A window picked from a task bar is the chosen one at once.
  z.OnUserAct(plat::eUserAct::kPick, &s1);
  EXPECT_EQ(z.KeyboardWindow(), &s1);
  plat::SetCursorSeam(nullptr);
  plat::SetUserPressesSeam(nullptr);
}

// A note of an expected activation ends at the user's next act: the one a menu asked for while it
// was open, and a hand-back that the server ignored.
TEST_F(StackedLayersTest, ANoteOfAnExpectedActivationEndsAtTheUsersNextAct) {
  const bool seen = true;
  plat::SetUserPressesSeam(&seen);
  cZOrderManager& z = cZOrderManager::Instance();
  stack_ = {&s1, &s2, &s3, &p, &d2};

  // The pastille's menu activates the pastille; the activation comes while the menu is open, and
  // Escape closes it. Alt+Tab to the pastille later is the user's.
  z.SetKeyboardWindow(&d2);
  z.ExpectActivation(&p);
  z.SetMenuOwner(&p);
  z.OnActivated(&p);
  z.ClearMenuOwner();
  z.OnUserAct(plat::eUserAct::kInput, nullptr);
  z.OnUserAct(plat::eUserAct::kGrab, nullptr);
  z.OnActivated(&p);
  EXPECT_TRUE(g_keyboard.empty());
  EXPECT_EQ(z.KeyboardWindow(), &p);

  // A hand-back to the site that the server ignores (no activation of the site follows); the user
  // clicks the dialog's title bar, then picks the site with Alt+Tab: the site keeps the keyboard.
  z.SetKeyboardWindow(&s3);
  z.ExpectActivation(&p);
  z.OnActivated(&p);
  ASSERT_EQ(g_keyboard, (std::vector<QWidget*>{&s3}));
  z.OnUserAct(plat::eUserAct::kPress, nullptr);
  z.OnActivated(&d2);
  EXPECT_EQ(z.KeyboardWindow(), &d2);
  z.OnUserAct(plat::eUserAct::kGrab, nullptr);
  z.OnActivated(&s3);
  EXPECT_EQ(g_keyboard, (std::vector<QWidget*>{&s3}));
  EXPECT_EQ(z.KeyboardWindow(), &s3);

  // A keyboard grab while a menu of ours is open is the menu's own: the note stays.
  z.ExpectActivation(&d2);
  z.SetMenuOwner(&s3);
  z.OnUserAct(plat::eUserAct::kGrab, nullptr);
  z.ClearMenuOwner();
  z.OnActivated(&d2);
  EXPECT_EQ(g_keyboard, (std::vector<QWidget*>{&s3, &s3}));
  plat::SetUserPressesSeam(nullptr);
}

// A key typed in the chosen dialog chooses no window: the window manager's activation of a site
// that the layers raised before it is still an answer, and the keyboard goes back to the dialog. A
// press in the dialog, where the desktop's presses are not seen, is the user's act: the site's
// activation with the pointer on it is then the user's.
TEST_F(StackedLayersTest, AKeyTypedInTheChosenDialogEndsNoNote) {
  const QMargins none;
  plat::SetFrameMarginsSeam(&none);
  plat::SetCursorSeam([] { return QPoint(10, 10); });  // on the site
  wnd::WatchUserPresence();
  struct Case {
    const char* name;
    QEvent::Type type;
    bool presses_seen;
    std::vector<QWidget*> handed_back;
    QWidget* chosen;
  };
  const Case cases[] = {
      {"a key", QEvent::KeyPress, true, {&d2}, &d2},
      {"a key, presses unseen", QEvent::KeyPress, false, {&d2}, &d2},
      {"a press, presses unseen", QEvent::MouseButtonPress, false, {}, &s3},
  };
  cZOrderManager& z = cZOrderManager::Instance();
  for (const Case& c : cases) {
    plat::SetUserPressesSeam(&c.presses_seen);
    z.OnUserAct(plat::eUserAct::kPress, nullptr);
    z.SetKeyboardWindow(&d2);
    g_keyboard.clear();
    z.ExpectActivation(&s3);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&d2, c.type == QEvent::KeyPress ? static_cast<QEvent*>(&key) : &press);
    z.OnFocusIn(&s3);
    z.OnActivated(&s3);
    EXPECT_EQ(g_keyboard, c.handed_back) << c.name;
    EXPECT_EQ(z.KeyboardWindow(), c.chosen) << c.name;
  }
  wnd::ForgetUserPresence();
  plat::SetCursorSeam(nullptr);
  plat::SetFrameMarginsSeam(nullptr);
}

// The focus back on the picked window as the window manager's grab ends (it gave the focus while the
// grab lasted) changes nothing: the pick holds, also when the layers raised that window meanwhile.
TEST_F(StackedLayersTest, TheFocusBackAsAGrabEndsKeepsThePick) {
  const bool seen = true;
  plat::SetUserPressesSeam(&seen);
  cZOrderManager& z = cZOrderManager::Instance();
  z.SetKeyboardWindow(&s3);
  z.OnUserAct(plat::eUserAct::kGrab, nullptr);
  z.OnFocusIn(&p);
  z.ExpectActivation(&p);
  z.OnFocusIn(&p, true);
  z.OnActivated(&p);
  EXPECT_TRUE(g_keyboard.empty());
  EXPECT_EQ(z.KeyboardWindow(), &p);
  plat::SetUserPressesSeam(nullptr);
}

// Hand-backs that the server does not take are none: the window manager's answers are tried again
// past the bound, and the first that takes is still given.
TEST_F(StackedLayersTest, AHandBackThatDidNotTakeCountsForNone) {
  const bool seen = true;
  plat::SetUserPressesSeam(&seen);
  cZOrderManager& z = cZOrderManager::Instance();
  z.SetKeyboardWindow(&s3);
  g_keyboard_refused = true;
  for (int answer = 0; answer < 2 * cZOrderManager::kHandBacksPerChoice; ++answer) {
    z.ExpectActivation(&p);
    z.OnActivated(&p);
  }
  EXPECT_EQ(g_keyboard.size(), 2u * cZOrderManager::kHandBacksPerChoice);
  g_keyboard_refused = false;
  g_keyboard.clear();
  z.ExpectActivation(&p);
  z.OnActivated(&p);
  EXPECT_EQ(g_keyboard, (std::vector<QWidget*>{&s3}));
  EXPECT_EQ(z.KeyboardWindow(), &s3);
  plat::SetUserPressesSeam(nullptr);
}

// The orders in which a pick of the chosen site may reach the layers against the window manager's
// answer (a focus, then an activation) to their raise of the dialog made before the pick, under a
// window manager that activates every window it raises; it then answers the pick (the site
// raised and activated) and the layers' raise that follows. The answer never takes the keyboard
// from the site, and the window manager's focus ends there.
TEST_F(StackedLayersTest, AnAnswerToARaiseKeepsThePickedSiteInEveryOrder) {
  const bool seen = true;
  plat::SetUserPressesSeam(&seen);
  p.hide();
  enum class eStep { kPick, kFocusIn, kActivated };
  struct Case {
    const char* name;
    std::vector<eStep> steps;
  };
  const Case cases[] = {
      {"the pick after the activation", {eStep::kFocusIn, eStep::kActivated, eStep::kPick}},
      {"the pick between the focus and the activation", {eStep::kFocusIn, eStep::kPick, eStep::kActivated}},
      {"the pick before the focus", {eStep::kPick, eStep::kFocusIn, eStep::kActivated}},
      {"the pick before an activation without a focus", {eStep::kPick, eStep::kActivated}},
  };
  cZOrderManager& z = cZOrderManager::Instance();
  for (const Case& c : cases) {
    // A click chose the site; the window manager raised it over the dialog, and the layers the
    // dialog again.
    z.OnUserAct(plat::eUserAct::kPress, nullptr);
    z.SetKeyboardWindow(&s3);
    stack_ = {&s1, &s2, &d2, &s3};
    z.Restack(cZOrderManager::eCause::kActivation);
    ASSERT_EQ(g_activations, (std::vector<QWidget*>{&d2})) << c.name;
    g_activations.clear();
    g_keyboard.clear();
    for (const eStep step : c.steps) {
      if (step == eStep::kPick) z.OnUserAct(plat::eUserAct::kPick, &s3);
      if (step == eStep::kFocusIn) z.OnFocusIn(&d2);
      if (step == eStep::kActivated) z.OnActivated(&d2);
      EXPECT_EQ(z.KeyboardWindow(), &s3) << c.name;
    }
    std::erase(stack_, &s3);
    stack_.push_back(&s3);
    z.OnFocusIn(&s3);
    z.OnActivated(&s3);
    EXPECT_EQ(DeliverActivations(), &s3) << c.name;
    EXPECT_EQ(z.KeyboardWindow(), &s3) << c.name;
    EXPECT_EQ(std::count(g_keyboard.begin(), g_keyboard.end(), &s3), static_cast<long>(g_keyboard.size())) << c.name;
    EXPECT_EQ(stack_, (std::vector<QWidget*>{&s1, &s2, &s3, &d2})) << c.name;
  }
  plat::SetUserPressesSeam(nullptr);
}

// The site raised again and again without an act of the user's between (plain raises), under a
// window manager that activates every window it raises: the dialog's fifth answer finds the
// hand-backs spent, and the window manager keeps the focus it gave, but the site stays the chosen
// window: the user's next pick of it is answered with a hand-back again.
TEST_F(StackedLayersTest, AnAnswerPastTheBoundLeavesTheChoice) {
  const bool seen = true;
  plat::SetUserPressesSeam(&seen);
  p.hide();
  cZOrderManager& z = cZOrderManager::Instance();
  z.OnUserAct(plat::eUserAct::kPress, nullptr);
  z.SetKeyboardWindow(&s3);
  stack_ = {&s1, &s2, &d2, &s3};
  const auto raise_the_site = [&] {
    std::erase(stack_, &s3);
    stack_.push_back(&s3);
    z.Restack(cZOrderManager::eCause::kActivation);
    return DeliverActivations();
  };
  for (int raise = 1; raise <= cZOrderManager::kHandBacksPerChoice; ++raise) {
    EXPECT_EQ(raise_the_site(), &s3) << "raise " << raise;
  }
  EXPECT_EQ(raise_the_site(), &d2) << "the fifth answer";
  EXPECT_EQ(g_keyboard, std::vector<QWidget*>(cZOrderManager::kHandBacksPerChoice, &s3));
  EXPECT_EQ(z.KeyboardWindow(), &s3);
  z.OnUserAct(plat::eUserAct::kPick, &s3);
  std::erase(stack_, &s3);
  stack_.push_back(&s3);
  z.OnActivated(&s3);
  EXPECT_EQ(DeliverActivations(), &s3);
  EXPECT_EQ(g_keyboard.size(), cZOrderManager::kHandBacksPerChoice + 1u);
  EXPECT_EQ(z.KeyboardWindow(), &s3);
  plat::SetUserPressesSeam(nullptr);
}

std::vector<QWidget*> g_carrying_out;

// A window manager that carries out the layers' raises late, each with an activation, and reports
// the stacks on the way: the reports and activations that come while the raises are on their way
// raise nothing again, so each raise brings one answer and one hand-back. One that refuses to
// raise a window until it is active is asked again at that window's activation.
TEST_F(StackedLayersTest, AReportWhileTheRaisesAreOnTheirWayRaisesNothingAgain) {
  const bool seen = true;
  plat::SetUserPressesSeam(&seen);
  plat::SetRaiseSeam([](plat::Handle handle) {
    g_raised->push_back(handle);
    g_carrying_out.push_back(handle);
  });
  cZOrderManager& z = cZOrderManager::Instance();
  g_carrying_out.clear();
  z.OnUserAct(plat::eUserAct::kPress, nullptr);
  stack_ = {&s1, &s2, &p, &d2, &s3};
  z.OnActivated(&s3);  // the click's activation of the site the window manager raised
  z.OnStackingReported();
  ASSERT_EQ(raised_, (std::vector<QWidget*>{&p, &d2}));
  for (QWidget* window : std::vector<QWidget*>(g_carrying_out)) {
    std::erase(stack_, window);
    stack_.push_back(window);
    z.OnStackingReported();
    z.OnFocusIn(window);
    z.OnActivated(window);
    EXPECT_EQ(DeliverActivations(), &s3);
  }
  EXPECT_EQ(raised_, (std::vector<QWidget*>{&p, &d2}));
  EXPECT_EQ(g_keyboard, (std::vector<QWidget*>{&s3, &s3}));
  EXPECT_EQ(stack_, (std::vector<QWidget*>{&s1, &s2, &s3, &p, &d2}));

  // Refused until active: the dialog's activation asks for the raises again.
  raised_.clear();
  stack_ = {&s1, &s2, &p, &d2, &s3};
  z.OnUserAct(plat::eUserAct::kPress, nullptr);
  z.OnActivated(&s3);
  z.OnStackingReported();
  ASSERT_EQ(raised_, (std::vector<QWidget*>{&p, &d2}));
  z.OnActivated(&d2);
  EXPECT_EQ(raised_, (std::vector<QWidget*>{&p, &d2, &p, &d2}));
  plat::SetUserPressesSeam(nullptr);
}

plat::Sequence g_last_raise = 0;

// On a loaded machine the player may read the stack only once the window manager has carried out the
// layers' raises and then raised a site again for a pager's pick: the stack then looks like the one
// the raises were sent on. A pick that the server saw after it carried the raises out tells that they
// are done, and the report puts the pastille and the dialog back above the site, also when the mark
// sent after the raises had not yet reached the server (it waits in the output buffer until the
// player's next batch of requests); one that it saw before leaves them on their way.
TEST_F(StackedLayersTest, APickAfterTheRaisesWereCarriedOutIsAnsweredThoughTheStackLooksAsBefore) {
  const bool seen = true;
  plat::SetUserPressesSeam(&seen);
  // Each raise takes a request number of its own, as its request to the server does.
  plat::SetRaiseSeam([](plat::Handle handle) {
    g_raised->push_back(handle);
    g_last_raise = plat::MarkRequests();
  });
  cZOrderManager& z = cZOrderManager::Instance();
  enum class eSeen { kAfterTheMark, kAfterTheLastRaise, kBeforeTheRaises };
  const struct {
    const char* what;
    eSeen seen;
    std::vector<QWidget*> raised_again;
  } cases[] = {
      {"the pick seen after the mark sent after the raises", eSeen::kAfterTheMark, {&p, &d2}},
      {"the pick seen after the last raise, before that mark", eSeen::kAfterTheLastRaise, {&p, &d2}},
      {"the pick seen before the raises", eSeen::kBeforeTheRaises, {}},
  };
  for (const auto& c : cases) {
    z.OnUserAct(plat::eUserAct::kPress, nullptr);
    stack_ = {&s1, &s2, &p, &d2, &s3};
    const plat::Sequence before_the_raises = plat::MarkRequests();
    z.OnActivated(&s3);  // the click's activation of the site the window manager raised
    ASSERT_EQ(raised_, (std::vector<QWidget*>{&p, &d2})) << c.what;
    raised_.clear();
    // The raises carried out, then the site picked again: the stack reads as it did.
    const plat::Sequence happened = c.seen == eSeen::kAfterTheMark       ? plat::MarkRequests()
                                    : c.seen == eSeen::kAfterTheLastRaise ? g_last_raise
                                                                          : before_the_raises;
    z.OnUserAct(plat::eUserAct::kPick, &s3, happened);
    z.OnStackingReported();
    z.OnActivated(&s3);
    EXPECT_EQ(raised_, c.raised_again) << c.what;
    raised_.clear();
  }
  plat::SetUserPressesSeam(nullptr);
}

QWidget* g_under_pointer = nullptr;

// A window manager that activates each window raised or handed the keyboard, and after each of
// those the window under the pointer, which it raises: the answers end within the bounds, with the
// user's presses seen or not.
TEST_F(StackedLayersTest, TheBoundsHoldWhenTheWindowManagerActivatesTheWindowUnderThePointer) {
  const QMargins none;
  plat::SetFrameMarginsSeam(&none);
  s3.setGeometry(0, 0, 100, 100);
  p.setGeometry(200, 0, 40, 40);
  d2.setGeometry(300, 0, 40, 40);
  g_under_pointer = &s3;
  plat::SetCursorSeam([] { return QPoint(10, 10); });
  plat::SetRaiseSeam([](plat::Handle handle) {
    g_raised->push_back(handle);
    std::erase(*g_stack, handle);
    g_stack->push_back(handle);
    g_activations.push_back(handle);
    g_activations.push_back(g_under_pointer);
  });
  plat::SetKeyboardSeam([](plat::Handle handle) {
    g_keyboard.push_back(handle);
    g_activations.push_back(handle);
    g_activations.push_back(g_under_pointer);
    return true;
  });
  for (const bool seen : {false, true}) {
    plat::SetUserPressesSeam(&seen);
    cZOrderManager& z = cZOrderManager::Instance();
    raised_.clear();
    g_keyboard.clear();
    g_activations.clear();
    stack_ = {&s1, &s2, &s3, &p, &d2};
    z.OnUserAct(plat::eUserAct::kPress, nullptr);
    z.SetKeyboardWindow(&d2);
    g_activations.push_back(&s3);
    int delivered = 0;
    for (; delivered < 500 && !g_activations.empty(); ++delivered) {
      QWidget* window = g_activations.front();
      g_activations.erase(g_activations.begin());
      if (window == g_under_pointer) {
        std::erase(stack_, window);
        stack_.push_back(window);
      }
      z.OnActivated(window);
    }
    EXPECT_TRUE(g_activations.empty()) << "the answers did not end; presses seen: " << seen;
    EXPECT_LE(raised_.size(), 2u * cZOrderManager::kAnswersPerAction) << "presses seen: " << seen;
    EXPECT_LE(g_keyboard.size(), static_cast<size_t>(cZOrderManager::kHandBacksPerChoice)) << "presses seen: " << seen;
  }
  plat::SetUserPressesSeam(nullptr);
  plat::SetCursorSeam(nullptr);
  plat::SetFrameMarginsSeam(nullptr);
}

// A click on a site window under a window manager that raises the clicked window twice in one
// gesture (for the click, and for the activation that a menu asks for): each report that finds a
// site over the pastille is answered, and the keyboard stays where the user put it.
TEST_F(StackedLayersTest, EveryReportThatFindsTheOrderOutOfPlaceIsAnswered) {
  stack_ = {&s1, &s2, &p, &d2, &s3};
  cZOrderManager::Instance().SetKeyboardWindow(&s3);  // the press
  cZOrderManager::Instance().OnActivated(&s3);        // the window manager's activation of it
  EXPECT_EQ(raised_, (std::vector<QWidget*>{&p, &d2}));
  EXPECT_EQ(stack_, (std::vector<QWidget*>{&s1, &s2, &s3, &p, &d2}));
  // The report of the stack those raises made: in order, nothing more.
  cZOrderManager::Instance().Restack(cZOrderManager::eCause::kActivation);
  EXPECT_EQ(raised_, (std::vector<QWidget*>{&p, &d2}));
  // The second raise of the site in the same gesture.
  std::erase(stack_, &s3);
  stack_.push_back(&s3);
  cZOrderManager::Instance().Restack(cZOrderManager::eCause::kActivation);
  EXPECT_EQ(raised_, (std::vector<QWidget*>{&p, &d2, &p, &d2}));
  EXPECT_EQ(stack_, (std::vector<QWidget*>{&s1, &s2, &s3, &p, &d2}));
  EXPECT_TRUE(g_keyboard.empty());
  EXPECT_EQ(cZOrderManager::Instance().KeyboardWindow(), &s3);
}

// A window manager that keeps its own order: it reports no change, and a later report (another
// program's window, say) is answered within the bound; the next user action tries again.
TEST_F(StackedLayersTest, AnOrderTheWindowManagerKeepsIsTriedWithinTheBound) {
  g_wm_refuses = true;
  stack_ = {&s1, &s2, &p, &d2, &s3};
  wnd::AfterRaise(&s3, wnd::kPosNoMove | wnd::kPosNoSize | wnd::kPosNoActivate);
  EXPECT_EQ(raised_, (std::vector<QWidget*>{&p, &d2}));
  for (int report = 0; report < 3 * cZOrderManager::kAnswersPerAction; ++report) {
    cZOrderManager::Instance().Restack(cZOrderManager::eCause::kActivation);
  }
  EXPECT_EQ(raised_.size(), 2u * (1 + cZOrderManager::kAnswersPerAction));
  raised_.clear();
  wnd::AfterRaise(&s3, wnd::kPosNoMove | wnd::kPosNoSize | wnd::kPosNoActivate);
  EXPECT_EQ(raised_, (std::vector<QWidget*>{&p, &d2}));
}

// A window manager that puts the site back over the pastille after every raise that succeeded:
// the answers end after a bounded number.
TEST_F(StackedLayersTest, AnOrderChangedBackAndForthEndsTheAnswers) {
  wnd::AfterRaise(&s3, wnd::kPosNoMove | wnd::kPosNoSize | wnd::kPosNoActivate);
  raised_.clear();
  for (int round = 0; round < 3 * cZOrderManager::kAnswersPerAction; ++round) {
    stack_ = {&s1, &s2, &p, &d2, &s3};
    cZOrderManager::Instance().Restack(cZOrderManager::eCause::kActivation);
    cZOrderManager::Instance().Restack(cZOrderManager::eCause::kActivation);
  }
  EXPECT_EQ(raised_.size(), 2u * cZOrderManager::kAnswersPerAction);
}

// The pastille given the focus, with the user typing in another program (the window manager
// announced it active) and a dialog shown: a pick, a key binding or a key typed there after a press
// hands the keyboard on to the dialog chosen last (else the front-most one the server shows), which
// becomes the chosen one, also when the window manager focuses the dialog first for a pick from
// another desktop, and also as its fallback when the other program's window closes. Alt+Tab pressed
// again in that dialog, while it still shows, passes the keyboard on to another program (null), or,
// with none shown, hands it back to the dialog; not after another grab followed by the dialog sent
// away or closed, nor across a desktop switch. The focuses of ours after a desktop switch, with no
// act of the user's between, give the keyboard back to the program left there (other), where there
// is one. An answer to the layers' raise gives the keyboard back to the other program; the window
// manager's fallback as a dialog closes, a press on the pastille, a pick with no dialog shown, and
// any pick where the presses are not seen leave it with the pastille.
TEST_F(StackedLayersTest, ThePastilleGivenTheKeyboardHandsItOnWhereTheUserWas) {
  enum class eStep {
    kAway, kPress, kPick, kKeyBinding, kGrab, kKey, kDesktop, kRaise, kFocusP, kFocusInP, kActivateP, kFocusD1,
    kFocusD2, kCloseD1, kCloseD2, kD2Away, kNoOther, kAwaitD2
  };
  struct Case {
    const char* name;
    std::vector<QWidget*> shown;  // the dialogs shown besides the pastille and the sites
    QWidget* hidden;              // a dialog the server does not show (minimised, on another desktop)
    bool presses_seen;
    std::vector<eStep> steps;
    std::vector<QWidget*> handed;  // the windows given the keyboard: null for a pass-on, other for a
                                   // program left on the desktop
    QWidget* chosen;
  };
  using enum eStep;
  QWidget* const left = &other;
  const Case cases[] = {
      {"a pick (a task bar, a pager, wmctrl -a)", {&d2}, nullptr, true, {kFocusD2, kAway, kPick, kFocusP}, {&d2}, &d2},
      {"a key binding that focuses after its grab (openbox)", {&d2}, nullptr, true,
       {kFocusD2, kAway, kKeyBinding, kFocusP}, {&d2}, &d2},
      {"a key binding after a click in the other program", {&d2}, nullptr, true,
       {kFocusD2, kAway, kPress, kKeyBinding, kFocusP}, {&d2}, &d2},
      {"a key binding that focuses while it grabs (metacity)", {&d2}, nullptr, true,
       {kFocusD2, kAway, kKeyBinding, kGrab, kFocusP}, {&d2}, &d2},
      {"a switch key whose grab is not seen, after a click in the other program (mutter, muffin)", {&d2}, nullptr,
       true, {kFocusD2, kAway, kPress, kKey, kFocusP}, {&d2}, &d2},
      {"a pick from another desktop, the dialog focused first (marco)", {&d2}, nullptr, true,
       {kFocusD2, kAway, kPick, kDesktop, kFocusD2, kFocusP}, {&d2}, &d2},
      {"the window manager's fallback as the other program's window closes", {&d2}, nullptr, true,
       {kFocusD2, kAway, kKey, kFocusP}, {&d2}, &d2},
      {"Alt+Tab again from the dialog", {&d2}, nullptr, true,
       {kFocusD2, kAway, kPick, kFocusP, kFocusD2, kGrab, kFocusP}, {&d2, nullptr}, &d2},
      {"Alt+Tab again from the dialog, no other program shown", {&d2}, nullptr, true,
       {kFocusD2, kAway, kPick, kFocusP, kFocusD2, kNoOther, kGrab, kFocusP}, {&d2, nullptr, &d2}, &d2},
      {"a global key in the dialog, then the dialog sent to another desktop", {&d2}, nullptr, true,
       {kFocusD2, kAway, kPick, kFocusP, kFocusD2, kGrab, kD2Away, kFocusP}, {&d2}, &p},
      {"a global key in the dialog, then the dialog closed", {&d2}, nullptr, true,
       {kFocusD2, kAway, kPick, kFocusP, kFocusD2, kGrab, kCloseD2, kFocusP}, {&d2}, &p},
      {"a desktop switch by a key in the dialog", {&d2}, nullptr, true,
       {kFocusD2, kAway, kPick, kFocusP, kFocusD2, kGrab, kDesktop, kNoOther, kFocusP}, {&d2, left}, &p},
      {"a desktop switch away and back, the pastille focused (marco)", {&d2}, nullptr, true,
       {kFocusD2, kAway, kKey, kDesktop, kDesktop, kFocusP}, {left}, &d2},
      {"a desktop switch away and back, the dialog focused (marco)", {&d2}, nullptr, true,
       {kFocusD2, kAway, kDesktop, kDesktop, kFocusD2}, {left}, &d2},
      {"a switch by the window manager's key binding, focused during its grab (marco)", {&d2}, nullptr, true,
       {kFocusD2, kAway, kKey, kDesktop, kDesktop, kGrab, kFocusD2}, {left}, &d2},
      {"the window manager focusing two of ours on arrival (marco)", {&d2}, nullptr, true,
       {kFocusD2, kAway, kDesktop, kDesktop, kFocusD2, kAway, kFocusP}, {left, left}, &d2},
      {"the window manager's focus before its note of the switch (marco)", {&d2}, nullptr, true,
       {kFocusD2, kAway, kKey, kFocusInP, kDesktop, kActivateP}, {left}, &d2},
      {"the window manager's focus activated before its note of the switch", {&d2}, nullptr, true,
       {kFocusD2, kAway, kKey, kFocusP, kDesktop}, {&d2, left}, &d2},
      {"a press on the pastille, then a desktop switch", {&d2}, nullptr, true,
       {kFocusD2, kAway, kPress, kFocusP, kDesktop}, {}, &p},
      {"a dialog's activation asked for before the switch, focused on arrival", {&d2}, nullptr, true,
       {kAway, kAwaitD2, kDesktop, kFocusD2}, {left}, &d2},
      {"a desktop switch, no program left there", {&d2}, nullptr, true,
       {kFocusD2, kAway, kDesktop, kNoOther, kFocusD2}, {left}, &d2},
      {"a desktop switch, then a press on the dialog", {&d2}, nullptr, true,
       {kAway, kDesktop, kPress, kFocusD2}, {}, &d2},
      {"the dialog chosen last", {&d1, &d2}, nullptr, true, {kFocusD1, kAway, kPick, kFocusP}, {&d1}, &d1},
      {"the dialog chosen last hidden: the front-most shown", {&d1, &d2}, &d1, true, {kFocusD1, kAway, kPick, kFocusP},
       {&d2}, &d2},
      {"an answer to the layers' raise", {&d2}, nullptr, true, {kFocusD2, kAway, kRaise, kFocusP}, {nullptr}, &d2},
      {"the window manager's fallback as a dialog closes", {&d1, &d2}, nullptr, true,
       {kFocusD1, kCloseD1, kFocusP}, {}, &p},
      {"a press on the pastille", {&d2}, nullptr, true, {kFocusD2, kAway, kPress, kFocusP}, {}, &p},
      {"Alt+Tab from a dialog the user pressed", {&d2}, nullptr, true, {kPress, kFocusD2, kGrab, kFocusP}, {}, &p},
      {"a pick with no dialog shown", {}, nullptr, true, {kAway, kPick, kFocusP}, {}, &p},
      {"a pick where the presses are not seen", {&d2}, nullptr, false, {kFocusD2, kAway, kPick, kFocusP}, {}, &p},
  };
  cZOrderManager& z = cZOrderManager::Instance();
  // The other program: shown (a pass-on or a return to it takes) unless the step says none is.
  plat::SetProgramLeftSeam([] {
    g_keyboard.push_back(g_left_program);
    return g_other_shown;
  });
  for (const Case& c : cases) {
    z.Clear();
    Fill();
    for (QWidget* dialog : {&d1, &d2}) {
      dialog->setVisible(std::find(c.shown.begin(), c.shown.end(), dialog) != c.shown.end());
    }
    g_hidden_dialog = c.hidden;
    g_other_shown = true;
    g_left_program = left;
    plat::SetShownSeam([](plat::Handle handle) { return handle != g_hidden_dialog; });
    plat::SetUserPressesSeam(&c.presses_seen);
    stack_ = z.StackOrder();
    g_keyboard.clear();
    const auto focus = [&](QWidget* window) {
      z.OnFocusIn(window);
      z.OnActivated(window);
    };
    for (const eStep step : c.steps) {
      if (step == kAway) z.OnUserAct(plat::eUserAct::kFocusAway, nullptr);
      if (step == kPress) z.OnUserAct(plat::eUserAct::kPress, nullptr);
      if (step == kPick) z.OnUserAct(plat::eUserAct::kPick, &p);
      if (step == kKeyBinding) z.OnUserAct(plat::eUserAct::kKeyBinding, nullptr);
      if (step == kGrab) z.OnUserAct(plat::eUserAct::kGrab, nullptr);
      if (step == kKey) z.OnUserAct(plat::eUserAct::kKey, nullptr);
      if (step == kDesktop) z.OnUserAct(plat::eUserAct::kDesktop, nullptr);
      if (step == kRaise) z.ExpectActivation(&p);
      if (step == kFocusP) focus(&p);
      if (step == kFocusInP) z.OnFocusIn(&p);
      if (step == kActivateP) z.OnActivated(&p);
      if (step == kFocusD1) focus(&d1);
      if (step == kFocusD2) focus(&d2);
      if (step == kCloseD1) d1.hide();
      if (step == kCloseD2) d2.hide();
      if (step == kD2Away) g_hidden_dialog = &d2;
      if (step == kNoOther) g_other_shown = false;
      if (step == kAwaitD2) z.AwaitActivation(&d2);
    }
    EXPECT_EQ(g_keyboard, c.handed) << c.name;
    EXPECT_EQ(z.KeyboardWindow(), c.chosen) << c.name;
  }
  plat::SetProgramLeftSeam(nullptr);
  plat::SetShownSeam(nullptr);
  plat::SetUserPressesSeam(nullptr);
  g_hidden_dialog = nullptr;
}

// The five-second check finds one of our site windows over the pastille's centre: the layers
// put their order back, from the stack the server reports.
TEST_F(StackedLayersTest, ACheckThatFindsASiteOverThePastilleRestacks) {
  const QMargins none;
  plat::SetFrameMarginsSeam(&none);
  plat::SetTopLevelSeam([](const QPoint&) { return plat::cTopLevel{plat::eTopLevel::kOurs, g_stack->back(), false}; });
  stack_ = {&s1, &s2, &p, &d2, &s3};
  cZOrderManager::Instance().Reassert();
  EXPECT_EQ(raised_, (std::vector<QWidget*>{&p, &d2}));
  raised_.clear();
  // Our dialog on top of the pastille: nothing.
  cZOrderManager::Instance().Reassert();
  EXPECT_TRUE(raised_.empty());
  plat::SetTopLevelSeam(nullptr);
  plat::SetFrameMarginsSeam(nullptr);
}

plat::cTopLevel g_found;
QPoint g_probe;

TEST_F(LayersTest, ReassertRebuildsOnlyUnderAnOrdinaryWindow) {
  Fill();
  const QMargins none;
  plat::SetFrameMarginsSeam(&none);
  plat::SetTopLevelSeam([](const QPoint& point) {
    g_probe = point;
    return g_found;
  });
  p.setGeometry(100, 200, 51, 40);
  d2.show();
  s1.show();
  const std::vector<QWidget*> rebuild{&s1, &s2, &s3, &p, &d2};
  using plat::eTopLevel;
  struct Case {
    const char* name;
    bool menu_open;
    bool pastille_shown;
    plat::cTopLevel found;
    bool rebuilt;
  };
  const Case cases[] = {
      {"ordinary window of another program", false, true, {eTopLevel::kOther, nullptr, false}, true},
      {"menu open", true, true, {eTopLevel::kOther, nullptr, false}, false},
      {"pastille hidden", false, false, {eTopLevel::kOther, nullptr, false}, false},
      {"another program's top-most window", false, true, {eTopLevel::kOther, nullptr, true}, false},
      {"one of our site windows", false, true, {eTopLevel::kOurs, &s1, false}, false},
      {"our dialog", false, true, {eTopLevel::kOurs, &d2, false}, false},
      {"the pastille itself", false, true, {eTopLevel::kOurs, &p, false}, false},
      {"nothing known", false, true, {eTopLevel::kNone, nullptr, false}, false},
  };
  for (const Case& c : cases) {
    raised_.clear();
    g_found = c.found;
    g_probe = QPoint(-1, -1);
    if (c.menu_open) {
      cZOrderManager::Instance().SetMenuOwner(&d2);
    } else {
      cZOrderManager::Instance().ClearMenuOwner();
    }
    p.setVisible(c.pastille_shown);
    cZOrderManager::Instance().Reassert();
    EXPECT_EQ(raised_, c.rebuilt ? rebuild : std::vector<QWidget*>{}) << c.name;
    if (!c.menu_open && c.pastille_shown) {
      EXPECT_EQ(g_probe, QPoint(125, 220)) << c.name;  // the centre of the pastille
    }
  }
}

std::optional<uint64_t> g_desktop_changes;
int g_desktop_reads = 0;

// The five-second check reads the server (where the pastille stands, what covers it) only when the
// desktop reported a change among the root's children since its last reading; where nothing counts
// them, at every check.
TEST_F(LayersTest, TheCheckReadsTheDesktopOnlyAfterAChangeAmongTheRootsChildren) {
  Fill();
  const QMargins none;
  plat::SetFrameMarginsSeam(&none);
  plat::SetTopLevelSeam([](const QPoint&) {
    ++g_desktop_reads;
    return plat::cTopLevel{plat::eTopLevel::kOther, nullptr, false};
  });
  plat::SetDesktopChangesSeam([] { return g_desktop_changes; });
  p.show();
  g_desktop_reads = 0;
  const struct {
    const char* what;
    std::optional<uint64_t> changes;
    int reads;
  } steps[] = {
      {"the first check", 1000, 1},
      {"no change since", 1000, 1},
      {"still none", 1000, 1},
      {"a child restacked, mapped or unmapped", 1001, 2},
      {"none since", 1001, 2},
      {"three changes", 1004, 3},
      {"nothing counted", std::nullopt, 4},
      {"nothing counted again", std::nullopt, 5},
      {"counted again", 1004, 6},
  };
  for (const auto& step : steps) {
    raised_.clear();
    const int reads_before = g_desktop_reads;
    g_desktop_changes = step.changes;
    cZOrderManager::Instance().Reassert();
    EXPECT_EQ(g_desktop_reads, step.reads) << step.what;
    // Each reading finds the pastille covered by another program's window and rebuilds.
    EXPECT_EQ(!raised_.empty(), g_desktop_reads > reads_before) << step.what;
  }
  plat::SetDesktopChangesSeam(nullptr);
  plat::SetTopLevelSeam(nullptr);
  plat::SetFrameMarginsSeam(nullptr);
}

// A site window that notes what reaches it.
class cNotingWnd : public wnd::cBaseWnd {
 public:
  void OnButtonDown(int32_t, int32_t, int32_t) override { heard.push_back("ButtonDown"); }
  void OnLeftDoubleClick(int32_t, int32_t, int32_t) override { heard.push_back("LeftDoubleClick"); }
  bool OnContextMenu(int32_t, int32_t) override {
    heard.push_back("ContextMenu");
    return false;
  }
  std::vector<std::string> heard;
};

TEST_F(LayersTest, APressOnASiteWhereADialogStandsIsTheDialogs) {
  // The dialog's frame: a title bar 20 pixels high above its client area.
  const QMargins title(0, 20, 0, 0);
  plat::SetFrameMarginsSeam(&title);
  cNotingWnd site;
  wnd::cBaseWnd dialog(nullptr, plat::WndKind::kDialog);
  ASSERT_TRUE(site.Create() && dialog.Create());
  ASSERT_TRUE(site.JoinLayer(wnd::kLayerSites) && dialog.JoinLayer(wnd::kLayerDialogs));
  site.handle->setGeometry(100, 100, 300, 300);
  dialog.handle->setGeometry(150, 150, 100, 100);
  site.Show(wnd::kShowNA);
  struct Case {
    const char* name;
    plat::MsgKind kind;
    QPoint screen;
    bool dialog_shown;
    const char* heard;  // what the site hears; null: the press went to the dialog
    QPoint qt_place = {100, 100};  // where Qt believes the site stands; it stands at 100,100
  };
  const Case cases[] = {
      {"press on the dialog's client area", plat::MsgKind::kButtonDown, {200, 200}, true, nullptr},
      {"press on the dialog's title bar", plat::MsgKind::kButtonDown, {200, 135}, true, nullptr},
      {"double click on the dialog", plat::MsgKind::kLeftDoubleClick, {200, 200}, true, nullptr},
      {"context menu on the dialog", plat::MsgKind::kContextMenu, {200, 200}, true, nullptr},
      {"press beside the dialog", plat::MsgKind::kButtonDown, {300, 300}, true, "ButtonDown"},
      {"press above the title bar", plat::MsgKind::kButtonDown, {200, 125}, true, "ButtonDown"},
      {"press where a hidden dialog lies", plat::MsgKind::kButtonDown, {200, 200}, false, "ButtonDown"},
      {"press on the dialog, Qt's place of the site stale", plat::MsgKind::kButtonDown, {200, 200}, true, nullptr,
       {400, 400}},
  };
  for (const Case& c : cases) {
    dialog.handle->setVisible(c.dialog_shown);
    plat::MoveQuietly(site.handle, c.qt_place.x(), c.qt_place.y());
    cZOrderManager::Instance().SetKeyboardWindow(nullptr);
    site.heard.clear();
    raised_.clear();
    plat::Msg msg;
    msg.kind = c.kind;
    // The context menu comes with a screen point, the presses with a point of the window.
    const QPoint point = c.kind == plat::MsgKind::kContextMenu ? c.screen : c.screen - QPoint(100, 100);
    msg.x = point.x();
    msg.y = point.y();
    msg.screen = c.screen;
    msg.keys = plat::kMkLeft;
    const plat::MsgResult result = wnd::WindowProc(site.handle, msg);
    if (c.heard == nullptr) {
      EXPECT_TRUE(site.heard.empty()) << c.name;
      EXPECT_EQ(cZOrderManager::Instance().KeyboardWindow(), dialog.handle) << c.name;
      // The layers' order is put back: the dialog above the site.
      EXPECT_EQ(raised_, (std::vector<QWidget*>{site.handle, dialog.handle})) << c.name;
      EXPECT_EQ(result.handled, c.kind == plat::MsgKind::kContextMenu) << c.name;
    } else {
      EXPECT_EQ(site.heard, std::vector<std::string>{c.heard}) << c.name;
      EXPECT_NE(cZOrderManager::Instance().KeyboardWindow(), dialog.handle) << c.name;
    }
  }
}

// ---- Wheel capture ------------------------------------------------------------------------------

int64_t g_now_ns = 0;
std::map<uint32_t, int32_t>* g_timers = nullptr;
plat::TimerProc g_timer_proc = nullptr;

void AdvanceMs(int ms) { g_now_ns += static_cast<int64_t>(ms) * 1000000; }

std::vector<std::string>* g_log = nullptr;

class cSiteWnd : public wnd::cBaseWnd {
 public:
  explicit cSiteWnd(std::string window_name) : name(std::move(window_name)) {}
  bool OnMouseWheel(int32_t x, int32_t y, int32_t delta, int32_t) override {
    Log("Wheel " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(delta));
    return takes_wheel;
  }
  void OnWheelCaptureStart() override { Log("CaptureStart"); }
  void OnWheelCaptureEnd() override { Log("CaptureEnd"); }
  void OnButtonDown(int32_t, int32_t, int32_t) override {
    Log(std::string("ButtonDown active=") +
        (wnd::cWheelCapture::Instance().IsActive() ? "1" : "0"));
  }
  void OnMouseMove(int32_t, int32_t, int32_t) override { Log("MouseMove"); }
  void Log(const std::string& text) { g_log->push_back(name + " " + text); }

  std::string name;
  bool takes_wheel = true;
};

class WheelCaptureTest : public testing::Test {
 protected:
  void SetUp() override {
    g_now_ns = 5'000'000'000;
    g_timers = &timers_;
    g_log = &log_;
    plat::SetClockSeam([] { return g_now_ns; });
    static const plat::TimerSeam seam{
        [](uint32_t requested, int32_t ms, plat::TimerProc proc) {
          (*g_timers)[requested] = ms;
          g_timer_proc = proc;
          return requested;
        },
        [](uint32_t id) { return g_timers->erase(id) == 1; }};
    plat::SetTimerSeam(&seam);
    ASSERT_TRUE(site.Create());
    ASSERT_TRUE(other.Create());
    site.handle->setGeometry(100, 100, 200, 200);
    other.handle->setGeometry(400, 100, 200, 200);
    site.Show(wnd::kShowNA);
    other.Show(wnd::kShowNA);
  }
  void TearDown() override {
    wnd::cWheelCapture::Instance().End();
    plat::SetTimerSeam(nullptr);
    plat::SetClockSeam(nullptr);
    g_timers = nullptr;
    g_log = nullptr;
  }
  // A turn over the window at the screen point, as its proxy reports it.
  static plat::MsgResult Turn(wnd::cBaseWnd& window, int x, int y) {
    plat::Msg msg;
    msg.kind = plat::MsgKind::kMouseWheel;
    msg.x = x;
    msg.y = y;
    msg.delta = 120;
    return wnd::WindowProc(window.handle, msg);
  }
  // A move over the window to the screen point.
  static void Move(wnd::cBaseWnd& window, int x, int y) {
    const QPoint client = window.handle->mapFromGlobal(QPoint(x, y));
    plat::Msg msg;
    msg.kind = plat::MsgKind::kMouseMove;
    msg.x = client.x();
    msg.y = client.y();
    msg.screen = QPoint(x, y);
    wnd::WindowProc(window.handle, msg);
  }
  static void Tick() { g_timer_proc(wnd::kWheelCaptureTimerId); }

  std::map<uint32_t, int32_t> timers_;
  std::vector<std::string> log_;
  cSiteWnd site{"site"};
  cSiteWnd other{"other"};
};

TEST_F(WheelCaptureTest, HandledTurnStartsAndRenews) {
  wnd::cWheelCapture& capture = wnd::cWheelCapture::Instance();
  EXPECT_TRUE(Turn(site, 150, 150).handled);
  EXPECT_TRUE(capture.IsActive());
  EXPECT_EQ(capture.Window(), &site);
  EXPECT_EQ(timers_.at(wnd::kWheelCaptureTimerId), 100);
  EXPECT_TRUE(capture.IsFilterInstalled());
  EXPECT_FALSE(capture.IsGrabInstalled());  // offscreen has no grab
  EXPECT_TRUE(Turn(site, 160, 170).handled);
  EXPECT_EQ(capture.StartX(), 160);
  EXPECT_EQ(capture.StartY(), 170);
  EXPECT_EQ(log_, (std::vector<std::string>{"site Wheel 150 150 120", "site CaptureStart",
                                            "site Wheel 160 170 120"}));
  // A window that does not take the turn starts nothing.
  capture.End();
  other.takes_wheel = false;
  EXPECT_FALSE(Turn(other, 450, 150).handled);
  EXPECT_FALSE(capture.IsActive());
  EXPECT_FALSE(capture.Start(nullptr, 0, 0));
}

TEST_F(WheelCaptureTest, EndsASecondAfterTheLastHandledTurn) {
  wnd::cWheelCapture& capture = wnd::cWheelCapture::Instance();
  Turn(site, 150, 150);
  AdvanceMs(400);
  Turn(site, 150, 150);  // renews the stamp
  for (int elapsed = 100; elapsed <= 1000; elapsed += 100) {
    AdvanceMs(100);
    Tick();
    ASSERT_TRUE(capture.IsActive()) << elapsed;
  }
  AdvanceMs(100);
  Tick();  // 1.1 s
  EXPECT_FALSE(capture.IsActive());
  EXPECT_TRUE(timers_.empty());
  EXPECT_FALSE(capture.IsFilterInstalled());
  EXPECT_EQ(log_.back(), "site CaptureEnd");
}

TEST_F(WheelCaptureTest, DistanceRulesOverOurWindows) {
  wnd::cWheelCapture& capture = wnd::cWheelCapture::Instance();
  struct Case {
    const char* name;
    bool over_captured;
    int dx, dy;
    bool ends;
  };
  const Case cases[] = {
      {"29 over the captured window", true, 29, 0, false},
      {"exactly 30 over the captured window", true, 0, -30, true},
      {"30 over another of ours", false, 30, 0, false},
      {"31 over another of ours", false, 31, 0, true},
      {"31 across over another of ours", false, 5, 31, true},
  };
  for (const Case& c : cases) {
    capture.End();
    // The start point lies at the right edge of the site window, near the other one.
    Turn(site, 290, 150);
    ASSERT_TRUE(capture.IsActive());
    Move(c.over_captured ? site : other, 290 + c.dx, 150 + c.dy);
    EXPECT_EQ(capture.IsActive(), !c.ends) << c.name;
  }
}

TEST_F(WheelCaptureTest, MovesReachTheCaptureBeforeTheWindow) {
  Turn(site, 150, 150);
  log_.clear();
  Move(site, 170, 150);  // 20 away: kept
  Move(site, 150, 180);  // 30 away: ended before the window hears the move
  Move(site, 150, 190);
  EXPECT_EQ(log_, (std::vector<std::string>{"site MouseMove", "site CaptureEnd", "site MouseMove",
                                            "site MouseMove"}));
}

TEST_F(WheelCaptureTest, ButtonDownEndsTheCaptureBeforeTheWindowHearsIt) {
  Turn(site, 150, 150);
  log_.clear();
  plat::Msg down;
  down.kind = plat::MsgKind::kButtonDown;
  down.keys = plat::kMkLeft;
  wnd::WindowProc(other.handle, down);
  EXPECT_EQ(log_, (std::vector<std::string>{"site CaptureEnd", "other ButtonDown active=0"}));
  // Without a capture a click is only a click.
  log_.clear();
  wnd::WindowProc(other.handle, down);
  EXPECT_EQ(log_, (std::vector<std::string>{"other ButtonDown active=0"}));
}

TEST_F(WheelCaptureTest, ClickOnADialogControlEndsTheCaptureFirst) {
  QPushButton button(other.handle);
  button.setGeometry(10, 10, 50, 20);
  button.show();
  bool active_when_pressed = true;
  QObject::connect(&button, &QPushButton::pressed,
                   [&] { active_when_pressed = wnd::cWheelCapture::Instance().IsActive(); });
  Turn(site, 150, 150);
  ASSERT_TRUE(wnd::cWheelCapture::Instance().IsActive());
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_FALSE(active_when_pressed);
  EXPECT_FALSE(wnd::cWheelCapture::Instance().IsActive());
}

TEST_F(WheelCaptureTest, TurnOverAnotherOfOurWindowsGoesToTheCapturedOne) {
  Turn(site, 290, 150);
  log_.clear();
  QWheelEvent turn(QPointF(5, 5), QPointF(405, 105), QPoint(), QPoint(0, -120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(other.handle, &turn);
  EXPECT_EQ(log_, (std::vector<std::string>{"site Wheel 405 105 -120"}));
  // The forwarded turn renewed the start point.
  EXPECT_EQ(wnd::cWheelCapture::Instance().StartX(), 405);
  // A turn over the captured window itself reaches it directly.
  log_.clear();
  QWheelEvent own(QPointF(5, 5), QPointF(105, 105), QPoint(), QPoint(0, 120), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(site.handle, &own);
  EXPECT_EQ(log_, (std::vector<std::string>{"site Wheel 105 105 120"}));
}

TEST_F(WheelCaptureTest, StartingAnotherWindowEndsTheFirstCapture) {
  Turn(site, 150, 150);
  log_.clear();
  Turn(other, 450, 150);
  EXPECT_EQ(log_, (std::vector<std::string>{"other Wheel 450 150 120", "site CaptureEnd",
                                            "other CaptureStart"}));
  EXPECT_EQ(wnd::cWheelCapture::Instance().Window(), &other);
}

TEST_F(WheelCaptureTest, DestroyedWindowLeavesNothingBehind) {
  auto* doomed = new cSiteWnd("doomed");
  ASSERT_TRUE(doomed->Create());
  Turn(*doomed, 10, 10);
  ASSERT_EQ(wnd::cWheelCapture::Instance().Window(), doomed);
  delete doomed;
  EXPECT_FALSE(wnd::cWheelCapture::Instance().IsActive());
  EXPECT_EQ(wnd::cWheelCapture::Instance().Window(), nullptr);
  EXPECT_TRUE(timers_.empty());
  EXPECT_TRUE(log_.empty() || log_.back() != "doomed CaptureEnd");

  // A window that loses its handle but lives on hears the end of its capture.
  Turn(other, 450, 150);
  log_.clear();
  other.DestroyHandle();
  EXPECT_EQ(log_, (std::vector<std::string>{"other CaptureEnd"}));
  EXPECT_FALSE(wnd::cWheelCapture::Instance().IsActive());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
