/*
 * Checks that an error's chain reads from the outermost message to the deepest cause, joined by ":
 * ", and that a Result tests true with a value and false with an error.
 */
#include <gtest/gtest.h>

#include "base/error.h"

using quillet::Error;

TEST(ErrorValue, ChainedForm) {
    EXPECT_EQ(Error("no cause").chain(), "no cause");
    EXPECT_EQ(Error("downloading model").caused_by("connection refused").chain(),
              "downloading model: connection refused");

    Error inner = Error("reading file").caused_by("permission denied");
    EXPECT_EQ(inner.context("loading settings").chain(), "loading settings: reading file: permission denied");
    // A cause added to an error that already has some goes to the far end, after "permission
    // denied".
    EXPECT_EQ(Error("outer").caused_by(inner).caused_by("last").chain(),
              "outer: reading file: permission denied: last");
}

TEST(ErrorValue, ResultCarriesValueOrError) {
    auto ok = []() -> quillet::Result<int> { return 7; }();
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, 7);
    auto bad = []() -> quillet::Result<int> { return quillet::fail("nope"); }();
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().chain(), "nope");
    quillet::Result<void> done;
    EXPECT_TRUE(done);
}
