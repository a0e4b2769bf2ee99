// serde_json next to the desktop's own JSON reading and writing: the same records,
// typed with serde's derive, on the texts records_bench writes with --write_inputs
// (events_bench writes the event lines alone for `bench events`).
//
//   serde_peer check DIR                   reads every input, writes it back and compares
//   serde_peer bench records|events DIR [MIN_SECONDS]
//                                          the same check, then one line per figure
//                                          (records_bench and events_bench run it once
//                                          a round and read cpu_ns_per_iter):
//     serde_json.<figure> ns_per_iter=… cpu_ns_per_iter=… iterations=… mb_per_s=… [lines_per_s=…]
//
// Exit status: 0 when everything agrees, 1 on a disagreement, 2 on bad use or input.

use serde::{Deserialize, Serialize};
use std::collections::BTreeMap;
use std::time::{Duration, Instant};

// ---------------------------------------------------------------- the records

#[derive(Debug, PartialEq, Deserialize, Serialize)]
#[serde(rename_all = "snake_case")]
enum PeerState {
    Starting,
    Connected,
    Reconnecting,
    Degraded,
    Failed,
    Stopped,
}

#[derive(Debug, PartialEq, Deserialize, Serialize)]
#[serde(rename_all = "snake_case")]
enum SessionPresence {
    Live,
    Disconnected,
    Unknown,
}

#[derive(Debug, PartialEq, Deserialize, Serialize)]
#[serde(rename_all = "snake_case")]
enum SessionBinding {
    Bound,
    Detached,
}

#[derive(Debug, Default, PartialEq, Deserialize, Serialize)]
#[serde(rename_all = "kebab-case")]
enum HostRuntime {
    #[default]
    AttachInbox,
    Owned,
}

#[derive(Debug, Default, PartialEq, Deserialize, Serialize)]
#[serde(rename_all = "kebab-case")]
enum HostTransport {
    #[default]
    AttachInbox,
    Acp,
    CodexAppServer,
    Pty,
}

#[derive(Debug, Default, PartialEq, Deserialize, Serialize)]
#[serde(rename_all = "snake_case")]
enum HostAuthMode {
    #[default]
    Inherit,
    Subscription,
    ApiKey,
}

#[derive(Debug, Default, PartialEq, Deserialize, Serialize)]
struct HostSpawnDescriptor {
    #[serde(default)]
    command: String,
    #[serde(default)]
    args: Vec<String>,
    #[serde(default)]
    cwd: String,
    #[serde(default)]
    env_allowlist: Vec<String>,
    #[serde(default)]
    auth_mode: HostAuthMode,
    #[serde(default)]
    runtime_version: String,
}

#[derive(Debug, Default, PartialEq, Deserialize, Serialize)]
struct HostRuntimeConfig {
    #[serde(default)]
    mode: HostRuntime,
    #[serde(default)]
    transport: HostTransport,
    #[serde(default)]
    spawn: HostSpawnDescriptor,
}

#[derive(Debug, PartialEq, Deserialize, Serialize)]
struct HostSessionView {
    id: String,
    room: String,
    provider: String,
    agent_session_id: String,
    host_pid: i32,
    #[serde(default)]
    runtime: HostRuntimeConfig,
    presence: SessionPresence,
    binding: SessionBinding,
    #[serde(default)]
    last_activity_at: Option<i64>,
}

#[derive(Debug, PartialEq, Deserialize, Serialize)]
struct PeerView {
    scope: String,
    profile: String,
    cwd: String,
    agent_id: String,
    agent_name: String,
    handle: String,
    host: String,
    started_at: i64,
    host_sessions: Vec<HostSessionView>,
}

#[derive(Debug, PartialEq, Deserialize, Serialize)]
struct PeerStatus {
    peer: PeerView,
    state: PeerState,
    running: bool,
    warning: String,
}

#[derive(Debug, PartialEq, Deserialize, Serialize)]
struct RoomMessage {
    id: String,
    chat_id: String,
    content: String,
    message_type: String,
    sender_id: String,
    sender_name: String,
    sender_type: String,
    inserted_at: String,
    #[serde(default)]
    tool_name: Option<String>,
    #[serde(default)]
    tool_call_id: Option<String>,
}

#[derive(Debug, PartialEq, Deserialize, Serialize)]
struct RoomMessagePage {
    messages: Vec<RoomMessage>,
    page: u32,
    total_pages: u32,
}

#[derive(Debug, PartialEq, Deserialize, Serialize)]
struct Message {
    chat_id: String,
    message_id: String,
    sender_id: String,
    #[serde(default)]
    sender_name: String,
    #[serde(default)]
    sender_handle: String,
    #[serde(default)]
    sender_type: String,
    content: String,
    #[serde(default)]
    enqueued_at: i64,
    #[serde(default)]
    addressed_to_user: bool,
}

#[derive(Debug, PartialEq, Deserialize, Serialize)]
#[serde(rename_all = "snake_case")]
enum WorkStatus {
    Pending,
    InProgress,
    Completed,
}

#[derive(Debug, PartialEq, Deserialize, Serialize)]
struct WorkItem {
    id: String,
    subject: String,
    status: WorkStatus,
    #[serde(default)]
    active_form: String,
    #[serde(default)]
    owner: String,
    #[serde(default)]
    detail: String,
    #[serde(default)]
    room_uid: String,
    #[serde(default)]
    updated_at: i64,
    #[serde(default)]
    first_seen_at: i64,
    #[serde(default)]
    status_changed_at: i64,
    #[serde(default)]
    started_at: i64,
    #[serde(default)]
    completed_at: i64,
}

#[derive(Debug, PartialEq, Deserialize, Serialize)]
struct TaskAssignment {
    agent: String,
    peer_id: String,
    #[serde(default)]
    agent_id: String,
    status: WorkStatus,
    #[serde(default)]
    linked_native_id: String,
    #[serde(default)]
    updated_at: i64,
    #[serde(default)]
    status_changed_at: i64,
}

#[derive(Debug, PartialEq, Deserialize, Serialize)]
struct RoomTask {
    uid: String,
    subject: String,
    #[serde(default)]
    detail: String,
    overall: WorkStatus,
    assignments: Vec<TaskAssignment>,
    #[serde(default)]
    created_at: i64,
    #[serde(default)]
    updated_at: i64,
    #[serde(default)]
    started_at: i64,
    #[serde(default)]
    completed_at: i64,
}

#[derive(Debug, PartialEq, Deserialize, Serialize)]
struct RoomBoard {
    chat_id: String,
    tasks: Vec<RoomTask>,
    #[serde(default)]
    next_seq: u64,
}

#[derive(Debug, PartialEq, Deserialize, Serialize)]
#[serde(tag = "kind", rename_all = "snake_case")]
enum ActivityKind {
    TurnStarted {
        #[serde(default)]
        prompt_preview: String,
    },
    TurnEnded,
    ToolCallStarted {
        #[serde(default)]
        tool_call_id: String,
        tool_name: String,
        #[serde(default)]
        tool_input: String,
    },
    ToolCallEnded {
        #[serde(default)]
        tool_call_id: String,
        tool_name: String,
        #[serde(default)]
        tool_input: String,
        #[serde(default)]
        ok: Option<bool>,
        #[serde(default)]
        output_preview: String,
    },
    Notification {
        message: String,
    },
    SessionStarted {
        #[serde(default)]
        source: String,
    },
    SessionEnded {
        #[serde(default)]
        reason: String,
    },
    Compaction {
        #[serde(default)]
        trigger: String,
    },
}

#[derive(Debug, PartialEq, Deserialize, Serialize)]
struct ActivityReport {
    provider: String,
    #[serde(default)]
    agent_session_id: String,
    #[serde(default)]
    agent_session_path: String,
    #[serde(default)]
    host_pid: i32,
    at_epoch_ms: i64,
    #[serde(default)]
    cwd: String,
    kind: ActivityKind,
    #[serde(default)]
    meta: BTreeMap<String, String>,
}

// The kinds whose records the stream never carries (chat_added, participant_added,
// room_plan, room_org and the two runtime permission kinds) are left out: a line of
// one of them fails here and is counted as a failure.
#[derive(Debug, PartialEq, Deserialize, Serialize)]
#[serde(tag = "kind", rename_all = "snake_case")]
enum EventKind {
    PeerAdded { status: PeerStatus },
    PeerRemoved,
    ChatRemoved { chat_id: String },
    ParticipantRemoved { chat_id: String, participant_id: String },
    PeerState { state: PeerState },
    PeerUpdated { status: PeerStatus },
    PeerActivity { last_activity_at: i64 },
    Inbound { message: Message },
    Warning { message: String },
    Error { message: String },
    WorkItems { room: String, items: Vec<WorkItem> },
    RoomBoard { chat_id: String, board: RoomBoard },
    RoomMessage { chat_id: String, message: RoomMessage },
    Activity { session: String, room: String, activity: ActivityReport },
    StatsChanged { profile: String },
}

#[derive(Debug, PartialEq, Deserialize, Serialize)]
struct Event {
    peer: String,
    kind: EventKind,
}

// ---------------------------------------------------------------- the inputs

const PEERS: usize = 200;
const MESSAGES: usize = 500;
// As many lines as events_bench decodes per iteration, in the same order.
const STREAM_LINES: usize = 10_000;

// records_bench's inputs: the answers.
struct Records {
    peers: String,
    page: String,
    page_rich: String,
}

// events_bench's inputs: the event lines and the page form we write of each.
struct Events {
    event_lines: Vec<String>,
    event_pages: Vec<String>,
}

fn read_text(dir: &str, name: &str) -> Result<String, String> {
    let path = format!("{dir}/{name}");
    std::fs::read_to_string(&path).map_err(|e| format!("cannot read {path}: {e}"))
}

fn read_records(dir: &str) -> Result<Records, String> {
    Ok(Records {
        peers: read_text(dir, "peers.json")?,
        page: read_text(dir, "page.json")?,
        page_rich: read_text(dir, "page_rich.json")?,
    })
}

fn read_events(dir: &str) -> Result<Events, String> {
    let lines = |text: String| text.lines().map(str::to_owned).collect::<Vec<_>>();
    let inputs = Events {
        event_lines: lines(read_text(dir, "event_lines.jsonl")?),
        event_pages: lines(read_text(dir, "event_pages.jsonl")?),
    };
    if inputs.event_lines.is_empty() || inputs.event_lines.len() != inputs.event_pages.len() {
        return Err(format!(
            "{} event lines but {} written pages",
            inputs.event_lines.len(),
            inputs.event_pages.len()
        ));
    }
    Ok(inputs)
}

fn make_stream(samples: &[String]) -> String {
    let mut stream = String::new();
    for i in 0..STREAM_LINES {
        stream.push_str(&samples[i % samples.len()]);
        stream.push('\n');
    }
    stream
}

// ---------------------------------------------------------------- the checks

// Where two texts first differ, with a little of each around it.
fn first_difference(what: &str, ours: &str, theirs: &str) -> String {
    let at = ours
        .bytes()
        .zip(theirs.bytes())
        .position(|(a, b)| a != b)
        .unwrap_or_else(|| ours.len().min(theirs.len()));
    let around = |s: &str| {
        let b = s.as_bytes();
        String::from_utf8_lossy(&b[at.saturating_sub(40)..(at + 40).min(b.len())]).into_owned()
    };
    format!(
        "{what}: serde_json writes another text from byte {at}:\n  ours:  …{}…\n  serde: …{}…",
        around(ours),
        around(theirs)
    )
}

// Read as typed records and written back, each text must come out byte for byte as
// we wrote it: a field misnamed, mistyped, dropped or reordered shows as a difference.
fn check_records(inputs: &Records) -> Result<(), String> {
    let peers: Vec<PeerStatus> =
        serde_json::from_str(&inputs.peers).map_err(|e| format!("peers.json: {e}"))?;
    if peers.len() != PEERS {
        return Err(format!("peers.json: {} PeerStatus, not {PEERS}", peers.len()));
    }
    let written = serde_json::to_string(&peers).map_err(|e| e.to_string())?;
    if written != inputs.peers {
        return Err(first_difference("peers.json", &inputs.peers, &written));
    }
    // A few values as we made them, so that agreeing texts also mean agreeing values.
    let first = &peers[0];
    if first.state != PeerState::Degraded
        || first.peer.host_sessions.len() != 2
        || first.peer.host_sessions[1].runtime.spawn.args != ["--print", "--verbose"]
        || first.peer.host_sessions[1].last_activity_at.is_some()
        || first.peer.host_sessions[0].presence != SessionPresence::Live
    {
        return Err("peers.json: the first PeerStatus does not hold the values it was made with".into());
    }

    for (name, text) in [("page.json", &inputs.page), ("page_rich.json", &inputs.page_rich)] {
        let page: RoomMessagePage = serde_json::from_str(text).map_err(|e| format!("{name}: {e}"))?;
        if page.messages.len() != MESSAGES {
            return Err(format!("{name}: {} messages, not {MESSAGES}", page.messages.len()));
        }
        let written = serde_json::to_string(&page).map_err(|e| e.to_string())?;
        if &written != text {
            return Err(first_difference(name, text, &written));
        }
        if page.messages[0].tool_name.as_deref() != Some("Bash") || page.messages[1].tool_name.is_some() {
            return Err(format!("{name}: the tool names are not as they were made"));
        }
    }
    Ok(())
}

// Each event line decoded and written in the page form must be the page form we write.
fn check_events(inputs: &Events) -> Result<(), String> {
    for (n, (line, ours)) in inputs.event_lines.iter().zip(&inputs.event_pages).enumerate() {
        let event: Event = serde_json::from_str(line).map_err(|e| format!("event line {}: {e}", n + 1))?;
        let written = serde_json::to_string(&event).map_err(|e| e.to_string())?;
        if &written != ours {
            return Err(first_difference(&format!("event line {}", n + 1), ours, &written));
        }
    }
    Ok(())
}

// ---------------------------------------------------------------- the figures

// Keeps the optimiser from dropping a result nobody reads.
fn black_box<T>(value: T) -> T {
    // SAFETY: reads a valid, aligned value once and forgets the original, so it is
    // moved out exactly once.
    unsafe {
        let out = std::ptr::read_volatile(&value);
        std::mem::forget(value);
        out
    }
}

// This thread's CPU time (user and system) in nanoseconds, where the kernel keeps it.
fn thread_cpu_ns() -> Option<u64> {
    let text = std::fs::read_to_string("/proc/thread-self/schedstat").ok()?;
    text.split_whitespace().next()?.parse().ok()
}

struct Figure {
    name: &'static str,
    iterations: u64,
    wall_ns: f64,
    cpu_ns: Option<f64>,
    bytes_per_iter: usize,
    lines_per_iter: usize,
}

impl Figure {
    fn print(&self) {
        let per_iter = self.wall_ns / self.iterations as f64;
        let mut line = format!("serde_json.{} ns_per_iter={per_iter:.1}", self.name);
        if let Some(cpu) = self.cpu_ns {
            line += &format!(" cpu_ns_per_iter={:.1}", cpu / self.iterations as f64);
        }
        let seconds = self.wall_ns / 1e9;
        line += &format!(
            " iterations={} mb_per_s={:.1}",
            self.iterations,
            (self.bytes_per_iter as f64 * self.iterations as f64) / seconds / 1e6
        );
        if self.lines_per_iter > 0 {
            line += &format!(
                " lines_per_s={:.0}",
                (self.lines_per_iter as f64 * self.iterations as f64) / seconds
            );
        }
        println!("{line}");
    }
}

// A warm-up of a fifth of `min`, then iterations until `min` has passed.
fn measure(
    name: &'static str,
    min: Duration,
    bytes_per_iter: usize,
    lines_per_iter: usize,
    mut once: impl FnMut(),
) -> Figure {
    let warm_until = Instant::now() + min / 5;
    while Instant::now() < warm_until {
        once();
    }
    let cpu_start = thread_cpu_ns();
    let start = Instant::now();
    let mut iterations = 0u64;
    while start.elapsed() < min {
        once();
        iterations += 1;
    }
    let wall_ns = start.elapsed().as_nanos() as f64;
    let cpu_ns = match (cpu_start, thread_cpu_ns()) {
        (Some(a), Some(b)) => Some(b.saturating_sub(a) as f64),
        _ => None,
    };
    Figure { name, iterations, wall_ns, cpu_ns, bytes_per_iter, lines_per_iter }
}

// Reading `text` into a `T` that `whole` accepts, each iteration.
fn read_figure<T: serde::de::DeserializeOwned>(
    name: &'static str,
    min: Duration,
    text: &str,
    whole: impl Fn(&T) -> bool,
    failed: &mut bool,
) {
    measure(name, min, text.len(), 0, || match serde_json::from_str::<T>(black_box(text)) {
        Ok(v) if whole(&v) => drop(black_box(v)),
        _ => *failed = true,
    })
    .print();
}

// Writing `value` into a reused buffer, each iteration; `bytes` is our text's length.
fn write_figure<T: Serialize>(name: &'static str, min: Duration, value: &T, bytes: usize, failed: &mut bool) {
    let mut out: Vec<u8> = Vec::new();
    measure(name, min, bytes, 0, || {
        out.clear();
        if serde_json::to_writer(&mut out, black_box(value)).is_err() {
            *failed = true;
        }
        black_box(out.as_ptr());
    })
    .print();
}

fn bench_records(inputs: &Records, min: Duration) -> Result<(), String> {
    check_records(inputs)?;
    let mut failed = false;
    read_figure("read_peers", min, &inputs.peers, |v: &Vec<PeerStatus>| v.len() == PEERS, &mut failed);
    read_figure("read_page", min, &inputs.page, |v: &RoomMessagePage| v.messages.len() == MESSAGES, &mut failed);
    read_figure("read_page_rich", min, &inputs.page_rich, |v: &RoomMessagePage| v.messages.len() == MESSAGES, &mut failed);

    let peers: Vec<PeerStatus> = serde_json::from_str(&inputs.peers).map_err(|e| e.to_string())?;
    let page: RoomMessagePage = serde_json::from_str(&inputs.page).map_err(|e| e.to_string())?;
    let page_rich: RoomMessagePage = serde_json::from_str(&inputs.page_rich).map_err(|e| e.to_string())?;
    write_figure("write_peers", min, &peers, inputs.peers.len(), &mut failed);
    write_figure("write_page", min, &page, inputs.page.len(), &mut failed);
    write_figure("write_page_rich", min, &page_rich, inputs.page_rich.len(), &mut failed);
    if failed {
        return Err("a read or a write failed while measuring".into());
    }
    Ok(())
}

fn bench_events(inputs: &Events, min: Duration) -> Result<(), String> {
    check_events(inputs)?;
    let stream = make_stream(&inputs.event_lines);
    let mut page: Vec<u8> = Vec::new();
    let mut failed = 0usize;
    measure("decode_write_events", min, stream.len(), STREAM_LINES, || {
        for line in black_box(stream.as_str()).split_terminator('\n') {
            match serde_json::from_str::<Event>(line) {
                Ok(event) => {
                    page.clear();
                    if serde_json::to_writer(&mut page, &event).is_err() {
                        failed += 1;
                    }
                    black_box(page.as_ptr());
                }
                Err(_) => failed += 1,
            }
        }
    })
    .print();
    if failed > 0 {
        return Err(format!("{failed} event lines failed while measuring"));
    }
    Ok(())
}

// ---------------------------------------------------------------- main

const USAGE: &str = "usage: serde_peer check DIR | serde_peer bench records|events DIR [MIN_SECONDS]";

fn run(args: &[String]) -> Result<(), (i32, String)> {
    let bad_use = || (2, USAGE.to_string());
    let records = |dir: &String| read_records(dir).map_err(|e| (2, e));
    let events = |dir: &String| read_events(dir).map_err(|e| (2, e));
    let disagree = |e: String| (1, e);
    match args {
        [cmd, dir] if cmd == "check" => {
            let (records, events) = (records(dir)?, events(dir)?);
            check_records(&records).map_err(disagree)?;
            check_events(&events).map_err(disagree)?;
            println!(
                "serde_peer: serde_json agrees: {PEERS} PeerStatus, two pages of {MESSAGES} messages, {} event lines",
                events.event_lines.len()
            );
            Ok(())
        }
        [cmd, which, dir, rest @ ..] if cmd == "bench" && rest.len() <= 1 => {
            let min = match rest.first() {
                None => Duration::from_secs(1),
                Some(s) => match s.parse::<f64>() {
                    Ok(v) if v > 0.0 && v <= 600.0 => Duration::from_secs_f64(v),
                    _ => return Err(bad_use()),
                },
            };
            match which.as_str() {
                "records" => bench_records(&records(dir)?, min).map_err(disagree),
                "events" => bench_events(&events(dir)?, min).map_err(disagree),
                _ => Err(bad_use()),
            }
        }
        _ => Err(bad_use()),
    }
}

fn main() {
    let args: Vec<String> = std::env::args().skip(1).collect();
    if let Err((code, message)) = run(&args) {
        eprintln!("serde_peer: {message}");
        std::process::exit(code);
    }
}
