/*
 * Fills an empty State with a linked set of accounts, peers, rooms, a plan, a board, a permission
 * request, an archive and usage figures. Most of it goes through the same State helpers that take
 * keys and peers as arguments, and the rest is written straight into the containers. The order
 * matters: accounts come first, then peers, then rooms, because later records reuse the ids made
 * earlier. The launch room's id and a few literal session and work ids tie the records together,
 * so changing one means changing its partners.
 */
#include "state.hpp"

// The demo data set the stand-in starts with unless told to start empty.

namespace zarnd {

// Replaces whatever the profile held before. The identity repeats the user's generated id and
// email, so both views of the account name the same person.
void Api::State::add_account(const std::string& profile, const std::string& first, const std::string& last,
                             const std::string& handle) {
  Account a;
  a.base_url = "https://tavlo.example.com";
  a.user_key = next_id("uk_demo_");
  a.user = {next_id("u-"), first + "@" + profile + ".example.com", first, last, "member"};
  domain::AccountIdentity id;
  id.user_id = a.user.id;
  id.email = a.user.email;
  id.first_name = first;
  id.last_name = last;
  id.handle = handle;
  a.identity = id;
  accounts[profile] = std::move(a);
}

void Api::State::demo() {
  add_account("work", "Ada", "Lovelace", "ada");
  add_account("personal", "Ada", "L", "ada-home");
  // A reference into accounts, so both profiles are added before it is taken; the later lookups of
  // "personal" find an existing entry.
  const auto& ada = accounts["work"].user.id;

  contract::EnsureOpts api;
  api.profile = "work";
  api.scope = "api";
  api.cwd = "/home/ada/src/api";
  api.agent_name = "Api";
  api.host = "claudecode";
  auto [api_key, api_peer] = bring_up(api, {});
  // Starts as a copy, so web shares the profile and host of api and differs only in scope, cwd and
  // name.
  contract::EnsureOpts web = api;
  web.scope = "web";
  web.cwd = "/home/ada/src/web";
  web.agent_name = "Web";
  auto [web_key, web_peer] = bring_up(web, {});
  contract::EnsureOpts notes;
  notes.profile = "personal";
  notes.scope = "notes";
  notes.cwd = "/home/ada/notes";
  notes.agent_name = "Notes";
  auto [notes_key, notes_peer] = bring_up(notes, {});
  // Brought up first and then stopped, which gives the demo a peer that is known but not running.
  set_state(notes_key, *notes_peer, domain::PeerState::Stopped, false);

  // launch is used long after two more rooms are made, so new_room must hand out references that
  // survive later insertions. The same goes for the peers from bring_up.
  auto& launch = new_room(ada, "", "Launch plan", human("work"));
  launch.participants.push_back(participant_for(web_peer->status.peer.agent_id, "member"));
  // "hs-api-1" is used again by the permission request and the activity entry below, and
  // "4f1c2a9e-launch" by the activity report and the session cost.
  bind(*api_peer, launch.chat.id.value, "hs-api-1", 31337, false).agent_session_id = "4f1c2a9e-launch";
  post(launch, ada, "Ada Lovelace", "user", "Morning! Where are we with the release checklist?", human("work"));
  post(launch, api_peer->status.peer.agent_id, "Api", "agent",
       "The API changes are merged; I am running the migration tests now.", api_key);
  post(launch, web_peer->status.peer.agent_id, "Web", "agent",
       "Front end is ready for review, waiting on the new endpoint names.", web_key);
  auto& triage = new_room(ada, "", "Bug triage", human("work"));
  triage.participants.push_back(participant_for(api_peer->status.peer.agent_id, "member"));
  post(triage, ada, "Ada Lovelace", "user", "Two crash reports came in overnight, can you take a look?",
       human("work"));
  auto& reading = new_room(accounts["personal"].user.id, "", "Reading list", human("personal"));
  post(reading, accounts["personal"].user.id, "Ada L", "user", "Collect the papers on analytical engines.",
       human("personal"));

  auto& org = orgs["work"];
  org.folders.push_back({"f-release", "Release"});
  // The value must be the id of a folder pushed above, not its title.
  org.assignments[launch.chat.id.value] = "f-release";
  org.pinned.push_back(launch.chat.id.value);

  auto& plan = plans[launch.chat.id.value];
  plan.chat_id = launch.chat.id;
  std::string diagram = "layer api \"API\"\n  item migrate \"Migrations\"\n  item endpoints \"Endpoints\"\n"
                        "layer web \"Web\"\n  item review \"Review\"\n";
  plan.cache = domain::PlanContent{diagram, "arch", now_ms(), diagram.size()};
  // Focus and the states key refer to item ids inside the diagram text, here `migrate` and
  // `endpoints`; renaming an item there means renaming it here.
  plan.overlay.focus = "migrate";
  plan.overlay.states["endpoints"] = {domain::NodeStatus::Done, "merged", now_ms()};
  plan.updated_at = now_ms();

  auto& board = boards[launch.chat.id.value];
  board.chat_id = launch.chat.id;
  board.next_seq = 1;
  create_task(board, "Run the migration tests", "Against a copy of production data.");
  create_task(board, "Review the front end", "");
  // take has to come before the next lines, which index the first assignment of this task. "w-1"
  // is the id of the work item built below.
  take(board, board.tasks[0], api_key, *api_peer, "w-1");
  // Written directly on both levels, so the assignment and the task's overall status agree.
  board.tasks[0].assignments[0].status = domain::WorkStatus::InProgress;
  board.tasks[0].overall = domain::WorkStatus::InProgress;

  domain::WorkItem item;
  item.id = "w-1";
  item.subject = "Run the migration tests";
  item.status = domain::WorkStatus::InProgress;
  item.active_form = "Running the migration tests";
  item.room_uid = board.tasks[0].uid;
  item.updated_at = item.first_seen_at = item.status_changed_at = item.started_at = now_ms();
  api_peer->lanes[launch.chat.id.value].push_back(item);
  // Newest entry first: the move to in_progress now, then the first appearance as pending an hour
  // ago.
  api_peer->history["w-1"] = {{now_ms(), "status", "pending", "in_progress"}, {now_ms() - hour_ms, "status", "", "pending"}};

  domain::RuntimePermissionRecord perm;
  perm.request.id = "perm-1";
  perm.request.session_id = {"hs-api-1"};
  perm.request.chat_id = launch.chat.id;
  perm.request.provider = "claudecode";
  perm.request.action = "Bash";
  perm.request.description = "Run `make migrate-test`";
  perm.request.created_at = now_ms();
  api_peer->permissions.push_back(perm);

  domain::PeerArchive old;
  old.id = "ar-demo";
  old.reason = domain::ArchiveReason::Manual;
  old.archived_at = now_ms() - 3 * day_ms;
  old.profile = "work";
  old.scope = "prototype";
  old.cwd = "/home/ada/src/prototype";
  old.handle = "work/prototype";
  old.agent_id = "ag-old";
  old.agent_name = "Prototype";
  old.remote_presence = "present";
  // The archived peer lives only inside its archive entry and is not added to peers. Its status
  // repeats the archive's fields so that the two match.
  Peer old_peer;
  old_peer.status.peer = {"prototype", "work", old.cwd, old.agent_id, old.agent_name, old.handle, "generic", 0, {}};
  old_peer.status.state = domain::PeerState::Stopped;
  old_peer.agent_key = "zk_agent_demo_archived";
  archives.push_back({old, std::move(old_peer)});

  domain::ActivityReport report;
  report.provider = "claudecode";
  report.agent_session_id = "4f1c2a9e-launch";
  report.host_pid = 31337;
  report.cwd = api.cwd;
  report.at_epoch_ms = now_ms();
  report.kind.value = domain::ActivityKind::ToolCallEnded{"t1", "Bash", "make migrate-test", true, "42 passed"};
  activity.insert(activity.begin(), {api_key, "hs-api-1", launch.chat.id.value, report});

  // Read once, so all rows count back from the same instant even if midnight passes during the
  // loop.
  auto today = now_ms();
  // Fourteen rows, oldest first, with today's last.
  for (int i = 13; i >= 0; --i) {
    domain::UsageRow row;
    row.period = day_of(today - i * day_ms);
    // Varies the days between 1 and 5 without randomness: i = 13 gives 91 % 5 + 1 = 2, i = 12
    // gives 5 and today gives 1.
    std::uint64_t scale = 1 + static_cast<std::uint64_t>((i * 7) % 5);
    row.input_tokens = 120'000 * scale;
    row.output_tokens = 30'000 * scale;
    row.cache_creation_tokens = 50'000 * scale;
    row.cache_read_tokens = 400'000 * scale;
    domain::ModelCost cost{"anthropic", "claude-sonnet-4", row.input_tokens, row.output_tokens,
                           row.cache_creation_tokens, row.cache_read_tokens, 0.0, false};
    // Only input and output tokens are priced. Today's row has 120,000 and 30,000, so 0.36 + 0.45
    // = 0.81.
    cost.cost = 0.000003 * static_cast<double>(cost.input_tokens) + 0.000015 * static_cast<double>(cost.output_tokens);
    row.total_cost = cost.cost;
    row.models.push_back(cost);
    usage_days.push_back(row);
  }
  domain::SessionCost session;
  session.provider = "claudecode";
  session.session_id = "4f1c2a9e-launch";
  session.project_path = api.cwd;
  session.input_tokens = 480'000;
  session.output_tokens = 96'000;
  // Matches the rates used above: 480,000 input tokens give 1.44 and 96,000 output tokens another
  // 1.44.
  session.total_cost = 2.88;
  // Takes today's model entry, so it needs the loop above to have filled usage_days.
  session.models.push_back(usage_days.back().models.front());
  session.last_activity = rfc3339(now_ms());
  session.attribution = domain::UsageAttribution{{api_peer->status.peer.agent_id}, api_key, "Api",
                                                 launch.chat.id.value, {launch.chat.id.value}, true};
  usage_sessions.push_back(session);
}

}  // namespace zarnd
