#pragma once

#include <gtest/gtest.h>

#include <string>

namespace test {

/// Notes that the current test can't run because this machine lacks what `reason` names, and returns the reason. The
/// note goes to the file that $KELVARIN_UNTESTED names, if it is set; scripts/test lists those notes at its end, so
/// that a run that passes does not hide what it left untested.
std::string NoteLackOf(const std::string& reason);

}  // namespace test

/// Skips a test that this machine can't run, and says why.
#define SKIP_FOR_LACK_OF(reason) GTEST_SKIP() << ::test::NoteLackOf(reason)
