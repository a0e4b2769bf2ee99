#include <zarn/auth/browser.hpp>

#include <sys/wait.h>

#include <zarn/auth/url.hpp>
#include <zarn/process/spawn.hpp>

#include "detail/off_thread.hpp"

namespace zarn::auth {

namespace {

// Starts xdg-open on `url` and waits for it up to `limit`: true on exit
// status 0, and while it still runs at the limit, since an opener that has
// not returned by then is waiting for the browser it started (one started
// through $BROWSER stays in the foreground until the browser is closed). It
// is then left running and reaped when it ends.
bool run_opener(const std::string& url, std::chrono::milliseconds limit) {
  // The browser it starts inherits no descriptor of ours (the listener or
  // any other socket).
  process::ProgramRun run{"xdg-open", {url}};
  run.output = process::ProgramRun::Output::Discard;
  auto child = process::launch(run);
  if (!child) return false;
  auto status = child->wait_within(limit);
  if (!status) return child->pid() > 0;
  return WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

}  // namespace

boost::asio::awaitable<bool> open_browser(std::string url, std::chrono::milliseconds limit) {
  // Whatever a server sent as an address, only a web page is ever opened.
  if (!is_web_url(url)) co_return false;
  auto work = [url = std::move(url), limit](detail::Handoff<bool>&) { return run_opener(url, limit); };
  auto opened = co_await detail::off_thread<bool>(std::move(work));
  co_return opened.value_or(false);
}

}  // namespace zarn::auth
