// The contrast check of the built page: every text of the launch screen's
// states, in the light and the dark theme, checked by axe-core in Debian's
// chromium, headless. The page runs against a bridge of this script's own
// that answers its commands from each scene's table, so that the states with
// coloured text show: the footer's update notice and failed check, the
// readiness tones, the switch, the sign-in card's error, the install dialog's
// outcome and the reset's outcome.
//
//   node tools/contrast.mjs WEB_DIST [CHROMIUM]
//
// Prints each scene's violations and "N passed, N failed"; exits 1 on any
// violation of the colour-contrast rule.

import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";

import puppeteer from "puppeteer-core";

const require = createRequire(import.meta.url);
const dist = process.argv[2];
const chromium = process.argv[3] ?? process.env.CHROMIUM ?? "/usr/bin/chromium";
if (!dist) {
  console.error("usage: node tools/contrast.mjs WEB_DIST [CHROMIUM]");
  process.exit(2);
}
const axeSource = readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

const types = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".gif": "image/gif",
};

// The built files, each path served as the app's own scheme serves it.
function serve() {
  const server = createServer((req, res) => {
    let path = normalize(decodeURIComponent(new URL(req.url, "http://x").pathname)).replace(/^(\.\.[/\\])+/, "");
    if (path === "/" || !extname(path)) path = "/index.html";
    try {
      const body = readFileSync(join(dist, path));
      res.writeHead(200, { "Content-Type": types[extname(path)] ?? "application/octet-stream" });
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

const resolution = {
  terminal: { kind: "missing" },
  hook: { kind: "stale", version: "0.3.9", hooks_path: "/h" },
  teams: { kind: "ready", teams_dir: "/t", led_teams: ["core"] },
  team_create: { kind: "needsInClaudeCheck", detail: "" },
  current_session: { kind: "hostPidMissing", pid: 4242 },
};
const signedIn = [
  {
    profile: "default",
    base_url: "",
    signed_in: true,
    identity: { first_name: "Ada", last_name: "Lovelace", email: "ada@example.org", handle: "ada" },
  },
];
const update = (state) => ({
  current: "0.3.11",
  latest: "0.3.12",
  state,
  channel: "manual",
  upgrade_hint: null,
  checked_at: null,
});

const base = {
  app_version: "0.3.11",
  connection_status: { state: "Online", version: "0.3.11" },
  daemon_health: { kind: "healthy" },
  cli_version: "0.3.11",
  cli_resolution: resolution,
  update_status: update("update_available"),
  accounts: signedIn,
  whoami: { error: { kind: "DaemonOffline", message: "x" } },
  daemon_autostart_status: { enabled: true, supported: true, reason: null },
  set_daemon_autostart: { kind: "failed", reason: "the background service could not be installed" },
  update_check: { error: { kind: "Upstream", message: "update check failed: HTTP 503" } },
  install_cli: { kind: "needsPathEntry", dir: "/home/ada/.local/bin" },
  delete_local_account_data: null,
  sign_in: { error: { kind: "Upstream", message: "couldn't reach the sign-in service" } },
  open_in_tavlo: null,
  set_window_background: null,
};

// Each scene: the answers that differ, and the clicks that bring its state.
const scenes = [
  {
    name: "signed in: readiness tones, update notice, switch on",
    answers: {},
    ready: "[data-testid=readiness-card]",
  },
  {
    name: "signed in: failed update check, switch error, reset outcome",
    answers: { daemon_autostart_status: { enabled: false, supported: true, reason: null } },
    ready: "[data-testid=readiness-card]",
    async act(page) {
      await clickText(page, "button", "check for updates");
      await page.waitForSelector("[data-testid=footer-check-failed]");
      await page.click('[aria-label="Keep zarn running in the background"]');
      await page.waitForFunction(() => document.body.innerText.includes("could not be installed"));
      await page.evaluate(() => {
        document.querySelector("details").open = true;
      });
      await clickText(page, "button", "Delete local account data");
      await page.waitForSelector("[data-testid=reset-outcome]");
    },
  },
  {
    name: "signed in: up to date",
    answers: { update_check: update("up_to_date"), update_status: update("up_to_date") },
    ready: "[data-testid=readiness-card]",
    async act(page) {
      await clickText(page, "button", "check for updates");
      await page.waitForFunction(() => document.body.innerText.includes("up to date"));
    },
  },
  {
    name: "signed in: install dialog with its outcome",
    answers: {},
    ready: "[data-testid=readiness-card]",
    async act(page) {
      await clickText(page, "[data-testid=status-footer] button", "install CLI");
      await page.waitForSelector("[data-testid=cli-install-dialog]");
      await clickText(page, "[data-testid=cli-install-dialog] button", "Install CLI");
      await page.waitForSelector("[data-testid=path-hint]");
    },
  },
  {
    name: "signed out: sign-in error and the key form",
    answers: { accounts: [] },
    ready: "[data-testid=status-footer]",
    async act(page) {
      await clickText(page, "button", "Sign in with browser");
      await page.waitForSelector("[role=alert]");
      await clickText(page, "button", "Use API key");
    },
  },
];

async function clickText(page, selector, text) {
  await page.waitForFunction(
    (s, t) => [...document.querySelectorAll(s)].some((b) => b.textContent.trim() === t && !b.disabled),
    { timeout: 30_000 },
    selector,
    text,
  );
  await page.evaluate(
    (s, t) => [...document.querySelectorAll(s)].find((b) => b.textContent.trim() === t && !b.disabled).click(),
    selector,
    text,
  );
}

// The bridge the shell would inject, answering from `answers`.
function fakeBridge(answers, theme) {
  localStorage.setItem("zarn-theme", theme);
  const callbacks = new Map();
  let next = 1;
  window.__ZARN_IPC__ = {
    transformCallback(cb) {
      const id = next++;
      callbacks.set(id, cb);
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    invoke(cmd) {
      if (cmd === "plugin:event|listen") return Promise.resolve(next++);
      if (cmd.startsWith("plugin:")) return Promise.resolve(null);
      if (!(cmd in answers)) return Promise.reject(`Command ${cmd} not found`);
      const a = answers[cmd];
      if (a && typeof a === "object" && "error" in a && Object.keys(a).length === 1) return Promise.reject(a.error);
      return Promise.resolve(a);
    },
  };
}

const server = await serve();
const origin = `http://127.0.0.1:${server.address().port}`;
const profile = mkdtempSync(join(tmpdir(), "zarn-contrast-"));
const browser = await puppeteer.launch({
  executablePath: chromium,
  headless: true,
  userDataDir: profile,
  args: [
    "--headless",
    "--no-sandbox",
    "--disable-gpu",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--no-first-run",
    "--window-size=1100,720",
  ],
});

let passed = 0;
let failed = 0;
try {
  for (const theme of ["light", "dark"]) {
    for (const scene of scenes) {
      const page = await browser.newPage();
      await page.setViewport({ width: 1100, height: 720 });
      page.on("dialog", (d) => d.accept());
      await page.evaluateOnNewDocument(fakeBridge, { ...base, ...scene.answers }, theme);
      await page.goto(`${origin}/index.html`);
      await page.waitForSelector(scene.ready, { timeout: 30_000 });
      if (scene.act) await scene.act(page);
      // Transitions and the dialog's opening animation end before the check.
      await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished.catch(() => {}))));
      await page.addScriptTag({ content: axeSource });
      const result = await page.evaluate(() =>
        window.axe.run(document, {
          runOnly: { type: "rule", values: ["color-contrast"] },
          resultTypes: ["violations"],
        }),
      );
      const label = `${theme}: ${scene.name}`;
      if (result.violations.length === 0) {
        passed += 1;
        console.log(`ok   ${label}`);
      } else {
        failed += 1;
        console.log(`FAIL ${label}`);
        for (const v of result.violations)
          for (const node of v.nodes)
            console.log(`     [${node.impact}] ${node.target.join(" ")}: ${node.any.map((c) => c.message).join("; ")}`);
      }
      await page.close();
    }
  }
} finally {
  await browser.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
