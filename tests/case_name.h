// Names each case of a parameterised suite after its `what`: a test reads
// Suite/Fixture.Test/What instead of ending in the case's number.
#pragma once

#include <gtest/gtest.h>

#include <string>

struct CaseName {
    template <class P>
    std::string operator()(const ::testing::TestParamInfo<P>& p) const {
        return p.param.what;
    }
};
