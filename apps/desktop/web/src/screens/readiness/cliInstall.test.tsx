import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import type { CliInstall, CliResolution } from "../../bindings";
import { deferred } from "../../test/deferred";
import { FakeBridge, reject } from "../../test/fakeBridge";
import { PublicLaunchApp } from "../PublicLaunchApp";
import { cliInstallOutcome, cliStepStates, type CliDialogPhase } from "./cliInstall";

describe("cliInstallOutcome", () => {
  it.each<[string, CliInstall, object]>([
    [
      "linked",
      { kind: "linked", path: "/h/.local/bin/zarn", dir_on_path: true },
      { kind: "ok", msg: "CLI installed at /h/.local/bin/zarn" },
    ],
    [
      "copied",
      { kind: "copied", path: "/h/.local/bin/zarn", version: "0.3.11", dir_on_path: true },
      { kind: "ok", msg: "CLI installed at /h/.local/bin/zarn" },
    ],
    [
      "already ours",
      { kind: "alreadyOurs", path: "/p/zarn", dir_on_path: false },
      { kind: "ok", msg: "CLI installed at /p/zarn" },
    ],
    ["repaired", { kind: "repaired", path: "/p/zarn" }, { kind: "ok", msg: "CLI installed at /p/zarn" }],
    [
      "needs a PATH entry",
      { kind: "needsPathEntry", dir: "/home/u/.local/bin" },
      { kind: "warning", msg: "CLI installed; terminal PATH needs /home/u/.local/bin", dir: "/home/u/.local/bin" },
    ],
    [
      "conflict",
      { kind: "conflict", existing: "/usr/local/bin/zarn", version: "0.1.0" },
      { kind: "error", msg: "Refused to replace foreign zarn at /usr/local/bin/zarn" },
    ],
    [
      "failed",
      { kind: "failed", reason: "no space left on device" },
      { kind: "error", msg: "no space left on device" },
    ],
  ])("%s", (_name, result, want) => {
    expect(cliInstallOutcome(result)).toEqual(want);
  });

  it("an answer of an unknown kind is an error, not a success", () => {
    expect(cliInstallOutcome({ kind: "teleported" } as unknown as CliInstall).kind).toBe("error");
  });
});

describe("CLI dialog steps", () => {
  it.each<[CliDialogPhase, string[]]>([
    ["confirm", ["pending", "pending", "pending"]],
    ["checking", ["active", "pending", "pending"]],
    ["mutating", ["done", "active", "pending"]],
    ["refreshing", ["done", "done", "active"]],
    ["done", ["done", "done", "done"]],
  ])("%s", (phase, want) => {
    expect(cliStepStates(phase)).toEqual(want);
  });
});

const resolution: CliResolution = {
  terminal: { kind: "missing" },
  hook: { kind: "ok", version: "0.3.11", hooks_path: "/h" },
  teams: { kind: "ready", teams_dir: "/t", led_teams: [] },
  team_create: { kind: "needsInClaudeCheck", detail: "" },
  current_session: { kind: "notRequested" },
};

function app(signedIn: boolean, over: Record<string, unknown> = {}) {
  const bridge = new FakeBridge({
    app_version: "0.3.11",
    connection_status: { state: "Online", version: "0.3.11" },
    daemon_health: { kind: "healthy" },
    cli_version: null,
    cli_resolution: resolution,
    update_status: reject({ kind: "DaemonOffline", message: "x" }),
    accounts: [{ profile: "default", base_url: "", signed_in: signedIn, identity: { first_name: "Ada" } }],
    whoami: reject({ kind: "DaemonOffline", message: "x" }),
    daemon_autostart_status: { enabled: false, supported: true, reason: null },
    ...over,
  }).install();
  render(<PublicLaunchApp />);
  return bridge;
}

const stepStates = (dialog: HTMLElement) =>
  [...dialog.querySelectorAll("ol > li")].map((li) => li.getAttribute("data-state"));

// These render the whole launch screen; a loaded machine needs more than the default 5 s.
describe("CliInstallDialog", { timeout: 20_000 }, () => {
  it("walks its steps, refuses to close while busy and ends with the PATH hint", async () => {
    const answer = deferred<CliInstall>();
    const bridge = app(true, { install_cli: () => answer.promise });
    fireEvent.click(await screen.findByRole("button", { name: "install CLI" }));
    const dialog = await screen.findByTestId("cli-install-dialog");
    expect(within(dialog).getByText("Install command-line integration")).toBeTruthy();
    expect(
      within(dialog).getByText(
        "Zarn installs its bundled CLI into your user-local bin directory and then checks whether your login shell can resolve it. It does not silently edit shell startup files, because users can run different shells and dotfile setups.",
      ),
    ).toBeTruthy();
    expect([...dialog.querySelectorAll("ol > li")].map((li) => li.textContent)).toEqual([
      "Check the bundled zarn command from this app.",
      "Install or repair the app-managed CLI target.",
      "Refresh terminal and Claude Code integration status.",
    ]);
    expect(stepStates(dialog)).toEqual(["pending", "pending", "pending"]);
    expect(within(dialog).getByRole("button", { name: "Close" })).toBeTruthy();

    fireEvent.click(within(dialog).getByRole("button", { name: "Install CLI" }));
    await waitFor(() => expect(stepStates(dialog)).toEqual(["done", "active", "pending"]));
    expect(bridge.callsOf("install_cli")).toEqual([{ cmd: "install_cli", args: { scope: "userLocal" } }]);
    expect((within(dialog).getByRole("button", { name: "Working..." }) as HTMLButtonElement).disabled).toBe(true);
    expect((within(dialog).getByRole("button", { name: "Cancel" }) as HTMLButtonElement).disabled).toBe(true);
    expect(within(dialog).queryByRole("button", { name: "Close" })).toBeNull();
    expect(screen.getByTestId("cli-notice").textContent).toBe("Installing the bundled CLI...");
    fireEvent.keyDown(dialog, { key: "Escape" });
    expect(screen.getByTestId("cli-install-dialog")).toBeTruthy();

    const before = bridge.callsOf("cli_resolution").length;
    answer.resolve({ kind: "needsPathEntry", dir: "/home/u/.local/bin" });
    await waitFor(() => expect(stepStates(dialog)).toEqual(["done", "done", "done"]));
    expect(bridge.callsOf("cli_resolution").length).toBe(before + 1);
    const outcome = within(dialog).getByTestId("cli-outcome");
    expect(outcome.getAttribute("data-tone")).toBe("warning");
    expect(outcome.textContent).toContain("CLI installed; terminal PATH needs /home/u/.local/bin");
    const hint = within(dialog).getByTestId("path-hint");
    expect(hint.textContent).toContain(
      "Your shell did not report /home/u/.local/bin on PATH. If a new terminal cannot run zarn --version, add this line to your shell startup file and reopen the terminal:",
    );
    expect(hint.querySelector("pre")!.textContent).toBe('export PATH="/home/u/.local/bin:$PATH"');
    expect(hint.textContent).toContain(
      "Common files are ~/.zprofile for zsh login shells and ~/.bash_profile for bash login shells.",
    );
    expect(within(dialog).queryByRole("button", { name: "Install CLI" })).toBeNull();

    const notice = screen.getByTestId("cli-notice");
    expect(notice.getAttribute("data-tone")).toBe("warning");
    expect(notice.textContent).toBe(
      "CLI installed; terminal PATH needs /home/u/.local/binIf a new terminal cannot run zarn --version, open the CLI dialog for the shell-specific PATH line.",
    );

    fireEvent.click(within(dialog).getAllByRole("button", { name: "Close" })[0]!);
    await waitFor(() => expect(screen.queryByTestId("cli-install-dialog")).toBeNull());
    fireEvent.click(screen.getByRole("button", { name: "install CLI" }));
    const again = await screen.findByTestId("cli-install-dialog");
    expect(stepStates(again)).toEqual(["pending", "pending", "pending"]);
    expect(within(again).queryByTestId("cli-outcome")).toBeNull();
  });

  it.each<[string, unknown, string]>([
    [
      "conflict",
      { kind: "conflict", existing: "/usr/local/bin/zarn", version: null },
      "Refused to replace foreign zarn at /usr/local/bin/zarn",
    ],
    ["failed", { kind: "failed", reason: "permission denied" }, "permission denied"],
    ["the call refused", reject("Command install_cli not allowed"), "Command install_cli not allowed"],
  ])("an error outcome (%s) still shows every step done", async (_name, answer, text) => {
    app(true, { install_cli: answer });
    fireEvent.click(await screen.findByRole("button", { name: "install CLI" }));
    const dialog = await screen.findByTestId("cli-install-dialog");
    fireEvent.click(within(dialog).getByRole("button", { name: "Install CLI" }));
    await waitFor(() => expect(within(dialog).getByTestId("cli-outcome").textContent).toBe(text));
    expect(stepStates(dialog)).toEqual(["done", "done", "done"]);
    expect(within(dialog).getByTestId("cli-outcome").getAttribute("data-tone")).toBe("error");
    expect(screen.getByTestId("cli-notice").textContent).toBe(text);
  });

  it("the readiness item opens the dialog, whose last step names a missing Claude Code", async () => {
    app(true, { cli_resolution: { ...resolution, hook: { kind: "hostMissing", host: "claudecode", checked: [] } } });
    const item = await screen.findByTestId("readiness-terminal");
    await waitFor(() => expect(item.textContent).toContain("Install terminal CLI"));
    fireEvent.click(within(item).getByRole("button", { name: "Install" }));
    const dialog = await screen.findByTestId("cli-install-dialog");
    expect(dialog.querySelectorAll("ol > li")[2]!.textContent).toBe(
      "Refresh terminal status and note that Claude Code is not installed.",
    );
  });

  it("closes on Escape while it is not busy", async () => {
    app(true);
    fireEvent.click(await screen.findByRole("button", { name: "install CLI" }));
    fireEvent.keyDown(await screen.findByTestId("cli-install-dialog"), { key: "Escape" });
    await waitFor(() => expect(screen.queryByTestId("cli-install-dialog")).toBeNull());
  });

  it.each<[string, CliInstall, CliResolution["terminal"], string, string, string]>([
    // The login shell's PATH lacks the folder: the terminal still finds no zarn.
    [
      "installed, its folder not on PATH",
      { kind: "needsPathEntry", dir: "/home/u/.local/bin" },
      { kind: "missing" },
      "CLI installed; terminal PATH needs /home/u/.local/bin",
      "warn",
      "CLI v0.3.11",
    ],
    [
      "installed and found",
      { kind: "linked", path: "/home/u/.local/bin/zarn", dir_on_path: true },
      { kind: "ours", path: "/home/u/.local/bin/zarn", version: "0.3.11" },
      "Terminal CLI is installed",
      "ok",
      "CLI v0.3.11",
    ],
    [
      "refused",
      { kind: "conflict", existing: "/home/u/.local/bin/zarn", version: null },
      { kind: "missing" },
      "Install terminal CLI",
      "action",
      "CLI not installed",
    ],
  ])("after an install every view reads the same state: %s", async (_name, result, after, item, tone, footer) => {
    let installed = false;
    const bridge = app(true, {
      install_cli: () => {
        installed = true;
        return result;
      },
      cli_version: () => (installed ? "0.3.11" : null),
      cli_resolution: () => ({ ...resolution, terminal: installed ? after : { kind: "missing" } }),
    });
    const terminal = await screen.findByTestId("readiness-terminal");
    await waitFor(() => expect(terminal.textContent).toContain("Install terminal CLI"));
    fireEvent.click(within(terminal).getByRole("button", { name: "Install" }));
    const dialog = await screen.findByTestId("cli-install-dialog");
    fireEvent.click(within(dialog).getByRole("button", { name: "Install CLI" }));
    await waitFor(() => expect(stepStates(dialog)).toEqual(["done", "done", "done"]));
    // The dialog, the readiness item and the footer, read together.
    const views = () => ({
      item: screen.getByTestId("readiness-terminal").querySelector(".text-sm")!.textContent,
      tone: screen.getByTestId("readiness-terminal").getAttribute("data-tone"),
      footer: screen.getByTestId("footer-cli").textContent,
      button: screen.getByTestId("status-footer").querySelector("button")!.textContent,
    });
    expect(views()).toEqual({
      item,
      tone,
      footer,
      button: footer === "CLI not installed" ? "install CLI" : "repair CLI",
    });
    expect(bridge.callsOf("cli_version").length).toBeGreaterThanOrEqual(2);
    // A later refresh (Recheck) keeps them together.
    fireEvent.click(within(dialog).getAllByRole("button", { name: "Close" })[0]!);
    fireEvent.click(screen.getByRole("button", { name: "Recheck" }));
    await waitFor(() => expect(bridge.callsOf("cli_resolution").length).toBeGreaterThanOrEqual(3));
    await waitFor(() =>
      expect(views()).toEqual({
        item,
        tone,
        footer,
        button: footer === "CLI not installed" ? "install CLI" : "repair CLI",
      }),
    );
  });

  it("opens from the footer on the signed-out screen too", async () => {
    app(false, { install_cli: { kind: "linked", path: "/h/.local/bin/zarn", dir_on_path: true } });
    fireEvent.click(await screen.findByRole("button", { name: "install CLI" }));
    const dialog = await screen.findByTestId("cli-install-dialog");
    fireEvent.click(within(dialog).getByRole("button", { name: "Install CLI" }));
    await waitFor(() =>
      expect(within(dialog).getByTestId("cli-outcome").textContent).toBe("CLI installed at /h/.local/bin/zarn"),
    );
    expect(screen.queryByTestId("readiness-card")).toBeNull();
  });
});
