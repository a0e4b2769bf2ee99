// The desktop's isolation hook. The frame hands it every command call of the
// page; only the program's own commands and the shell's module commands pass.
// A command added to the dispatcher must be added here, or the page cannot
// call it.
const ALLOWED_COMMANDS = Object.freeze([
  'list_peers', 'peer_status', 'ensure_peer', 'stop_peer', 'restart_peer', 'restart_session',
  'detach_session', 'list_sessions', 'archive_peer', 'archives', 'purge_archive', 'reveal_agent_api_key',
  'replace_agent_api_key', 'save_runtime_template', 'disable_runtime_template', 'test_runtime',
  'runtime_permissions', 'decide_runtime_permission', 'accounts', 'whoami', 'add_account', 'sign_in',
  'cancel_sign_in', 'sign_out_account', 'delete_local_account_data', 'delete_account', 'open_in_tavlo',
  'inbox', 'send', 'reply', 'ack', 'chats', 'chat_history', 'participants', 'peers', 'start_chat',
  'add_participant', 'remove_participant', 'rooms', 'room_messages', 'room_participants', 'room_send',
  'create_room', 'room_peers', 'add_room_participant', 'remove_room_participant', 'room_org', 'set_room_org',
  'room_plan', 'set_plan', 'set_diagram', 'clear_plan', 'refresh_plan', 'plan_focus', 'plan_status',
  'plan_unfocus', 'list_work_items', 'work_item_history', 'dashboard_stats', 'usage_report',
  'usage_sessions', 'activity_list', 'usage_active_block', 'set_work_items', 'get_room_board',
  'room_task_create', 'room_task_take', 'room_task_set_status', 'room_task_remove', 'set_active_chat',
  'start_logs', 'stop_logs', 'connection_status', 'daemon_health', 'app_version', 'cli_version',
  'install_cli', 'uninstall_cli', 'daemon_autostart_status', 'set_daemon_autostart',
  'reload_daemon_autostart', 'install_claude_plugin', 'cli_resolution', 'update_status', 'update_check',
  'set_window_background',
]);

window.__ZARN_ISOLATION_HOOK__ = function isolationHook(message) {
  if (message === null || typeof message !== 'object') {
    throw new Error('isolation: rejected non-object IPC message');
  }
  if (typeof message.cmd === 'string') {
    // Module commands are decided by the core's access table.
    if (message.cmd.startsWith('plugin:')) return message;
    if (!ALLOWED_COMMANDS.includes(message.cmd)) {
      throw new Error('isolation: command not allow-listed: ' + message.cmd);
    }
  }
  return message;
};
