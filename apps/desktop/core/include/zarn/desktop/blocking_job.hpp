#pragma once

// Blocking work awaited from a command's task: the work runs on the
// application's blocking pool, and the task resumes on its own executor with
// the work's value, or with the text of its failure when the work threw or
// was dropped by the pool without running. The task holds no worker thread
// while it waits.
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <zarn/desktop/app.hpp>

namespace zarn::desktop {

// The work's value, or the failure text.
template <class T>
using JobResult = std::expected<T, std::string>;

// A fresh number for each job, for the failure texts.
[[nodiscard]] std::uint64_t next_job_id();
// "task <id> panicked with message \"…\"" (the message quoted and escaped),
// or "task <id> panicked" when the failure carried no message.
[[nodiscard]] std::string job_panicked(std::uint64_t id, const std::optional<std::string_view>& message);
// "task <id> was cancelled"
[[nodiscard]] std::string job_cancelled(std::uint64_t id);

namespace detail {

// The work with the awaiting task's completion; a job destroyed before it
// ran completes as cancelled.
template <class T, class Handler>
class BlockingJob {
 public:
  BlockingJob(Handler handler, std::move_only_function<T()> work, std::uint64_t id)
      : m_handler(std::move(handler)),
        m_tracked(boost::asio::prefer(boost::asio::get_associated_executor(*m_handler),
                                      boost::asio::execution::outstanding_work.tracked)),
        m_work(std::move(work)),
        m_id(id) {}
  BlockingJob(BlockingJob&& other) noexcept
      : m_handler(std::exchange(other.m_handler, std::nullopt)),
        m_tracked(std::move(other.m_tracked)),
        m_work(std::move(other.m_work)),
        m_id(other.m_id) {}
  BlockingJob& operator=(BlockingJob&&) = delete;
  ~BlockingJob() {
    if (m_handler) complete(std::unexpected(job_cancelled(m_id)));
  }

  void operator()() {
    if (!m_handler) return;
    complete(run());
  }

 private:
  JobResult<T> run() {
    try {
      return m_work();
    } catch (const std::exception& e) {
      return std::unexpected(job_panicked(m_id, std::string_view(e.what())));
    } catch (...) {
      return std::unexpected(job_panicked(m_id, std::nullopt));
    }
  }

  void complete(JobResult<T> result) noexcept {
    auto handler = std::move(*m_handler);
    m_handler.reset();
    try {
      boost::asio::post(m_tracked, [handler = std::move(handler), result = std::move(result)]() mutable {
        std::move(handler)(std::move(result));
      });
    } catch (...) {
      // A stopped runtime drops the task; nothing is left to answer.
    }
  }

  std::optional<Handler> m_handler;
  std::decay_t<decltype(boost::asio::prefer(boost::asio::get_associated_executor(std::declval<Handler&>()),
                                            boost::asio::execution::outstanding_work.tracked))>
      m_tracked;
  std::move_only_function<T()> m_work;
  std::uint64_t m_id;
};

}  // namespace detail

// Runs `work` on `app`'s blocking pool and resumes with its result.
template <class T>
  requires(!std::is_void_v<T>)
boost::asio::awaitable<JobResult<T>> run_blocking(App& app, std::move_only_function<T()> work) {
  auto id = next_job_id();
  // Named first: g++ 12 destroys a temporary argument of a co_await twice.
  auto initiate = [&app, id](auto handler, std::move_only_function<T()> job) {
    app.blocking(detail::BlockingJob<T, decltype(handler)>(std::move(handler), std::move(job), id));
  };
  co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void(JobResult<T>)>(
      std::move(initiate), boost::asio::use_awaitable, std::move(work));
}

}  // namespace zarn::desktop
