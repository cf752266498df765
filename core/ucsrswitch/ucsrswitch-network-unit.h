// The life cycle shared by the units that each own one network: the unit's class comes up first,
// then the network's table is registered with the switch under the network's name; landing
// unregisters the name, then lands the class. `Class` is the unit's rootclass_class_unit.
#pragma once

#include <cstdint>

#include "ucsrswitch/ucsrswitch.h"
#include "ustring/ustring.h"

// Registers the table under the name, or with a null table unregisters the name.
inline int32_t ucsrswitch_network_registration(const char* network_name,
                                               const ucsr_network_functions* table) {
  const ustring name = ustring_object_create();
  if (name == 0) return 0;
  int32_t ok = ustring_from_string(name, network_name, 0);
  if (ok == 1) {
    ok = table != nullptr ? ucsrswitch_network_register(name, table)
                          : ucsrswitch_network_unregister(name);
  }
  ustring_object_destroy(name);
  return ok;
}

// Takes the class off, then registers the table; undoes both when either fails.
template <typename Class>
int32_t ucsrswitch_network_unit_takeoff(Class& own_class, const char* class_name,
                                        uint32_t max_objects, const char* network_name,
                                        const ucsr_network_functions* table) {
  if (own_class.takeoff(class_name, max_objects) != 1) return 0;
  if (ucsrswitch_network_registration(network_name, table) != 1) {
    own_class.landing();
    return 0;
  }
  return 1;
}

// The object calls that every network unit makes the same way over its class and its reset, which
// frees a record's fetches and closes its path (true when every part was emptied).

// Resets the record, then destroys it with release; 1 when the reset succeeded.
template <typename Class, typename Reset, typename Release>
int32_t ucsrswitch_network_object_destroy(Class& own_class, uint32_t object, Reset reset,
                                          Release release) {
  auto* r = own_class.find(object);
  if (r == nullptr) return 0;
  const bool ok = reset(r);
  own_class.destroy(object, release);
  return ok ? 1 : 0;
}

template <typename Class, typename Reset>
int32_t ucsrswitch_network_clear(Class& own_class, uint32_t object, Reset reset) {
  auto* r = own_class.find(object);
  return r != nullptr && reset(r) ? 1 : 0;
}

// Closes an open path: 110001 for a handle that is not an object, 110002 with no path open,
// reset_failure when the reset failed. 0 without a code.
template <typename Class, typename Reset>
int32_t ucsrswitch_network_path_close(Class& own_class, uint32_t object, Reset reset,
                                      uint32_t reset_failure, uint32_t* code) {
  if (code == nullptr) return 0;
  auto* r = own_class.find(object);
  uint32_t failure = 0;
  if (r == nullptr) {
    failure = 110001;
  } else if (r->open == 0) {
    failure = 110002;
  } else if (!reset(r)) {
    failure = reset_failure;
  }
  if (failure == 0) return 1;
  *code = failure;
  return 0;
}

// 0 when the class is down; otherwise unregisters the name, then lands the class.
template <typename Class>
int32_t ucsrswitch_network_unit_landing(Class& own_class, const char* network_name) {
  if (own_class.is_cruising() == 0) return 0;
  const int32_t unregistered = ucsrswitch_network_registration(network_name, nullptr);
  const int32_t landed = own_class.landing();
  return unregistered == 1 && landed == 1 ? 1 : 0;
}
