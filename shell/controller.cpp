#include "controller.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "binding.h"
#include "plat/plat.h"
#include "plat/plat-window.h"
#include "screens.h"
#include "utils.h"
#include "wnd/wnd.h"

namespace {

// The controller whose timer is armed: the timer procedure carries only the id.
cController* pump_owner = nullptr;

void PumpTimerProc(uint32_t id) {
  if (pump_owner != nullptr) pump_owner->OnTimer(id);
}

void SleepMs(int32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

cController::WaitFunction wait_function = &SleepMs;

using cControllerRow = KP::UIHandlerRow<cController>;

// The controller's own codes, first match wins.
constexpr cControllerRow kControllerHandlerTable[] = {
    {KPRT_COMMAND_CONTROLLER_SHUTDOWN, &cController::PopShutdown, nullptr},
    {KPRT_EVENT_CONTROLLER_RUN, nullptr, &cController::ReportRun},
    {KPRT_EVENT_CONTROLLER_GUI_INFORMATION_CHANGE, nullptr, &cController::ReportGuiInformationChange},
    {KPRT_EVENT_CONTROLLER_INTERACTIVE_STATE_TIMEOUT, nullptr, &cController::ReportInteractiveStateTimeout},
    {KPRT_EVENT_CONTROLLER_QUIT, nullptr, &cController::ReportQuitEvent},
    {KPRT_EVENT_CONTROLLER_OPEN_KESTRIN_ADDRESS_DIRECTLY, nullptr, &cController::ReportOpenDirectly},
    {KPRT_EVENT_CONTROLLER_OPEN_LTK, nullptr, &cController::ReportOpenLink},
};

constexpr char16_t kByteOrderMark = 0xFEFF;

// Whether the event reports what the user did on the player's windows: every window's event, and
// opening an address from a list. The run, the time-out, a link handed over by another program,
// a change of the desktop, going into the background and the quit are not.
bool IsUserEvent(kprt_event_id event_id) {
  return event_id == KPRT_EVENT_CONTROLLER_OPEN_KESTRIN_ADDRESS_DIRECTLY ||
         event_id > KPRT_EVENT_CONTROLLER_QUIT;
}

}  // namespace

cController::cController()
    : session_(std::make_unique<cRuntimeSession>()),
      cycle_(std::make_unique<cSyncCycle>()),
      registry_(this) {
  session_->owner = this;
  cycle_->owner = this;
}

cController::~cController() {
  Shutdown();
  registry_.Clear();
  KillPumpTimer();
  if (pump_owner == this) pump_owner = nullptr;
}

void cController::SetWaitSeam(WaitFunction wait) { wait_function = wait != nullptr ? wait : &SleepMs; }

bool cController::Launch(const QString& binaries_folder) {
  if (!Bind(binaries_folder)) {
    plat::SystemWarning(QString::fromUtf8(kLoadFailureCaption), QString::fromUtf8(kLoadFailureText));
    plat::PostQuit(0);
    return false;
  }
  session_->bound = true;
  status_ = KPRT_RESULT_SUCCESS;
  if (!InitializeLibrary(&status_) || !StartController(&session_->handle, &status_)) {
    Fatal();
    return false;
  }
  session_->started = true;
  report_quit_ = true;
  return Step(KPRT_EVENT_CONTROLLER_RUN, -1);
}

int32_t cController::SinceLastCycle() const { return cTimeStamp::ElapsedMs(cycle_stamp_); }

void cController::KillPumpTimer() {
  if (timer_id_ != 0) plat::KillTimer(timer_id_);
  timer_id_ = 0;
}

void cController::Arm(int32_t ms) {
  delay_ = ms;
  pump_owner = this;
  timer_id_ = plat::SetTimer(0, ms, &PumpTimerProc);
}

bool cController::Step(kprt_event_id event_id, int32_t elapsed_ms) {
  if (status_ != KPRT_RESULT_SUCCESS) return false;
  // The windows that this cycle's commands show answer the user when the event is the user's.
  const wnd::cUserInputScope user_input(IsUserEvent(event_id));
  // A cycle never nests: an event that arrives inside one waits for the timer cycles.
  if (cycle_->inside) {
    queue_.push_back(event_id);
    return true;
  }
  KillPumpTimer();
  delay_ = 0;

  kprt_result_code code = KPRT_RESULT_SUCCESS;
  if (kprt_table.kprt_controller_sync_enter(session_->handle, elapsed_ms, &code) == 0) {
    status_ = code;
    Fatal();
    return false;
  }
  cycle_->inside = true;

  if (!ReportEvent(event_id)) {
    Fatal();
    return false;
  }

  for (;;) {
    int32_t waiting = 1;
    kprt_command_id command_id = 0;
    status_ = KPRT_RESULT_SUCCESS;
    code = KPRT_RESULT_SUCCESS;
    if (kprt_table.kprt_controller_get_next_command(session_->handle, &waiting, &command_id, &code) == 0) {
      status_ = code;
      Fatal();
      return false;
    }
    if (waiting != 1) break;
    if (!PopCommand(command_id)) {
      Fatal();
      return false;
    }
  }

  int32_t delay = 0;
  code = KPRT_RESULT_SUCCESS;
  if (kprt_table.kprt_controller_sync_leave(session_->handle, &delay, &code) == 0) {
    status_ = code;
    Fatal();
    return false;
  }
  cycle_->inside = false;
  delay_ = delay;
  cTimeStamp::Start(cycle_stamp_);

  if (!queue_.empty()) {
    Arm(kQueuedEventDelayMs);
  } else if (delay >= 1) {
    Arm(delay);
  } else {
    delay_ = 0;
  }
  return true;
}

bool cController::ReportEvent(kprt_event_id event_id) {
  if (registry_.DispatchEvent(event_id)) return true;
  if (status_ != KPRT_RESULT_SUCCESS) return false;
  return KP::DispatchRows<cController>(kControllerHandlerTable, this, event_id);
}

bool cController::PopCommand(kprt_command_id command_id) {
  if (registry_.DispatchCommand(command_id)) return true;
  if (status_ != KPRT_RESULT_SUCCESS) return false;
  return KP::DispatchRows<cController>(kControllerHandlerTable, this, command_id);
}

void cController::Fatal() {
  // Those present at the start are told; a listener may remove itself.
  const std::vector<KP::cControllerErrorListener*> listeners = error_listeners_;
  for (KP::cControllerErrorListener* listener : listeners) listener->OnControllerError(0, status_);
  delay_ = 0;
  // The box runs a modal loop that delivers timers: the pump's goes first.
  KillPumpTimer();
  plat::SystemWarning(QString::fromUtf8(kFatalCaption), FormatWString(kFatalFormat, status_));
  plat::PostQuit(0);
}

kprt_event_id cController::NextTimerEvent() {
  if (queue_.empty()) return KPRT_EVENT_CONTROLLER_INTERACTIVE_STATE_TIMEOUT;
  const kprt_event_id event_id = queue_.front();
  queue_.pop_front();
  return event_id;
}

void cController::OnTimer(uint32_t timer_id) {
  if (timer_id == 0 || timer_id != timer_id_ || delay_ <= 0) return;
  const kprt_event_id event_id = NextTimerEvent();
  Step(event_id, SinceLastCycle());
}

bool cController::Raise(kprt_event_id event_id) {
  // After a failure nothing reaches the library, and no timer is armed again.
  if (status_ != KPRT_RESULT_SUCCESS) return false;
  if (queue_.empty() && !cycle_->inside) return Step(event_id, SinceLastCycle());
  queue_.push_back(event_id);
  if (!cycle_->inside && timer_id_ == 0) Arm(kQueuedEventDelayMs);
  return true;
}

void cController::OnReady() {
  ready_ = true;
  if (!pending_address_.isEmpty()) Raise(KPRT_EVENT_CONTROLLER_OPEN_LTK);
}

void cController::SetPendingAddress(const QString& address) {
  pending_address_ = address;
  // The link comes from another program: the user is there, not in the player.
  wnd::ForgetUserPresence();
  if (ready_) Raise(KPRT_EVENT_CONTROLLER_OPEN_LTK);
}

void cController::OpenAddress(const QString& address) {
  if (address.size() < 3) return;
  pending_address_ = address;
  Raise(KPRT_EVENT_CONTROLLER_OPEN_KESTRIN_ADDRESS_DIRECTLY);
}

void cController::AddErrorListener(KP::cControllerErrorListener* listener) {
  if (listener == nullptr) return;
  if (std::find(error_listeners_.begin(), error_listeners_.end(), listener) != error_listeners_.end()) return;
  error_listeners_.push_back(listener);
}

void cController::RemoveErrorListener(KP::cControllerErrorListener* listener) {
  const auto found = std::find(error_listeners_.begin(), error_listeners_.end(), listener);
  if (found != error_listeners_.end()) error_listeners_.erase(found);
}

void cController::DrainShutdown() {
  cTimeStamp start;
  cTimeStamp::Start(start);
  while (report_quit_ && status_ == KPRT_RESULT_SUCCESS) {
    const int32_t spent = cTimeStamp::ElapsedMs(start);
    if (spent >= kShutdownDrainLimitMs) break;
    // The message loop has ended: the timer would never fire, so this loop waits itself.
    const int32_t armed = delay_ >= 1 ? delay_ : kQueuedEventDelayMs;
    KillPumpTimer();
    wait_function(std::min(armed, kShutdownDrainLimitMs - spent));
    Step(NextTimerEvent(), SinceLastCycle());
  }
  KillPumpTimer();
  delay_ = 0;
}

bool cController::Shutdown() {
  delay_ = 0;
  KillPumpTimer();
  if (status_ != KPRT_RESULT_SUCCESS) return false;
  if (session_->handle == 0) {
    // A library that was bound but never started stays loaded only after a failure.
    if (session_->bound && !IsLibraryInitialized() && Unbind()) session_->bound = false;
    return true;
  }
  if (report_quit_) {
    if (!Step(KPRT_EVENT_CONTROLLER_QUIT, SinceLastCycle())) return false;
    // The library queues its last commands (the pastille's close, then the shutdown command)
    // some cycles later and accepts the stop only after them: cycle until they came.
    DrainShutdown();
    if (status_ != KPRT_RESULT_SUCCESS) return false;
  }
  if (!StopController(&session_->handle, &status_)) {
    Fatal();
    return false;
  }
  session_->started = false;
  if (!FinalizeLibrary(&status_)) {
    Fatal();
    return false;
  }
  registry_.Clear();
  if (session_->bound && Unbind()) session_->bound = false;
  return true;
}

// ---- The controller's handlers ---------------------------------------------------------------------

bool cController::PopShutdown(cController* controller) {
  controller->report_quit_ = false;
  kprt_command_record record{KPRT_COMMAND_CONTROLLER_SHUTDOWN};
  controller->status_ = KPRT_RESULT_SUCCESS;
  return kprt_table.kprt_controller_command_shutdown_pop(controller->Handle(), &record,
                                                          &controller->status_) != 0;
}

bool cController::ReportRun(cController* controller) {
  kprt_gui_information record;
  cScreenModel::Instance().FillGuiInformation(&record, KPRT_EVENT_CONTROLLER_RUN);
  controller->status_ = KPRT_RESULT_SUCCESS;
  return kprt_table.kprt_controller_event_run_report(controller->Handle(), &record, &controller->status_) != 0;
}

bool cController::ReportGuiInformationChange(cController* controller) {
  kprt_gui_information record;
  cScreenModel::Instance().FillGuiInformation(&record, KPRT_EVENT_CONTROLLER_GUI_INFORMATION_CHANGE);
  controller->status_ = KPRT_RESULT_SUCCESS;
  return kprt_table.kprt_controller_event_gui_information_change_report(controller->Handle(), &record,
                                                                         &controller->status_) != 0;
}

bool cController::ReportInteractiveStateTimeout(cController* controller) {
  const kprt_event_record record{KPRT_EVENT_CONTROLLER_INTERACTIVE_STATE_TIMEOUT};
  controller->status_ = KPRT_RESULT_SUCCESS;
  return kprt_table.kprt_controller_event_interactive_state_timeout_report(controller->Handle(), &record,
                                                                           &controller->status_) != 0;
}

bool cController::ReportQuitEvent(cController* controller) {
  const kprt_event_record record{KPRT_EVENT_CONTROLLER_QUIT};
  controller->status_ = KPRT_RESULT_SUCCESS;
  return kprt_table.kprt_controller_event_quit_report(controller->Handle(), &record, &controller->status_) != 0;
}

bool cController::ReportText(kprt_event_id event_id) {
  // The mark goes into the stored address itself, so it is put in front once.
  if (pending_address_.isEmpty() || pending_address_.at(0) != QChar(kByteOrderMark)) {
    pending_address_.prepend(QChar(kByteOrderMark));
  }
  kprt_event_text_record record{};
  record.event_id = event_id;
  record.text.size = static_cast<uint32_t>(pending_address_.size()) * 2;
  record.text.pointer = pending_address_.utf16();
  status_ = KPRT_RESULT_SUCCESS;
  const auto report = event_id == KPRT_EVENT_CONTROLLER_OPEN_LTK
                          ? kprt_table.kprt_controller_event_open_ltk_report
                          : kprt_table.kprt_controller_event_open_kestrin_address_directly_report;
  return report(Handle(), &record, &status_) != 0;
}

bool cController::ReportOpenDirectly(cController* controller) {
  return controller->ReportText(KPRT_EVENT_CONTROLLER_OPEN_KESTRIN_ADDRESS_DIRECTLY);
}

bool cController::ReportOpenLink(cController* controller) {
  return controller->ReportText(KPRT_EVENT_CONTROLLER_OPEN_LTK);
}
