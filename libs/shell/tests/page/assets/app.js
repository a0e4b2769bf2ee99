import * as zarn from '/zarn-shell.js';

window.zarn = zarn;
window.violations = [];
document.addEventListener('securitypolicyviolation', (e) => {
  window.violations.push({ directive: e.effectiveDirective, blocked: e.blockedURI });
});
window.moduleRan = true;
