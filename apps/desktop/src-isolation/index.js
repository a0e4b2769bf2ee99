// The desktop's isolation hook. The frame hands it every command call of the
// page; only the program's own commands and the shell's module commands pass.
// The build writes the command catalogue's names in place of the marker below,
// so the allow-list, the dispatcher and the page's bindings name the same
// commands.
const ALLOWED_COMMANDS = Object.freeze(__ZARN_ALLOWED_COMMANDS__);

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
