/*
 * Runs the shared error record checks on the ksdlerr functions. The checks live in the support
 * header and reach the unit through one table of function pointers and sample values, so each test
 * here just passes that table on.
 */
#include "ksdlerr/ksdlerr.h"

#include <gtest/gtest.h>

#include "support/error_record_cases.h"

namespace {

// Filled by position, so the order has to match the fields of error_record_unit. Entries with the
// same signature could be swapped without a compile error.
const error_record_unit ksdlerr_functions = {
    ksdlerr_object_create, ksdlerr_object_destroy, ksdlerr_object_is,
    ksdlerr_clear, ksdlerr_set_error_code, ksdlerr_set_error_pos,
    ksdlerr_set_error_attribute, ksdlerr_set_error_relative_attribute, ksdlerr_set_error_elem_name,
    ksdlerr_set_error_elem_name_str, ksdlerr_set_error_relative_elem_name,
    ksdlerr_set_error_child_name_str, ksdlerr_set_error_child_count, ksdlerr_set_error_index,
    ksdlerr_raise_error, ksdlerr_error_raised, ksdlerr_get_error_info,
    200000,  // the code of a reset record
    "align", "middle", "width", "9", "kestrin-ksdl", "layer", "text\tx"};

class ErrorRecords : public ErrorRecordCases<unit_index_ksdlerr> {};

TEST_F(ErrorRecords, ANewRecordIsReset) { a_new_record_is_reset(ksdlerr_functions); }

TEST_F(ErrorRecords, TheFirstRaisedErrorWins) { the_first_raised_error_wins(ksdlerr_functions); }

TEST_F(ErrorRecords, RefusedArgumentsChangeNothing) {
  refused_arguments_change_nothing(ksdlerr_functions);
}

TEST_F(ErrorRecords, FailedAllocationsLeaveTheRecordAsItWas) {
  failed_allocations_leave_the_record_as_it_was(ksdlerr_functions);
}

}  // namespace
