// Decoding a stream of 100 000 mixed event lines and writing each event in the page
// form, as the connection supervisor does before forwarding it; reports lines per second.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include <zarn/domain/event.hpp>

using zarn::domain::Event;

namespace {

constexpr std::size_t stream_lines = 100000;

// Weighted towards what a busy daemon sends most: activity reports and peer activity.
constexpr std::array<std::string_view, 10> samples = {
    R"({"peer":"work/api","kind":{"kind":"activity","session":"hs1","room":"c1","activity":{"provider":"claudecode","agent_session_id":"0f6c2d5e-8d1b-4c1e-9a63-2f0c1d7e9b10","agent_session_path":"/home/u/.claude/projects/api/0f6c.jsonl","host_pid":4242,"at_epoch_ms":1718000005000,"cwd":"/home/u/api","kind":{"kind":"tool_call_started","tool_call_id":"toolu_01","tool_name":"Bash","tool_input":"{\"command\":\"cargo test --workspace\"}"},"meta":{"hook":"PreToolUse"}}}})",
    R"({"peer":"work/api","kind":{"kind":"activity","session":"hs1","room":"c1","activity":{"provider":"claudecode","agent_session_id":"0f6c2d5e-8d1b-4c1e-9a63-2f0c1d7e9b10","host_pid":4242,"at_epoch_ms":1718000006000,"kind":{"tool_name":"Bash","kind":"tool_call_ended","ok":true,"tool_call_id":"toolu_01","output_preview":"test result: ok. 212 passed"},"meta":{}}}})",
    R"({"peer":"work/api","kind":{"kind":"peer_activity","last_activity_at":1718000002000}})",
    R"({"peer":"work/web","kind":{"kind":"peer_activity","last_activity_at":1718000002500}})",
    R"({"peer":"work/api","kind":{"kind":"work_items","room":"c1","items":[{"id":"1","subject":"Write tests","status":"in_progress","active_form":"Writing tests","updated_at":1718000004000},{"id":"2","subject":"Ship","status":"pending"}]}})",
    R"({"peer":"human/work","kind":{"kind":"room_message","chat_id":"c1","message":{"id":"m-2","chat_id":"c1","content":"Looks good, merge it when the checks pass.","message_type":"text","sender_id":"u-9","sender_name":"Dana","sender_type":"User","inserted_at":"2024-06-10T08:01:00Z"}}})",
    R"({"peer":"work/api","kind":{"kind":"inbound","message":{"chat_id":"c1","message_id":"m-1","sender_id":"u-9","sender_name":"Dana","sender_handle":"dana/dana","sender_type":"User","content":"@u/api ship it","enqueued_at":1718000003000,"addressed_to_user":false}}})",
    R"({"peer":"work/api","kind":{"kind":"peer_updated","status":{"peer":{"scope":"api","profile":"work","cwd":"/home/u/api","agent_id":"ag-1","agent_name":"Api","handle":"u/api","host":"claudecode","started_at":1718000000000,"host_sessions":[{"id":"hs1","room":"c1","provider":"claudecode","agent_session_id":"s-1","host_pid":4242,"presence":"live","binding":"bound","last_activity_at":1718000001000}]},"state":"connected","running":true,"warning":""}}})",
    R"({"peer":"human/work","kind":{"kind":"stats_changed","profile":"work"}})",
    R"({"peer":"work/api","kind":{"kind":"room_board","chat_id":"c1","board":{"chat_id":"c1","tasks":[{"uid":"t-1","subject":"Ship","overall":"in_progress","assignments":[{"agent":"u/api","peer_id":"work/api","agent_id":"ag-1","status":"in_progress","updated_at":5}]}],"next_seq":2}}})",
};

std::string make_stream() {
  std::string stream;
  for (std::size_t i = 0; i < stream_lines; ++i) {
    stream += samples[i % samples.size()];
    stream += '\n';
  }
  return stream;
}

void BM_DecodeAndWriteStream(benchmark::State& state) {
  const std::string stream = make_stream();
  std::string page;
  std::size_t lines = 0;
  std::size_t failed = 0;
  for (auto _ : state) {
    std::size_t start = 0;
    while (start < stream.size()) {
      std::size_t end = stream.find('\n', start);
      auto event = Event::deserialize(std::string_view(stream).substr(start, end - start));
      start = end + 1;
      ++lines;
      if (!event) {
        ++failed;
        continue;
      }
      page.clear();
      Event::serialize(*event, page);
      benchmark::DoNotOptimize(page.data());
    }
  }
  if (failed) state.SkipWithError("a sample line failed to decode");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
  state.counters["lines_per_second"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeAndWriteStream)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
