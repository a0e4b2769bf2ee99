import * as zarn from '/zarn-shell.js';

window.zarn = zarn;
window.violations = [];
document.addEventListener('securitypolicyviolation', (e) => {
  window.violations.push({ directive: e.effectiveDirective, blocked: e.blockedURI });
});
// A call made while the page loads waits for the isolation frame.
window.earlyCall = zarn.invoke('app_version').then((v) => ['ok', v], (e) => ['err', e]);
window.moduleRan = true;
