/*
 * Numbers blocking jobs and words the errors for those that panic or are cancelled.
 */
#include <zarn/desktop/blocking_job.hpp>

#include <atomic>

#include <zarn/desktop/log.hpp>

namespace zarn::desktop {

std::uint64_t next_job_id() {
  static std::atomic<std::uint64_t> next{1};
  // Relaxed order is enough: ids, counted from 1, need only be distinct and order no other memory.
  return next.fetch_add(1, std::memory_order_relaxed);
}

std::string job_panicked(std::uint64_t id, const std::optional<std::string_view>& message) {
  auto text = "task " + std::to_string(id) + " panicked";
  if (message) text += " with message " + log::debug_text(*message);
  return text;
}

std::string job_cancelled(std::uint64_t id) { return "task " + std::to_string(id) + " was cancelled"; }

}  // namespace zarn::desktop
