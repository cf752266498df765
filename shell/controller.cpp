#include "controller.h"

#include "binding.h"
#include "plat/plat.h"

bool cController::Launch(const QString& binaries_folder) {
  if (!Bind(binaries_folder)) {
    plat::SystemWarning(QString::fromUtf8(kLoadFailureCaption), QString::fromUtf8(kLoadFailureText));
    plat::PostQuit(0);
    return false;
  }
  bound_ = true;
  // A failure from here on leaves the library's code in the status for the fatal-error report, and
  // ends the loop as soon as it runs.
  if (!InitializeLibrary(&status_) || !StartController(&handle_, &status_)) {
    plat::PostQuit(0);
    return false;
  }
  started_ = true;
  return true;
}

void cController::Shutdown() {
  if (started_ && status_ == KPRT_RESULT_SUCCESS) {
    if (!StopController(&handle_, &status_)) return;
    started_ = false;
    if (!FinalizeLibrary(&status_)) return;
  }
  // A library that bound but failed to initialise stays loaded, as after any fatal error; only a
  // clean run unloads it.
  if (bound_ && status_ == KPRT_RESULT_SUCCESS && !IsLibraryInitialized()) {
    if (Unbind()) bound_ = false;
  }
}
