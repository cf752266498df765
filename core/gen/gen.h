// The generator interface: the record of twelve operations through which the task manager's
// processors run a generator of any kind. Each generator unit fills its record at takeoff and
// clears it at landing; the input, progress, error and result records are each kind's own.
#pragma once

#include <cstdint>

struct gen_interface_functions {
  uint32_t (*object_create)();                      // generator handle, 0 on failure
  int32_t (*object_destroy)(uint32_t handle);
  int32_t (*object_is)(uint32_t handle);            // 1 for a live generator of this kind
  int32_t (*clear)(uint32_t handle);                // back to the state after creation
  int32_t (*start)(uint32_t handle, void* input);
  int32_t (*abort)(uint32_t handle);                // asks the generator to stop early
  int32_t (*zone)(uint32_t handle, int32_t* more);  // one slice; more non-zero while work is left
  int32_t (*get_progress)(uint32_t handle, void* progress);  // into a record the caller cleared
  int32_t (*is_succeeded)(uint32_t handle);         // 1 when the finished generator succeeded
  int32_t (*get_error)(uint32_t handle, void* error);
  int32_t (*get_result)(uint32_t handle, void* result);
  int32_t (*stop)(uint32_t handle);
};

int32_t gen_unit_takeoff();
int32_t gen_unit_landing();
int32_t gen_unit_is_cruising();

// Copies all twelve entries; 0, and the destination unchanged, when either record is null or any
// entry of the source is null.
int32_t gen_initialize_interface(gen_interface_functions* destination,
                                 const gen_interface_functions* source);
// Sets all twelve entries to null; 0 for null.
int32_t gen_finalize_interface(gen_interface_functions* record);

// The error of a failed generator, written by its get_error operation. The handles stay owned by
// the generator: message (ustring); title flag (1: the error window adds its title); restore flag
// (1: the typed address goes back into the address window); the address as entered (nlist).
struct gen_error_info {
  uint32_t message;
  int32_t title;
  int32_t restore;
  uint32_t address;
};
