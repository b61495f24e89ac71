#include "platform/processors.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/affinity.h"

namespace {

// The count follows the mask the thread runs under, not the machine's processors.
TEST(UsableProcessors, CountsTheProcessorsOfTheAffinityMask) {
    for (const int wanted : {1, 2, 3}) {
        SCOPED_TRACE(wanted);
        testing_support::ScopedAffinity pinned(wanted);
        ASSERT_TRUE(pinned.ok());
        EXPECT_EQ(platform::usable_processors(), static_cast<unsigned>(std::min(wanted, pinned.before())));
    }
}

}  // namespace
