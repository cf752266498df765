// The controller pump: the shell's side of the runtime controller. It launches the library, runs
// each cycle (open, report exactly one event, pop every waiting command, close), keeps one timer
// armed with the delay the library asks for, queues the events that windows raise while a cycle is
// open, hands every code to the UI object that owns it, and stops the whole shell with one warning
// box when anything fails. Everything runs on the GUI thread.
#pragma once

#include <QString>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "kprt/kprt.h"
#include "uiobject.h"
#include "wnd/wnd-bitmap.h"

class cController;

namespace KP {

// Told of the status before the fatal box (operation 0).
class cControllerErrorListener {
 public:
  virtual ~cControllerErrorListener() = default;
  virtual void OnControllerError(int32_t operation, int32_t status) = 0;
};

}  // namespace KP

// The library's life: bound, initialised, the controller handle.
struct cRuntimeSession {
  cController* owner = nullptr;
  kprt_controller_handle handle = 0;
  bool started = false;
  bool bound = false;
};

// Inside is true between an accepted sync enter and an accepted sync leave.
struct cSyncCycle {
  cController* owner = nullptr;
  bool inside = false;
};

// The shell's own status codes, for failures of its command handlers.
inline constexpr int32_t kStatusNoSiteForProperties = 1001;
inline constexpr int32_t kStatusNoSiteForSlide = 1002;
inline constexpr int32_t kStatusNoSiteForShow = 1003;
inline constexpr int32_t kStatusNoSiteMade = 1005;
inline constexpr int32_t kStatusBadWayOut = 1010;

// The timer delay while raised events wait, and the longest the last cycles of a shutdown may run
// while the library finishes its own shutdown.
inline constexpr int32_t kQueuedEventDelayMs = 10;
inline constexpr int32_t kShutdownDrainLimitMs = 10000;

// While the library has a task (a site it is opening, a slide on its way) it asks for its next
// cycle within this many milliseconds, and within fewer while its pastille turns after a lookup.
// A longer delay, such as that of a timed slide change, or none means it has neither.
inline constexpr int32_t kLibraryBusyDelayMs = 40;

class cController {
 public:
  cController();
  ~cController();
  cController(const cController&) = delete;
  cController& operator=(const cController&) = delete;

  // Binds the library of the folder, initialises it, starts the controller and runs the first
  // cycle. A library that cannot be loaded or bound shows the load-failure warning; any later
  // failure takes the fatal path. Both ask the loop to quit with 0. False on any failure.
  bool Launch(const QString& binaries_folder);
  // One cycle reporting the event; elapsed is -1 for the first. False after any failure.
  bool Step(kprt_event_id event_id, int32_t elapsed_ms);
  // Reports the event at once when nothing waits and no cycle is open, otherwise queues it for
  // the timer cycles.
  bool Raise(kprt_event_id event_id);
  // The pump timer's expiry; a stale id is ignored.
  void OnTimer(uint32_t timer_id);
  // Stops the controller, finalizes and unloads the library, unless a fatal error (a status other
  // than 200) stopped everything. When the library still waits for the quit event, reports it and
  // keeps cycling until the library has sent its shutdown command. Doing it twice does nothing.
  bool Shutdown();

  // The pastille is shown: a waiting address is reported.
  void OnReady();
  // The address of the command line or of a second instance, reported once the pastille is up.
  void SetPendingAddress(const QString& address);
  // An address chosen from a list; fewer than 3 units open nothing.
  void OpenAddress(const QString& address);
  const QString& PendingAddress() const { return pending_address_; }

  int32_t Status() const { return status_; }
  void SetStatus(int32_t code) { status_ = code; }
  kprt_controller_handle Handle() const { return session_->handle; }
  bool IsStarted() const { return session_->started; }
  bool IsInsideCycle() const { return cycle_->inside; }
  bool ReportQuit() const { return report_quit_; }
  int32_t Delay() const { return delay_; }
  uint32_t TimerId() const { return timer_id_; }
  // Whether the library still has work: an event waits for it, or its last cycle asked for the
  // next within kLibraryBusyDelayMs.
  bool LibraryBusy() const { return !queue_.empty() || (delay_ >= 1 && delay_ <= kLibraryBusyDelayMs); }
  size_t QueuedEvents() const { return queue_.size(); }
  KP::cUIRegistry& Registry() { return registry_; }

  // A null listener, or one already present, is not added.
  void AddErrorListener(KP::cControllerErrorListener* listener);
  void RemoveErrorListener(KP::cControllerErrorListener* listener);

  // How the last cycles of a shutdown wait between cycles (the message loop has ended by then); a
  // seam for tests, null restores sleeping.
  using WaitFunction = void (*)(int32_t ms);
  static void SetWaitSeam(WaitFunction wait);

  // The handlers of the controller's own codes.
  static bool PopShutdown(cController* controller);
  static bool ReportRun(cController* controller);
  static bool ReportGuiInformationChange(cController* controller);
  static bool ReportInteractiveStateTimeout(cController* controller);
  static bool ReportQuitEvent(cController* controller);
  static bool ReportOpenDirectly(cController* controller);
  static bool ReportOpenLink(cController* controller);

 private:
  bool ReportEvent(kprt_event_id event_id);
  bool PopCommand(kprt_command_id command_id);
  bool ReportText(kprt_event_id event_id);
  void Fatal();
  void Arm(int32_t ms);
  void KillPumpTimer();
  int32_t SinceLastCycle() const;
  // The next event of a timer cycle: the first queued one, else the interactive-state time-out.
  kprt_event_id NextTimerEvent();
  // Cycles until the library has sent its shutdown command, at most the drain limit.
  void DrainShutdown();

  std::unique_ptr<cRuntimeSession> session_;
  std::unique_ptr<cSyncCycle> cycle_;
  bool report_quit_ = true;
  int32_t status_ = KPRT_RESULT_SUCCESS;
  int32_t delay_ = 0;
  uint32_t timer_id_ = 0;
  cTimeStamp cycle_stamp_;
  std::vector<KP::cControllerErrorListener*> error_listeners_;
  KP::cUIRegistry registry_;
  QString pending_address_;
  bool ready_ = false;
  std::deque<kprt_event_id> queue_;
};

// The warning shown when the library cannot be loaded.
inline constexpr char kLoadFailureCaption[] = "Kestrin Player for Developers";
inline constexpr char kLoadFailureText[] =
    "Kestrin Player for Developers encountered a fatal error when loading KPRT library.\n\n"
    "The application will terminate.\n";
// The warning of a fatal failure; the status fills the code.
inline constexpr char kFatalCaption[] = "Kestrin Player for Developers";
inline constexpr char kFatalFormat[] =
    "Oops!\nKestrin Player for Developers has encountered an internal error: code %d.\n"
    "Please report it on https://example.org/kestrin/questions"
    "\n\nThe application will terminate.\n";
