/*
 * Pins the text of each control error, as given by describe and by stream output, and that
 * equality looks at both kind and message.
 */
#include <zarn/contract/control.hpp>

#include <gtest/gtest.h>

#include <sstream>

namespace zarn::contract::control_error_test {
namespace {

TEST(ControlError, DescribesEveryKind) {
  struct Case {
    ControlError error;
    std::string_view want;
  };
  const Case cases[] = {
      {ControlError::not_found(), "NotFound"},
      {ControlError::not_running("no running worker"), "NotRunning: no running worker"},
      {ControlError::provisioning("p"), "Provisioning: p"},
      {ControlError::worker_startup("w"), "WorkerStartup: w"},
      {ControlError::startup_timeout("s"), "StartupTimeout: s"},
      {ControlError::host_adapter("h"), "HostAdapter: h"},
      {ControlError::conflict("c"), "Conflict: c"},
      {ControlError::transport("t"), "Transport: t"},
      {ControlError::upstream("u"), "Upstream: u"},
      {ControlError::internal("i"), "Internal: i"},
  };
  // Both routes must give the kind name, then a colon and the message. not_found has no message,
  // so its text ends after NotFound with no colon.
  for (const auto& c : cases) {
    EXPECT_EQ(describe(c.error), c.want);
    std::ostringstream out;
    out << c.error;
    EXPECT_EQ(out.str(), c.want);
  }
}

TEST(ControlError, NotFoundCarriesNoText) {
  EXPECT_TRUE(ControlError::not_found().message.empty());
  // Different text under one kind makes errors unequal, and so does one text under different
  // kinds.
  EXPECT_NE(ControlError::conflict("a"), ControlError::conflict("b"));
  EXPECT_NE(ControlError::conflict("a"), ControlError::upstream("a"));
}

}  // namespace
}  // namespace zarn::contract::control_error_test
