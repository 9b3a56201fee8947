// Finding a control of the form's table by its name.
#include <gtest/gtest.h>

#include <stdexcept>

#include "form_table.h"

namespace varno::form {
namespace {

// Where the name is constant, a lookup is made while compiling.
static_assert(Named("Timer1").interval == 100);
static_assert(IndexOf(Named("Image4")) == kControls.size() - 1);

TEST(FormTable, EveryNameFindsItsOwnControlAndItsPlace) {
    for (std::size_t i = 0; i < kControls.size(); ++i) {
        const Control& found = Named(kControls[i].name);
        EXPECT_EQ(&found, &kControls[i]) << kControls[i].name << ": two controls share the name";
        EXPECT_EQ(IndexOf(found), i);
    }
}

TEST(FormTable, AMissingNameFindsNoOtherControl) {
    for (const char* missing : {"imgNone", "", "timer1", "Image"}) {
        EXPECT_THROW(Named(missing), std::invalid_argument) << missing;
    }
}

}  // namespace
}  // namespace varno::form
