// Test cases that run once as root and once as an ordinary user, each
// skipped with its reason where this machine cannot build its sandboxes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "identity.h"

namespace harness {

inline auto identities()
{
    return testing::Values(Identity::root, Identity::ordinary);
}

// Skips where sandboxes of this identity (and a time namespace, if the
// test needs one) cannot be made.
inline void skip_unless_possible(Identity identity, bool time_namespace)
{
    if (auto reason = unavailable(identity))
        GTEST_SKIP() << *reason;
    if (!time_namespace)
        return;
    if (auto reason = time_namespaces_unavailable())
        GTEST_SKIP() << *reason;
}

class PerIdentity : public testing::TestWithParam<Identity> {
protected:
    void SetUp() override { skip_unless_possible(identity(), needs_time_namespace()); }
    virtual bool needs_time_namespace() const { return false; }
    Identity identity() const { return GetParam(); }
};

inline std::string identity_name(const testing::TestParamInfo<Identity>& info)
{
    return name(info.param);
}

// Cases from a table; each case has a `name`.
template <typename Case>
class PerIdentityCase : public testing::TestWithParam<std::tuple<Identity, Case>> {
protected:
    void SetUp() override { skip_unless_possible(identity(), needs_time_namespace()); }
    virtual bool needs_time_namespace() const { return false; }
    Identity identity() const { return std::get<0>(this->GetParam()); }
    const Case& c() const { return std::get<1>(this->GetParam()); }
};

template <typename Case>
std::string case_name(const testing::TestParamInfo<std::tuple<Identity, Case>>& info)
{
    return name(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
}

}  // namespace harness
