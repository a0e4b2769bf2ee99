import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { FakeBridge, reject } from "../test/fakeBridge";
import { ErrorBoundary } from "./ErrorBoundary";
import { createDaemonCacheStore } from "../store/daemonCache";
import { PublicLaunchApp } from "./PublicLaunchApp";

const offline = { kind: "DaemonOffline", message: "no socket" };

// A page of its own: a cache store that starts from the (cleared) local storage.
function App() {
  const [cache] = useState(() => createDaemonCacheStore());
  return <PublicLaunchApp cache={cache} />;
}

function daemon(accounts: unknown) {
  return new FakeBridge({
    app_version: "0.3.11",
    connection_status: { state: "Connecting" },
    daemon_health: { kind: "healthy" },
    cli_version: null,
    cli_resolution: reject("x"),
    update_status: reject(offline),
    accounts,
    whoami: reject(offline),
    sign_out_account: null,
    "plugin:window|start_dragging": null,
    "plugin:log|log": null,
  }).install();
}

describe("PublicLaunchApp", () => {
  it("stays on Loading until the account list is read, retrying", async () => {
    let answers = 0;
    const bridge = daemon(() => (++answers < 3 ? Promise.reject(offline) : []));
    render(<App />);
    expect(screen.getByRole("status", { name: "Loading" })).toBeTruthy();
    expect(await screen.findByText("Public desktop preview", {}, { timeout: 5000 })).toBeTruthy();
    expect(bridge.callsOf("accounts")).toHaveLength(3);
    expect(screen.getByRole("heading", { name: "Zarn" })).toBeTruthy();
    for (const line of ["Usage and cost tracking", "Agent work boards", "Planning previews"])
      expect(screen.getByText(line)).toBeTruthy();
    expect(screen.getByAltText("Tavlo")).toBeTruthy();
    expect(screen.queryByRole("status", { name: "Loading" })).toBeNull();
  });

  it("shows the signed-in variant with remote text as text", async () => {
    const name = '<img src="x" onerror="window.hit = 1">';
    daemon([{ profile: "work", base_url: "", signed_in: true, identity: { first_name: name, email: "a@x.io" } }]);
    const { container } = render(<App />);
    expect(await screen.findByText("First public desktop release")).toBeTruthy();
    expect(screen.getByTestId("account-name").textContent).toBe(name);
    expect(container.querySelector('img[src="x"]')).toBeNull();
    expect(screen.getByText("a@x.io")).toBeTruthy();
    expect(screen.getByText("Profile work")).toBeTruthy();
    for (const tile of ["Sign in with Tavlo", "Install the bundled CLI", "Follow releases from this app"])
      expect(screen.getByText(tile)).toBeTruthy();
  });

  it("a conn-event replaces the status and refreshes the tool and update status once each", async () => {
    const bridge = daemon([]);
    render(<App />);
    await screen.findByText("Public desktop preview");
    await waitFor(() => expect(bridge.callsOf("update_status")).toHaveLength(1));
    await waitFor(() => expect(bridge.listening("conn-event")).toBe(1));
    const before = ["update_status", "cli_version", "cli_resolution"].map((c) => bridge.callsOf(c).length);
    bridge.emit("conn-event", { state: "Online", version: "0.3.11" });
    await waitFor(() =>
      expect(["update_status", "cli_version", "cli_resolution"].map((c) => bridge.callsOf(c).length)).toEqual(
        before.map((n) => n + 1),
      ),
    );
  });

  it("reads what missed events carried again on a resync", async () => {
    const bridge = daemon([]);
    render(<App />);
    await screen.findByText("Public desktop preview");
    await waitFor(() => expect(bridge.listening("resync-event")).toBe(2));
    const reads = ["connection_status", "daemon_health", "accounts", "cli_version", "cli_resolution", "update_status"];
    await waitFor(() => expect(bridge.callsOf("update_status")).toHaveLength(1));
    const before = reads.map((c) => bridge.callsOf(c).length);
    bridge.on("connection_status", { state: "Online", version: "0.3.12" });
    bridge.emit("resync-event", null);
    await waitFor(() => expect(reads.map((c) => bridge.callsOf(c).length)).toEqual(before.map((n) => n + 1)));
    expect((await screen.findByTestId("footer-daemon")).textContent).toBe("daemon v0.3.12");
  });

  it("keeps an event that overtook the re-read of a resync", async () => {
    const bridge = daemon([]);
    render(<App />);
    await screen.findByText("Public desktop preview");
    await waitFor(() => expect(bridge.listening("resync-event")).toBe(2));
    let answer: (status: unknown) => void = () => {};
    bridge.on("connection_status", () => new Promise((resolve) => (answer = resolve)));
    bridge.emit("resync-event", null);
    await waitFor(() => expect(bridge.callsOf("connection_status")).toHaveLength(2));
    bridge.emit("conn-event", { state: "Online", version: "0.3.13" });
    // The older answer arrives last; every promise step it takes is run out.
    await act(async () => {
      answer({ state: "Offline" });
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(screen.getByTestId("footer-daemon").textContent).toBe("daemon v0.3.13");
  });

  it("leaves Loading for Offline, with the reason, while another user's process holds the socket", async () => {
    const refused = {
      kind: "DaemonOffline",
      message:
        "dialing daemon: refusing the daemon socket: its peer runs as uid 65534, neither the current user nor root",
    };
    let healthy = false;
    const bridge = daemon(() => (healthy ? [] : Promise.reject(refused)));
    bridge.on("daemon_health", { kind: "foreignDaemon", runningVersion: "" });
    render(<App />);
    expect(await screen.findByRole("heading", { name: "Offline" })).toBeTruthy();
    expect(screen.getByTestId("offline-reason").textContent).toBe(
      "Daemon offline: dialing daemon: refusing the daemon socket: its peer runs as uid 65534, neither the current user nor root",
    );
    expect(screen.queryByRole("status", { name: "Loading" })).toBeNull();
    // The socket is gone and ours answers: the launch screen follows.
    healthy = true;
    bridge.emit("daemon-health-event", { kind: "healthy" });
    expect(await screen.findByText("Public desktop preview", {}, { timeout: 5000 })).toBeTruthy();
  });

  it("stays on Loading while an unreachable daemon is ours", async () => {
    const bridge = daemon(() => Promise.reject(offline));
    render(<App />);
    await waitFor(() => expect(bridge.callsOf("accounts").length).toBeGreaterThan(1), { timeout: 5000 });
    expect(screen.getByRole("status", { name: "Loading" })).toBeTruthy();
    expect(screen.queryByRole("heading", { name: "Offline" })).toBeNull();
  });

  it("releases its subscriptions when it goes", async () => {
    const bridge = daemon([]);
    const { unmount } = render(<App />);
    await waitFor(() => expect(bridge.listening("daemon-health-event")).toBe(1));
    unmount();
    await waitFor(() => expect(bridge.listening("conn-event") + bridge.listening("daemon-health-event")).toBe(0));
  });

  it.each([
    ["a single primary press drags", { button: 0, detail: 1 }, 1],
    ["a double click does not", { button: 0, detail: 2 }, 0],
    ["another button does not", { button: 2, detail: 1 }, 0],
  ])("title bar: %s", async (_name, init, drags) => {
    const bridge = daemon([]);
    render(<App />);
    await screen.findByText("Public desktop preview");
    fireEvent.mouseDown(screen.getByTestId("title-bar"), init);
    fireEvent.mouseDown(screen.getByText("zarn"), init);
    expect(bridge.callsOf("plugin:window|start_dragging")).toHaveLength(drags * 2);
  });
});

describe("ErrorBoundary", () => {
  // React reports the caught error to the window as well; kept out of the test output.
  const quiet = (e: ErrorEvent) => e.preventDefault();
  beforeEach(() => window.addEventListener("error", quiet));
  afterEach(() => window.removeEventListener("error", quiet));

  let broken = false;
  function Fragile() {
    if (broken) throw new Error("boom");
    return <p>recovered</p>;
  }

  it.each([
    ["root boundary", undefined, "Something went wrong", "[ErrorBoundary:app] boom\n"],
    ["labelled boundary", "readiness", "Something went wrong in readiness", "[ErrorBoundary:readiness] boom\n"],
  ])("%s logs the failure and shows its fallback", async (_name, label, heading, prefix) => {
    const console_ = vi.spyOn(console, "error").mockImplementation(() => {});
    const bridge = daemon([]);
    broken = true;
    render(
      <ErrorBoundary label={label}>
        <Fragile />
      </ErrorBoundary>,
    );
    expect(screen.getByRole("heading", { name: heading })).toBeTruthy();
    expect(screen.getByText("boom")).toBeTruthy();
    expect(
      console_.mock.calls.some((c) => c[0] === "[ErrorBoundary] uncaught render error" && c[1] === (label ?? "app")),
    ).toBe(true);
    const logged = bridge.callsOf("plugin:log|log");
    expect(logged).toHaveLength(1);
    expect(logged[0]!.args.level).toBe(5);
    const message = logged[0]!.args.message as string;
    expect(message.startsWith(prefix)).toBe(true);
    expect(message).toContain("at Fragile");
    broken = false;
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(screen.getByText("recovered")).toBeTruthy();
  });

  it("shows its fallback when the log cannot be reached", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    broken = true;
    render(
      <ErrorBoundary>
        <Fragile />
      </ErrorBoundary>,
    );
    expect(screen.getByRole("button", { name: "Reload app" })).toBeTruthy();
    broken = false;
  });
});
