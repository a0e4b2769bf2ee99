#pragma once

// Event lines as the daemon sends them on /v1/events, shared by the benchmarks
// that decode a stream of them.
#include <array>
#include <string_view>

namespace zarn::bench {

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

}  // namespace zarn::bench
