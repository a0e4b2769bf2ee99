import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

import type { DaemonAutostart, DaemonAutostartStatus } from "../../bindings";
import { deferred } from "../../test/deferred";
import { FakeBridge, launchScreenAnswers, reject } from "../../test/fakeBridge";
import { PublicLaunchApp } from "../PublicLaunchApp";
import { BackgroundCard } from "./BackgroundCard";
import type { BackgroundAutostart } from "./backgroundAutostart";

function app(status: unknown, set: unknown = null) {
  const bridge = new FakeBridge({
    ...launchScreenAnswers([{ profile: "default", base_url: "", signed_in: true, identity: null }]),
    daemon_autostart_status: status,
    set_daemon_autostart: set,
  }).install();
  render(<PublicLaunchApp />);
  return bridge;
}

const off: DaemonAutostartStatus = { enabled: false, supported: true, reason: null };
const on: DaemonAutostartStatus = { enabled: true, supported: true, reason: null };

// These render the whole launch screen; a loaded machine needs more than the default 5 s.
describe("BackgroundCard", { timeout: 20_000 }, () => {
  it.each<[string, DaemonAutostartStatus, boolean, string | null, string[]]>([
    ["off", off, false, null, ["Off — runs only while open"]],
    ["on", on, false, null, ["On — zarn stays running in the background"]],
    [
      "unsupported with a reason",
      { enabled: false, supported: false, reason: "Background mode is not available for AppImage builds." },
      false,
      null,
      ["Off — runs only while open", "Background mode is not available for AppImage builds."],
    ],
    ["busy", off, true, "old error", ["Off — runs only while open", "Restarting zarn… you can keep using the app."]],
    [
      "with an error",
      on,
      false,
      "unit write failed",
      ["On — zarn stays running in the background", "unit write failed"],
    ],
  ])("%s", (_name, status, busy, error, lines) => {
    const autostart: BackgroundAutostart = { status, busy, error, toggle: vi.fn() };
    render(<BackgroundCard autostart={autostart} />);
    const card = screen.getByTestId("background-card");
    expect(within(card).getByText("Run zarn in the background")).toBeTruthy();
    expect(
      within(card).getByText(
        "Keep zarn running across logout and reboot so your agents stay reachable without this window open. Optional — turn it on now or any time later.",
      ),
    ).toBeTruthy();
    const texts = [...card.querySelectorAll("div.flex-col > span")].map((s) => s.textContent);
    expect(texts).toEqual(lines);
    const toggle = screen.getByRole("switch", { name: "Keep zarn running in the background" });
    expect(toggle.getAttribute("aria-checked")).toBe(String(status.enabled));
    const disabled = busy || !status.supported;
    expect(toggle.hasAttribute("data-disabled")).toBe(disabled);
    if (error && !busy) expect(within(card).getByText(error).className).toContain("text-destructive");
  });

  it("is not shown while no status was read", async () => {
    const bridge = app(reject("Command daemon_autostart_status not allowed"));
    await screen.findByTestId("readiness-card");
    await waitFor(() => expect(bridge.callsOf("daemon_autostart_status")).toHaveLength(1));
    expect(screen.queryByTestId("background-card")).toBeNull();
  });
});

// These render the whole launch screen; a loaded machine needs more than the default 5 s.
describe("the background switch", { timeout: 20_000 }, () => {
  it.each<[string, { ok: DaemonAutostart } | { refused: string }, DaemonAutostartStatus, string | null]>([
    ["enabled", { ok: { kind: "enabled" } }, on, null],
    [
      "failed with a reason",
      { ok: { kind: "failed", reason: "systemctl --user is not available" } },
      off,
      "systemctl --user is not available",
    ],
    ["the call itself failed", { refused: "refused" }, off, "couldn't change background autostart"],
  ])("flipped on: %s", async (_name, answer, after, error) => {
    let reads = 0;
    const set = deferred<DaemonAutostart>();
    const bridge = app(
      () => (++reads === 1 ? off : after),
      () => set.promise,
    );
    const toggle = await screen.findByRole("switch", { name: "Keep zarn running in the background" });
    fireEvent.click(toggle);
    await waitFor(() =>
      expect(bridge.callsOf("set_daemon_autostart")).toEqual([
        { cmd: "set_daemon_autostart", args: { enabled: true } },
      ]),
    );
    expect(screen.getByText("Restarting zarn… you can keep using the app.")).toBeTruthy();
    expect(toggle.hasAttribute("data-disabled")).toBe(true);
    // The last read status stays until the read after the call.
    expect(toggle.getAttribute("aria-checked")).toBe("false");
    await act(async () => {
      if ("ok" in answer) set.resolve(answer.ok);
      else set.reject(answer.refused);
    });
    await waitFor(() => expect(bridge.callsOf("daemon_autostart_status")).toHaveLength(2));
    await waitFor(() => expect(toggle.getAttribute("aria-checked")).toBe(String(after.enabled)));
    expect(screen.queryByText("Restarting zarn… you can keep using the app.")).toBeNull();
    if (error) expect(screen.getByText(error).className).toContain("text-destructive");
    else expect(screen.getByTestId("background-card").querySelector(".text-destructive")).toBeNull();
  });
});
