import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

import { FakeBridge, launchScreenAnswers, reject } from "../../test/fakeBridge";
import { launchLinks, type LaunchLink } from "../footer/links";
import { PublicLaunchApp } from "../PublicLaunchApp";
import { ResourcesPanel } from "./ResourcesPanel";

const url = (key: string) => launchLinks.find((l) => l.key === key)!.url;

describe("ResourcesPanel", () => {
  it("this build shows only the user guide, opened through the core", () => {
    const onOpen = vi.fn();
    render(<ResourcesPanel onOpen={onOpen} onDeleteLocalData={() => {}} />);
    const panel = screen.getByTestId("resources-panel");
    expect(within(panel).getByRole("heading", { name: "Resources" })).toBeTruthy();
    expect(
      within(panel)
        .getAllByRole("link")
        .map((a) => a.textContent),
    ).toEqual(["User guide"]);
    const click = fireEvent.click(within(panel).getByRole("link", { name: "User guide" }));
    expect(click).toBe(false); // the page itself does not navigate
    expect(onOpen).toHaveBeenCalledWith(url("userGuide"));
  });

  it.each<[string, LaunchLink[], string[]]>([
    [
      "all four in their order",
      [
        { key: "releaseNotes", label: "Release notes", url: "https://r" },
        { key: "twoClaude", label: "Two-shell guide", url: "https://t" },
        { key: "userGuide", label: "User guide", url: "https://u" },
        { key: "claudeSetup", label: "Claude Code skill setup", url: "https://c" },
        { key: "releases", label: "Releases", url: "https://d" },
      ],
      ["Two-shell guide", "Claude Code skill setup", "User guide", "Release notes"],
    ],
    ["none", [{ key: "releases", label: "Releases", url: "https://d" }], []],
  ])("links: %s", (_name, links, want) => {
    render(<ResourcesPanel onOpen={() => {}} onDeleteLocalData={() => {}} links={links} />);
    expect(screen.queryAllByRole("link").map((a) => a.textContent)).toEqual(want);
    expect(screen.queryByRole("heading", { name: "Resources" }) !== null).toBe(want.length > 0);
  });

  it("keeps the reset section closed until its summary is opened", () => {
    const onDelete = vi.fn();
    render(<ResourcesPanel onOpen={() => {}} onDeleteLocalData={onDelete} />);
    const details = screen.getByText("Reset this device").closest("details")!;
    expect(details.open).toBe(false);
    details.open = true;
    expect(
      within(details).getByText(
        "Removes local metadata and caches from this device. It does not delete your Tavlo account.",
      ),
    ).toBeTruthy();
    fireEvent.click(within(details).getByRole("button", { name: "Delete local account data" }));
    expect(onDelete).toHaveBeenCalledTimes(1);
  });
});

// These render the whole launch screen; a loaded machine needs more than the default 5 s.
describe("resetting the device from the signed-in screen", { timeout: 20_000 }, () => {
  it.each([
    ["declined", false, 0],
    ["confirmed", true, 1],
  ])("%s", async (_name, answer, deletes) => {
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(answer);
    const bridge = new FakeBridge({
      ...launchScreenAnswers([{ profile: "default", base_url: "", signed_in: true, identity: null }]),
      daemon_autostart_status: reject("x"),
      delete_local_account_data: null,
    }).install();
    render(<PublicLaunchApp />);
    fireEvent.click(await screen.findByRole("button", { name: "Delete local account data" }));
    expect(confirm).toHaveBeenCalledWith(
      'Delete local data for "default"? This removes local account metadata, rooms, peers, and caches from this device. It does not delete your Tavlo account.',
    );
    const reads = bridge.callsOf("accounts").length;
    await waitFor(() => expect(bridge.callsOf("delete_local_account_data")).toHaveLength(deletes));
    if (deletes) {
      expect(bridge.callsOf("delete_local_account_data")[0]!.args).toEqual({ profile: "default" });
      await waitFor(() => expect(bridge.callsOf("accounts").length).toBeGreaterThan(reads));
    } else {
      expect(bridge.calls.filter((c) => c.cmd === "delete_local_account_data" || c.cmd === "accounts").length).toBe(
        reads,
      );
    }
  });

  it.each([
    ["deleted", null, "text-success", 'Local data for "default" was deleted from this device.'],
    [
      "failed",
      reject({ kind: "DaemonOffline", message: "socket gone" }),
      "text-destructive",
      "Couldn't delete local data: Daemon offline: socket gone",
    ],
  ])("says how it went: %s", async (_name, answer, tone, text) => {
    vi.spyOn(window, "confirm").mockReturnValue(true);
    // Another profile stays signed in, so the signed-in screen stays.
    new FakeBridge({
      ...launchScreenAnswers([
        { profile: "default", base_url: "", signed_in: true, identity: null },
        { profile: "work", base_url: "", signed_in: true, identity: null },
      ]),
      daemon_autostart_status: reject("x"),
      delete_local_account_data: answer,
    }).install();
    render(<PublicLaunchApp />);
    fireEvent.click(await screen.findByRole("button", { name: "Delete local account data" }));
    const outcome = await screen.findByTestId("reset-outcome");
    expect(outcome.textContent).toBe(text);
    expect(outcome.getAttribute("role")).toBe("status");
    expect(outcome.className).toContain(tone);
  });

  it("declined: nothing is said", async () => {
    vi.spyOn(window, "confirm").mockReturnValue(false);
    new FakeBridge({
      ...launchScreenAnswers([{ profile: "default", base_url: "", signed_in: true, identity: null }]),
      daemon_autostart_status: reject("x"),
    }).install();
    render(<PublicLaunchApp />);
    fireEvent.click(await screen.findByRole("button", { name: "Delete local account data" }));
    await Promise.resolve();
    expect(screen.queryByTestId("reset-outcome")).toBeNull();
  });
});
