import { act, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

import { FakeBridge, launchScreenAnswers, reject } from "../test/fakeBridge";
import { PublicLaunchApp } from "./PublicLaunchApp";

const bridge = (accounts: unknown) =>
  new FakeBridge({
    ...launchScreenAnswers(accounts),
    cli_version: "0.3.11",
    daemon_autostart_status: { enabled: false, supported: true, reason: null },
  }).install();

// These render the whole launch screen; a loaded machine needs more than the default 5 s.
describe("the launch screen's tools", { timeout: 20_000 }, () => {
  it("the loading screen has no footer", () => {
    bridge(() => new Promise(() => {}));
    render(<PublicLaunchApp />);
    expect(screen.getByRole("status", { name: "Loading" })).toBeTruthy();
    expect(screen.queryByTestId("status-footer")).toBeNull();
  });

  it("the signed-in screen holds the checklist over the background card, and resources in the left panel", async () => {
    bridge([{ profile: "default", base_url: "", signed_in: true, identity: null }]);
    render(<PublicLaunchApp />);
    const background = await screen.findByTestId("background-card");
    const readiness = screen.getByTestId("readiness-card");
    expect(readiness.nextElementSibling).toBe(background);
    const leftPanel = screen.getByText("First public desktop release").parentElement!;
    expect(leftPanel.contains(screen.getByTestId("resources-panel"))).toBe(true);
    expect(leftPanel.contains(readiness)).toBe(false);
    expect(screen.getByTestId("status-footer")).toBeTruthy();
    // Without a resolution every item reads as pending.
    expect(readiness.querySelectorAll("[data-tone=pending]")).toHaveLength(3);
  });

  it("the signed-out screen has the footer but no checklist", async () => {
    bridge([]);
    render(<PublicLaunchApp />);
    await screen.findByTestId("status-footer");
    expect(screen.queryByTestId("readiness-card")).toBeNull();
    expect(screen.queryByTestId("background-card")).toBeNull();
  });

  it("going away releases every listener and leaves no timer behind", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const b = bridge([{ profile: "default", base_url: "", signed_in: true, identity: null }]).on(
        "update_check",
        reject("x"),
      );
      const { unmount } = render(<PublicLaunchApp />);
      (await screen.findByRole("button", { name: "check for updates" })).click();
      await waitFor(() => expect(b.callsOf("update_check")).toHaveLength(1));
      await waitFor(() => expect(b.listening("conn-event")).toBe(1));
      unmount();
      await waitFor(() =>
        expect(b.calls.filter((c) => c.cmd === "plugin:event|listen").length).toBe(
          b.calls.filter((c) => c.cmd === "plugin:event|unlisten").length,
        ),
      );
      for (const event of ["conn-event", "daemon-health-event", "sign-in-event"]) expect(b.listening(event)).toBe(0);
      const before = b.calls.length;
      await act(() => vi.advanceTimersByTimeAsync(20_000));
      expect(b.calls.length).toBe(before);
      expect(vi.getTimerCount()).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });
});
