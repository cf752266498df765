// The shell's side of the runtime controller: the status word, the controller handle and the
// pending address, with the launch (bind, initialise, start) and the shutdown of the library.
// The cycle that drives the controller by timer is built on top of this.
#pragma once

#include <QString>
#include <cstdint>

#include "kprt/kprt.h"

class cController {
 public:
  cController() = default;
  ~cController() { Shutdown(); }
  cController(const cController&) = delete;
  cController& operator=(const cController&) = delete;

  // Binds the library of the folder, initialises it and starts the controller. A library that
  // cannot be loaded or bound shows the load-failure warning and asks the loop to quit with 0;
  // a failure of initialise or start leaves its code in the status. False on any failure.
  bool Launch(const QString& binaries_folder);
  // Stops the controller, finalizes and unloads the library, unless a fatal error (a status other
  // than 200) stopped everything. Doing it twice does nothing the second time.
  void Shutdown();

  int32_t Status() const { return status_; }
  kprt_controller_handle Handle() const { return handle_; }
  bool IsStarted() const { return started_; }

  // The address of the command line, reported once the pastille is shown.
  void SetPendingAddress(const QString& address) { pending_address_ = address; }
  const QString& PendingAddress() const { return pending_address_; }

 private:
  int32_t status_ = KPRT_RESULT_SUCCESS;
  kprt_controller_handle handle_ = 0;
  bool started_ = false;
  bool bound_ = false;
  QString pending_address_;
};

// The warning shown when the library cannot be loaded.
inline constexpr char kLoadFailureCaption[] = "Kestrin Player for Developers";
inline constexpr char kLoadFailureText[] =
    "Kestrin Player for Developers encountered a fatal error when loading KPRT library.\n\n"
    "The application will terminate.\n";
