/*
 * Puts the knslerr functions, a reset code and sample texts into one error_record_unit and passes
 * it to the shared ErrorRecordCases checks, one check for each test, so the expectations
 * themselves stand in that base class.
 */
#include "knslerr/knslerr.h"

#include <gtest/gtest.h>

#include "support/error_record_cases.h"

namespace {

// Filled by position: a function put in the wrong place is either a type error or, where two
// signatures agree, a check run on the wrong function.
const error_record_unit knslerr_functions = {
    knslerr_object_create, knslerr_object_destroy, knslerr_object_is,
    knslerr_clear, knslerr_set_error_code, knslerr_set_error_pos,
    knslerr_set_error_attribute, knslerr_set_error_relative_attribute, knslerr_set_error_elem_name,
    knslerr_set_error_elem_name_str, knslerr_set_error_relative_elem_name,
    knslerr_set_error_child_name_str, knslerr_set_error_child_count, knslerr_set_error_index,
    knslerr_raise_error, knslerr_error_raised, knslerr_get_error_info,
    300000,  // the code of a reset record
    "online", "maybe", "countries", "9", "kestrin-knsl", "record", "age\tx"};

class ErrorRecords : public ErrorRecordCases<unit_index_knslerr> {};

TEST_F(ErrorRecords, ANewRecordIsReset) { a_new_record_is_reset(knslerr_functions); }

TEST_F(ErrorRecords, TheFirstRaisedErrorWins) { the_first_raised_error_wins(knslerr_functions); }

TEST_F(ErrorRecords, RefusedArgumentsChangeNothing) {
  refused_arguments_change_nothing(knslerr_functions);
}

TEST_F(ErrorRecords, FailedAllocationsLeaveTheRecordAsItWas) {
  failed_allocations_leave_the_record_as_it_was(knslerr_functions);
}

}  // namespace
