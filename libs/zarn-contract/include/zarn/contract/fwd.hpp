#pragma once

// Declarations of the records that daemon operations carry, for headers that
// only name them. Each is defined once, in its own area's header.

namespace zarn::contract {

struct Target;
struct EnsureOpts;
struct RuntimeTemplateOpts;
struct RuntimeProbeResult;
struct InviteOutcome;
struct RoomMsgQuery;
struct ArchiveOpts;
struct UsageReportRequest;
struct UsageSessionsRequest;

}  // namespace zarn::contract

namespace zarn::domain {

// Peers, sessions, host runtimes and permissions.
struct PeerStatus;
struct HostSessionView;
struct ReconcileRow;
struct RuntimePermissionRecord;
enum class RuntimePermissionOutcome;
struct Message;

// Identities, chats and accounts.
struct SendResult;
struct ChatRoom;
struct ChatMessage;
struct Participant;
struct ReachablePeer;
struct AddablePeer;
struct RoomOrg;
struct AccountInfo;
struct AccountIdentity;
struct UserProfile;
struct PeerArchive;

// Rooms, room messages, boards, plans and work items.
struct UpdateStatus;
struct RoomMessagePage;
struct RoomPlan;
enum class NodeStatus;
struct WorkItem;
struct TaskChange;
struct RoomBoard;
struct RoomTask;
enum class WorkStatus;

// Daemon events and coding-agent activity.
struct Event;
struct ActivityQuery;
struct ActivityReport;
struct ActivityLogEntry;

// Usage and statistics.
enum class TimeRange;
struct DashboardSnapshot;
struct UsageReport;
struct BillingBlock;
struct UsageSessionsReport;
struct UsageRefreshOutcome;

}  // namespace zarn::domain
