// The calls a UI object makes into the library for one code: the result code preset to 200, the
// argument pool (when the export takes one) held until the caller's holder goes, and a refusal
// copied into the controller's status, which the pump treats as fatal.
#pragma once

#include <memory>

#include "binding.h"
#include "controller.h"
#include "uiobject.h"

namespace KP {

template <typename Record>
bool PopCommand(cUIObject* object,
                int32_t (*pop)(kprt_controller_handle, Record*, kprt_result_code*, kprt_argument_pool*),
                Record* record, cArgumentsHolder* holder) {
  kprt_result_code code = KPRT_RESULT_SUCCESS;
  if (pop == nullptr || pop(object->Controller()->Handle(), record, &code, holder->Pool()) == 0) {
    object->SetStatus(code);
    return false;
  }
  return true;
}

template <typename Record>
bool PopCommand(cUIObject* object, int32_t (*pop)(kprt_controller_handle, Record*, kprt_result_code*),
                Record* record) {
  kprt_result_code code = KPRT_RESULT_SUCCESS;
  if (pop == nullptr || pop(object->Controller()->Handle(), record, &code) == 0) {
    object->SetStatus(code);
    return false;
  }
  return true;
}

template <typename Record>
bool ReportEvent(cUIObject* object,
                 int32_t (*report)(kprt_controller_handle, const Record*, kprt_result_code*),
                 const Record& record) {
  kprt_result_code code = KPRT_RESULT_SUCCESS;
  if (report == nullptr || report(object->Controller()->Handle(), &record, &code) == 0) {
    object->SetStatus(code);
    return false;
  }
  return true;
}

// The object's dialog, made and created on its first show; kept as it is after that.
template <typename Window, typename Object>
Window* MadeDialog(Object* object) {
  if (object->window == nullptr) {
    object->window = std::make_unique<Window>(object);
    object->window->Create();
  }
  return object->window.get();
}

}  // namespace KP
