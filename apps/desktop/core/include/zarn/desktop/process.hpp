#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace zarn::desktop {

inline constexpr int exit_ok = 0;
// A fatal start-up failure.
inline constexpr int exit_fatal = 101;

inline constexpr std::size_t context_stack_size = 8u * 1024 * 1024;

// Writes one fatal message to standard error (not through the logger) and
// ends the process with exit status 101.
[[noreturn]] void fatal(std::string_view message);

// Runs `job` on a new thread with an 8 MiB stack named `name` and waits for
// it. Errors: "unable to create thread with 8MiB stack: <reason>" when the
// thread cannot be created, or the job's own error.
[[nodiscard]] std::expected<void, std::string> run_on_big_stack(std::string_view name,
                                                                std::function<std::expected<void, std::string>()> job,
                                                                std::size_t stack_size = context_stack_size);

}  // namespace zarn::desktop
