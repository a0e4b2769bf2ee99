// Reading a representative daemon answer into typed records, against parsing the
// same text into nlohmann::json's DOM; and writing it back. No target: the
// ratio is printed for reference (the targets on reading and writing are
// records_bench's, against serde_json and simdjson).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <zarn/json/record.hpp>

#include "ratios.hpp"

namespace json = zarn::json;

// Counts every call to the replaced operator new in this process. The constructor is constexpr, so
// the counter holds zero before any dynamic initialiser can allocate. Relaxed order is enough
// because only the number matters and no other data is published through it.
static std::atomic<std::size_t> g_allocations{0};

// Replaces the global operator new for the whole program. Memory comes from malloc, so both
// operator delete forms below must give it back with free.
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like a failure here, so a request for no bytes
  // asks for one.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

enum class State { Starting, Connected, Stopped };
constexpr auto enum_def(std::type_identity<State>) {
  return json::enumeration<State>(json::type_info("State", "bench", {}, json::Naming::snake_case),
                                  json::variant(State::Starting, "Starting"),
                                  json::variant(State::Connected, "Connected"),
                                  json::variant(State::Stopped, "Stopped"));
}

struct Session {
  std::string session_id;
  std::optional<std::int64_t> last_activity_at;
  std::int32_t host_pid{};
  static constexpr json::TypeInfo info = json::type_info("Session", "bench");
  static constexpr auto fields() {
    return json::Pack{json::field("session_id", &Session::session_id),
                      json::field("last_activity_at", &Session::last_activity_at, json::defaulted),
                      json::field("host_pid", &Session::host_pid)};
  }
};

struct Peer {
  std::string key;
  std::string display_name;
  State state = State::Starting;
  std::int64_t started_at{};
  double cost{};
  bool attached{};
  std::vector<Session> sessions;
  static constexpr json::TypeInfo info = json::type_info("Peer", "bench");
  static constexpr auto fields() {
    // The "extra" object that answer_text puts in every peer has no entry here, so a typed read
    // has to pass over it as an unknown value.
    return json::Pack{json::field("key", &Peer::key),
                      json::field("display_name", &Peer::display_name),
                      json::field("state", &Peer::state),
                      json::field("started_at", &Peer::started_at),
                      json::field("cost", &Peer::cost),
                      json::field("attached", &Peer::attached),
                      json::field("sessions", &Peer::sessions, json::defaulted)};
  }
};

struct Answer {
  std::vector<Peer> peers;
  static constexpr json::TypeInfo info = json::type_info("Answer", "bench");
  static constexpr auto fields() { return json::Pack{json::field("peers", &Answer::peers)}; }
};

const std::string& answer_text() {
  // The lambda runs once, on the first call, and later calls return the same string.
  static const std::string text = [] {
    std::string t = "{\"peers\":[";
    for (int i = 0; i < 10000; ++i) {
      if (i) t += ',';
      // For i = 7 this gives key work/scope-7, display name Peer "7" café, started_at
      // 1700000000007 and cost 7.25. The escaped quotes and the two-byte é keep the names from
      // being plain copies.
      t += "{\"key\":\"work/scope-" + std::to_string(i) + "\",\"display_name\":\"Peer \\\"" + std::to_string(i) +
           "\\\" caf\xc3\xa9\",\"state\":\"connected\",\"started_at\":" + std::to_string(1700000000000LL + i) +
           ",\"cost\":" + std::to_string(i) + ".25,\"attached\":true,"
           "\"extra\":{\"tags\":[\"a\",\"b\",{\"deep\":[1,2,3,null,false]}],\"note\":\"skipped\"},"
           "\"sessions\":[{\"session_id\":\"s1\",\"last_activity_at\":17,\"host_pid\":4242},"
           "{\"session_id\":\"s2\",\"last_activity_at\":null,\"host_pid\":1}]}";
    }
    t += "]}";
    return t;
  }();
  return text;
}

void BM_ReadTypedRecords(benchmark::State& state) {
  const auto& text = answer_text();
  for (auto _ : state) {
    auto answer = json::deserialize<Answer>(text);
    // A failed read marks the run as an error with the reader's message, so RatioReporter files it
    // under its failures instead of its times.
    if (!answer) state.SkipWithError(answer.error().message.c_str());
    benchmark::DoNotOptimize(answer);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadTypedRecords)->Unit(benchmark::kMillisecond);

void BM_NlohmannDom(benchmark::State& state) {
  const auto& text = answer_text();
  for (auto _ : state) {
    // The DOM holds the "extra" objects too. It is destroyed at the end of each pass, so freeing
    // it is timed, as freeing the records is in BM_ReadTypedRecords.
    auto dom = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(dom);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannDom)->Unit(benchmark::kMillisecond);

void BM_WriteBack(benchmark::State& state) {
  // The read happens once, before the loop, so only writing is timed.
  auto answer = json::deserialize<Answer>(answer_text()).value();
  std::string out;
  for (auto _ : state) {
    out.clear();
    json::serialize(answer, out);
    benchmark::DoNotOptimize(out.data());
  }
  // Counts the bytes written, not those of answer_text: the records have no "extra", so it is
  // missing from the output.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_WriteBack)->Unit(benchmark::kMillisecond);

// Allocations made while passing over unknown values, per skipped value.
void BM_SkipAllocations(benchmark::State& state) {
  std::string text = "[";
  for (int i = 0; i < 1000; ++i) {
    if (i) text += ',';
    text += R"({"tags":["a","b",{"deep":[1,2,3,null,false,"esc\n"]}],"note":"skipped"})";
  }
  text += "]";
  std::size_t allocations = 0;
  std::size_t skipped = 0;
  for (auto _ : state) {
    json::TextReader r(text);
    // Read after the reader is built, so only allocations made by skip() itself are counted.
    auto before = g_allocations.load();
    auto s = r.skip();
    allocations += g_allocations.load() - before;
    skipped += 1;
    benchmark::DoNotOptimize(s);
  }
  // Each pass skips one array of 1000 objects, so 2 passes with 4000 allocations between them
  // would show 4000 / 2000 = 2.
  state.counters["allocations_per_skipped_value"] =
      benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(skipped * 1000));
}
BENCHMARK(BM_SkipAllocations);

}  // namespace

int main(int argc, char** argv) {
  // The names must equal what figure_name returns for the registered benchmarks, or the pair finds
  // no figures.
  return zarn::bench::run_with_ratios(
      argc, argv,
      {{"BM_ReadTypedRecords", "BM_NlohmannDom", "typed read of 10 000 peers, against nlohmann's DOM (no records)"}});
}
